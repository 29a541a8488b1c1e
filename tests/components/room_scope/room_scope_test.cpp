// The views that hold a room connection, a document and the client's
// toolkits, against the test room server (the fake clock for every wait).

#include "components/room_scope/client_toolkits.h"
#include "components/room_scope/document_connection_scope.h"
#include "components/room_scope/room_connection_scope.h"

#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "support/peers/handshake_refuser.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/peers/test_toolkit_registry.h"
#include "support/room_client_fixture.h"
#include "tandrel/account/tandrel_exception.h"
#include "tandrel/documents/document_test_schema.h"
#include "tandrel/documents/sync_client.h"
#include "support/peers/test_document_runtime.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using studio::RoomConnectionScope;

class RoomScopeTest : public testing::RoomClientFixture {
protected:
  RoomScopeTest() {
    window.resize(640, 480);
    // The page in the closing test opens a document without setting a schema for its path, so the
    // toolkit needs one to answer with.
    sync.setDefaultSchema(testing::documentTestSchema().toJson());
  }
  // The scope is a child of the window, which is declared first and so destroyed last. Left to the
  // window, the scope would end after the sync toolkit and the document runtime had gone. Deleting
  // it here, then running what it queued, keeps them alive for its closing. A test that already
  // deleted the scope leaves a null pointer, and deleting null does nothing.
  ~RoomScopeTest() override {
    delete scope.data();
    async::drainMicrotasks();
  }

  studio::RoomConnectionOptions authorizingWith(std::function<async::Future<RoomConnectionInfo>()> authorization) {
    studio::RoomConnectionOptions options;
    // Wraps the given function to count its calls, so a test can tell when the scope has begun to
    // connect.
    options.authorization = [this, authorization = std::move(authorization)] {
      ++authorizations;
      return authorization();
    };
    return options;
  }
  studio::RoomConnectionOptions toServer() {
    return authorizingWith([this] {
      return async::Future<RoomConnectionInfo>::value(RoomConnectionInfo{"token", "p", server.url()});
    });
  }
  // The window becomes the owner of the new scope. A test that shows a second one deletes the
  // first beforehand, because the pointer kept here follows just the latest.
  RoomConnectionScope* show(studio::RoomConnectionOptions options, RoomConnectionScope::Builders builders = {}) {
    scope = new RoomConnectionScope(std::move(options), std::move(builders), &window);
    scope->resize(window.size());
    window.show();
    scope->show();
    return scope;
  }
  // The text the scope shows, as far as it is a text.
  QString shownText() const {
    // Empty text stands for no scope or no child yet, and a page that is neither of the two text
    // views reads as "<other>", which is how a test recognizes its own page.
    if (!scope || !scope->child()) return {};
    if (auto* text = dynamic_cast<studio::CenteredText*>(scope->child())) return text->text();
    if (auto* progress = dynamic_cast<studio::ProgressWithText*>(scope->child())) return progress->text();
    return QStringLiteral("<other>");
  }
  bool waitForText(const QString& text) {
    const bool shown = testing::pumpUntil([&] { return shownText() == text; });
    // Reports the text on display when the wait ran out, which tells a wrong state from a slow
    // one.
    if (!shown) ADD_FAILURE() << "shown: " << shownText().toStdString();
    return shown;
  }

  QWidget window;
  // Clears itself when the scope is deleted, whether by a test or by the window, so it does not
  // dangle.
  QPointer<RoomConnectionScope> scope;
  testing::ScopedDocumentRuntime runtime;
  testing::TestSyncToolkit sync{host};
  int authorizations = 0;
};

TEST_F(RoomScopeTest, ConnectsOnlyOnceShown) {
  // Built without a parent and not shown, unlike in the other tests, so that the time before the
  // first show can be observed.
  scope = new RoomConnectionScope(toServer(), {});
  EXPECT_EQ(shownText(), "Initializing...");
  // Only a show starts it: posted events and microtasks change nothing.
  QCoreApplication::processEvents();
  async::drainMicrotasks();
  EXPECT_EQ(authorizations, 0);
  scope->setParent(&window);
  window.show();
  scope->show();
  EXPECT_TRUE(testing::pumpUntil([&] { return authorizations == 1; }));
}

TEST_F(RoomScopeTest, ShowsEachStateAsThePartSays) {
  // Without the server's greeting the room does not become ready, which holds the scope in its
  // connecting state for the check.
  greetOnConnect = false;
  show(toServer());
  EXPECT_TRUE(waitForText("Connecting to room..."));

  delete scope.data();
  show(authorizingWith([] { return async::Future<RoomConnectionInfo>::failed(NotFoundException("no room")); }));
  EXPECT_TRUE(waitForText("Room Not Found"));

  delete scope.data();
  // A 403 ends the connection and its reason appears in the text. The 503 further down leads to
  // another attempt instead, so the scope shows that it is waiting.
  testing::HandshakeRefuser refuser(403);
  show(authorizingWith([&] {
    return async::Future<RoomConnectionInfo>::value(RoomConnectionInfo{"token", "p", refuser.url()});
  }));
  EXPECT_TRUE(waitForText("Room Disconnected: room connection unexpectedly closed before the room became ready: "
                          "websocket connect failed with status 403: Forbidden"));

  delete scope.data();
  testing::HandshakeRefuser busy(503);
  auto retrying = authorizingWith([&] {
    return async::Future<RoomConnectionInfo>::value(RoomConnectionInfo{"token", "p", busy.url()});
  });
  retrying.reconnectTimeout = async::Duration(0);
  show(std::move(retrying));
  EXPECT_TRUE(waitForText("Waiting to retry..."));
}

TEST_F(RoomScopeTest, TheReadyBuilderGetsTheClientAndAnEndShowsRoomClosed) {
  RoomClient* built = nullptr;
  RoomConnectionScope::Builders builders;
  builders.builder = [&](QWidget* previous, RoomClient& room) -> QWidget* {
    built = &room;
    // The builder can run again for the same scope; handing back the previous page keeps the
    // widget instead of replacing it.
    if (auto* page = dynamic_cast<QLabel*>(previous)) return page;
    return new QLabel(QStringLiteral("room page"));
  };
  show(toServer(), std::move(builders));
  ASSERT_TRUE(testing::pumpUntil([&] { return shownText() == "<other>"; })) << shownText().toStdString();
  EXPECT_EQ(built, scope->connection().client());
  // Disposing the client ends the connection without an error, hence the plain closing text and
  // not the disconnected one with a reason.
  scope->connection().client()->dispose();
  EXPECT_TRUE(waitForText("Room Closed"));
}

TEST_F(RoomScopeTest, ADoneBuilderReplacesTheEndedTexts) {
  RoomConnectionScope::Builders builders;
  std::vector<std::string> errors;
  // The error pointer may be null, recorded here as "none". The check below expects a single
  // entry, so the builder ran once, with the error from the authorization.
  builders.doneBuilder = [&](QWidget*, std::exception_ptr error) -> QWidget* {
    errors.push_back(error ? describeError(error) : "none");
    return new studio::CenteredText(QStringLiteral("custom end"));
  };
  show(authorizingWith([] { return async::Future<RoomConnectionInfo>::failed(Error("refused")); }),
       std::move(builders));
  EXPECT_TRUE(waitForText("custom end"));
  EXPECT_EQ(errors, std::vector<std::string>{"refused"});
}

TEST_F(RoomScopeTest, ClosingTheScopeEndsItsPagesDocumentsAndToolkits) {
  // A page that holds a document and a served toolkit: when the scope goes,
  // the client is disposed (its documents leave the runtime) and the pages
  // let go of it without touching a client that is gone.
  testing::TestToolkitRegistry registry{server};
  RoomConnectionScope::Builders builders;
  builders.builder = [](QWidget* previous, RoomClient& room) -> QWidget* {
    // The toolkits widget is the outermost page, so it is the one recognized on a later build; the
    // document scope inside it then stays as well.
    if (auto* page = dynamic_cast<studio::ClientToolkits*>(previous)) return page;
    auto* document = new studio::DocumentConnectionScope(
        room, "docs/a.thread", std::nullopt, [](QWidget*, const VornDocumentPtr& document, std::exception_ptr) {
          return new QLabel(document ? QStringLiteral("open") : QStringLiteral("opening"));
        });
    auto ping = std::make_shared<FunctionTool>(ToolInfo{.name = "ping", .description = "", .title = "Ping"}, [](Json) {
      return async::Future<ContentPtr>::value(std::make_shared<JsonContent>(Json::object()));
    });
    return new studio::ClientToolkits(room, {std::make_shared<Toolkit>("ui", "UI", "", std::vector<ToolPtr>{ping})},
                                      document);
  };
  show(toServer(), std::move(builders));
  // The document and the toolkit reach the room independently of each other, so the test waits
  // until both have arrived.
  ASSERT_TRUE(testing::pumpUntil([&] { return !sync.opens().empty() && registry.registrations().size() == 1; }));
  // The document builder makes a new label on each call, so the label is looked up afresh at every
  // turn and not kept across them.
  ASSERT_TRUE(testing::pumpUntil([&] {
    const auto* document = studio::findDescendant<studio::DocumentConnectionScope>(scope);
    const auto* label = document ? dynamic_cast<QLabel*>(document->child()) : nullptr;
    return label && label->text() == "open";
  }));

  delete scope.data();
  // Checked with no event loop in between: the documents leave the runtime during the deletion
  // itself. The socket needs a while to close, so that is waited for.
  EXPECT_EQ(runtime->registeredCount(), 0u);
  EXPECT_TRUE(waitUntilClientSocketGone());
}

}  // namespace
}  // namespace tandrel
