/*
 * Follows an error report from the reporter through the method channel and the native plugin to an
 * HTTP server in the test. The fixture joins both ends of one messenger, so the reporter on the
 * app end and the plugin on the platform end run together in one process. A reporter is started
 * before it captures anything, and the server's recorded requests show what was really sent.
 * Refused sends, the cap on reports and unusable addresses are covered as well.
 */
#include "session/crash_reporting.h"

#include "engine/engine_messenger.h"
#include "engine/method_channel.h"
#include "plugins/crash_reporting_plugin.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::studio {
namespace {

using testing::HttpAnswer;
using testing::TestAccountServer;

// The two ends of an engine, with the native crash-reporting plugin answering
// on the platform end.
class CrashReportingTest : public ::testing::Test {
protected:
  [[nodiscard]] CrashReportingOptions options(std::string dsn) {
    CrashReportingOptions o;
    o.dsn = std::move(dsn);
    o.release = "1.2.3";
    o.channel = engine::MethodChannel(kCrashReportingChannel, messenger_.appEnd());
    // Counts the installations of a reporter instead of making one global, so a test can tell
    // whether the step was reached.
    o.install = [this](std::shared_ptr<CrashReporter>) { ++installs_; };
    return o;
  }
  // The address leads to the test's server. Its user part is the key expected in the auth header,
  // and its path, 42, is the project in /api/42/envelope/.
  [[nodiscard]] std::string dsn() const { return "http://publickey@127.0.0.1:" + std::to_string(server_.port()) + "/42"; }

  // Declared before plugin_, which is built on its platform end; destruction runs in reverse, so
  // the plugin goes first.
  engine::EngineMessenger messenger_;
  plugins::CrashReportingPlugin plugin_{messenger_.platformEnd()};
  TestAccountServer server_;
  int installs_ = 0;
};

TEST_F(CrashReportingTest, SendsOneEnvelopePerErrorThroughThePlugin) {
  server_.answer("POST", "/api/42/envelope/", HttpAnswer::json(200, {{"id", "x"}}));
  CrashReporter reporter(options(dsn()));
  testing::waitFor(reporter.start());
  testing::waitFor(reporter.captureError("Uncaught error: boom"));
  ASSERT_EQ(server_.requests().size(), 1u);
  const auto& request = server_.lastRequest();
  EXPECT_EQ(request.header("Content-Type"), "application/x-sentry-envelope");
  EXPECT_TRUE(request.header("X-Sentry-Auth").startsWith("Sentry sentry_version=7, sentry_key=publickey,"));
  auto lines = request.body.split('\n');
  ASSERT_EQ(lines.size(), 4);  // header, item header, event, and the final newline
  auto header = Json::parse(lines[0].toStdString());
  auto item = Json::parse(lines[1].toStdString());
  auto event = Json::parse(lines[2].toStdString());
  // The same id stands in the envelope's header and in the event, and the two have to agree.
  EXPECT_EQ(header["event_id"], event["event_id"]);
  EXPECT_EQ(header["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(header["dsn"], dsn());
  EXPECT_EQ(item["type"], "event");
  // The length counts the bytes of the event's line without the newline that ends it, which
  // split() has removed.
  EXPECT_EQ(item["length"], lines[2].size());
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["release"], "tandrel-studio@1.2.3");
  EXPECT_EQ(event["message"]["formatted"], "Uncaught error: boom");
}

TEST_F(CrashReportingTest, ARefusedSendNeverFails) {
  server_.answer("POST", "/api/42/envelope/", HttpAnswer::text(429, "slow down"));
  CrashReporter reporter(options(dsn()));
  testing::waitFor(reporter.start());
  auto refused = reporter.captureError("a");
  // Waiting for the refused send must end normally: the 429 stays inside the reporter, and the
  // report is not sent a second time.
  testing::waitFor(refused);
  EXPECT_FALSE(refused.hasError());
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(CrashReportingTest, SendsAtMostTheCapOfOneProcess) {
  server_.answer("POST", "/api/42/envelope/", HttpAnswer::empty(200));
  CrashReporter reporter(options(dsn()));
  testing::waitFor(reporter.start());
  std::vector<async::Future<void>> sends;
  // All reports are captured before any is waited for, so the cap has to hold for sends that are
  // still open. The five surplus futures must complete as well, or whenAll would never finish.
  for (int i = 0; i < kMaxCrashReports + 5; ++i) sends.push_back(reporter.captureError("e" + std::to_string(i)));
  testing::waitFor(async::whenAll(sends));
  EXPECT_EQ(server_.requests().size(), std::size_t(kMaxCrashReports));
}

TEST_F(CrashReportingTest, WithoutAUsableEndpointItOnlyRunsTheApplication) {
  for (const std::string& address :
       {std::string(), std::string("not an address"), std::string("http://key@reports.example.test/42")}) {
    SCOPED_TRACE(address);
    bool ran = false;
    testing::waitFor(runWithCrashReporting(options(address), [&] {
      ran = true;
      return async::readyFuture();
    }));
    EXPECT_TRUE(ran);
    // The application ran, yet no reporter was installed or left behind as the current one.
    EXPECT_EQ(installs_, 0);
    EXPECT_EQ(crashReporter(), nullptr);
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace tandrel::studio
