#pragma once

// The tools a user lends a managed agent from its chat page: the storage or
// a shell of rooms the user picks, and test tools whose answers the user
// types in a dialog. Each is a client toolkit on the page's thread
// controller, offered with every turn start and shown as a removable chip
// under the composer.
//
// The agent acts with the user's account through them, so a shell command,
// and a storage write, copy or delete, runs only after the user allowed it
// (once, or for the rest of this chat), and every such call leaves a line
// under the chips: the tool, the room, whether it was allowed and how it
// ended. The toolkits themselves refuse rooms the user did not pick.

#include "async/future.h"
#include "conversation/dataset_threads/dataset_chat_thread_state.h"
#include "core/change_emitter.h"
#include "core/subscription.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/room/toolkit.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;

namespace tandrel::chat {
class ChatThreadController;
class ChatThreadToolArea;
class DatasetChatModelController;
}  // namespace tandrel::chat

namespace tandrel::studio {

// What the user decided about the lent tools' calls in this chat, and the
// line each call left.
class ManagedAgentToolCallLog final : public ChangeEmitter {
public:
  struct Line {
    std::string toolkit;
    std::string tool;
    std::string room;
    bool allowed = false;
    // Filled once the call has ended: "done", or the failure's text.
    std::optional<std::string> outcome;
  };

  [[nodiscard]] const std::vector<Line>& lines() const { return lines_; }
  // A line for a call; its index.
  std::size_t add(Line line);
  void setOutcome(std::size_t index, std::string outcome);

  // Calls of this tool in this room go on without asking for the rest of the chat.
  void allowForChat(const std::string& toolkit, const std::string& tool, const std::string& room);
  [[nodiscard]] bool allowedForChat(const std::string& toolkit, const std::string& tool,
                                    const std::string& room) const;

  // The newest line of a call that was allowed and has no outcome yet.
  [[nodiscard]] std::optional<std::size_t> openLine(const std::string& toolkit, const std::string& tool) const;

private:
  std::vector<Line> lines_;
  std::set<std::string> allowed_;
};

// The lent toolkit the controller holds: the one made by the dialogs,
// whose tools note how each allowed call ended in the log.
class ManagedAgentLentToolkit final : public Toolkit {
public:
  ManagedAgentLentToolkit(ToolkitPtr inner, std::shared_ptr<ManagedAgentToolCallLog> log);
  [[nodiscard]] const ToolkitPtr& inner() const { return inner_; }

private:
  ToolkitPtr inner_;
};

// The room a call names: its "room_name" (a copy: its destination), trimmed.
[[nodiscard]] std::string managedAgentCallRoom(const Json& arguments);

// Asks the user about one call, unless it was allowed for this chat:
// "Allow", "Allow for this chat" or "Deny" (a dismissal denies). Writes the
// call's line either way.
[[nodiscard]] async::Future<bool> confirmManagedAgentToolCall(QPointer<QWidget> context,
                                                              std::shared_ptr<ManagedAgentToolCallLog> log,
                                                              const chat::ClientToolCallConfirmation& call);

// The composer's tool area: the attach button (attachments only when the
// selected model takes them; the three lending entries) and the footer,
// shown while any toolkit is lent: the chips with the call lines under
// them. Both follow their controllers, so a composer builds it once.
[[nodiscard]] chat::ChatThreadToolArea* buildManagedAgentChatToolsForTest(
    Tandrel account, QWidget* context, chat::ChatThreadController& controller,
    chat::DatasetChatModelController& models, const QString& projectId,
    std::shared_ptr<ManagedAgentToolCallLog> log = nullptr);

// "Add Test Tool": completes when the dialog has closed (and its toolkit,
// if any, is lent).
async::Future<void> showAddClientToolkitDialog(QWidget* context, chat::ChatThreadController& controller,
                                               std::shared_ptr<ManagedAgentToolCallLog> log = nullptr);
// The rooms the user picked, sorted; none when cancelled or the listing
// failed (after "Unable to Load Rooms").
async::Future<std::optional<std::vector<std::string>>> showRoomToolkitPickerDialog(QWidget* context, Tandrel account,
                                                                                    QString description, QString projectId,
                                                                                    QString title);
async::Future<void> showAddRoomStorageToolkitDialog(QWidget* context, chat::ChatThreadController& controller,
                                                    Tandrel account, const QString& projectId,
                                                    std::shared_ptr<ManagedAgentToolCallLog> log = nullptr);
async::Future<void> showAddRoomShellToolkitDialog(QWidget* context, chat::ChatThreadController& controller,
                                                  Tandrel account, const QString& projectId,
                                                  std::shared_ptr<ManagedAgentToolCallLog> log = nullptr);

// "Client Toolkits", a chip per lent toolkit (its close control takes it
// back) and the call lines; nothing while none is lent.
class ManagedAgentClientToolkitFooter final : public QWidget {
public:
  ManagedAgentClientToolkitFooter(chat::ChatThreadController& controller,
                                  std::shared_ptr<ManagedAgentToolCallLog> log, QWidget* parent = nullptr);
  [[nodiscard]] std::vector<QWidget*> chips() const;
  [[nodiscard]] QStringList chipTexts() const;
  [[nodiscard]] QStringList callLines() const;

private:
  void rebuild();

  chat::ChatThreadController& controller_;
  std::shared_ptr<ManagedAgentToolCallLog> log_;
  QWidget* chipsBox_;
  QWidget* linesBox_;
  Subscription controllerListening_;
  Subscription logListening_;
};

// The text of a call line.
[[nodiscard]] QString managedAgentCallLineText(const ManagedAgentToolCallLog::Line& line);

}  // namespace tandrel::studio
