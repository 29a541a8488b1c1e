#pragma once

// RoomSessionsList: the "sessions" tab. The project's room or agent
// sessions, active or recent, as the account server reports them; a row
// opens the session's page and an active session's menu can stop it (after
// asking). "New Session" asks for a room name and enters that room, which is
// provisioned when it connects.

#include "async/future.h"
#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace tandrel::studio {

template <class T>
class StudioList;
class ChoiceTabs;

enum class SessionKind { rooms, agents };
enum class SessionView { active, recent };

// The request of a kind and view: active or recent, room or agent sessions.
[[nodiscard]] async::Future<std::vector<RoomSession>> listSessionsOf(const Tandrel& client, const std::string& projectId,
                                                                     SessionKind kind, SessionView view);
// What a session runs: its agent's name, else its room's.
[[nodiscard]] QString sessionTarget(const RoomSession& session);

class RoomSessionsList final : public QWidget {
public:
  RoomSessionsList(Tandrel client, QString projectId, QWidget* parent = nullptr);
  ~RoomSessionsList() override;

  [[nodiscard]] StudioList<RoomSession>* list() const { return list_; }
  [[nodiscard]] ChoiceTabs* kindTabs() const { return kinds_; }
  [[nodiscard]] ChoiceTabs* viewTabs() const { return views_; }
  void reload();

private:
  void rebuild();
  void stop(const RoomSession& session);
  [[nodiscard]] QWidget* rowMenu(const RoomSession& session);

  Tandrel client_;
  Tandrel stopClient_;
  QString projectId_;
  SessionKind kind_ = SessionKind::rooms;
  SessionView view_ = SessionView::active;
  std::unique_ptr<Resource<std::vector<RoomSession>>> sessions_;
  Subscription listening_;
  StudioList<RoomSession>* list_;
  QPointer<QWidget> newSession_;
  ChoiceTabs* kinds_;
  ChoiceTabs* views_;
  QPointer<QWidget> tabsRow_;
};

// "New Session": one field, "Room Name", under the room-name rule; "OK"
// enters that room without a request.
async::Future<QVariant> showNewSessionDialog(QWidget* context, const QString& projectId);

}  // namespace tandrel::studio
