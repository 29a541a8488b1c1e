#pragma once

// The least crash reporter the application needs, the App side of the native
// crash-reporting plugin ("tandrel/crash_reporting"): when the build names a
// reporting endpoint (a DSN, "https://<public key>@<host>/<project>"), the
// plugin is initialised with it and every uncaught error that reaches the
// log goes to it as one error event in an envelope. Without an endpoint it is
// off and sends nothing; start-up never starts it when the API address
// contains "localhost". No traces or profiles are recorded, whatever the
// sample rates say, and at most kMaxCrashReports events leave one process.

#include "async/future.h"
#include "engine/method_channel.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::studio {

inline constexpr int kMaxCrashReports = 50;
inline constexpr const char* kCrashReportingChannel = "tandrel/crash_reporting";

class CrashReporter;

// Puts the reporter's hooks in place; the default hands it every uncaught
// error that reaches the log.
using CrashReportingInstaller = std::function<void(std::shared_ptr<CrashReporter>)>;
void installUncaughtErrorReporting(std::shared_ptr<CrashReporter> reporter);

struct CrashReportingOptions {
  std::string dsn;  // empty: off
  double tracesSampleRate = 1.0;
  double profilesSampleRate = 1.0;
  std::string release;
  // The plugin's channel; none: on the engine App is bound to.
  std::optional<engine::MethodChannel> channel;
  CrashReportingInstaller install = installUncaughtErrorReporting;

  // The build's endpoint and version.
  [[nodiscard]] static CrashReportingOptions fromBuild();
};

class CrashReporter final {
public:
  explicit CrashReporter(CrashReportingOptions options);

  // Initialises the plugin with the endpoint; fails when the plugin refuses
  // it (an address that is not https, or http beyond the loopback) or is
  // missing.
  [[nodiscard]] async::Future<void> start() const;

  // Sends one error event with `message`. Never fails: a refused or failed
  // send is logged (never reported as uncaught, which would report it again).
  async::Future<void> captureError(const std::string& message);

  // The envelope of one error event (header, item header, event).
  [[nodiscard]] QByteArray envelopeFor(const std::string& message) const;
  [[nodiscard]] int sentCount() const { return sent_; }

private:
  CrashReportingOptions options_;
  engine::MethodChannel channel_;
  int sent_ = 0;
};

// Starts crash reporting (at most once per process) with `options` and then
// runs `app`; completes when `app` has. Without an endpoint, or when the
// plugin refuses it, it only runs `app`.
async::Task<void> runWithCrashReporting(CrashReportingOptions options, std::function<async::Future<void>()> app);

// The process's reporter once started; null while crash reporting is off.
[[nodiscard]] std::shared_ptr<CrashReporter> crashReporter();

}  // namespace tandrel::studio
