#pragma once

// ProjectAgentPlaceholderPage: the full page on which the user chats with
// one managed agent of a project directly, without a room (the name is the
// route's; the page is not a stand-in). The account server gives a
// participant token and the agent's own address; a WebSocketChatClient
// carries the agent's threads. The page shows the thread list, the
// new-thread composer or the selected thread, the thread's raw rows, and the
// model, output and voice selects (managed_agent_thread_view.h); it answers
// the agent's secret and OAuth requests and lends it the client toolkits of
// managed_agent_toolkits.h.
//
// The page owns the chat client, its thread controller and its model
// controller: the toolkits and the model choice survive a change of thread.
// When it goes, the views go first, then the client is stopped (not
// awaited) and both controllers are disposed. There is no retry here: a
// failed first connection shows "Unable to connect to agent"; later drops
// the client reconnects by itself. A page that goes while connecting never
// keeps a started client.
//
// The agent's OAuth request never chooses where the user's code goes: only
// the configured callback is used (another "redirect_uri" is answered with
// "OAuth redirect address is not allowed."), the user first confirms the
// agent and the provider's host, and the code is taken only for the very
// state sent, whether it comes back through the broker or the
// "/oauth2/callback" page.

#include "async/future.h"
#include "async/lifetime.h"
#include "conversation/dataset_threads/dataset_chat_thread_state.h"
#include "conversation/dataset_threads/dataset_thread_debug_rows.h"
#include "core/subscription.h"
#include "session/resource.h"
#include "session/sign_in/web_auth_broker.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandrel {
class AgentSecretRequested;
class AgentSecretResponse;
class WebSocketChatClient;
}  // namespace tandrel

namespace tandrel::chat {
class ChatThreadController;
class DatasetChatModelController;
}  // namespace tandrel::chat

namespace tandrel::studio {

class ManagedAgentChatThreadView;
class ManagedAgentToolCallLog;

class ProjectAgentPlaceholderPage final : public QWidget {
public:
  // `broker`: where the OAuth flow opens the browser (the process's when none).
  ProjectAgentPlaceholderPage(Tandrel client, QString projectId, QString agentName, QWidget* parent = nullptr,
                              WebAuthBroker* broker = nullptr);
  ~ProjectAgentPlaceholderPage() override;

  [[nodiscard]] const QString& projectId() const { return projectId_; }
  [[nodiscard]] const QString& agentName() const { return agentName_; }

  [[nodiscard]] bool isConnecting() const { return connecting_; }
  [[nodiscard]] WebSocketChatClient* chatClient() const { return chatClient_.get(); }
  [[nodiscard]] const std::optional<QString>& errorText() const { return error_; }
  [[nodiscard]] const std::optional<std::string>& selectedThreadPath() const { return selected_; }
  [[nodiscard]] const std::vector<chat::DatasetChatDebugRowPtr>& debugRows() const { return debugRows_; }
  [[nodiscard]] chat::ChatThreadController& controller() const { return *controller_; }
  [[nodiscard]] chat::DatasetChatModelController& modelController() const { return *models_; }
  [[nodiscard]] const std::shared_ptr<ManagedAgentToolCallLog>& toolCallLog() const { return log_; }
  // How often the chat area was brought up to date.
  [[nodiscard]] int chatRebuilds() const { return chatRebuilds_; }

  // What the chat area shows now (null when it shows something else).
  [[nodiscard]] QWidget* spinner() const;
  [[nodiscard]] QWidget* alert() const;
  [[nodiscard]] ManagedAgentChatThreadView* threadView() const;
  [[nodiscard]] QPushButton* routesButton() const { return routes_; }
  [[nodiscard]] QLabel* agentLabel() const { return agentLabel_; }
  [[nodiscard]] QPushButton* projectLink() const { return projectLink_; }

  // The dataset thread's callbacks.
  [[nodiscard]] async::Future<std::shared_ptr<const AgentSecretResponse>> handleAgentSecretRequest(
      const AgentSecretRequested& request);
  void handleDebugRowsChanged(const std::vector<chat::DatasetChatDebugRowPtr>& rows);

private:
  // What an answer needs of a request, kept while the dialogs are open.
  struct SecretAsk {
    std::string threadId;
    std::string turnId;
    std::string requestId;
    std::string secretName;
    std::optional<std::string> prompt;
    std::optional<Json> oauth;
    std::optional<std::string> challenge;
  };

  static async::Task<void> connectChat(ProjectAgentPlaceholderPage* page, std::weak_ptr<char> alive);
  static async::Task<std::shared_ptr<const AgentSecretResponse>> answerSecret(
      QPointer<ProjectAgentPlaceholderPage> page, SecretAsk request);
  static async::Task<std::shared_ptr<const AgentSecretResponse>> answerOAuth(
      QPointer<ProjectAgentPlaceholderPage> page, SecretAsk request);

  void rebuildHeader();
  void rebuildChat();
  void scheduleRebuild();
  void openRoutes();
  void selectThread(const std::optional<std::string>& path, bool clearDebugRows);
  [[nodiscard]] QWidget* buildThread(const std::string& path);
  [[nodiscard]] QWidget* buildAgentChatTools(chat::ChatThreadController& controller);

  Tandrel client_;
  QString projectId_;
  QString agentName_;
  WebAuthBroker* broker_;
  std::unique_ptr<Resource<Json>> project_;
  std::unique_ptr<Resource<ManagedAgent>> agent_;
  bool connecting_ = false;
  std::unique_ptr<WebSocketChatClient> chatClient_;
  std::optional<QString> error_;
  std::optional<std::string> selected_;
  std::vector<chat::DatasetChatDebugRowPtr> debugRows_;
  std::optional<std::string> debugSignature_;
  std::unique_ptr<chat::ChatThreadController> controller_;
  std::unique_ptr<chat::DatasetChatModelController> models_;
  std::shared_ptr<ManagedAgentToolCallLog> log_;
  std::vector<Subscription> listening_;
  int chatRebuilds_ = 0;
  bool rebuildScheduled_ = false;

  QHBoxLayout* headerRow_;
  QPushButton* projectLink_ = nullptr;
  QLabel* agentLabel_ = nullptr;
  QPushButton* routes_ = nullptr;
  QVBoxLayout* chatLayout_;
  QPointer<QWidget> chat_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
