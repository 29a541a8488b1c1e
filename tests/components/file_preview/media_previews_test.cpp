/*
 * Runs the video and audio previews against scripted native players. The fixture plays the
 * platform side of two method channels: it records each call, answers "create" with a player ID
 * and sends player events back the other way. Previews react asynchronously, so the tests pump
 * until a condition holds before they check the result. Restart waits run on a fake clock and pass
 * only when a test advances it. One test runs without the fixture, so without an app binding.
 */
#include "components/file_preview/media_previews.h"

#include "async/clock.h"
#include "components/file_preview/media_players.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "engine/app_binding.h"
#include "engine/engine_messenger.h"
#include "engine/method_channel.h"
#include "engine/view/engine_texture_registry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QPushButton>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

// App bound to an engine whose platform end plays the native players.
class MediaAppContext final : public engine::AppContext {
public:
  // The app gets one end of the messenger and platform() gives the other. Handlers set on the
  // platform end therefore receive what the previews send, and calls made there reach the
  // previews.
  engine::BinaryMessenger& messenger() override { return messenger_.appEnd(); }
  QWidget* rootView() override { return nullptr; }
  QString assetsPath() const override { return {}; }
  engine::TextureRegistry& textures() override { return textures_; }
  [[nodiscard]] engine::BinaryMessenger& platform() { return messenger_.platformEnd(); }

private:
  engine::EngineMessenger messenger_;
  engine::EngineTextureRegistry textures_;
};

// Holds the scripted players and the widget under test. A test that creates a preview stores it in
// shown, so that it is destroyed while the channels and the clock still exist.
class MediaPreviewsTest : public ::testing::Test {
protected:
  MediaPreviewsTest() {
    window.resize(640, 480);
    window.show();
    video.setMethodCallHandler([this](const engine::MethodCall& call) {
      videoCalls.push_back(call.method);
      if (call.method == "create") {
        // The running count doubles as the player ID: the first player is 1 and its first restart
        // is 2. Each player also gets a texture of its own from the registry.
        ++created;
        EXPECT_EQ(call.arguments.value("uri", std::string()), "https://media.test/clip.mp4");
        return async::Future<Json>::value({{"playerId", created}, {"textureId", context.textures().registerTexture()}});
      }
      return async::Future<Json>::value(nullptr);
    });
    audio.setMethodCallHandler([this](const engine::MethodCall& call) {
      audioCalls.push_back(call.method);
      // Audio "create" answers with the bare ID 7, not an object as for video, so audio events
      // must carry playerId 7 to reach this player.
      return async::Future<Json>::value(call.method == "create" ? Json(7) : Json(nullptr));
    });
  }
  // The body runs before the members are destroyed, so the preview can still send its last calls.
  // Draining then runs the continuations it left behind while their targets exist. Deleting a null
  // shown does nothing.
  ~MediaPreviewsTest() override {
    delete shown;
    async::drainMicrotasks();
  }

  // Addresses the newest player, because created holds the last ID given out. Send it only after a
  // "create" has been answered.
  void videoEvent(Json event) {
    event["playerId"] = created;
    video.invokeMethod("onVideoEvent", std::move(event)).ignore();
  }
  // The count is the total since the fixture was built, not the number of new calls. The list is
  // taken by reference because it grows while pumping.
  bool pumpCalls(const std::vector<std::string>& calls, std::size_t count) {
    return pumpUntil([&] { return calls.size() >= count; });
  }

  // Members are destroyed in reverse order, so the channels and the binding go before the context
  // they refer to, and the clock outlives its scope.
  async::FakeClock clock;
  async::ScopedClock scoped{clock};
  MediaAppContext context;
  engine::ScopedAppBinding binding{context};
  engine::MethodChannel video{"tandrel/video_player", context.platform()};
  engine::MethodChannel audio{"tandrel/audio_player", context.platform()};
  std::vector<std::string> videoCalls;
  std::vector<std::string> audioCalls;
  std::int64_t created = 0;
  QWidget window;
  QWidget* shown = nullptr;
};

TEST_F(MediaPreviewsTest, AVideoShowsItsFramesAndPlaysFromOurControls) {
  auto* preview = new VideoPreview(QUrl("https://media.test/clip.mp4"), &window);
  shown = preview;
  preview->setGeometry(0, 0, 640, 480);
  preview->show();
  VideoAttachment* attachment = preview->attachment();
  ASSERT_TRUE(pumpUntil([&] { return attachment->player() && attachment->player()->isCreated(); }));
  EXPECT_EQ(attachment->heightForWidth(300), 300);  // a black square until initialised
  EXPECT_FALSE(attachment->controlBar()->isVisible());

  videoEvent({{"event", "initialized"}, {"width", 640}, {"height", 360}, {"duration", 61000}});
  ASSERT_TRUE(pumpUntil([&] { return attachment->isInitialized(); }));
  // The height now follows the video's proportions: 640 * 360 / 640 = 360.
  EXPECT_EQ(attachment->heightForWidth(640), 360);
  EXPECT_TRUE(attachment->controlBar()->isVisible());

  QImage frame(64, 36, QImage::Format_RGB32);
  frame.fill(Qt::green);
  // Texture 1 is the one registered when this test's only player was created.
  context.textures().publishFrame(1, frame);
  EXPECT_EQ(attachment->player()->frame().pixelColor(0, 0), QColor(Qt::green));

  attachment->playButton()->click();
  // Calling back() is valid here because "create" has already been recorded.
  ASSERT_TRUE(pumpUntil([&] { return videoCalls.back() == "play"; }));
  EXPECT_EQ(attachment->playButton()->accessibleName(), "Pause");
  attachment->playButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return videoCalls.back() == "pause"; }));
}

TEST_F(MediaPreviewsTest, AFailingVideoIsRestartedThreeTimesWithGrowingWaitsThenGivesUp) {
  auto* attachment = new VideoAttachment("https://media.test/clip.mp4", &window);
  shown = attachment;
  attachment->setGeometry(0, 0, 320, 320);
  attachment->show();
  const auto ready = [&] { return attachment->player() && attachment->player()->isCreated(); };
  ASSERT_TRUE(pumpUntil(ready));

  // Each failure doubles the wait. Every round stops 1 ms early to show that no player is created
  // too soon, then passes the last millisecond and expects exactly one more.
  for (const auto wait : {1000ms, 2000ms, 4000ms}) {
    SCOPED_TRACE(wait.count());
    const std::int64_t before = created;
    videoEvent({{"event", "error"}, {"message", "decoder failed"}});
    ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() == 1; }));
    EXPECT_FALSE(attachment->player());  // released at once
    EXPECT_EQ(clock.nextDelay(), std::chrono::duration_cast<async::Duration>(wait));
    clock.advance(std::chrono::duration_cast<async::Duration>(wait - 1ms));
    async::drainMicrotasks();
    EXPECT_EQ(created, before);
    clock.advance(std::chrono::duration_cast<async::Duration>(1ms));
    ASSERT_TRUE(pumpUntil(ready));
    EXPECT_EQ(created, before + 1);
  }
  // The fourth error finds the three restarts used up, so no timer is set. The first player plus
  // three restarts makes four created, and four to dispose of.
  videoEvent({{"event", "error"}, {"message", "decoder failed"}});
  ASSERT_TRUE(pumpUntil([&] { return attachment->hasGivenUp(); }));
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_EQ(created, 4);
  EXPECT_EQ(attachment->restarts(), 3);
  auto* text = findDescendant<CenteredText>(attachment);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "No preview available");
  // Every player was released on the platform too.
  ASSERT_TRUE(pumpUntil([&] { return std::count(videoCalls.begin(), videoCalls.end(), "dispose") == 4; }));
}

// With no app binding, each attempt fails by itself and no error event is needed. Every failure
// but the last leaves one pending timer, which the loop fires without depending on its length.
TEST(MediaPreviewsWithoutPlayers, AVideoWithoutANativePlayerGivesUpAfterItsRestarts) {
  async::FakeClock clock;
  async::ScopedClock scoped{clock};
  QWidget window;
  auto* attachment = new VideoAttachment("https://media.test/clip.mp4", &window);
  window.show();
  for (int restart = 0; restart < VideoAttachment::kMaxRestarts; ++restart) {
    ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() == 1; })) << restart;
    clock.advanceToNext();
  }
  ASSERT_TRUE(pumpUntil([&] { return attachment->hasGivenUp(); }));
  ASSERT_TRUE(findDescendant<CenteredText>(attachment));
}

TEST_F(MediaPreviewsTest, TheAudioButtonFollowsThePlayersState) {
  auto* preview = new AudioPreview(QUrl("https://media.test/song.ogg"), &window);
  shown = preview;
  preview->show();
  QPushButton* button = preview->attachment()->button();
  EXPECT_EQ(button->text(), "Play");
  EXPECT_EQ(button->property("variant").toString(), "primary");
  // Both setup calls must be in before the click, so that the third call can only be the click's
  // own.
  ASSERT_TRUE(pumpCalls(audioCalls, 2));
  EXPECT_EQ(audioCalls, (std::vector<std::string>{"create", "setSourceUrl"}));

  button->click();
  ASSERT_TRUE(pumpCalls(audioCalls, 3));
  EXPECT_EQ(audioCalls.back(), "resume");
  EXPECT_EQ(button->text(), "Play");  // until the player says it plays
  audio.invokeMethod("onStateChanged", {{"playerId", 7}, {"state", "playing"}}).ignore();
  ASSERT_TRUE(pumpUntil([&] { return button->text() == "Pause"; }));
  // Another player's state changes nothing here.
  audio.invokeMethod("onStateChanged", {{"playerId", 8}, {"state", "paused"}}).ignore();
  // The click shows whether the other player's "paused" was ignored: had it been applied, the
  // button would ask to resume instead of pause.
  button->click();
  ASSERT_TRUE(pumpCalls(audioCalls, 4));
  EXPECT_EQ(audioCalls.back(), "pause");
  EXPECT_EQ(button->text(), "Pause");
  audio.invokeMethod("onStateChanged", {{"playerId", 7}, {"state", "completed"}}).ignore();
  ASSERT_TRUE(pumpUntil([&] { return button->text() == "Play"; }));

  delete shown;
  // Cleared so that the fixture's destructor does not delete the preview a second time.
  shown = nullptr;
  ASSERT_TRUE(pumpCalls(audioCalls, 5));
  EXPECT_EQ(audioCalls.back(), "release");
}

}  // namespace
}  // namespace tandrel::studio
