/*
 * Runs the chat page of one managed agent. connectChat() opens the websocket client and records
 * its progress in connecting_, error_ and chatClient_; rebuildChat() reads these and fills the
 * single content slot chat_ with a progress indicator, an error or the thread view. Thread
 * selections and debug rows are kept in the page and queue a deferred rebuild. Secret requests
 * from the agent come in through the thread's handler and are answered from a password dialog or
 * an OAuth sign-in. Callbacks and coroutines may outlive the page, so they check a weak reference
 * before using it.
 */
#include "tandrel_studio/home/managed_agent_chat_page.h"

#include "auth/tandrel_auth.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/chat/dataset_threads/dataset_chat_thread_view.h"
#include "components/chat/thread/new_chat_thread.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"
#include "session/connectors/connector_authorization.h"
#include "session/tandrel_config.h"
#include "tandrel_agents/chat/chat_client_websocket.h"
#include "tandrel_agents/messages/agent_message_kinds.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/managed_agent_chat_rules.h"
#include "tandrel_studio/home/managed_agent_thread_view.h"
#include "tandrel_studio/home/project_tabs.h"
#include "tandrel_studio/home/managed_agent_toolkits.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/tools/oauth_response_page.h"
#include "tandrel_studio/shell/main_menu.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

QPushButton* agentPageLink(const QString& text) {
  auto* button = new QPushButton(text);
  setButtonVariant(button, "ghost");
  setButtonSize(button, "sm");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* agentPageSeparator() {
  auto* label = new QLabel(QStringLiteral("/"));
  setTextStyle(label, "muted");
  return label;
}

// Copies the thread, turn and request ids into the answer so that it can be matched to its
// request. `Ask` may be any type with these three fields.
template <class Ask>
std::shared_ptr<const AgentSecretResponse> agentPageAnswer(const Ask& request,
                                                           std::optional<std::string> value,
                                                           std::optional<std::string> code,
                                                           std::optional<std::string> redirect,
                                                           std::optional<std::string> error) {
  AgentSecretResponse::Fields fields{request.threadId, request.turnId, request.requestId, std::move(value),
                                     std::move(code),    std::move(redirect), std::move(error)};
  return AgentSecretResponse::create(fields);
}

// Cancelling and failing are answers too: they carry the ids and an error, with value, code and
// redirect left unset.
template <class Ask>
std::shared_ptr<const AgentSecretResponse> agentPageError(const Ask& request, std::string error) {
  return agentPageAnswer(request, std::nullopt, std::nullopt, std::nullopt, std::move(error));
}

// Falls back to the environment's configuration when the app has none set.
QUrl agentPageCallbackUrl() {
  return appConfig().value_or(TandrelConfig::fromEnvironment()).oauth2CallbackUrl();
}

// The user's yes before the browser opens at a provider an agent named.
async::Future<bool> agentPageConsent(QWidget* page, const QString& agent, const QString& host) {
  auto* dialog = new Dialog(page);
  dialog->setObjectName(QStringLiteral("ManagedAgentOAuthConsent"));
  dialog->setTitle(QStringLiteral("An agent would like permission to use one of your accounts"));
  dialog->setDescription("The agent " + agent + " asks you to sign in at " + host +
                         ". The authorization goes back to this agent only.");
  dialog->setExtent(520);
  dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Continue"), "primary", [dialog] { dialog->finish(true); });
  // Closing the dialog without a button gives an invalid choice, which counts as no.
  return dialog->open().then([](const QVariant& choice) { return choice.isValid() && choice.toBool(); });
}

// Keeps the secret's field focused while its dialog is open: a thread view
// built under the dialog (the first message's thread arriving with the
// request) focuses its composer after its first frame, and the keys of the
// secret would go into the composer, in clear, to be sent as a message.
class AgentPageSecretFocusGuard final : public QObject {
public:
  // The field is the parent, so the guard is deleted together with it.
  AgentPageSecretFocusGuard(QLineEdit* field, QWidget* dialog) : QObject(field), field_(field), dialog_(dialog) {
    field->installEventFilter(this);
  }

protected:
  // Only watches: it returns false so that the field still handles its own event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A plain setFocus() call from code carries this reason. Tab and mouse clicks carry others, so
    // the user can still leave the field on purpose.
    if (watched == field_ && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() == Qt::OtherFocusReason) {
      // Waits for the next turn of the event loop, because the new focus widget is not settled
      // while the old one is still handling its focus-out event.
      QTimer::singleShot(0, field_, [field = field_, dialog = dialog_] {
        QWidget* now = QApplication::focusWidget();
        // Focus that moved to something inside the dialog, such as a button, is left there; only
        // focus outside it is taken back.
        if (field && dialog && dialog->isVisible() && now && !dialog->isAncestorOf(now)) {
          field->setFocus(Qt::OtherFocusReason);
        }
      });
    }
    return false;
  }

private:
  QPointer<QLineEdit> field_;
  QPointer<QWidget> dialog_;
};

}  // namespace

// `broker` is not owned and may be null; answerOAuth() then uses the default one.
ProjectAgentPlaceholderPage::ProjectAgentPlaceholderPage(Tandrel client, QString projectId, QString agentName,
                                                         QWidget* parent, WebAuthBroker* broker)
    : QWidget(parent),
      client_(std::move(client)),
      projectId_(std::move(projectId)),
      agentName_(std::move(agentName)),
      broker_(broker),
      controller_(std::make_unique<chat::ChatThreadController>(nullptr)),
      models_(std::make_unique<chat::DatasetChatModelController>()),
      log_(std::make_shared<ManagedAgentToolCallLog>()) {
  setObjectName(QStringLiteral("ProjectAgentPlaceholderPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("ManagedAgentHeader"));
  headerRow_ = new QHBoxLayout(header);
  headerRow_->setContentsMargins(8, 8, 8, 8);
  headerRow_->setSpacing(4);
  layout->addWidget(header);
  auto* chatArea = new QWidget;
  chatLayout_ = new QVBoxLayout(chatArea);
  chatLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(chatArea, 1);

  const std::string project = projectId_.toStdString();
  const std::string agent = agentName_.toStdString();
  // The loaders capture copies of the client and the names instead of the page, so a request still
  // running when the page goes does not refer to it.
  project_ = std::make_unique<Resource<Json>>([client = client_, project] { return client.getProject(project); });
  agent_ = std::make_unique<Resource<ManagedAgent>>(
      [client = client_, project, agent] { return client.getAgent(project, agent); });
  listening_.push_back(project_->addListener([this] { rebuildHeader(); }));
  listening_.push_back(agent_->addListener([this] { rebuildHeader(); }));
  // Draws the header before either resource has answered: the project link is blank and the
  // agent's name comes from the route until the listeners rebuild it.
  rebuildHeader();
  rebuildChat();
  // Started last, because it draws into the chat layout and reads members set up above. The weak
  // pointer lets it notice that the page has gone.
  connectChat(this, lifetime_.weak()).ignore();
}

ProjectAgentPlaceholderPage::~ProjectAgentPlaceholderPage() {
  // Expires the weak pointer held by a connectChat() that is still waiting, so it leaves the page
  // alone when it resumes.
  lifetime_.end();
  // Dropped before the widgets go, so a late answer of a resource cannot rebuild the header of a
  // half-destroyed page.
  listening_.clear();
  // The views know the client and the controllers: they go first.
  delete chat_.data();
  if (chatClient_) {
    // Stopping is asynchronous and ends after this destructor. The coroutine's parameter shares
    // ownership and keeps the client alive until then. The lambda has no captures, since the
    // lambda object itself is gone once this statement ends.
    std::shared_ptr<WebSocketChatClient> client(std::move(chatClient_));
    [](std::shared_ptr<WebSocketChatClient> stopping) -> async::Task<void> {
      try {
        auto stopped = stopping->stop();
        co_await stopped;
      } catch (...) {
      }
    }(client)
        .ignore();
  }
  controller_->dispose();
  models_->dispose();
}

// This and the next two accessors work out the state from what chat_ holds, so there is no
// separate flag to keep in step.
QWidget* ProjectAgentPlaceholderPage::spinner() const { return dynamic_cast<CenteredProgress*>(chat_.data()); }

QWidget* ProjectAgentPlaceholderPage::alert() const {
  // The name must stay equal to the one rebuildChat() gives the error box.
  return chat_ && chat_->objectName() == QStringLiteral("ManagedAgentConnectError") ? chat_.data() : nullptr;
}

ManagedAgentChatThreadView* ProjectAgentPlaceholderPage::threadView() const {
  return dynamic_cast<ManagedAgentChatThreadView*>(chat_.data());
}

// A coroutine over a plain page pointer: after each wait `page` may dangle, so it is used again
// only once `alive` has been checked.
async::Task<void> ProjectAgentPlaceholderPage::connectChat(ProjectAgentPlaceholderPage* page,
                                                           std::weak_ptr<char> alive) {
  // One connection at a time, and none once a client exists. After a failure both conditions are
  // clear, so a further call tries again.
  if (page->connecting_ || page->chatClient_) co_return;
  page->connecting_ = true;
  page->error_.reset();
  page->rebuildChat();
  // Copied before the first wait, so that the connecting steps below need nothing from the page.
  const Tandrel account = page->client_;
  const std::string project = page->projectId_.toStdString();
  const std::string agent = page->agentName_.toStdString();
  std::unique_ptr<WebSocketChatClient> client;
  std::optional<QString> failure;
  try {
    auto connecting = account.connectAgent(project, agent);
    const AgentConnectionInfo info = co_await connecting;
    client = std::make_unique<WebSocketChatClient>(managedAgentParticipantName(auth::TandrelAuth::current().user()),
                                                   info.jwt, info.agentUrl);
    auto starting = client->start();
    co_await starting;
  } catch (...) {
    // Only recorded here; whether it can be shown depends on the page still being there, which is
    // checked next.
    failure = QString::fromStdString(failureTextForm(std::current_exception()));
  }
  // From the first wait down to this check only locals are used.
  if (alive.expired()) {
    // Gone meanwhile: nothing started is kept.
    if (client && !failure) {
      try {
        auto stopping = client->stop();
        co_await stopping;
      } catch (...) {
      }
    }
    co_return;
  }
  if (failure) {
    // The client that failed is dropped and chatClient_ stays empty, which is what makes
    // rebuildChat() choose the error box.
    page->error_ = failure;
    client.reset();
  } else {
    page->chatClient_ = std::move(client);
  }
  // Cleared before the rebuild: after a failure rebuildChat() would otherwise still take the
  // connecting branch and never show the error.
  page->connecting_ = false;
  page->rebuildChat();
}

// Empties the row and builds all of it anew, so projectLink_, agentLabel_ and routes_ point at new
// widgets after each call.
void ProjectAgentPlaceholderPage::rebuildHeader() {
  // takeAt() hands over the layout item but not the widget in it, so the two are disposed of
  // separately. The widget is hidden at once, to not show beside its replacement, and deleted
  // later, in case one of its own signals is still being handled.
  while (auto* item = headerRow_->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  auto* home = agentPageLink(QStringLiteral("Tandrel"));
  connect(home, &QPushButton::clicked, this, [this] { go(this, "/"); });
  headerRow_->addWidget(home);
  headerRow_->addWidget(agentPageSeparator());
  QString projectName;
  // The name stays empty while the project loads, when loading failed, or when the answer has no
  // name. The link still works then, as it navigates by projectId_.
  if (project_->isReady() && project_->value() && project_->value()->is_object()) {
    if (const auto name = json::optString(*project_->value(), "name")) projectName = QString::fromStdString(*name);
  }
  projectLink_ = agentPageLink(projectName);
  projectLink_->setObjectName(QStringLiteral("ManagedAgentProjectLink"));
  connect(projectLink_, &QPushButton::clicked, this, [this] { go(this, projectPath(projectId_)); });
  headerRow_->addWidget(projectLink_);
  headerRow_->addWidget(agentPageSeparator());
  const QString shownName =
      agent_->isReady() && agent_->value() ? QString::fromStdString(agent_->value()->name) : agentName_;
  agentLabel_ = new QLabel(shownName);
  agentLabel_->setObjectName(QStringLiteral("ManagedAgentName"));
  // Plain text, so that a name containing markup is shown as written instead of being rendered.
  agentLabel_->setTextFormat(Qt::PlainText);
  headerRow_->addWidget(agentLabel_);
  headerRow_->addStretch(1);
  routes_ = new QPushButton(QStringLiteral("Routes"));
  routes_->setObjectName(QStringLiteral("ManagedAgentRoutesButton"));
  routes_->setIcon(glyphIcon(icons::kExternalLink));
  setButtonVariant(routes_, "secondary");
  setButtonSize(routes_, "sm");
  connect(routes_, &QPushButton::clicked, this, [this] { openRoutes(); });
  headerRow_->addWidget(routes_);
  MainMenu::Params menu;
  if (!projectName.isEmpty()) menu.projectName = projectName;
  headerRow_->addWidget(new MainMenu(std::move(menu)));
}

void ProjectAgentPlaceholderPage::openRoutes() {
  // The title uses the name shown in the header, while the arguments below use the name from the
  // route.
  const QString name = agentLabel_ ? agentLabel_->text() : agentName_;
  auto* dialog = new Dialog(this, DialogPlacement::sheetRight);
  dialog->setObjectName(QStringLiteral("ManagedAgentRoutesSheet"));
  dialog->setTitle(name + QStringLiteral(" domains"));
  dialog->setDescription(QStringLiteral("Manage domains that route to this agent"));
  NeighbourViewArguments arguments({{"project", projectId_}, {"agent", agentName_}});
  arguments.lend("client", &client_);
  dialog->setBody(NeighbourViews::build(QStringLiteral("RoutesConfig"), arguments));
  dialog->setExtent(900);
  dialog->open().ignore();
}

void ProjectAgentPlaceholderPage::scheduleRebuild() {
  // Several requests in one turn of the event loop end in a single rebuildChat(), which reads the
  // state as it stands by then.
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  // A selection arrives from inside the composer or the list, which the
  // rebuild may replace: it runs after their turn.
  QTimer::singleShot(0, this, [this] {
    rebuildScheduled_ = false;
    rebuildChat();
  });
}

// Stores the selection and queues the rebuild. An unset path stands for a new thread.
void ProjectAgentPlaceholderPage::selectThread(const std::optional<std::string>& path, bool clearDebugRows) {
  std::optional<std::string> next = path;
  // A path of blanks only, such as "  ", counts as no selection. Other paths are kept untrimmed.
  if (next && QString::fromStdString(*next).trimmed().isEmpty()) next.reset();
  selected_ = next;
  if (clearDebugRows) {
    debugRows_.clear();
    // Reset along with the rows: with the old signature kept, the same rows reported again would
    // be taken as unchanged and stay missing.
    debugSignature_.reset();
  }
  scheduleRebuild();
}

void ProjectAgentPlaceholderPage::handleDebugRowsChanged(const std::vector<chat::DatasetChatDebugRowPtr>& rows) {
  std::string signature = managedAgentDebugRowsSignature(rows);
  // A rebuild hands the rows to the view; if the view then reports the same rows, the equal
  // signature ends the round here instead of queuing another rebuild.
  if (debugSignature_ == signature) return;
  debugSignature_ = std::move(signature);
  debugRows_ = rows;
  scheduleRebuild();
}

QWidget* ProjectAgentPlaceholderPage::buildAgentChatTools(chat::ChatThreadController& controller) {
  // Passes the page's shared log, the same one that buildThread() gives to the confirmation of
  // tool calls.
  return buildManagedAgentChatToolsForTest(client_, this, controller, *models_, projectId_, log_);
}

// Builds the view of one existing thread. It uses the page's client and controllers through plain
// pointers, which is why the destructor deletes the views before those.
QWidget* ProjectAgentPlaceholderPage::buildThread(const std::string& path) {
  chat::DatasetChatThreadViewParams params;
  params.thread.chatClient = chatClient_.get();
  params.thread.threadPath = path;
  params.thread.controller = controller_.get();
  params.thread.composerKey = path;
  params.thread.agentName = agentName_.toStdString();
  QPointer<ProjectAgentPlaceholderPage> self(this);
  params.thread.secretRequestHandler = [self](const chat::SecretRequestContext&, const AgentSecretRequested& request)
      -> async::Future<std::shared_ptr<const AgentSecretResponse>> {
    // A request that arrives after the page has gone gets a failed future, so the caller is not
    // left waiting.
    if (!self) {
      async::Completer<std::shared_ptr<const AgentSecretResponse>> closed;
      closed.completeError(StateError("The chat page has closed."));
      return closed.future();
    }
    return self->handleAgentSecretRequest(request);
  };
  auto log = log_;
  // The log is captured by shared ownership and stays usable without the page; the page argument
  // is then null.
  params.thread.confirmClientToolCall = [self, log](const chat::ClientToolCallConfirmation& call) {
    return confirmManagedAgentToolCall(self.data(), log, call);
  };
  params.thread.modelController = models_.get();
  params.toolAreaBuilder = [self](QWidget* current, chat::ChatThreadController& controller,
                                  const chat::ChatThreadSnapshot&) -> QWidget* {
    // Keeps the tool area that is already there; a new one is built only the first time.
    if (current) return current;
    return self ? self->buildAgentChatTools(controller) : nullptr;
  };
  params.placeholder = QStringLiteral("Message agent");
  params.onDebugRowsChanged = [self](const std::vector<chat::DatasetChatDebugRowPtr>& rows) {
    if (self) self->handleDebugRowsChanged(rows);
  };
  params.showUsageFooter = true;
  auto* view = new chat::DatasetChatThreadView(std::move(params));
  view->setObjectName(QStringLiteral("ManagedAgentDatasetThread"));
  return view;
}

// Chooses the content by connection state: connecting, failed, not started, connected. Where the
// widget already shown still fits, it is kept or updated instead of replaced.
void ProjectAgentPlaceholderPage::rebuildChat() {
  ++chatRebuilds_;
  QWidget* next = nullptr;
  if (connecting_ && !chatClient_) {
    // With a progress indicator already shown `next` stays null and the function returns below
    // without touching it.
    if (!spinner()) next = new CenteredProgress;
  } else if (error_ && !chatClient_) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("ManagedAgentConnectError"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* alert = new InlineAlert(InlineAlert::Variant::destructive, QStringLiteral("Unable to connect to agent"), *error_);
    alert->setMaximumWidth(640);
    alert->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->addStretch(1);
    // The stretches 1, 8 and 1 give the alert about eight tenths of the row, until it reaches its
    // maximum width of 640.
    row->addWidget(alert, 8);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    next = box;
  } else if (!chatClient_) {
    // Neither connecting, failed nor connected: the constructor's own call lands here, before
    // connectChat() has set connecting_.
    next = new QWidget;
  } else {
    ManagedAgentChatThreadViewParams params;
    // A new thread needs some path for the view, so a fixed one stands in, while
    // selectedThreadPath below stays unset and still says that nothing is selected.
    params.threadPath = selected_.value_or(kManagedAgentNewThreadPath);
    params.agentName = agentName_.toStdString();
    params.chatClient = chatClient_.get();
    params.selectedThreadPath = selected_;
    QPointer<ProjectAgentPlaceholderPage> self(this);
    // A change reported here drops the debug rows, whereas onThreadSelected below keeps them.
    params.onSelectedThreadPathChanged = [self](const std::optional<std::string>& path) {
      if (self) self->selectThread(path, true);
    };
    params.onThreadSelected = [self](const std::optional<std::string>& path, const std::optional<std::string>&) {
      if (self) self->selectThread(path, false);
    };
    // Follows the selection, so two threads have different composer keys and each new thread uses
    // the same fixed one.
    params.composerKey = QString::fromStdString(selected_.value_or(kManagedAgentNewThreadKey));
    chat::NewChatThreadParams& composer = params.composer;
    composer.chatClient = chatClient_.get();
    composer.agentName = agentName_.toStdString();
    composer.controller = controller_.get();
    composer.modelController = models_.get();
    composer.composerKey = params.composerKey;
    composer.threadPath = selected_;
    composer.toolsBuilder = [self](QWidget* current, chat::ChatThreadController& controller,
                                   const chat::ChatThreadSnapshot&) -> QWidget* {
      // The area follows the controllers itself.
      if (current) return current;
      return self ? self->buildAgentChatTools(controller) : nullptr;
    };
    composer.onThreadResolved = [self](const std::optional<std::string>& path, const std::optional<std::string>&) {
      // A thread resolved without a path leaves the selection as it is; onThreadPathChanged below
      // accepts an unset path and goes back to a new thread.
      if (self && path) self->selectThread(path, false);
    };
    composer.onThreadPathChanged = [self](const std::optional<std::string>& path) {
      if (self) self->selectThread(path, true);
    };
    composer.threadBuilder = [self](const std::string& path) -> QWidget* {
      return self ? self->buildThread(path) : nullptr;
    };
    params.modelController = models_.get();
    params.debugRows = debugRows_;
    // A thread view already in place takes the new parameters and stays, so a changed selection or
    // new debug rows do not destroy the widget.
    if (auto* view = threadView()) {
      view->setParams(std::move(params));
      return;
    }
    next = new ManagedAgentChatThreadView(std::move(params));
  }
  if (!next) return;
  if (chat_) {
    chat_->hide();
    // Deleted at once and not later, so a caller running inside the old content must go through
    // scheduleRebuild().
    delete chat_.data();
  }
  chat_ = next;
  chatLayout_->addWidget(next);
  next->show();
}

// ---- The agent's secret requests

async::Future<std::shared_ptr<const AgentSecretResponse>> ProjectAgentPlaceholderPage::handleAgentSecretRequest(
    const AgentSecretRequested& request) {
  // Copies what the answer needs, since the request is only a reference and the coroutines below
  // go on after this function has returned.
  SecretAsk ask{request.threadId(), request.turnId(), request.requestId(), request.secretName(),
                request.prompt(),   std::nullopt,     request.challenge()};
  // A request with OAuth settings goes to the browser sign-in; one without them asks for the value
  // in a dialog.
  if (const Json* oauth = request.oauth()) {
    ask.oauth = *oauth;
    return answerOAuth(this, std::move(ask));
  }
  return answerSecret(this, std::move(ask));
}

// Asks for the value in a dialog and answers with it. The page is needed only as the dialog's
// parent; after the wait nothing reads it.
async::Task<std::shared_ptr<const AgentSecretResponse>> ProjectAgentPlaceholderPage::answerSecret(
    QPointer<ProjectAgentPlaceholderPage> page, SecretAsk request) {
  if (!page) co_return agentPageError(request, kManagedAgentSecretCancelled);
  auto* dialog = new Dialog(page);
  dialog->setObjectName(QStringLiteral("ManagedAgentSecretDialog"));
  dialog->setTitle("Provide " + QString::fromStdString(request.secretName));
  const auto& prompt = request.prompt;
  // A missing prompt and an empty one both get the general sentence.
  dialog->setDescription(prompt && !prompt->empty() ? QString::fromStdString(*prompt)
                                                    : QStringLiteral("The agent requested a secret."));
  dialog->setExtent(480);
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("ManagedAgentSecretField"));
  field->setEchoMode(QLineEdit::Password);
  field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  field->setPlaceholderText(QStringLiteral("Secret value"));
  field->setAccessibleName(QStringLiteral("Secret value"));
  dialog->setBody(field);
  new AgentPageSecretFocusGuard(field, dialog);
  // Cancel finishes with an invalid value and Send with the field's text, which is how the code
  // after the wait tells them apart.
  dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->finish(QVariant()); });
  QPointer<QLineEdit> guard(field);
  dialog->addAction(QStringLiteral("Send"), "primary", [dialog, guard] {
    dialog->finish(guard ? guard->text() : QString());
  });
  auto closing = dialog->open();
  const QVariant answer = co_await closing;
  // A cancelled dialog becomes an empty text here, so cancelling and sending an empty field lead
  // to the same answer.
  const QString value = answer.isValid() ? answer.toString() : QString();
  // Blanks count: only an empty answer is none.
  if (value.isEmpty()) co_return agentPageError(request, kManagedAgentSecretCancelled);
  co_return agentPageAnswer(request, value.toStdString(), std::nullopt, std::nullopt, std::nullopt);
}

// Checks the settings, asks for consent, then waits for an authorization code from the browser.
// Each way out is an answer, with either the code or an error, so the agent hears about refusals
// and failures too.
async::Task<std::shared_ptr<const AgentSecretResponse>> ProjectAgentPlaceholderPage::answerOAuth(
    QPointer<ProjectAgentPlaceholderPage> page, SecretAsk request) {
  const auto read = readManagedAgentOAuthSettings(*request.oauth, agentPageCallbackUrl());
  // The result holds either an error text or the settings. An error goes back before any dialog or
  // browser opens.
  if (const auto* error = std::get_if<std::string>(&read)) co_return agentPageError(request, *error);
  const auto& settings = std::get<ManagedAgentOAuthSettings>(read);
  if (!page) co_return agentPageError(request, kManagedAgentSecretCancelled);
  // Copied while the page is known to exist, because the waits below may outlast it.
  const QString agent = page->agentName_;
  WebAuthBroker& broker = page->broker_ ? *page->broker_ : defaultWebAuthBroker();
  // Ties the sign-in to this project, agent and request; both ways back are matched by this text.
  const std::string state = connectorAuthorizationState(managedAgentOAuthStateMembers(
      page->projectId_.toStdString(), agent.toStdString(), request.requestId));
  std::optional<std::string> code;
  try {
    OAuthTokenRequest token;
    token.requestId = request.requestId;
    token.clientId = settings.clientId;
    token.authorizationEndpoint = settings.authorizationEndpoint;
    token.tokenEndpoint = settings.tokenEndpoint;
    token.scopes = settings.scopes;
    token.challenge = request.challenge;
    // Refused before the user is asked when the provider's address is not
    // https (or http to this machine).
    const QUrl endpoint = checkedAuthorizationEndpoint(settings.authorizationEndpoint);
    auto asking = agentPageConsent(page, agent, endpoint.host());
    // Refusing leaves before the state is registered, so there is nothing to clean up on this
    // path.
    if (!co_await asking) co_return agentPageError(request, kManagedAgentSecretCancelled);

    // The code may come back through the broker or through the callback
    // page; whichever is first, for this very state only.
    auto& pending = PendingConnectorAuthorizations::instance();
    // Registered before the browser flow starts, so that even an immediate callback finds its
    // state pending.
    pending.add(state);
    // Shared by the callback page's waiter and the broker flow. Both complete it with a try
    // variant, so the first result counts and a later one is ignored.
    async::Completer<std::optional<std::string>> arrived;
    OAuthCallbackWaiters::instance().wait(state, [arrived](const std::string& delivered) mutable {
      arrived.tryComplete(std::optional<std::string>(delivered));
    });
    // Everything comes in as a parameter, which the coroutine keeps, because the lambda object is
    // gone after this statement. It runs beside the wait below, so a code from the callback page
    // does not have to wait for the broker.
    [](OAuthTokenRequest token, QUrl redirect, std::string state, WebAuthBroker& broker,
       async::Completer<std::optional<std::string>> arrived) -> async::Task<void> {
      try {
        auto authenticating = oauth2Authenticate(std::move(token), std::move(redirect), state, broker);
        const QUrl back = co_await authenticating;
        // The broker's result counts only while the state is still pending. Once the cleanup below
        // has removed it, a late return is dropped.
        if (PendingConnectorAuthorizations::instance().take(state)) {
          arrived.tryComplete(oauth2AuthorizationCode(back, state));
        }
      } catch (...) {
        // A failure of the broker ends the wait as well, unless a code has arrived first.
        arrived.tryCompleteError(std::current_exception());
      }
    }(token, settings.redirectUri, state, broker, arrived)
        .ignore();
    try {
      auto waiting = arrived.future();
      code = co_await waiting;
    } catch (...) {
      // The waiter and the pending state are removed on failure as on success; left behind, they
      // would still accept a code for a finished request. The rethrow lets the outer handler turn
      // the failure into an answer.
      OAuthCallbackWaiters::instance().forget(state);
      PendingConnectorAuthorizations::instance().remove(state);
      throw;
    }
    OAuthCallbackWaiters::instance().forget(state);
    PendingConnectorAuthorizations::instance().remove(state);
  } catch (...) {
    co_return agentPageError(request, failureTextForm(std::current_exception()));
  }
  // A sign-in can end without an error and still bring no code, which gets its own message.
  if (!code || code->empty()) co_return agentPageError(request, kManagedAgentOAuthNoCode);
  // The page passes the code on instead of a secret value. The redirect address goes with it,
  // because OAuth 2.0 expects the same one again when the code is exchanged for a token.
  co_return agentPageAnswer(request, std::nullopt, *code, settings.redirectUri.toString().toStdString(),
                            std::nullopt);
}

}  // namespace tandrel::studio
