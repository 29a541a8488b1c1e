/*
 * Checks crash reporting in three layers: turning an address string into the URL that envelopes
 * are posted to, sending errors to a local test server and reading back what arrived, and running
 * an application when no usable address is given. The fixture owns the server and aims each
 * reporter at its port. A test therefore sets the server's answer first, captures an error, and
 * waits for the returned future before it reads the requests.
 */
#include "tandrel_studio/crash_reporting.h"

#include "core/logging.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <QList>

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::studio {
namespace {

using testing::HttpAnswer;
using testing::TestAccountServer;

TEST(CrashReportingDsn, NeedsAKeyAHostAndAProject) {
  struct Case {
    const char* text;
    std::optional<std::string> envelope;
  };
  // The last path segment is the project and has to be a number; what stands before it is kept as
  // a prefix, so /prefix/7/ gives /prefix/api/7/envelope/.
  for (const auto& c : std::vector<Case>{
           {"https://0123456789abcdef0123456789abcdef@ingest.example.test/42",
            "https://ingest.example.test/api/42/envelope/"},
           {"http://key@127.0.0.1:9000/prefix/7/", "http://127.0.0.1:9000/prefix/api/7/envelope/"},
           {"", std::nullopt},
           {"https://ingest.example.test/42", std::nullopt},
           {"https://key@ingest.example.test/project", std::nullopt},
           {"ftp://key@ingest.example.test/42", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    auto dsn = CrashReportingDsn::parse(c.text);
    // A refused address becomes nullopt, so one comparison covers both kinds of row.
    EXPECT_EQ(dsn ? std::optional(dsn->envelopeUrl.toString().toStdString()) : std::nullopt, c.envelope);
  }
}

class CrashReporterTest : public ::testing::Test {
protected:
  [[nodiscard]] CrashReporter reporter() {
    auto dsn = CrashReportingDsn::parse("http://publickey@127.0.0.1:" + std::to_string(server_.port()) + "/42");
    CrashReportingOptions options;
    options.release = "1.2.3";
    return CrashReporter(*dsn, options);
  }

  TestAccountServer server_;
};

TEST_F(CrashReporterTest, SendsOneEnvelopePerError) {
  server_.answer("POST", "/api/42/envelope/", HttpAnswer::json(200, {{"id", "x"}}));
  auto r = reporter();
  testing::waitFor(r.captureError("Uncaught error: boom"));
  ASSERT_EQ(server_.requests().size(), 1u);
  const auto& request = server_.lastRequest();
  EXPECT_EQ(request.header("Content-Type"), "application/x-sentry-envelope");
  EXPECT_EQ(request.header("X-Sentry-Auth"),
            "Sentry sentry_version=7, sentry_key=publickey, sentry_client=tandrel-studio/1.2.3");
  auto lines = request.body.split('\n');
  ASSERT_EQ(lines.size(), 4);  // header, item header, event, and the final newline
  auto header = Json::parse(lines[0].toStdString());
  auto item = Json::parse(lines[1].toStdString());
  auto event = Json::parse(lines[2].toStdString());
  EXPECT_EQ(header["event_id"], event["event_id"]);
  EXPECT_EQ(header["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(item["type"], "event");
  // The length counts the event line without the newline that ends it.
  EXPECT_EQ(item["length"], lines[2].size());
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["release"], "tandrel-studio@1.2.3");
  EXPECT_EQ(event["message"]["formatted"], "Uncaught error: boom");
}

TEST_F(CrashReporterTest, AFailedSendNeverFails) {
  server_.answer("POST", "/api/42/envelope/", HttpAnswer::text(429, "slow down"));
  auto r = reporter();
  auto refused = r.captureError("a");
  testing::waitFor(refused);
  // The 429 completes the future normally, so a refused report does not reach the caller as an
  // error.
  EXPECT_FALSE(refused.hasError());
}

TEST_F(CrashReporterTest, SendsAtMostTheCapOfOneProcess) {
  server_.answer("POST", "/api/42/envelope/", HttpAnswer::empty(200));
  auto r = reporter();
  std::vector<async::Future<void>> sends;
  // All the sends start before any is awaited. The five beyond the cap must still complete their
  // futures, or whenAll would not finish.
  for (int i = 0; i < kMaxCrashReports + 5; ++i) sends.push_back(r.captureError("e" + std::to_string(i)));
  testing::waitFor(async::whenAll(sends));
  EXPECT_EQ(server_.requests().size(), std::size_t(kMaxCrashReports));
}

TEST(CrashReporting, WithoutAnEndpointItOnlyRunsTheApplication) {
  for (const char* dsn : {"", "not an address"}) {
    SCOPED_TRACE(dsn);
    CrashReportingOptions options;
    options.dsn = dsn;
    bool ran = false;
    bool installed = false;
    LogCapture logs;
    testing::waitFor(runWithCrashReporting(
        options,
        [&] {
          ran = true;
          return async::readyFuture();
        },
        [&](std::shared_ptr<CrashReporter>) { installed = true; }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(installed);
    // With no reporter made, the global accessor stays null after the run too.
    EXPECT_EQ(crashReporter(), nullptr);
  }
}

}  // namespace
}  // namespace tandrel::studio
