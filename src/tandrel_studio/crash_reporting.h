#pragma once

// The least crash reporter the application needs: when the build names a
// reporting endpoint (a DSN, "https://<public key>@<host>/<project>"), every
// uncaught error that reaches the log is sent as one error event to the
// endpoint's envelope address. Without an endpoint it is off and sends
// nothing; start-up never starts it when the API address contains
// "localhost". No traces or profiles are recorded, whatever the sample
// rates say, and at most kMaxCrashReports events leave one process.

#include "async/future.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::studio {

inline constexpr int kMaxCrashReports = 50;

struct CrashReportingOptions {
  std::string dsn;  // empty: off
  double tracesSampleRate = 1.0;
  double profilesSampleRate = 1.0;
  std::string release;

  // The build's endpoint and version.
  [[nodiscard]] static CrashReportingOptions fromBuild();
};

struct CrashReportingDsn {
  std::string text;
  std::string publicKey;
  std::string projectId;
  QUrl envelopeUrl;  // <scheme>://<host>[:port][/prefix]/api/<project>/envelope/

  // None unless the text is an http(s) address with a public key as user
  // and a numeric project as its last path segment.
  [[nodiscard]] static std::optional<CrashReportingDsn> parse(std::string_view text);
};

class CrashReporter final {
public:
  CrashReporter(CrashReportingDsn dsn, CrashReportingOptions options);

  // Sends one error event with `message`. Never fails: a failed send is
  // logged (never reported as uncaught, which would report it again).
  async::Future<void> captureError(const std::string& message);

  [[nodiscard]] const CrashReportingDsn& dsn() const { return dsn_; }
  [[nodiscard]] int sentCount() const { return sent_; }

private:
  CrashReportingDsn dsn_;
  CrashReportingOptions options_;
  int sent_ = 0;
};

// Puts the reporter's hooks in place; the default hands it every uncaught
// error that reaches the log.
using CrashReportingInstaller = std::function<void(std::shared_ptr<CrashReporter>)>;
void installUncaughtErrorReporting(std::shared_ptr<CrashReporter> reporter);

// Starts crash reporting (at most once per process) with `options` and then
// runs `app`; completes when `app` has. Without a usable endpoint it only
// runs `app`.
async::Task<void> runWithCrashReporting(CrashReportingOptions options, std::function<async::Future<void>()> app,
                                        CrashReportingInstaller install = installUncaughtErrorReporting);

// The process's reporter once started; null while crash reporting is off.
[[nodiscard]] std::shared_ptr<CrashReporter> crashReporter();

}  // namespace tandrel::studio
