// The managed agent's chat page against an agent that is not ours: the npm
// `ws` server with `@msgpack/msgpack` (support/peers/node_agent_peer.h),
// behind the test account server's connectAgent. Connecting (and the page
// gone meanwhile), a thread resolved from the composer with its debug rows,
// and plain and OAuth secret answers (a forged state refused), all driven
// through the window.

#include "home_test_support.h"

#include "auth/tandrel_auth.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/chat/dataset_threads/dataset_chat_thread_view.h"
#include "components/chat/thread/chat_thread_list_view.h"
#include "components/chat/thread/new_chat_thread.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "session/tandrel_config.h"
#include "support/peers/node_agent_peer.h"
#include "support/peers/shared_node_peer_suite.h"
#include "tandrel_agents/chat/chat_client_websocket.h"
#include "tandrel_studio/home/managed_agent_chat_page.h"
#include "tandrel_studio/home/managed_agent_thread_view.h"

#include <QLineEdit>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace home_test;

// Plays the browser for the OAuth test. It notes the address it was asked to open and hands back a
// future that stays open until the test completes `pending`.
class NodePeerBroker final : public WebAuthBroker {
public:
  async::Future<std::string> authenticate(const WebAuthenticationRequest& request) override {
    opened.push_back(request.url);
    // Each request gets its own completer. A test therefore waits for `opened` to grow before it
    // completes `pending`, or the answer would go to the previous request.
    pending = async::Completer<std::string>();
    return pending.future();
  }
  std::vector<QUrl> opened;
  async::Completer<std::string> pending;
};

// The Node peer and its event log carry over from test to test, while the account server, broker
// and window are made anew for each one.
class ManagedAgentChatAgainstWs : public testing::SharedNodePeerSuite<testing::NodeAgentPeer> {
protected:
  void SetUp() override {
    SharedNodePeerSuite::SetUp();
    // Without a running peer there is no address to hand out, so the rest of the setup is left
    // undone.
    if (!peerReady()) return;
    // Marks where this test's events begin, so that queries given `from` skip what earlier tests
    // left in the log.
    from = peer_->eventCount();
    server.answer("GET", "/accounts/projects/p1", HttpAnswer::json(200, projectJson("p1", "Alpha")));
    server.answer("GET", "/accounts/projects/p1/agents/bot",
                  HttpAnswer::json(200, {{"id", "a1"}, {"name", "bot"}, {"configuration", Json::object()}}));
    // Leads the page to the Node peer: it takes both the socket address and the token from this
    // answer.
    server.answer("POST", "/accounts/projects/p1/agents/bot/connect",
                  HttpAnswer::json(200, {{"jwt", "peer-token"},
                                         {"agent_name", "bot"},
                                         {"project_id", "p1"},
                                         {"agent_url", peer_->url().toString().toStdString()}}));
    auth::TandrelAuth::current().setUser(Json{{"id", "me-id"}, {"name", "Ann Example"}});
    window.resize(1000, 760);
    window.setLayout(new QVBoxLayout);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.show();
  }
  void TearDown() override {
    // Goes first, while the server, broker and window still exist. If the test already deleted the
    // page, the pointer is null and this does nothing.
    delete page.data();
    async::drainMicrotasks();
    QApplication::processEvents();
    // Drained again because the events just processed may have queued further microtasks.
    async::drainMicrotasks();
    // The signed-in user is shared by the whole process and would otherwise carry over into the
    // next test.
    auth::TandrelAuth::current().setUser(std::nullopt);
    // Every connection has ended before the next test looks at the events.
    if (peer_) testing::pumpUntil([&] { return peer_->countOf("close") >= peer_->countOf("connection"); });
  }

  ProjectAgentPlaceholderPage& open() {
    page = new ProjectAgentPlaceholderPage(Tandrel(server.baseUrl().toStdString(), "token-1"), "p1", "bot", nullptr,
                                           &broker);
    window.layout()->addWidget(page);
    page->show();
    return *page;
  }
  void send(chat::ChatThreadInput* composer, const QString& text) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(composer, nullptr);
    testing::click(composer->field());
    testing::type(composer->field(), text);
    testing::pressKey(composer->field(), Qt::Key_Return);
  }
  chat::DatasetChatThreadView* shownThread() const {
    // Null at any stage before a thread is shown: no page, not connected yet, no composer, or a
    // composer showing some other kind of view.
    auto* view = page ? page->threadView() : nullptr;
    return view && view->composer() ? dynamic_cast<chat::DatasetChatThreadView*>(view->composer()->threadView())
                                    : nullptr;
  }
  // Starts a thread with `text` from the new-thread composer.
  chat::DatasetChatThreadView* startThread(const QString& text) {
    // EXPECT is used because ASSERT cannot return a value from here; the check below then keeps a
    // timeout from dereferencing null.
    EXPECT_TRUE(testing::pumpUntil([&] { return page && page->threadView(); }));
    if (!page || !page->threadView()) return nullptr;
    send(page->threadView()->composer()->composer(), text);
    // Waits for the path as well as the view, since callers dereference selectedThreadPath() right
    // away.
    EXPECT_TRUE(testing::pumpUntil([&] { return shownThread() && page->selectedThreadPath(); }));
    return shownThread();
  }
  Dialog* waitForDialog(const QString& name) {
    Dialog* found = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] {
      // On a timeout this holds whatever dialog was open last, or null, so callers still check it.
      found = openDialog(&window);
      return found && found->objectName() == name;
    })) << name.toStdString();
    return found;
  }
  std::vector<Json> secretAnswers() const { return peer_->received("tandrel.agent.secret.response", from); }

  TestAccountServer server;
  NodePeerBroker broker;
  QWidget window;
  // Turns null when the page is deleted, which the waits and TearDown rely on.
  QPointer<ProjectAgentPlaceholderPage> page;
  std::size_t from = 0;
};

TEST_F(ManagedAgentChatAgainstWs, ConnectsWithTheTokenAsSubprotocolAndAPageGoneMeanwhileClosesIt) {
  auto& shown = open();
  ASSERT_TRUE(testing::pumpUntil([&] { return shown.threadView() != nullptr; }));
  const auto connection = peer_->events("connection", from).at(0);
  // The token travels in the handshake as the second subprotocol: "tandrel-agent." followed by the
  // jwt "peer-token" from the connect answer.
  EXPECT_EQ(connection["protocols"], Json::parse(R"(["tandrel-msgpack","tandrel-agent.peer-token"])"));
  EXPECT_EQ(shown.chatClient()->participantName(), std::optional<std::string>("Ann Example"));
  // The peer's model reached the select.
  ASSERT_TRUE(testing::pumpUntil([&] { return shown.modelController().selectedOption().has_value(); }));
  EXPECT_EQ(shown.modelController().selectedOption()->model, "echo");
  delete page.data();
  // Compares totals over the whole log, which works because each test's teardown waits for its own
  // connections to close.
  ASSERT_TRUE(testing::pumpUntil([&] { return peer_->countOf("close") >= peer_->countOf("connection"); }));

  // Gone before the connection opened: the client it made still closes.
  const std::size_t before = peer_->eventCount();
  open();
  delete page.data();
  const auto closes = peer_->events("close", before);
  ASSERT_FALSE(closes.empty());
  EXPECT_EQ(closes.back()["code"], 1000);
}

TEST_F(ManagedAgentChatAgainstWs, AThreadFromTheComposerIsResolvedAndItsRowsReachTheDebugTab) {
  open();
  auto* thread = startThread(QStringLiteral("hello there"));
  ASSERT_NE(thread, nullptr);
  // The prefix is the peer's, so the selected path was given by the agent and not made up by the
  // page.
  EXPECT_TRUE(QString::fromStdString(*page->selectedThreadPath()).startsWith("peer-thread-"));
  EXPECT_EQ(page->threadView()->params().threadPath, *page->selectedThreadPath());
  const auto starts = peer_->received("tandrel.agent.thread.start", from);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["content"], Json::parse(R"([{"type":"text","text":"hello there"}])"));
  // The answer's rows: the turn ended, its text among them.
  ASSERT_TRUE(testing::pumpUntil([&] {
    // The end of the turn is awaited first, so that the row count compared below has had its last
    // message of the turn.
    for (const auto& row : page->debugRows()) {
      if (row->signature().find("tandrel.agent.turn.ended") != std::string::npos) return true;
    }
    return false;
  }));
  auto* view = page->threadView();
  testing::click(view->tabs()->tab("debug"));
  // Both sides are read anew on each try, so rows arriving late move the target along with the
  // table.
  ASSERT_TRUE(testing::pumpUntil([&] { return view->debugTable()->table()->rowCount() == int(page->debugRows().size()); }));
  // The same rows again change nothing.
  const int rebuilds = page->chatRebuilds();
  // A copy, so the page is handed equal rows rather than a reference to its own list.
  const auto rows = page->debugRows();
  page->handleDebugRowsChanged(rows);
  // Gives a queued rebuild the chance to run; without it the counter could look unchanged too
  // early.
  QApplication::processEvents();
  EXPECT_EQ(page->chatRebuilds(), rebuilds);
}

TEST_F(ManagedAgentChatAgainstWs, SecretsAreAnsweredPlainAndThroughOAuthWithOnlyTheStateSent) {
  setAppConfig(TandrelConfig::fromEnvironment());
  // Comes from the same environment settings as the installed configuration, so the address the
  // test answers with matches the page's callback.
  const QUrl callback = TandrelConfig::fromEnvironment().oauth2CallbackUrl();
  open();
  auto* thread = startThread(QStringLiteral("secret please"));
  ASSERT_NE(thread, nullptr);
  auto* dialog = waitForDialog(QStringLiteral("ManagedAgentSecretDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("ManagedAgentSecretField"));
  ASSERT_NE(field, nullptr);
  testing::type(field, QStringLiteral("peer-s3cret"));
  testing::click(buttonWithText(dialog, QStringLiteral("Send")));
  ASSERT_TRUE(testing::pumpUntil([&] { return secretAnswers().size() == 1; }));
  EXPECT_EQ(secretAnswers()[0].value("value", ""), "peer-s3cret");
  EXPECT_EQ(secretAnswers()[0].value("secret_name", "api_key"), "api_key");
  // The peer answers the turn; the secret never reaches the debug rows.
  ASSERT_TRUE(testing::pumpUntil([&] { return peer_->received("tandrel.agent.thread.start", from).size() == 1; }));
  for (const auto& row : page->debugRows()) EXPECT_EQ(row->signature().find("peer-s3cret"), std::string::npos);

  // OAuth: consent first, then the browser; a forged state is no answer.
  testing::click(page->threadView()->threadList()->newThreadRow());
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return page->threadView() && page->threadView()->params().threadPath == kManagedAgentNewThreadPath; }));
  ASSERT_NE(startThread(QStringLiteral("oauth")), nullptr);
  testing::click(buttonWithText(waitForDialog(QStringLiteral("ManagedAgentOAuthConsent")), QStringLiteral("Continue")));
  ASSERT_TRUE(testing::pumpUntil([&] { return broker.opened.size() == 1; }));
  EXPECT_EQ(broker.opened[0].host(), "id.example.com");
  EXPECT_EQ(QUrlQuery(broker.opened[0]).queryItemValue("code_challenge"), "peer-challenge");
  // The encoded state is "{}", which lacks what the page sent. A code is present, so it is the
  // state that makes the page answer with an error.
  broker.pending.complete(callback.toString().toStdString() + "?code=forged&state=%7B%7D");
  ASSERT_TRUE(testing::pumpUntil([&] { return secretAnswers().size() == 2; }));
  EXPECT_EQ(secretAnswers()[1].value("error", ""), kManagedAgentOAuthNoCode);
  EXPECT_FALSE(secretAnswers()[1].contains("authorization_code"));

  // Again in the same thread, and the state sent comes back with a code.
  send(shownThread()->composer(), QStringLiteral("oauth again"));
  testing::click(buttonWithText(waitForDialog(QStringLiteral("ManagedAgentOAuthConsent")), QStringLiteral("Continue")));
  ASSERT_TRUE(testing::pumpUntil([&] { return broker.opened.size() == 2; }));
  QUrl back = callback;
  // The state is decoded here and encoded once more below. Taking it still encoded would double
  // the escapes, and it would no longer equal the state sent.
  back.setQuery(QUrlQuery{{"code", "peer-code"},
                          {"state", QUrlQuery(broker.opened[1]).queryItemValue("state", QUrl::FullyDecoded)}});
  broker.pending.complete(back.toString(QUrl::FullyEncoded).toStdString());
  ASSERT_TRUE(testing::pumpUntil([&] { return secretAnswers().size() == 3; }));
  EXPECT_EQ(secretAnswers()[2].value("authorization_code", ""), "peer-code");
  for (const auto& row : page->debugRows()) EXPECT_EQ(row->signature().find("peer-code"), std::string::npos);
  setAppConfig(std::nullopt);
}

}  // namespace
}  // namespace tandrel::studio
