/*
 * Drives a pair of method channels joined by one in-memory messenger, one at the app's end and one
 * at the platform's. A call is encoded, crosses the event loop to the handler at the other end,
 * and its result or failure comes back the same way into the caller's future. The tests therefore
 * have to keep the loop turning, through waitFor, errorOf or pumpUntil, before they look at an
 * outcome. The last tests check the codec alone and a channel made without a messenger.
 */
#include "engine/app_binding.h"
#include "engine/engine_messenger.h"
#include "engine/method_channel.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::engine {
namespace {

using testing::errorOf;
using testing::waitFor;

class MethodChannelTest : public ::testing::Test {
protected:
  // Must stay declared before the two channels, whose initializers take their ends from it; it is
  // also destroyed after them.
  std::unique_ptr<EngineMessenger> messenger_ = std::make_unique<EngineMessenger>();
  MethodChannel app_{"test/channel", messenger_->appEnd()};
  MethodChannel platform_{"test/channel", messenger_->platformEnd()};
};

TEST_F(MethodChannelTest, CarriesMethodArgumentsAndResultBothWays) {
  platform_.setMethodCallHandler([](const MethodCall& call) {
    return async::Future<Json>::value({{"method", call.method}, {"echo", call.arguments}});
  });
  // One value of each kind the codec has to keep: text outside ASCII, an integer, a fraction, null
  // and a boolean in a list, and bytes. The bytes must come back as binary, not as a list of
  // numbers.
  const Json arguments = {{"text", "héllo"}, {"n", 7}, {"x", 0.5}, {"list", {1, nullptr, true}},
                          {"bytes", Json::binary({0, 255, 10})}};
  const Json result = waitFor(app_.invokeMethod("doIt", arguments));
  EXPECT_EQ(result["method"], "doIt");
  EXPECT_EQ(result["echo"], arguments);
  EXPECT_TRUE(result["echo"]["bytes"].is_binary());

  // The other direction runs over the same pair of ends and the same channel name.
  app_.setMethodCallHandler([](const MethodCall& call) { return async::Future<Json>::value(call.arguments); });
  EXPECT_EQ(waitFor(platform_.invokeMethod("onEvent", 42)), 42);
}

TEST_F(MethodChannelTest, NeverDeliversInsideTheCall) {
  bool handled = false;
  platform_.setMethodCallHandler([&](const MethodCall&) {
    handled = true;
    return async::Future<Json>::value(nullptr);
  });
  // The handler is ready at once, yet it may run only when the loop turns, so a caller can finish
  // its own work before any answer arrives.
  auto future = app_.invokeMethod("m");
  EXPECT_FALSE(handled);
  waitFor(future);
  EXPECT_TRUE(handled);
}

TEST_F(MethodChannelTest, ReportsHandlerFailuresAsPlatformExceptions) {
  platform_.setMethodCallHandler([](const MethodCall& call) -> async::Future<Json> {
    // A failure reaches the caller alike whether the handler throws or returns a failed future. A
    // PlatformException keeps its code and message; another exception becomes the code "error"
    // with its text as the message.
    if (call.method == "platform") throw PlatformException("denied", "Not allowed", {{"why", "test"}});
    if (call.method == "arguments") (void)json::reqString(call.arguments, "url");
    if (call.method == "later") {
      return async::Future<Json>::failed(PlatformException("late", "Failed later"));
    }
    throw std::runtime_error("boom");
  });
  struct Case {
    const char* method;
    const char* code;
    // Null where only the code is checked and the wording is left open.
    const char* message;
  };
  for (const Case& c : {Case{"platform", "denied", "Not allowed"}, Case{"later", "late", "Failed later"},
                        Case{"arguments", "invalid_arguments", nullptr}, Case{"other", "error", "boom"}}) {
    // The empty object has no "url", which is what makes the "arguments" case fail.
    auto future = app_.invokeMethod(c.method, Json::object());
    // The recovery gives the wait a plain value to end with, while `future` itself keeps the error
    // read on the next line.
    waitFor(future.catchError([](std::exception_ptr) { return Json(); }));
    const auto* error = errorAs<PlatformException>(future.error());
    ASSERT_NE(error, nullptr) << c.method;
    EXPECT_EQ(error->code(), c.code) << c.method;
    if (c.message) {
      EXPECT_EQ(error->message(), c.message) << c.method;
    }
  }
  auto detailed = app_.invokeMethod("platform");
  EXPECT_EQ(errorOf(detailed), "PlatformException(denied, Not allowed, {\"why\":\"test\"})");
}

TEST_F(MethodChannelTest, MissingHandlerOrMethodIsAMissingPlugin) {
  auto unhandled = app_.invokeMethod("anything");
  EXPECT_EQ(errorOf(unhandled), "No implementation found for method anything on channel test/channel");
  EXPECT_NE(errorAs<MissingPluginException>(unhandled.error()), nullptr);

  // The return type has to be written out: a body that only throws would be deduced as void.
  platform_.setMethodCallHandler([](const MethodCall&) -> async::Future<Json> { throw MethodNotImplemented(); });
  auto unknown = app_.invokeMethod("unknown");
  EXPECT_EQ(errorOf(unknown), "No implementation found for method unknown on channel test/channel");

  // An empty handler unregisters the one before, so the channel is back to the state it started
  // in.
  platform_.setMethodCallHandler({});
  auto again = app_.invokeMethod("again");
  EXPECT_FALSE(errorOf(again).empty());
  EXPECT_NE(errorAs<MissingPluginException>(again.error()), nullptr) << "removed handlers answer nothing";
}

TEST_F(MethodChannelTest, CallsStillUnansweredWhenTheEngineGoesAreAbandoned) {
  async::Completer<Json> never;
  platform_.setMethodCallHandler([&](const MethodCall& call) {
    return call.method == "slow" ? never.future() : async::Future<Json>::value(nullptr);
  });
  auto future = app_.invokeMethod("slow");
  waitFor(app_.invokeMethod("fast"));  // answered after the slow call arrived
  EXPECT_FALSE(future.isDone());
  platform_.setMethodCallHandler({});
  messenger_.reset();
  // Assigning a new completer drops the one the slow call waits on. By then the handler that
  // refers to it and the messenger are gone, so nobody is left to answer and the future must end
  // by itself.
  never = {};
  ASSERT_TRUE(testing::pumpUntil([&] { return future.isDone(); }));
  EXPECT_NE(errorAs<async::AbandonedError>(future.error()), nullptr);
}

TEST(MethodCodecTest, RejectsBytesThatAreNotCallsOrReplies) {
  EXPECT_THROW((void)decodeMethodCall(QByteArray("\xff\x00", 2)), FormatError);
  EXPECT_THROW((void)decodeMethodCall(QByteArray()), FormatError);
  // A well-formed call is still not a reply: the two encodings must not be mistaken for each
  // other.
  EXPECT_THROW((void)decodeReply(encodeMethodCall({"m", nullptr})), FormatError);
  EXPECT_EQ(decodeReply(encodeSuccessReply({{"a", 1}})), Json({{"a", 1}}));
  EXPECT_THROW((void)decodeReply(encodeErrorReply("c", "m")), PlatformException);
}

TEST(DefaultMessengerTest, NeedsABoundEngine) {
  EXPECT_FALSE(isAppBound());
  auto future = MethodChannel("any").invokeMethod("m");
  EXPECT_EQ(errorOf(future), "The engine binding is not initialized");
}

}  // namespace
}  // namespace tandrel::engine
