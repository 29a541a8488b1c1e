#pragma once

// MessagingChats: the chats of one connected room's workspace, kept for the
// workspace's life (the files pane owns it), so that a chat tab always has
// its controller while the messaging pane comes and goes: one
// ChatThreadController per participant, the thread each chat selected, the
// new-thread counts, and the agent's "Computer" tab with its screen.
//
// A chat tab's content is built from its tab; once the workspace that made
// it has gone (a reconnection), the tab shows how to open the chat again.
// A tab keeps the arguments of its creation except what is read from the
// maps here: a chat view built earlier is given them again after a thread
// selection changed them.

#include "async/future.h"
#include "conversation/threads/conversation_descriptor.h"
#include "session/resource.h"
#include "tandrel/specs/service_spec.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/messaging/computer_screen.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {
class RoomClient;
class Tandrel;
}  // namespace tandrel

namespace tandrel::chat {
class ChatBotView;
struct ChatBotViewParams;
class ChatThreadController;
}  // namespace tandrel::chat

namespace tandrel::studio {

struct MessagingChatsContext {
  QString projectId;
  QString roomName;
  const Tandrel* account = nullptr;
  Resource<std::vector<ServiceSpec>>* services = nullptr;
};

class MessagingChats final : public QObject {
public:
  // `context` is the view whose router the chats navigate.
  MessagingChats(RoomClient& room, DocumentsController& documents, MessagingChatsContext chats, QWidget* context);
  ~MessagingChats() override;

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] DocumentsController& documents() const { return documents_; }
  // The participant's controller, made on first need.
  [[nodiscard]] chat::ChatThreadController& controllerFor(const std::string& participantId);
  [[nodiscard]] bool hasController(const std::string& participantId) const;
  [[nodiscard]] std::vector<ServiceSpec> services() const;

  [[nodiscard]] const std::map<std::string, std::string>& selectedThreadPaths() const { return threadPaths_; }
  [[nodiscard]] const std::map<std::string, std::string>& selectedThreadNames() const { return threadNames_; }
  [[nodiscard]] const std::map<std::string, std::int64_t>& newThreadCounts() const { return newThreads_; }

  // Called when a chat's thread selection selects its participant (the pane
  // highlights it); none while no pane is shown.
  std::function<void(const std::string& participantId)> onParticipantSelected;

  // Opens (or reuses) the participant's chat tab and makes it active; false
  // when the participant takes no chat (voice only, or "supports_chat" false
  // without a chat descriptor).
  bool openChat(const ParticipantPtr& participant);
  // A thread chosen in a chat: blank path is a new thread.
  void selectThread(const std::string& participantId, std::optional<std::string> path,
                    std::optional<std::string> name);
  // A storage path opened from a chat: its tab (found or added) becomes active.
  void openFile(const QString& path);

  // The agent's screen; the "Computer" tab is made and made active with the
  // first frame.
  void showComputerScreen(QByteArray bytes);
  [[nodiscard]] ComputerScreen& computerScreen() { return screen_; }
  [[nodiscard]] const OpenDocumentPtr& computerDocument() const { return computerDocument_; }

  // The participant's remote entry (or the local one), by id.
  [[nodiscard]] ParticipantPtr participantById(const std::string& id) const;

private:
  struct ChatTab {
    std::string participantId;
    std::string label;
    std::optional<std::string> agentName;
    std::optional<chat::ChatAgentConversationDescriptor> descriptor;
    chat::ChatThreadDisplayMode displayMode = chat::ChatThreadDisplayMode::singleThread;
    std::string threadPath;
  };

  struct BuiltChat {
    QPointer<chat::ChatBotView> view;
    ChatTab tab;
  };

  [[nodiscard]] chat::ChatBotViewParams chatViewParams(const ChatTab& tab);
  [[nodiscard]] QWidget* buildChatView(const ChatTab& tab, QWidget* parent);
  // After the current event: a view's own callback may be what changed the
  // selection, so its children are not rebuilt under it.
  void refreshChatViews(const std::string& participantId);
  [[nodiscard]] QWidget* buildTools(const ChatTab& tab, chat::ChatThreadController& controller, bool agentOnline,
                                    bool supportsMcp);
  void followRoute(const OpenDocumentPtr& active);

  RoomClient& room_;
  DocumentsController& documents_;
  MessagingChatsContext context_;
  std::map<std::string, std::unique_ptr<chat::ChatThreadController>> controllers_;
  std::map<std::string, std::string> threadPaths_;
  std::map<std::string, std::string> threadNames_;
  std::map<std::string, std::int64_t> newThreads_;
  ComputerScreen screen_;
  OpenDocumentPtr computerDocument_;
  // The tab contents made here use the controllers and the screen: they go
  // first when the chats go.
  std::vector<QPointer<QWidget>> builtViews_;
  std::vector<BuiltChat> chatViews_;
};

// The "Computer" tab's view: the screen scaled to fit, centred, 10 px from
// the sides, corners rounded by 5 px; empty before the first frame.
class ComputerScreenView final : public QWidget {
public:
  explicit ComputerScreenView(ComputerScreen& screen, QWidget* parent = nullptr);
  ~ComputerScreenView() override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  Subscription changes_;
  ComputerScreen& screen_;
};

}  // namespace tandrel::studio
