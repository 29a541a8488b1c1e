/*
 * Derives an endpoint and an authentication header from a DSN and posts envelopes there. "init"
 * stores both in target_, "captureEnvelope" needs them and goes through send, and "close" clears
 * them, so captures work only between the two. Bad arguments throw straight from handle, while the
 * outcome of a post arrives later through the returned future.
 */
#include "plugins/crash_reporting_plugin.h"

#include "core/errors.h"
#include "plugins/plugin_support.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tandrel::plugins {

namespace {

bool isLoopback(const QUrl& url) {
  if (url.host() == QLatin1String("localhost")) return true;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

}  // namespace

void CrashReportingPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<CrashReportingPlugin>(registrar.messenger()));
}

CrashReportingPlugin::CrashReportingPlugin(engine::BinaryMessenger& messenger) : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

// The handler captures `this`, so it is taken off the channel before the members go.
CrashReportingPlugin::~CrashReportingPlugin() { channel_.setMethodCallHandler({}); }

async::Future<Json> CrashReportingPlugin::handle(const engine::MethodCall& call) {
  if (call.method == "init") {
    const QUrl dsn(textArgument(argumentMap(call), "dsn"), QUrl::StrictMode);
    // The last path segment is the project, so a path ending in "/" leaves it empty and is refused
    // below.
    const QString project = dsn.path().section('/', -1);
    const bool secure = dsn.scheme() == QLatin1String("https") ||
                        (dsn.scheme() == QLatin1String("http") && isLoopback(dsn));
    if (!dsn.isValid() || !secure || dsn.userName().isEmpty() || project.isEmpty()) {
      throw ArgumentError("dsn", "The DSN must be an https address with a key and a project");
    }
    // The key travels in the header, so the user info is stripped here; scheme, host and port
    // stay.
    QUrl endpoint = dsn.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    const QString prefix = dsn.path().section('/', 0, -2);
    // "/sub/42" has the prefix "/sub" and becomes "/sub/api/42/envelope/"; "/42" has an empty
    // prefix and becomes "/api/42/envelope/".
    endpoint.setPath(prefix + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    const QString client = QStringLiteral("tandrel-studio/") + QCoreApplication::applicationVersion();
    // Assigned only after the checks, so a refused "init" leaves an earlier target in force, and
    // an accepted one replaces it.
    target_ = Target{endpoint, QStringLiteral("Sentry sentry_version=7, sentry_key=%1, sentry_client=%2")
                                   .arg(dsn.userName(), client)
                                   .toUtf8()};
    return answer();
  }
  if (call.method == "captureEnvelope") {
    const auto envelope = json::field(argumentMap(call), "envelope");
    if (!envelope.isPresent() || !envelope.value->is_binary()) {
      throw ArgumentError("envelope", "The envelope must be bytes");
    }
    const auto& bytes = envelope.value->get_binary();
    return send(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  }
  if (call.method == "close") {
    // Posts already under way don't read target_ again and still finish.
    target_.reset();
    return answer();
  }
  throw engine::MethodNotImplemented();
}

async::Future<Json> CrashReportingPlugin::send(const QByteArray& envelope) {
  if (!target_) throw engine::PlatformException("not_initialized", "Crash reporting is not initialised");
  QNetworkRequest request(target_->endpoint);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
  request.setRawHeader("X-Sentry-Auth", target_->auth);
  request.setTransferTimeout(30000);
  QNetworkReply* reply = network_.post(request, envelope);
  async::Completer<Json> completer;
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completer]() mutable {
    // The reply is emitting this signal, so it is deleted later from the event loop and not on the
    // spot.
    reply->deleteLater();
    // Without an HTTP response the attribute converts to 0, so a timeout or a failed connection
    // ends in the error branch with 0 as its detail.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
      completer.tryComplete(nullptr);
    } else {
      completer.tryCompleteError(std::make_exception_ptr(engine::PlatformException(
          "send_failed", "The report was not accepted: " + reply->errorString().toStdString(), status)));
    }
  });
  return completer.future();
}

}  // namespace tandrel::plugins
