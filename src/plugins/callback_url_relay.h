#pragma once

// How a sign-in redirect to the application's URL scheme reaches the
// instance that waits for it. The desktop (its .desktop entry registers the
// scheme) starts the program again with the URL as its argument; that second
// instance forwards the URL over a local socket that only this user can open,
// and ends. The waiting instance's receiver hands it on.

#include <QLocalServer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel::plugins {

inline constexpr const char* kAppUrlScheme = "tandrel-studio";

// The per-user name of the local socket.
[[nodiscard]] QString callbackServerName();

// The first argument that is a URL of the application's scheme.
[[nodiscard]] std::optional<QUrl> callbackUrlInArguments(const QStringList& arguments);

// Sends the URL to the receiver listening under `serverName`; false when no
// instance listens.
[[nodiscard]] bool forwardCallbackUrl(const QUrl& url, const QString& serverName = callbackServerName());

class CallbackUrlReceiver final {
public:
  using Handler = std::function<void(const QUrl& url)>;

  // Listens under `serverName`; a socket left behind by an instance that
  // ended is replaced, a live instance's is left alone (it receives the URLs).
  CallbackUrlReceiver(QString serverName, Handler handler);
  ~CallbackUrlReceiver();

  [[nodiscard]] bool isListening() const { return server_.isListening(); }

private:
  void accept();

  QLocalServer server_;
  Handler handler_;
};

}  // namespace tandrel::plugins
