// The meeting scope, its controller and the wake lock, against the test room
// server and a platform end that records the wake-lock plugin's calls.

#include "components/meetings/meeting_scope.h"
#include "components/meetings/wake_locker.h"

#include "async/uncaught.h"
#include "components/ui/nearest_ancestor.h"
#include "core/logging.h"
#include "engine/app_binding.h"
#include "engine/engine_messenger.h"
#include "engine/method_channel.h"
#include "support/room_client_fixture.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using studio::MeetingController;
using studio::MeetingScope;

// App's end bound for the test; the platform's end answers "tandrel/wake_lock".
class WakeLockPlatform final : public engine::AppContext {
public:
  WakeLockPlatform() : binding_(*this) {
    // Each call is answered with null at once, so a toggle succeeds from the app's side, and the
    // requested state is kept in the order of arrival.
    engine::MethodChannel("tandrel/wake_lock", messenger_.platformEnd())
        .setMethodCallHandler([this](const engine::MethodCall& call) {
          if (call.method == "toggle") toggles.push_back(call.arguments.at("enable").get<bool>());
          return async::Future<Json>::value(nullptr);
        });
  }
  engine::BinaryMessenger& messenger() override { return messenger_.appEnd(); }
  QWidget* rootView() override { return nullptr; }
  QString assetsPath() const override { return {}; }
  // Nothing in these tests draws a texture, so a request for the registry ends the process instead
  // of returning something made up.
  engine::TextureRegistry& textures() override { std::abort(); }

  std::vector<bool> toggles;

private:
  // Declared before the binding: the messenger exists when the binding is made over this object
  // and is still there when the binding is undone. The list of toggles comes earlier still, as the
  // handler writes to it.
  engine::EngineMessenger messenger_;
  engine::ScopedAppBinding binding_;
};

// Two lockers overlap, so the holds go 2, 1, 0 while the platform hears of two changes: on with
// the first locker and off with the last.
TEST(WakeLocker, OneLockWhileAnyLockerLives) {
  // The platform is declared before the lockers, so it is still bound when they let go of the
  // lock.
  WakeLockPlatform platform;
  auto first = std::make_unique<studio::WakeLocker>(new QLabel("a"));
  auto second = std::make_unique<studio::WakeLocker>(new QLabel("b"));
  EXPECT_EQ(studio::wakeLockHolds(), 2);
  first.reset();
  EXPECT_EQ(studio::wakeLockHolds(), 1);
  second.reset();
  // The channel keeps the order of the calls: a disable sent for the first
  // locker would come before the last one.
  ASSERT_TRUE(testing::pumpUntil([&] { return platform.toggles.size() >= 2 && !platform.toggles.back(); }));
  EXPECT_EQ(platform.toggles, (std::vector<bool>{true, false}));
  EXPECT_EQ(studio::wakeLockHolds(), 0);
}

TEST(WakeLocker, AnUnreachablePluginIsOnlyLogged) {
  // No engine bound: the toggle cannot be sent.
  LogCapture log;
  { studio::WakeLocker locker; }
  EXPECT_TRUE(testing::pumpUntil([&] {
    return log.contains("unable to enable the wake lock") && log.contains("unable to disable the wake lock");
  }));
}

class MeetingScopeTest : public testing::RoomClientFixture {
protected:
  // Every build records the controller it was handed and returns the earlier page if there is one.
  // The length of the list is thus the number of builds, and comparing its entries shows whether
  // the controller stayed the same.
  MeetingScope::Builder countingBuilder() {
    return [this](QWidget* previous, MeetingController& controller) -> QWidget* {
      controllers.push_back(&controller);
      if (auto* page = dynamic_cast<QLabel*>(previous)) return page;
      return new QLabel(QStringLiteral("room page"));
    };
  }
  // Borrowed pointers, good for comparing while the scope lives; the scope owns what they point
  // to.
  std::vector<MeetingController*> controllers;
};

TEST_F(MeetingScopeTest, AskForTheMediaDetailsOnceAndGivesThePagesOneController) {
  // The tool is in place before the client starts, because the scope asks for the details by
  // itself once it is built.
  host.addTool("livekit", "connect", testing::HostedTool::replying(std::make_shared<JsonContent>(
                                         Json{{"token", "t"}, {"url", "wss://media.example"}})));
  auto& room = startClient();
  // Bound before the scope is built, since the scope takes a wake lock and needs a platform end to
  // send the toggle to.
  WakeLockPlatform platform;
  auto scope = std::make_unique<MeetingScope>(room, countingBuilder());
  int notified = 0;
  auto listener = scope->controller().addListener([&] { ++notified; });
  ASSERT_TRUE(host.waitForCalls(1));
  // The request reaching the room is not enough: the controller notifies after the answer has come
  // back, so the test waits for that as well.
  ASSERT_TRUE(testing::pumpUntil([&] { return notified == 1; }));

  // One build came with the scope and this is the second, hence two recorded entries. The details
  // were requested for the first one only, which the single connect call below confirms.
  scope->rebuild();
  ASSERT_EQ(controllers.size(), 2u);
  EXPECT_EQ(controllers[0], controllers[1]);
  auto* page = studio::findDescendant<QLabel>(scope.get());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(MeetingScope::controllerOf(page), &scope->controller());
  EXPECT_EQ(host.callsOf("livekit", "connect").size(), 1u);
  EXPECT_EQ(studio::wakeLockHolds(), 1);

  const auto& options = scope->controller().mediaRoom().options();
  EXPECT_EQ(options.camera.width, 1280);
  EXPECT_EQ(options.camera.maxBitrate, 1'700'000);
  EXPECT_EQ(options.screenShare.maxFramerate, 15);
  EXPECT_EQ(options.audioBitrate, 48'000);
  // Having the token and the address does not join the media room; the state stays disconnected
  // until something connects it.
  EXPECT_EQ(scope->controller().mediaRoom().connectionState(), studio::MediaConnectionState::disconnected);
  scope.reset();
  EXPECT_EQ(studio::wakeLockHolds(), 0);
}

TEST_F(MeetingScopeTest, ARoomWithoutMediaIsLoggedNotUncaught) {
  auto& room = startClient();
  LogCapture log;
  async::UncaughtErrorCapture uncaught;
  // No livekit tool was added, so the request fails. Both captures are opened first to see an
  // error however early it comes.
  MeetingScope scope(room, countingBuilder());
  ASSERT_TRUE(testing::pumpUntil([&] { return log.contains("no media connection details"); }));
  EXPECT_TRUE(log.contains("unknown tool livekit.connect"));
  EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(MeetingScopeTest, ClosingWhileTheDetailsAreOnTheirWayNotifiesNoOne) {
  host.addTool("livekit", "connect", testing::HostedTool{.onCall = [](testing::HostedToolCall&) {
                 return std::optional<ContentPtr>();  // never answered
               }});
  auto& room = startClient();
  int notified = 0;
  // Held outside the block so that the listener is not dropped together with the scope; otherwise
  // the count could stay at zero for that reason alone.
  std::optional<Subscription> listener;
  {
    MeetingScope scope(room, countingBuilder());
    listener = scope.controller().addListener([&] { ++notified; });
    // The request must be under way before the block ends, or the scope would close with no answer
    // outstanding.
    ASSERT_TRUE(host.waitForCalls(1));
  }
  host.lastCall()->respond(JsonContent(Json{{"token", "t"}, {"url", "u"}}));
  // The answer of a later call arrives after the details.
  host.addTool("probe", "ping", testing::HostedTool::replying(std::make_shared<EmptyContent>()));
  auto probed = room.invoke("probe", "ping", ToolContentInput::make(std::make_shared<EmptyContent>()));
  (void)testing::waitFor(probed);
  EXPECT_EQ(notified, 0);
}

TEST_F(MeetingScopeTest, ConfigureNotifiesBeforeAndAfterAndPassesAFailureOn) {
  auto& room = startClient();
  MeetingController controller(room);
  int notified = 0;
  auto listener = controller.addListener([&] { ++notified; });
  auto configured = controller.configure();
  // Checked without running the event loop: the first notification comes from within the call
  // itself, and the second follows once the request has failed.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(testing::errorOf(configured), "unknown tool livekit.connect");
  EXPECT_EQ(notified, 2);
}

}  // namespace
}  // namespace tandrel
