// The room connection's views against an in-process test room server: each
// state of the scope as it shows it (waiting, retrying, connecting, not
// found, ended with an error), the keychain with three secrets and one delete
// on its way, and the confirmation before a connector is authorized.
//
// The page runs on a fake clock: a retry wait never ends, so the retrying
// view stays as it is while it is drawn.

#include "gallery_page.h"

#include "async/clock.h"
#include "components/room_scope/room_connection_scope.h"
#include "components/secrets/connector_confirmation.h"
#include "components/secrets/keychain_dialog.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "support/peers/handshake_refuser.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_secrets_toolkit.h"
#include "support/test_support.h"
#include "tandrel/account/tandrel_exception.h"
#include "tandrel/client/room_client.h"

#include <QPushButton>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::RoomConnectionScope;

// Keeps a peer (or anything else) alive for as long as the view it hangs on.
template <class T>
class RoomPageKeeper final : public QObject {
public:
  RoomPageKeeper(QObject* owner, std::shared_ptr<T> kept) : QObject(owner), kept_(std::move(kept)) {}

private:
  std::shared_ptr<T> kept_;
};

template <class T>
T& keepWith(QObject* owner, std::shared_ptr<T> kept) {
  auto& held = *kept;
  new RoomPageKeeper<T>(owner, std::move(kept));
  return held;
}

// A scope whose every attempt gets its connection details from `authorization`.
QWidget* roomScopeView(studio::RoomAuthorization authorization, bool roomRetriesItself = true) {
  studio::RoomConnectionOptions options;
  options.authorization = std::move(authorization);
  if (!roomRetriesItself) options.reconnectTimeout = async::Duration(0);
  return new RoomConnectionScope(std::move(options), {});
}

studio::RoomAuthorization detailsFor(QUrl url) {
  return [url = std::move(url)] {
    return async::Future<RoomConnectionInfo>::value(RoomConnectionInfo{"token", "gallery", url});
  };
}

QWidget* waitingView(QWidget*) {
  // The details never come.
  auto pending = std::make_shared<async::Completer<RoomConnectionInfo>>();
  auto* view = roomScopeView([pending] { return pending->future(); });
  keepWith(view, pending);
  return view;
}

QWidget* retryingView(QWidget*) {
  auto busy = std::make_shared<testing::HandshakeRefuser>(503);
  auto* view = roomScopeView(detailsFor(busy->url()), /*roomRetriesItself=*/false);
  keepWith(view, busy);
  return view;
}

QWidget* connectingView(QWidget*) {
  // A server that accepts the socket and never says the room is ready.
  auto server = std::make_shared<testing::TestRoomServer>();
  auto* view = roomScopeView(detailsFor(server->url()));
  keepWith(view, server);
  return view;
}

QWidget* notFoundView(QWidget*) {
  return roomScopeView([] { return async::Future<RoomConnectionInfo>::failed(NotFoundException("no such room")); });
}

QWidget* endedView(QWidget*) {
  auto refuser = std::make_shared<testing::HandshakeRefuser>(403);
  auto* view = roomScopeView(detailsFor(refuser->url()));
  keepWith(view, refuser);
  return view;
}

// A room with three stored connections whose deletes the room never answers.
struct KeychainRoom {
  KeychainRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    secrets.stored = std::vector<Json>{
        Json{{"id", "s1"}, {"type", "oauth"}, {"name", "GitHub"}, {"delegated_to", "Research Agent"}},
        Json{{"id", "s2"}, {"type", "oauth"}, {"name", "Linear"}, {"delegated_to", nullptr}},
        Json{{"id", "s3"}, {"type", "oauth"}, {"name", "Google Drive — shared planning folder"},
             {"delegated_to", "Planner"}},
    };
    secrets.holdDeletes = true;
  }
  ~KeychainRoom() { client.dispose(); }

  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestSecretsToolkit secrets{host};
  RoomClient client{[this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); }};
};

// The page behind the keychain, holding its room.
class KeychainBackdrop final : public QWidget {
public:
  KeychainRoom room;
};

QPushButton* openDialogButton(QWidget* window, const QString& text) {
  for (auto* dialog : studio::findDescendants<studio::Dialog>(window)) {
    if (!dialog->isOpen()) continue;
    for (auto* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == text) return button;
    }
  }
  return nullptr;
}

void openKeychainWithADeleteRunning(QWidget* view) {
  auto& room = static_cast<KeychainBackdrop*>(view)->room;
  auto started = room.client.start();
  if (!testing::pumpUntil([&] { return started.isDone(); }, 5s) || started.hasError()) return;
  studio::KeychainDialog::open(view, room.client).ignore();
  auto* keychain = studio::findDescendant<studio::KeychainDialog>(view->window());
  if (!keychain || !testing::pumpUntil([&] { return keychain->state() == studio::KeychainDialog::State::loaded; }, 5s)) {
    return;
  }
  auto* remove = keychain->deleteButton("s2");
  if (!remove) return;
  remove->click();
  if (!testing::pumpUntil([&] { return openDialogButton(view->window(), QStringLiteral("Remove")) != nullptr; }, 5s)) {
    return;
  }
  openDialogButton(view->window(), QStringLiteral("Remove"))->click();
  testing::pumpUntil([&] { return !room.secrets.callsOf("delete_secret").empty(); }, 5s);
}

void openConnectorConfirmation(QWidget* view) {
  studio::confirmConnectorAuthorization(view, "Research Agent", QStringLiteral("accounts.provider.example")).ignore();
}

}  // namespace

STUDIO_GALLERY_PAGE("room", [](GalleryPage& page) {
  static async::FakeClock clock;
  static async::ScopedClock scoped(clock);
  // Rooms open no documents here: the tests' runtime spares the page the script.
  static testing::ScopedDocumentRuntime runtime;
  page.addView("waiting", waitingView, {}, 50ms);
  page.addView("retrying", retryingView, {}, 150ms);
  page.addView("connecting", connectingView, {}, 150ms);
  page.addView("not-found", notFoundView, {}, 50ms);
  page.addView("ended", endedView, {}, 150ms);
  page.addView("keychain", [](QWidget*) { return new KeychainBackdrop; }, openKeychainWithADeleteRunning, 100ms);
  page.addView("connector-confirmation", [](QWidget*) { return new QWidget; }, openConnectorConfirmation);
});

}  // namespace tandrel::gallery
