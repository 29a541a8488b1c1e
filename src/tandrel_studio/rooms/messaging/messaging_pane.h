#pragma once

// MessagingPane: the room's participants and the way into chats. A 60 px
// header ("Messaging" and the header actions), then the empty view while no
// remote participant is known, the local participant (" (me)", in green)
// and the remote participants in the order messaging knows them. An entry
// shows the unread "chat" messages of its sender in a red badge; pressing it
// (on the pointer going down) selects the participant and opens its chat
// tab; its menu copies the participant id or dismisses the participant.
//
// Room messages: an agent's reasoning summaries ("llm.event") become toasts
// and its screen images ("computer_screen") the "Computer" tab; both are
// taken from participants with role "agent" only. The pane follows the
// active tab: a chat tab's participant becomes the selected one.
//
// The pane never enables or disables the room's messaging: that belongs to
// the connection. Its chats (MessagingChats) outlive it.

#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/room/participant.h"
#include "tandrel/room/room_events.h"
#include "tandrel/specs/service_spec.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
class Tandrel;
}  // namespace tandrel

namespace tandrel::studio {

class DocumentsController;
class MessagingChats;

struct MessagingPaneParams {
  QString projectId;
  const Tandrel* account = nullptr;
  RoomClient* room = nullptr;
  DocumentsController* documents = nullptr;
  Resource<std::vector<ServiceSpec>>* services = nullptr;
  // Required: the workspace's chats.
  MessagingChats* chats = nullptr;
  QString title = QStringLiteral("Messaging");
  std::function<std::vector<QWidget*>()> headerActions;
  std::function<QWidget*()> emptyView;
};

class MessagingPane final : public QWidget {
public:
  static constexpr int kHeaderHeight = 60;
  static constexpr int kBadgeSize = 16;

  explicit MessagingPane(MessagingPaneParams params, QWidget* parent = nullptr);
  ~MessagingPane() override;

  [[nodiscard]] const std::optional<std::string>& selectedParticipantId() const { return selected_; }
  [[nodiscard]] int unreadCount(const std::string& participantId) const;
  // The entry of a participant, or null.
  [[nodiscard]] QPushButton* entryOf(const std::string& participantId) const;
  [[nodiscard]] QWidget* emptyView() const { return empty_; }
  // The entries' participant ids, top to bottom.
  [[nodiscard]] std::vector<std::string> entryIds() const;
  // An entry's label as shown.
  [[nodiscard]] QString labelOf(const std::string& participantId) const;

  // Selects the participant and opens its chat.
  void select(const ParticipantPtr& participant);

private:
  void onRoomEvent(const RoomEventPtr& event);
  void onRoomMessage(const RoomMessage& message);
  void followActiveTab();
  void rebuild();
  [[nodiscard]] RemoteParticipantPtr agentById(const std::string& id) const;
  [[nodiscard]] QWidget* buildEntry(const ParticipantPtr& participant, bool local);

  MessagingPaneParams params_;
  std::optional<std::string> selected_;
  std::map<std::string, int> unread_;
  Subscription roomEvents_;
  Subscription participants_;
  Subscription documents_;
  QVBoxLayout* list_;
  QPointer<QWidget> empty_;
  std::vector<std::pair<std::string, QPointer<QPushButton>>> entries_;
  std::map<std::string, QString> labels_;
};

}  // namespace tandrel::studio
