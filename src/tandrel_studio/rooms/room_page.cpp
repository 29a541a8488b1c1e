/*
 * Carries a visit to one room from the first token request to shutdown. Answers about the
 * connection and the project's status are stored in members such as jwt_, error_ and status_, and
 * then rebuild picks the one widget to show: a card, an alert, the spinner or the connection
 * scope. The scope in turn hosts the workspace once there is a room client. Documents, events,
 * logs and layout belong to the page and are lent to each workspace, so they survive a
 * reconnection.
 */
#include "tandrel_studio/rooms/room_page.h"

#include "components/room_scope/room_connection_scope.h"
#include "components/ui/dialog.h"
#include "components/ui/page_views.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "session/room/room_address.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/documents/room_selection.h"
#include "tandrel_studio/rooms/room_screens.h"
#include "tandrel_studio/rooms/room_workspace.h"
#include "tandrel_studio/rooms/tools/room_tools.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

const char* const kClientName = "tandrel.studio";

// Tells the one error that offers to create the room from those shown as a plain alert.
bool isNotFound(const std::exception_ptr& error) { return errorAs<NotFoundException>(error) != nullptr; }

// A 24-pixel spinner in the middle of the page.
class RoomPageSpinner final : public QWidget {
public:
  RoomPageSpinner() {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(new Spinner(24), 0, Qt::AlignCenter);
    layout->addStretch();
  }
};

// Does nothing when no toast host is found for the view.
void toast(QWidget* view, ToastVariant variant, const QString& title) {
  if (auto* host = ToastHost::of(view)) host->showToast(Toast{variant, title, {}});
}

}  // namespace

RoomPage::RoomPage(RoomPageParams params, Tandrel account, TandrelConfig config, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      account_(std::move(account)),
      config_(std::move(config)),
      box_(new QVBoxLayout(this)) {
  box_->setContentsMargins(0, 0, 0, 0);
  // Either outcome marks the prices as settled. A workspace already shown is told at once; one
  // built later is told in buildConnection.
  account_.getPricing().then(
      this,
      [this](const Json& pricing) {
        pricing_ = pricing;
        pricingSettled_ = true;
        if (auto* shown = workspace()) shown->setPricing(pricing_);
      },
      [this](std::exception_ptr) {
        pricingSettled_ = true;
        if (auto* shown = workspace()) shown->setPricing(std::nullopt);
      });
  // Done before the first workspace can exist, so it finds the selection already in documents_.
  computeSelection(documents_, params_.p);
  account_.getStatus(params_.projectId.toStdString())
      .then(
          this,
          [this](bool enabled) {
            status_ = enabled;
            rebuild();
          },
          // The spinner stays until the connection request answers.
          [this](std::exception_ptr) {
            statusFailed_ = true;
            rebuild();
          });
  connect();
  // Fills the page without waiting for the requests, normally with the spinner.
  rebuild();
}

// Left to QWidget's own destructor, the children would be deleted only after members such as
// documents_ and events_ were destroyed. findChildren returns a separate list, so deleting while
// looping does not disturb it.
RoomPage::~RoomPage() {
  // The connection and the workspace go before the state they use.
  for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
}

// Takes over only `p` and `uri`. The project and room stay those of the constructor, so another
// room needs another page.
void RoomPage::setParams(RoomPageParams params) {
  params_.p = std::move(params.p);
  params_.uri = std::move(params.uri);
  computeSelection(documents_, params_.p);
}

// Goes by what is shown, so it is null while a card, an alert or the spinner is up.
RoomConnectionScope* RoomPage::scope() const { return dynamic_cast<RoomConnectionScope*>(shown_.data()); }

// Also null while the scope shows one of its provisioning cards or the closed view.
RoomWorkspace* RoomPage::workspace() const {
  auto* shown = scope();
  return shown ? dynamic_cast<RoomWorkspace*>(shown->child()) : nullptr;
}

// Builds the room's address once just to see whether that throws; if so, the error is shown and no
// token is requested.
void RoomPage::connect() {
  try {
    (void)roomWebSocketUrl(config_, params_.roomName.toStdString());
  } catch (...) {
    error_ = std::current_exception();
    rebuild();
    return;
  }
  account_.connectRoom(params_.projectId.toStdString(), params_.roomName.toStdString(), kClientName)
      .then(
          this,
          [this](const RoomConnectionInfo& info) {
            jwt_ = info.jwt;
            error_ = nullptr;
            rebuild();
          },
          [this](std::exception_ptr error) {
            error_ = std::move(error);
            rebuild();
          });
}

void RoomPage::createRoom() {
  if (creatingRoom_) return;
  creatingRoom_ = true;
  // Disables the card's button while the request runs; the guard above stops a second call.
  rebuild();
  account_.createRoom(params_.projectId.toStdString(), params_.roomName.toStdString())
      .then(
          this,
          [this](const Room&) {
            // Cleared before connect, which can set a new error at once; clearing it afterwards
            // would lose that one.
            error_ = nullptr;
            connect();
            creatingRoom_ = false;
            rebuild();
          },
          // The card stays, as it was.
          [this](std::exception_ptr) {
            // error_ still holds the not-found error, so rebuild keeps the same card and only
            // enables its button again.
            creatingRoom_ = false;
            rebuild();
          });
}

// Nothing is rebuilt until the answer comes, so the closed view stays up meanwhile, and further
// calls are ignored.
void RoomPage::reconnect() {
  if (reconnecting_) return;
  reconnecting_ = true;
  account_.connectRoom(params_.projectId.toStdString(), params_.roomName.toStdString(), kClientName)
      .then(
          this,
          [this](const RoomConnectionInfo& info) {
            reconnecting_ = false;
            jwt_ = info.jwt;
            error_ = nullptr;
            // This makes buildConnection replace the scope; a new token alone would leave the old
            // one in place.
            ++reconnectCount_;
            rebuild();
          },
          [this](std::exception_ptr error) {
            reconnecting_ = false;
            error_ = std::move(error);
            rebuild();
          });
}

// Gets a new token for a later attempt of the same scope. It leaves reconnectCount_ alone and does
// not rebuild, so the scope asking for the token is not replaced.
async::Future<RoomConnectionInfo> RoomPage::freshAuthorization() {
  const std::string project = params_.projectId.toStdString();
  const QUrl url = roomWebSocketUrl(config_, params_.roomName.toStdString());
  QPointer<RoomPage> self = this;
  return account_.connectRoom(project, params_.roomName.toStdString(), kClientName)
      .then([self, project, url](const RoomConnectionInfo& info) {
        if (self) self->jwt_ = info.jwt;
        return RoomConnectionInfo{info.jwt, project, url};
      });
}

// Needs jwt_ to be set, which rebuild checks. The existing scope is returned until a reconnection
// raises the count: when it goes from 2 to 3, scopeCount_ is still 2 and a new scope is made.
QWidget* RoomPage::buildConnection() {
  if (scope_ && scopeCount_ == reconnectCount_) return scope_;
  scopeCount_ = reconnectCount_;
  const std::string project = params_.projectId.toStdString();
  RoomConnectionOptions options;
  // The first attempt uses the token the page holds; later ones of this
  // connection ask for a fresh one.
  auto first = std::make_shared<bool>(true);
  QPointer<RoomPage> self = this;
  options.authorization = [self, first, jwt = *jwt_, project,
                           url = roomWebSocketUrl(config_, params_.roomName.toStdString())]() {
    // std::exchange yields true once and leaves false behind. The flag sits in a shared pointer,
    // so copies of this function agree on whether the first token was used.
    if (std::exchange(*first, false)) return async::Future<RoomConnectionInfo>::value(RoomConnectionInfo{jwt, project, url});
    if (!self) return async::Future<RoomConnectionInfo>::failed(StateError("The room page has gone"));
    return self->freshAuthorization();
  };
  options.secretRequestHandler = roomSecretRequestHandler(this);
  options.oauthTokenRequestHandler = roomOAuthTokenRequestHandler(this, project, params_.roomName.toStdString());
  RoomConnectionScope::Builders builders;
  builders.builder = [this](QWidget* previous, RoomClient& room) -> QWidget* {
    // As long as the room client is the same, the workspace is kept with its state; a different
    // client gets a new workspace.
    if (auto* shown = dynamic_cast<RoomWorkspace*>(previous); shown && &shown->room() == &room) return shown;
    RoomWorkspaceContext context;
    context.projectId = params_.projectId;
    context.roomName = params_.roomName;
    // These are pointers into the page, which is why the destructor deletes the child widgets
    // first.
    context.account = &account_;
    context.documents = &documents_;
    context.events = &events_;
    context.logs = &logs_;
    context.layout = &layout_;
    // The braces are sent as they are; the console appends nothing.
    context.terminalImage = QString::fromStdString(config_.imageRegistryPrefix()) + QStringLiteral("cli:{SERVER_VERSION}");
    context.shutdown = [this](RoomClient& client) { shutdownRoom(client); };
    auto* workspace = new RoomWorkspace(room, std::move(context));
    // If the prices are still on their way, the constructor's callbacks deliver them to this
    // workspace later.
    if (pricingSettled_) workspace->setPricing(pricing_);
    return workspace;
  };
  builders.connectingBuilder = [](QWidget* previous, RoomClient& room) -> QWidget* {
    return ProvisioningCard::build(previous, &room);
  };
  builders.waitingBuilder = [](QWidget* previous) -> QWidget* { return ProvisioningCard::build(previous, nullptr); };
  builders.retryingBuilder = [](QWidget* previous, std::exception_ptr) -> QWidget* {
    return ProvisioningCard::build(previous, nullptr, QStringLiteral("waiting to retry"));
  };
  // The closed view is told whether the connection ended with an error, and gets reconnect as its
  // callback.
  builders.doneBuilder = [this](QWidget*, std::exception_ptr error) -> QWidget* {
    return new RoomClosedView(error != nullptr, [this] { reconnect(); });
  };
  return new RoomConnectionScope(std::move(options), std::move(builders));
}

// The order of the cases is their priority: an error beats a token, and a token beats the status.
// A project reported as not enabled therefore still shows its connection once a token has arrived.
void RoomPage::rebuild() {
  QWidget* next = nullptr;
  if (error_ && isNotFound(error_)) {
    // The card already shown is reused, so a rebuild during creation changes only its button.
    auto* card = dynamic_cast<RoomNotFoundCard*>(shown_.data());
    if (!card) card = new RoomNotFoundCard([this] { createRoom(); });
    card->button()->setEnabled(!creatingRoom_);
    next = card;
  } else if (error_) {
    next = new Alert(Alert::Variant::destructive, QString::fromStdString(describeError(error_)));
  } else if (jwt_) {
    next = buildConnection();
    // Remembered so that the next rebuild gets the same scope back. The cast holds because
    // buildConnection returns nothing but scopes.
    scope_ = static_cast<RoomConnectionScope*>(next);
  } else if (status_ && !*status_) {
    next = dynamic_cast<NoticeCard*>(shown_.data());
    if (!next) {
      next = roomOutOfCreditsCard([this] {
        go(this, "/projects/" + QString::fromLatin1(QUrl::toPercentEncoding(params_.projectId)) + "/billing");
      });
    }
  } else {
    next = dynamic_cast<RoomPageSpinner*>(shown_.data());
    if (!next) next = new RoomPageSpinner;
  }
  // Without this check a reused widget would be taken out and scheduled for deletion while still
  // in use.
  if (next == shown_) return;
  // A scope goes too when it is replaced (an error, a reconnection).
  if (shown_) {
    box_->removeWidget(shown_);
    shown_->hide();
    // Deleted from the event loop rather than here, since rebuild may have been reached through a
    // callback of this very widget.
    shown_->deleteLater();
  }
  shown_ = next;
  box_->addWidget(next);
  next->show();
}

// Asks for confirmation, ends the session on the account server and only then disposes of the
// client. Without a session id there is nothing to end, so it stops with a message.
void RoomPage::shutdownRoom(RoomClient& room) {
  const auto& session = room.sessionId();
  if (!session || session->empty()) {
    toast(this, ToastVariant::destructive, QStringLiteral("Unable to shut down room: session id is not available yet."));
    return;
  }
  // Copied, because the dialog answers later, when the reference into the room may no longer hold.
  const std::string sessionId = *session;
  RoomClient* client = &room;
  auto* dialog = new Dialog(this);
  setStyleProperty(dialog, "variant", "alert");
  dialog->setTitle(QStringLiteral("Shutdown room?"));
  dialog->setDescription(QStringLiteral("This will stop the current room session for everyone connected."));
  dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Shutdown"), "destructive", [dialog] { dialog->finish(true); });
  dialog->open().then(this, [this, sessionId, client](const QVariant& answer) {
    // An invalid answer, one that carries neither button's value, counts as Cancel.
    if (!answer.isValid() || !answer.toBool()) return;
    // The session ends on the account server first: a refusal leaves the
    // connection as it was.
    account_.terminate(params_.projectId.toStdString(), sessionId)
        .then(
            this,
            [this, client] {
              auto* shown = scope();
              // The scope may have moved on to another client while the request ran. The pointer
              // is compared before it is used, so only the client still connected is disposed of;
              // the toast appears either way.
              if (shown && shown->connection().client() == client) client->dispose();
              toast(this, ToastVariant::primary, QStringLiteral("Room shutdown requested"));
            },
            [this](std::exception_ptr error) {
              toast(this, ToastVariant::destructive,
                    "Unable to shut down room: " + QString::fromStdString(describeError(error)));
            });
  });
}

}  // namespace tandrel::studio
