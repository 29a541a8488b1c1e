/*
 * Sends uncaught error messages to the HTTP endpoint named by a DSN string. runWithCrashReporting
 * parses the DSN, stores one reporter in a process-wide slot and lets the installer hook it up
 * before the app is called, so errors from the app's own start are observed too. The observer
 * passes a message to captureError, which counts it against the cap, wraps it in an envelope and
 * posts it. The app runs whether or not reporting could start.
 */
#include "tandrel_studio/crash_reporting.h"

#include "async/clock.h"
#include "async/uncaught.h"
#include "auth/http_exchange.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/uuid.h"
#include "tandrel_studio/build_settings.h"

#include <QString>

#include <algorithm>

namespace tandrel::studio {

namespace {

const Logger& log() {
  static const Logger logger("tandrel.studio.crash_reporting");
  return logger;
}

// Returned by reference so that runWithCrashReporting can fill the slot. Nothing here empties it
// again, which is how a second start finds it set and skips the set-up.
std::shared_ptr<CrashReporter>& processReporter() {
  static std::shared_ptr<CrashReporter> reporter;
  return reporter;
}

std::string eventId() {
  auto id = newUuidV4();
  // The envelope format wants the id as 32 hex digits, so the four dashes of the 36-character UUID
  // are removed.
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id;
}

}  // namespace

CrashReportingOptions CrashReportingOptions::fromBuild() {
  CrashReportingOptions options;
  options.dsn = build_settings::kCrashReportingDsn;
  options.release = build_settings::kRelease;
  return options;
}

std::optional<CrashReportingDsn> CrashReportingDsn::parse(std::string_view text) {
  // The view need not end in a null character, so its length is passed along. StrictMode rejects
  // malformed text where the default mode would try to repair it.
  QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty() ||
      url.userName().isEmpty()) {
    return std::nullopt;
  }
  // With the path "/prefix/42/" the trailing slash goes, the last slash is at 7, the project is
  // "42" and the envelope path becomes "/prefix/api/42/envelope/". A plain "/42" gives
  // "/api/42/envelope/". An empty path leaves an empty project, which fails the number test.
  auto path = url.path();
  while (path.endsWith('/')) path.chop(1);
  auto slash = path.lastIndexOf('/');
  auto project = path.mid(slash + 1);
  bool numeric = false;
  (void)project.toULongLong(&numeric);
  if (!numeric) return std::nullopt;

  CrashReportingDsn dsn;
  dsn.text = std::string(text);
  dsn.publicKey = url.userName().toStdString();
  dsn.projectId = project.toStdString();
  // Built up from an empty URL so that the public key does not travel in the address; captureError
  // sends it in a header. port() is -1 when the DSN names no port, and setPort(-1) leaves it
  // unset.
  QUrl envelope;
  envelope.setScheme(url.scheme());
  envelope.setHost(url.host());
  envelope.setPort(url.port());
  envelope.setPath(path.left(slash) + "/api/" + project + "/envelope/");
  dsn.envelopeUrl = envelope;
  return dsn;
}

CrashReporter::CrashReporter(CrashReportingDsn dsn, CrashReportingOptions options)
    : dsn_(std::move(dsn)), options_(std::move(options)) {}

async::Future<void> CrashReporter::captureError(const std::string& message) {
  if (sent_ >= kMaxCrashReports) return async::readyFuture();
  // Counted before sending, so refused and failed sends use up the cap as well.
  ++sent_;
  auto id = eventId();
  auto now = async::now().toIso8601();
  Json header = {{"event_id", id},
                 {"sent_at", now},
                 {"dsn", dsn_.text},
                 {"sdk", {{"name", "tandrel-studio"}, {"version", options_.release}}}};
  Json event = {{"event_id", id},
                {"timestamp", now},
                {"platform", "native"},
                {"level", "error"},
                {"logger", "tandrel"},
                {"release", "tandrel-studio@" + options_.release},
                {"message", {{"formatted", message}}}};
  // Dumped before the item header is made, because that header must state the length of exactly
  // this text in bytes. The newline added after the payload is not part of the length.
  auto payload = json::dump(event);
  Json itemHeader = {{"type", "event"}, {"length", payload.size()}};
  auth::HttpExchangeRequest request;
  request.method = "POST";
  request.url = dsn_.envelopeUrl;
  request.headers = {
      {"Content-Type", "application/x-sentry-envelope"},
      {"X-Sentry-Auth", QByteArray::fromStdString("Sentry sentry_version=7, sentry_key=" + dsn_.publicKey +
                                                  ", sentry_client=tandrel-studio/" + options_.release)}};
  request.body = QByteArray::fromStdString(json::dump(header) + "\n" + json::dump(itemHeader) + "\n" + payload + "\n");
  request.timeout = std::chrono::seconds(30);
  return auth::sendHttpExchange(std::move(request))
      .then([](const auth::HttpExchangeResponse& response) {
        // A refusal arrives as an ordinary response, so it needs its own test; catchError handles
        // what was thrown.
        if (response.status < 200 || response.status > 299) {
          log().fine("The crash report was refused with status " + std::to_string(response.status));
        }
      })
      .catchError([](std::exception_ptr error) { log().fine("The crash report was not sent: " + describeError(error)); });
}

void installUncaughtErrorReporting(std::shared_ptr<CrashReporter> reporter) {
  // The observer's copy of the pointer keeps the reporter alive for as long as the observer is
  // set.
  async::setUncaughtObserver([reporter](const std::string& message) { (void)reporter->captureError(message); });
}

async::Task<void> runWithCrashReporting(CrashReportingOptions options, std::function<async::Future<void>()> app,
                                        CrashReportingInstaller install) {
  if (!processReporter() && !options.dsn.empty()) {
    if (auto dsn = CrashReportingDsn::parse(options.dsn)) {
      // The options may be moved now: parse has finished reading options.dsn, and the result holds
      // its own copy of the text.
      auto reporter = std::make_shared<CrashReporter>(std::move(*dsn), std::move(options));
      // Stored before the installer runs, so crashReporter() already answers inside it. With an
      // empty installer the reporter is stored but not hooked up.
      processReporter() = reporter;
      if (install) install(reporter);
      log().info("Crash reporting started");
    } else {
      log().warning("Crash reporting stays off: the endpoint is not a valid address");
    }
  }
  auto running = app();
  co_await running;
}

std::shared_ptr<CrashReporter> crashReporter() { return processReporter(); }

}  // namespace tandrel::studio
