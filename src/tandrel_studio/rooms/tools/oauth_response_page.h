#pragma once

// The page of "/oauth2/callback": the browser came back to the application
// with an authorization code for an agent's OAuth request. Only a callback
// whose state this process sent and still waits for is taken (once); the
// state names where the code belongs: a room ("room_name": the page connects
// to it and hands the code to the room) or a managed agent's flow
// ("agent_name": the code goes to the flow waiting in this process).

#include "async/future.h"
#include "session/tandrel_config.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/path_router/route_registry.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

class QVBoxLayout;

namespace tandrel::studio {

// Flows that wait for a code under their state (the managed agent's chat):
// the callback page hands it over when the browser brings it here.
class OAuthCallbackWaiters final {
public:
  [[nodiscard]] static OAuthCallbackWaiters& instance();
  void wait(const std::string& state, std::function<void(const std::string& code)> onCode);
  void forget(const std::string& state) { waiters_.erase(state); }
  // Whether a flow took the code.
  bool deliver(const std::string& state, const std::string& code);

private:
  std::map<std::string, std::function<void(const std::string&)>> waiters_;
};

// What a callback address holds once read.
struct RoomOAuthCallback {
  std::string projectId;
  std::string roomName;
  std::string requestId;
  std::string code;
};
struct AgentOAuthCallback {
  std::string state;
  std::string code;
};
// The callback, or the text to show in its place. The state is taken from
// the pending table here, so the same address is refused the second time.
using OAuthCallback = std::variant<RoomOAuthCallback, AgentOAuthCallback, QString>;
[[nodiscard]] OAuthCallback takeOAuthCallback(const QUrl& uri);

// The page's state: the room's participant token, once the account server
// gave it, and whether the code has been delivered.
struct _OAuthResponsePage {
  std::optional<std::string> participantToken;
  bool done = false;
};

class OAuthResponsePage final : public QWidget {
public:
  OAuthResponsePage(Tandrel account, TandrelConfig config, RoomOAuthCallback callback, QWidget* parent = nullptr);

  [[nodiscard]] const _OAuthResponsePage& state() const { return state_; }
  [[nodiscard]] const RoomOAuthCallback& callback() const { return callback_; }

private:
  async::Task<void> connect();
  void rebuild();

  Tandrel account_;
  TandrelConfig config_;
  RoomOAuthCallback callback_;
  _OAuthResponsePage state_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
};

// The callback page for `uri` (what the route shows).
[[nodiscard]] QWidget* buildOAuthCallbackPage(QWidget* previous, const QUrl& uri);

void registerRoomToolsRoutes(RouteRegistry& registry);

}  // namespace tandrel::studio
