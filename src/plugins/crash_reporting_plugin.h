#pragma once

// The native side of crash and performance reporting (the Sentry service),
// on "tandrel/crash_reporting":
//   "init" {"dsn": text, "release": text or null, "environment": text or
//       null} → null; the DSN must be an https address (http only on the
//       loopback) with a public key and a project
//   "captureEnvelope" {"envelope": bytes} → null, once the service took it
//   "close" → null
// Envelopes are sent as they are to the project's envelope endpoint.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <optional>

namespace tandrel::plugins {

class CrashReportingPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/crash_reporting";

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit CrashReportingPlugin(engine::BinaryMessenger& messenger);
  ~CrashReportingPlugin() override;

private:
  struct Target {
    QUrl endpoint;
    QByteArray auth;
  };

  async::Future<Json> handle(const engine::MethodCall& call);
  async::Future<Json> send(const QByteArray& envelope);

  engine::MethodChannel channel_;
  QNetworkAccessManager network_;
  std::optional<Target> target_;
};

}  // namespace tandrel::plugins
