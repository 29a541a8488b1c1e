/*
 * Starts the crash-reporting plugin over a method channel and hands it error messages, each packed
 * as a text envelope. runWithCrashReporting builds a reporter and waits for its start; only on
 * success does it put the reporter in the process-wide slot and run the install hook, and the
 * application runs after that in either case. With the default hook, an uncaught error reaches
 * captureError, which counts it against the process limit and has envelopeFor build what is sent.
 */
#include "session/crash_reporting.h"

#include "async/clock.h"
#include "async/uncaught.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/uuid.h"
#include "session/build_settings.h"

#include <algorithm>

namespace tandrel::studio {

namespace {

const Logger& log() {
  static const Logger logger("tandrel.studio.crash_reporting");
  return logger;
}

// Returned by reference, so that runWithCrashReporting can fill the slot; it stays null until a
// start has succeeded.
std::shared_ptr<CrashReporter>& processReporter() {
  static std::shared_ptr<CrashReporter> reporter;
  return reporter;
}

std::string eventId() {
  auto id = newUuidV4();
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

// options_ must be initialised before channel_: the parameter has been moved from by then, so the
// channel is read from the member.
CrashReporter::CrashReporter(CrashReportingOptions options)
    : options_(std::move(options)),
      channel_(options_.channel ? *options_.channel : engine::MethodChannel(kCrashReportingChannel)) {}

async::Future<void> CrashReporter::start() const {
  Json arguments = {{"dsn", options_.dsn}, {"release", "tandrel-studio@" + options_.release}, {"environment", nullptr}};
  return channel_.invokeMethod("init", std::move(arguments)).then([](const Json&) {});
}

QByteArray CrashReporter::envelopeFor(const std::string& message) const {
  // One id and one time serve both the envelope header and the event, so the two always agree.
  auto id = eventId();
  auto now = async::now().toIso8601();
  Json header = {{"event_id", id},
                 {"sent_at", now},
                 {"dsn", options_.dsn},
                 {"sdk", {{"name", "tandrel-studio"}, {"version", options_.release}}}};
  Json event = {{"event_id", id},
                {"timestamp", now},
                {"platform", "native"},
                {"level", "error"},
                {"logger", "tandrel"},
                {"release", "tandrel-studio@" + options_.release},
                {"message", {{"formatted", message}}}};
  auto payload = json::dump(event);
  // The length counts the bytes of the dumped event without the newline that follows it, so the
  // payload has to be dumped first.
  Json item = {{"type", "event"}, {"length", payload.size()}};
  return QByteArray::fromStdString(json::dump(header) + "\n" + json::dump(item) + "\n" + payload + "\n");
}

async::Future<void> CrashReporter::captureError(const std::string& message) {
  if (sent_ >= kMaxCrashReports) return async::readyFuture();
  // Counted before the send, so failed sends use up the limit too; after 50 calls the next one
  // returns at once.
  ++sent_;
  auto envelope = envelopeFor(message);
  Json arguments = {{"envelope", Json::binary(std::vector<std::uint8_t>(envelope.begin(), envelope.end()))}};
  return channel_.invokeMethod("captureEnvelope", std::move(arguments))
      .then([](const Json&) {})
      .catchError([](std::exception_ptr error) { log().fine("The crash report was not sent: " + describeError(error)); });
}

void installUncaughtErrorReporting(std::shared_ptr<CrashReporter> reporter) {
  // The observer shares ownership, which keeps the reporter alive for as long as the observer is
  // set.
  async::setUncaughtObserver([reporter](const std::string& message) { (void)reporter->captureError(message); });
}

async::Task<void> runWithCrashReporting(CrashReportingOptions options, std::function<async::Future<void>()> app) {
  if (!processReporter() && !options.dsn.empty()) {
    // Copied out first, because the options are moved into the reporter on the next line.
    auto install = options.install;
    auto reporter = std::make_shared<CrashReporter>(std::move(options));
    auto started = reporter->start();
    bool ok = true;
    try {
      co_await started;
    } catch (const std::exception& e) {
      log().warning(std::string("Crash reporting stays off: ") + e.what());
      ok = false;
    }
    if (ok) {
      // Stored before the hook runs, so the hook can already find it through crashReporter().
      processReporter() = reporter;
      if (install) install(reporter);
      log().info("Crash reporting started");
    }
  }
  auto running = app();
  co_await running;
}

std::shared_ptr<CrashReporter> crashReporter() { return processReporter(); }

}  // namespace tandrel::studio
