/*
 * Answers what a room's agents ask of the user. A secret request opens a dialog whose answer goes
 * back as bytes; an OAuth request opens a consent dialog, then the browser, and sends back the
 * code from the redirect. The handler factories bind the page and return callables that run once
 * per request and either reject it at once or start a coroutine. The coroutines hold the page
 * weakly and check it again after waiting for the user, before they touch the client.
 */
#include "tandrel_studio/rooms/tools/room_requests.h"

#include "components/ui/dialog.h"
#include "core/errors.h"
#include "core/json.h"
#include "session/connectors/connector_authorization.h"
#include "session/tandrel_config.h"
#include "tandrel/services/secrets_client.h"
#include "tandrel_studio/rooms/tools/room_tools.h"

#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// False both for a page that was destroyed and for one that is merely hidden.
bool isShown(const QPointer<QWidget>& page) { return page && page->isVisible(); }

QLabel* requestText(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The host an address names, or the text itself when it names none.
QString hostOf(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  return url.host().isEmpty() ? QString::fromStdString(address) : url.host();
}

QLineEdit* requestField(const QString& placeholder, bool obscured) {
  auto* field = new QLineEdit;
  field->setPlaceholderText(placeholder);
  field->setAccessibleName(placeholder);
  if (obscured) field->setEchoMode(QLineEdit::Password);
  return field;
}

// The page pointer and the request are taken by value because the coroutine goes on after the
// handler's call has returned. The client stays a reference, which is why the page is checked
// after the wait.
async::Task<void> answerSecretRequest(QPointer<QWidget> page, RoomClient& client, SecretRequest request) {
  if (!isShown(page)) {
    co_await client.secrets().rejectSecret(request.requestId);
    co_return;
  }
  const std::optional<QByteArray> answer = co_await askForSecret(page, request);
  // The page owns the connection: once it has gone, so has the client.
  if (!page) co_return;
  // Tests whether there is an answer, not whether it has content: an empty secret confirmed with
  // Provide is still sent.
  if (answer) {
    co_await client.secrets().provideSecret(request.requestId, *answer);
  } else {
    co_await client.secrets().rejectSecret(request.requestId);
  }
}

// Asks, then runs the authorization in the browser; answers once.
async::Task<void> runOAuthConsent(QPointer<QWidget> page, RoomClient& client, std::string projectId,
                                  std::string roomName, OAuthTokenRequest request, WebAuthBroker& broker) {
  auto* dialog = new Dialog(page);
  dialog->setObjectName("oauthConsentDialog");
  dialog->setTitle("An agent would like permission to use one of your accounts");
  dialog->setExtent(520);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(requestText("You will be redirected to the third party service to login (" +
                                QString::fromStdString(request.authorizationEndpoint) + ")."));
  column->addWidget(requestText("Service: " + hostOf(request.authorizationEndpoint)));
  dialog->setBody(body);
  // Shared by the button handlers and the coroutine. It tells a dialog closed by a button from one
  // that was dismissed, so that a request Cancel has rejected is not rejected a second time below.
  auto decided = std::make_shared<bool>(false);
  dialog->addAction("Cancel", "destructive", [dialog, decided, &client, requestId = request.requestId] {
    *decided = true;
    client.secrets().rejectOAuthAuthorization(requestId).ignore();
    dialog->finish(false);
  });
  dialog->addAction("Continue", "primary", [dialog, decided] {
    *decided = true;
    dialog->finish(true);
  });
  const QVariant choice = co_await dialog->open();
  if (!page) co_return;
  if (!choice.isValid()) {
    // Dismissed without a choice: the agent is told rather than left waiting.
    if (!*decided) client.secrets().rejectOAuthAuthorization(request.requestId).ignore();
    co_return;
  }
  // Only Cancel gives a valid false, and its handler has already sent the rejection.
  if (!choice.toBool()) co_return;
  const auto config = appConfig();
  // Without the configuration there is no callback address to give the service, so the request is
  // turned down before the browser opens.
  if (!config) {
    client.secrets().rejectOAuthAuthorization(request.requestId).ignore();
    co_return;
  }
  const std::string state = roomOAuthState(projectId, roomName, request.requestId);
  auto& pending = PendingConnectorAuthorizations::instance();
  // Registered before the browser opens, so that a callback arriving early already finds its
  // state.
  pending.add(state);
  QUrl redirect;
  bool failed = false;
  // A failure is only noted here, so that the state is taken off the pending list whichever way
  // the authorization ends.
  try {
    redirect = co_await oauth2Authenticate(request, config->oauth2CallbackUrl(), state, broker);
  } catch (...) {
    failed = true;
  }
  // Taken here or by the callback page, never both.
  const bool stillPending = pending.take(state);
  if (failed || !stillPending || !page) co_return;
  if (const auto code = oauth2AuthorizationCode(redirect, state)) {
    client.secrets().provideOAuthAuthorization(request.requestId, *code).ignore();
  }
}

}  // namespace

// Puts the project, room and request ids into the state itself, so the redirect carries what it
// belongs to.
std::string roomOAuthState(const std::string& projectId, const std::string& roomName, const std::string& requestId) {
  Json members = Json::object();
  members["project_id"] = projectId;
  members["room_name"] = roomName;
  members["request_id"] = requestId;
  return connectorAuthorizationState(members);
}

// Builds one of two forms by the request's type and returns the bytes to send: a JSON object for
// "git", the plain UTF-8 text for anything else. The request is read only while the dialog is
// being built, so it need not outlive the call.
async::Future<std::optional<QByteArray>> askForSecret(QWidget* page, const SecretRequest& request) {
  auto* dialog = new Dialog(page);
  dialog->setObjectName("secretRequestDialog");
  dialog->setTitle("Secret requested");
  dialog->setExtent(480);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const bool git = request.type == "git";
  // The answers live in shared storage because the handlers that fill and read them run after this
  // function has returned. If only "dev" is typed as the username, the result is
  // {"username":"dev"}; if nothing is typed, it is {}.
  auto gitAnswer = std::make_shared<Json>(Json::object());
  auto textAnswer = std::make_shared<QString>();
  if (git) {
    column->addWidget(requestText("An agent requested credentials for " + QString::fromStdString(request.url)));
    column->addWidget(requestText("Host: " + hostOf(request.url)));
  } else {
    column->addWidget(requestText("An agent requested a secret value."));
    column->addWidget(requestText("Key: " + QString::fromStdString(request.url)));
    column->addWidget(requestText("Type: " + QString::fromStdString(request.type)));
  }
  // The line is left out both when no participant is given and when the name is empty.
  if (request.delegateTo && !request.delegateTo->empty()) {
    column->addWidget(requestText("For participant: " + QString::fromStdString(*request.delegateTo)));
  }
  if (git) {
    auto* username = requestField("Username", false);
    auto* password = requestField("Password / Personal Access Token", true);
    username->setObjectName("secretUsername");
    password->setObjectName("secretPassword");
    // Only a field the user typed in becomes a member of the answer.
    QObject::connect(username, &QLineEdit::textEdited, dialog,
                     [gitAnswer](const QString& text) { (*gitAnswer)["username"] = text.toStdString(); });
    QObject::connect(password, &QLineEdit::textEdited, dialog,
                     [gitAnswer](const QString& text) { (*gitAnswer)["password"] = text.toStdString(); });
    column->addWidget(new QLabel("Username"));
    column->addWidget(username);
    column->addWidget(new QLabel("Password / Personal Access Token"));
    column->addWidget(password);
  } else {
    auto* secret = requestField("Secret", true);
    secret->setObjectName("secretValue");
    QObject::connect(secret, &QLineEdit::textEdited, dialog, [textAnswer](const QString& text) { *textAnswer = text; });
    column->addWidget(new QLabel("Secret"));
    column->addWidget(secret);
  }
  dialog->setBody(body);
  // Closes without a value, which the continuation below turns into no answer, just as when the
  // dialog is dismissed in another way.
  dialog->addAction("Cancel", "secondary", [dialog] { dialog->dismiss(); });
  dialog->addAction("Provide", "primary", [dialog, git, gitAnswer, textAnswer] {
    dialog->finish(git ? QByteArray::fromStdString(gitAnswer->dump()) : textAnswer->toUtf8());
  });
  return dialog->open().then([](const QVariant& result) -> std::optional<QByteArray> {
    // An empty byte array is still a valid result, so only a dialog closed without a value ends up
    // here.
    if (!result.isValid()) return std::nullopt;
    return result.toByteArray();
  });
}

RoomSecretRequestHandler roomSecretRequestHandler(QPointer<QWidget> page) {
  return [page](RoomClient& client, const SecretRequest& request) -> async::Future<void> {
    return answerSecretRequest(page, client, request);
  };
}

// The handler keeps a reference to the broker, which therefore has to outlive it.
RoomOAuthTokenRequestHandler roomOAuthTokenRequestHandler(QPointer<QWidget> page, std::string projectId,
                                                          std::string roomName, WebAuthBroker& broker) {
  return [page, projectId, roomName, &broker](RoomClient& client, const OAuthTokenRequest& request) -> async::Future<void> {
    bool refused = !isShown(page);
    if (!refused) {
      try {
        // An address that is not https goes nowhere near the browser.
        (void)checkedAuthorizationEndpoint(request.authorizationEndpoint);
      } catch (const ConnectorAuthorizationError&) {
        refused = true;
      }
    }
    // Returns the rejection's own future, so the caller can wait until it has been sent.
    if (refused) return client.secrets().rejectOAuthAuthorization(request.requestId);
    // The consent runs on its own and the handler reports completion at once, so the caller is not
    // held up while the user decides or logs in. The secret handler differs: its future completes
    // only after the answer.
    runOAuthConsent(page, client, projectId, roomName, request, broker).ignore();
    return async::readyFuture();
  };
}

RoomOAuthTokenRequestHandler roomOAuthTokenRequestHandler(QPointer<QWidget> page, std::string projectId,
                                                          std::string roomName) {
  return roomOAuthTokenRequestHandler(std::move(page), std::move(projectId), std::move(roomName), defaultWebAuthBroker());
}

}  // namespace tandrel::studio
