/*
 * Keeps the desktop's screen saver off through an Inhibit call on the session bus and an UnInhibit
 * call with the cookie that the first one returned. enabled_ records what App asked for and
 * changes at once, while cookie_ is filled only when the asynchronous reply arrives. A reply can
 * therefore come after a disable or after the plugin's end, and its cookie is then given back
 * immediately.
 */
#include "plugins/wake_lock_plugin.h"

#include "core/logging.h"
#include "plugins/plugin_support.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tandrel::plugins {

namespace {

const Logger& wakeLockLogger() {
  static const Logger log("tandrel.plugins.wake_lock");
  return log;
}

QDBusMessage screenSaverCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                        QStringLiteral("/org/freedesktop/ScreenSaver"),
                                        QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

}  // namespace

void WakeLockPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<WakeLockPlugin>(registrar.messenger()));
}

WakeLockPlugin::WakeLockPlugin(engine::BinaryMessenger& messenger) : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) -> async::Future<Json> {
    if (call.method == "toggle") {
      if (json::reqBool(argumentMap(call), "enable")) {
        enable();
      } else {
        disable();
      }
      return answer();
    }
    if (call.method == "isEnabled") return answer(enabled_);
    throw engine::MethodNotImplemented();
  });
}

WakeLockPlugin::~WakeLockPlugin() {
  channel_.setMethodCallHandler({});
  disable();
}

void WakeLockPlugin::enable() {
  // A repeated enable sends no second Inhibit call.
  if (enabled_) return;
  enabled_ = true;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    wakeLockLogger().fine("No session bus: the wake lock is only recorded");
    return;
  }
  QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
  call << QCoreApplication::applicationName() << QStringLiteral("A room is open");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  // The watcher is its own context, so the reply is handled even when the plugin is gone. alive_
  // expires with the plugin and is tested before any member is touched; release() is static and
  // needs no object.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [this, alive = std::weak_ptr<char>(alive_)](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     const QDBusPendingReply<std::uint32_t> reply = *done;
                     if (reply.isError()) return;
                     // After enable, disable and enable again before any reply, two cookies
                     // arrive: the first is kept, and the second is released because cookie_ is
                     // already set.
                     if (!alive.expired() && enabled_ && !cookie_) {
                       cookie_ = reply.value();
                     } else {
                       release(reply.value());  // disabled (or gone) meanwhile
                     }
                   });
}

void WakeLockPlugin::disable() {
  if (!enabled_) return;
  enabled_ = false;
  // Emptying cookie_ here keeps a cookie from being released twice. If the reply is still on its
  // way, its handler does the release.
  if (cookie_) release(*std::exchange(cookie_, std::nullopt));
}

void WakeLockPlugin::release(std::uint32_t cookie) {
  QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
  call << cookie;
  QDBusConnection::sessionBus().asyncCall(call);
}

}  // namespace tandrel::plugins
