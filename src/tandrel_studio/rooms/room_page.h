#pragma once

// RoomPage: the page of one room at "/projects/{project_id}/rooms/{name}".
// It asks the account server for a participant token and shows, in this
// order of precedence: the failure of that request (the "Not Found" card
// with "Create Room", or an alert with its text), the out-of-credits card
// while the project is not enabled and no token has come, a spinner, or the
// room's connection: the provisioning card, the workspace, and the closed
// view with "Reconnect". The address's "p" names the tab to make active;
// the same page follows later addresses of the room without connecting
// again.
//
// Every connection after the first gets a fresh token: "Reconnect" and the
// connection's own retries ask the account server again, so an expired
// token does not fail them all.

#include "core/json.h"
#include "devtools/room_developer_logs_listener.h"
#include "devtools/room_event_log.h"
#include "session/tandrel_config.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/room_layout.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <optional>
#include <string>

class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class RoomConnectionScope;
class RoomWorkspace;

struct RoomPageParams {
  QString projectId;
  // Decoded.
  QString roomName;
  std::optional<QString> p;
  QUrl uri;
};

class RoomPage final : public QWidget {
public:
  RoomPage(RoomPageParams params, Tandrel account, TandrelConfig config, QWidget* parent = nullptr);
  ~RoomPage() override;

  // The room's address changed ("p"): only the selection follows.
  void setParams(RoomPageParams params);
  [[nodiscard]] const RoomPageParams& params() const { return params_; }

  [[nodiscard]] DocumentsController& documents() { return documents_; }
  [[nodiscard]] devtools::RoomEventLog& events() { return events_; }
  [[nodiscard]] devtools::RoomDeveloperLogsListener& logsListener() { return logs_; }
  [[nodiscard]] RoomLayout& layoutState() { return layout_; }
  [[nodiscard]] const std::optional<std::string>& jwt() const { return jwt_; }
  [[nodiscard]] std::exception_ptr error() const { return error_; }
  [[nodiscard]] int reconnectCount() const { return reconnectCount_; }
  [[nodiscard]] bool creatingRoom() const { return creatingRoom_; }
  [[nodiscard]] QWidget* shown() const { return shown_; }
  // The connection scope shown now, or null.
  [[nodiscard]] RoomConnectionScope* scope() const;
  // The workspace of the connected room, or null.
  [[nodiscard]] RoomWorkspace* workspace() const;

  // Requests the participant token.
  void connect();
  // "Create Room" of the not-found card.
  void createRoom();
  // "Reconnect" of the closed view: a fresh token, then a new connection.
  void reconnect();
  // "Shutdown" of the room menu.
  void shutdownRoom(RoomClient& room);

private:
  void rebuild();
  QWidget* buildConnection();
  async::Future<RoomConnectionInfo> freshAuthorization();

  RoomPageParams params_;
  Tandrel account_;
  TandrelConfig config_;
  std::optional<std::string> jwt_;
  std::exception_ptr error_;
  std::optional<bool> status_;
  bool statusFailed_ = false;
  std::optional<Json> pricing_;
  bool pricingSettled_ = false;
  DocumentsController documents_;
  devtools::RoomEventLog events_;
  // Follows the connected room's client; the workspace hands it over.
  devtools::RoomDeveloperLogsListener logs_{events_};
  RoomLayout layout_;
  int reconnectCount_ = 0;
  bool creatingRoom_ = false;
  bool reconnecting_ = false;
  QVBoxLayout* box_;
  QPointer<QWidget> shown_;
  QPointer<RoomConnectionScope> scope_;
  int scopeCount_ = -1;
  Subscription selection_;
};

}  // namespace tandrel::studio
