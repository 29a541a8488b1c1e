// The managed agent's chat page against the test account server, the
// scripted agent on its own WebSocket (MessagePack frames) and test rooms,
// driven through the window: connecting (and the page gone meanwhile), the
// refusals, a thread started from the composer, the debug rows, the secret
// and OAuth answers with a fake browser broker, a test tool answered in its
// dialog, and the room storage lent to the agent: allowed, denied and
// outside the chosen rooms, and the lent room shell the same way.

#include "home_test_support.h"

#include "auth/tandrel_auth.h"
#include "components/chat/composer/chat_thread_attach_button.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/chat/dataset_threads/dataset_chat_thread_view.h"
#include "components/chat/thread/chat_thread_list_view.h"
#include "components/chat/thread/new_chat_thread.h"
#include "components/code_editor/code_editor.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/ui/badge.h"
#include "components/ui/searchable_select.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "session/connectors/connector_authorization.h"
#include "session/tandrel_config.h"
#include "support/chat_scripted_agent.h"
#include "tandrel_agents/chat/chat_client_websocket.h"
#include "support/peers/test_agent_socket.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_login_shell.h"
#include "tandrel_agents/toolkits/room_shell_toolkit.h"
#include "tandrel_agents/toolkits/room_storage_toolkit.h"
#include "tandrel_agents/toolkits/room_toolkit_fixture.h"
#include "tandrel_studio/home/managed_agent_chat_page.h"
#include "tandrel_studio/home/managed_agent_thread_view.h"
#include "tandrel_studio/home/managed_agent_toolkits.h"
#include "tandrel_studio/rooms/tools/oauth_response_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace home_test;

// The browser: records what it was asked to open and answers when told.
class AgentPageBroker final : public WebAuthBroker {
public:
  // Returns at once with an unfinished future, so the page stays in its waiting state until a test
  // completes `pending`. One test leaves it unfinished on purpose and answers through the callback
  // page.
  async::Future<std::string> authenticate(const WebAuthenticationRequest& request) override {
    opened.push_back(request.url);
    pending = async::Completer<std::string>();
    return pending.future();
  }
  std::vector<QUrl> opened;
  async::Completer<std::string> pending;
};

// Decodes the state completely, so it can be parsed as JSON or put into a new query without being
// escaped twice.
QString agentPageStateOf(const QUrl& url) {
  return QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

// Joins three peers: the account server's connect answer sends the page to `socket`, messages
// arriving there go to the scripted agent, and the agent's replies go back out through the same
// socket. Tests script the agent, act in the window and then read what the agent received.
class ManagedAgentChatPageTest : public ::testing::Test {
protected:
  ManagedAgentChatPageTest() {
    socket.setOnMessage([this](testing::AgentSocketConnection&, const Json& message) { agent.receive(message); });
    // A thread's first message is its first turn, as an agent answers it.
    agent.firstMessageStartsTurn = true;
    server.answer("GET", "/accounts/projects/p1", HttpAnswer::json(200, projectJson("p1", "Alpha")));
    server.answer("GET", "/accounts/projects/p1/agents/bot",
                  HttpAnswer::json(200, {{"id", "a1"}, {"name", "bot"}, {"configuration", Json::object()}}));
    // The jwt reappears in the handshake as a subprotocol, and the address is the socket opened by
    // this fixture. Tests that need another outcome replace this answer before they open the page.
    server.answer("POST", "/accounts/projects/p1/agents/bot/connect",
                  HttpAnswer::json(200, {{"jwt", "agent-token"},
                                         {"agent_name", "bot"},
                                         {"project_id", "p1"},
                                         {"agent_url", socket.url().toString().toStdString()}}));
    // An agent the account server does not know, used for the refusal.
    server.answer("POST", "/accounts/projects/p1/agents/ghost/connect", HttpAnswer::text(404, "no such agent"));
    // These two grants are what the room pickers list, so the names have to agree with the keys of
    // `rooms`.
    server.answer("GET", "/accounts/projects/p1/room-grants/by-user/me",
                  HttpAnswer::json(200, {{"room_grants", {roomGrant("lobby"), roomGrant("annex")}}, {"total", 2}}));
    // The rooms a lent storage reaches, each a test room of its own.
    server.setResponder([this](const testing::HttpRequest& request) -> std::optional<HttpAnswer> {
      const std::string prefix = "/accounts/projects/p1/rooms/";
      const std::string path = request.path().toStdString();
      // Requests other than a room's connect give no answer here and are left to the answers
      // registered above.
      if (request.method != "POST" || !path.starts_with(prefix) || !path.ends_with("/connect")) return std::nullopt;
      // Cuts out the name between prefix and suffix; 8 is the length of "/connect". For
      // "/accounts/projects/p1/rooms/lobby/connect" that is 41 - 28 - 8 = 5 characters, "lobby".
      const std::string name = path.substr(prefix.size(), path.size() - prefix.size() - 8);
      // Looked up when the request comes in, so the map may be filled after the responder is set.
      const auto room = rooms.find(name);
      if (room == rooms.end()) return HttpAnswer::text(404, "no such room");
      return HttpAnswer::json(200, {{"jwt", "jwt-" + name},
                                    {"room_name", name},
                                    {"project_id", "p1"},
                                    {"room_url", room->second->server.url("/rooms/" + QString::fromStdString(name))
                                                     .toString()
                                                     .toStdString()}});
    });
    for (const char* name : {"lobby", "annex"}) {
      // Each room has its own server and storage, so a file written to one cannot turn up in the
      // other.
      rooms[name] = std::make_unique<testing::SharedTestRoom>();
    }
    // There is no name, and the email has spaces around it, so the participant name must fall back
    // to the email and be trimmed.
    auth::TandrelAuth::current().setUser(Json{{"id", "me-id"}, {"email", " ann@example.com "}});
    window.resize(1000, 760);
    window.setLayout(new QVBoxLayout);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    // Shown before any page is opened, because the tests depend on visibility, focus and clicks.
    window.show();
  }
  ~ManagedAgentChatPageTest() override {
    // Deleted here and not left to the window, so that whatever its end queues is drained while
    // the socket, agent and broker members still exist.
    delete page.data();
    async::drainMicrotasks();
    QApplication::processEvents();
    async::drainMicrotasks();
    // Process-wide state, cleared so that the next test starts without a signed-in user.
    auth::TandrelAuth::current().setUser(std::nullopt);
  }

  // roomGrant("lobby") names the room "lobby" with the id "id-lobby", granted to the signed-in
  // user.
  static Json roomGrant(const std::string& name) {
    return {{"room", {{"id", "id-" + name}, {"name", name}}}, {"user_id", "me-id"}, {"permissions", Json::object()}};
  }

  // Returns before any events are pumped, so the page is still connecting. Tests can look at that
  // state or delete the page in the middle of it.
  ProjectAgentPlaceholderPage& open(const QString& agentName = QStringLiteral("bot")) {
    page = new ProjectAgentPlaceholderPage(Tandrel(server.baseUrl().toStdString(), "token-1"), "p1", agentName,
                                           nullptr, &broker);
    // Makes the window the page's parent.
    window.layout()->addWidget(page);
    page->show();
    return *page;
  }
  ManagedAgentChatThreadView* connected() {
    EXPECT_TRUE(testing::pumpUntil([&] { return page && page->threadView(); }));
    // Null when the page is gone or never connected, so callers check the result before using it.
    return page ? page->threadView() : nullptr;
  }
  // Writes into the composer shown now and sends it with Enter.
  void send(chat::ChatThreadInput* composer, const QString& text) {
    // Leaves only this helper on failure; the calling test runs on to its next wait.
    ASSERT_NE(composer, nullptr);
    testing::click(composer->field());
    testing::type(composer->field(), text);
    testing::pressKey(composer->field(), Qt::Key_Return);
  }
  // Starts a thread with "hi" and waits for its view and the agent's answer.
  chat::DatasetChatThreadView* startThread() {
    auto* view = connected();
    if (!view) return nullptr;
    send(view->composer()->composer(), QStringLiteral("hi"));
    chat::DatasetChatThreadView* thread = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] {
      auto* shown = page->threadView();
      thread = shown && shown->composer() ? dynamic_cast<chat::DatasetChatThreadView*>(shown->composer()->threadView())
                                          : nullptr;
      // Three things arrive at different times: the thread's view, the path the agent gives it,
      // and the first rows. Tests need all three before they send again or read the thread id.
      return thread && page->selectedThreadPath() && !thread->rowKeys().isEmpty();
    })) << receivedTypes() << " selected " << page->selectedThreadPath().value_or("none") << " composer "
        << page->threadView()->composer()->composerKey().toStdString();
    return thread;
  }
  std::string receivedTypes() const {
    // The types in order of arrival, each followed by a space, for failure messages. A message
    // without a type shows as "?".
    std::string out;
    for (const auto& m : agent.received()) out += m.value("type", "?") + " ";
    return out;
  }
  std::string threadId() const { return page->selectedThreadPath().value_or(""); }
  Dialog* waitForDialog(const QString& name) {
    Dialog* found = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] {
      // Looked up anew on each try, because a dialog that is closing may still be found before the
      // expected one opens.
      found = openDialog(&window);
      return found && found->objectName() == name;
    })) << name.toStdString() << " connections " << socket.connectionCount() << " close "
        << socket.connection(0).clientCloseCode().value_or(-1);
    return found;
  }
  // The footer under the composer shown now (the tool areas given before
  // stay hidden under their views).
  static ManagedAgentClientToolkitFooter* shownFooter(const QWidget* root) {
    for (auto* footer : findDescendants<ManagedAgentClientToolkitFooter>(root)) {
      // Being visible requires the ancestors to be visible too, which rules out footers under a
      // hidden view.
      if (footer->isVisible()) return footer;
    }
    return nullptr;
  }
  std::vector<Json> secretAnswers() const { return agent.receivedOf("tandrel.agent.secret.response"); }
  std::vector<Json> toolAnswers() const { return agent.receivedOf("tandrel.agent.client_tool_call.response"); }
  // The next answer to a client tool call (after `answered` ones), its turn
  // then ended by the agent.
  Json nextToolAnswer(std::size_t& answered) {
    EXPECT_TRUE(testing::pumpUntil([&] { return toolAnswers().size() == answered + 1; }));
    // After a timeout there is nothing at that index. The empty object makes the caller's check
    // fail instead, and the count stays where it was.
    if (toolAnswers().size() <= answered) return Json::object();
    const Json answer = toolAnswers()[answered++];
    // Ends the turn under the ids the answer carries, so the next message sent by the test starts
    // a fresh one.
    agent.finishTurn(answer.value("thread_id", ""), answer.value("turn_id", ""));
    return answer;
  }
  // The room picker's box of that room once it is shown (null when missing).
  static QCheckBox* shownRoomBox(QWidget* picker, const QString& room) {
    QCheckBox* found = nullptr;
    for (auto* box : picker->findChildren<QCheckBox*>()) {
      if (box->text() == room) found = box;
    }
    if (found) {
      // A box can count as visible and still have no region on screen, when it is scrolled away or
      // not laid out yet; a click would miss it then.
      EXPECT_TRUE(testing::pumpUntil([&] { return found->isVisible() && !found->visibleRegion().isEmpty(); }));
    }
    return found;
  }
  // A turn whose text starts with `word` makes the agent ask for `request`.
  void onTurn(const std::string& word, Json request) {
    agent.onTurnText(word, [this, request](const std::string& thread, const std::string& turn, const std::string&) {
      // Copied for each turn, so the ids of one turn do not stay in the template. The new
      // request_id makes repeated words, such as two "lobby" messages, separate requests.
      Json message = request;
      message["thread_id"] = thread;
      message["turn_id"] = turn;
      message["request_id"] = agent.nextId("request");
      agent.reply(message);
    });
  }

  TestAccountServer server;
  testing::TestAgentSocketServer socket;
  // Declared after the socket, so it is destroyed before the socket its replies go through.
  testing::ScriptedChatAgent agent{[this](const Json& message) { socket.send(message); }};
  std::map<std::string, std::unique_ptr<testing::SharedTestRoom>> rooms;
  AgentPageBroker broker;
  // Declared after the peers and the broker, so the window and anything left in it are destroyed
  // while those still exist.
  QWidget window;
  QPointer<ProjectAgentPlaceholderPage> page;
};

TEST_F(ManagedAgentChatPageTest, ConnectsUnderTheProfileNameAndShowsTheListAndComposer) {
  auto& shown = open();
  // No events have been processed since open(), so neither the server's answer nor the handshake
  // can have arrived yet.
  EXPECT_TRUE(shown.isConnecting());
  EXPECT_NE(shown.spinner(), nullptr);
  auto* view = connected();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(shown.chatClient(), nullptr);
  // The trimmed email of the user set by the fixture.
  EXPECT_EQ(shown.chatClient()->participantName(), std::optional<std::string>("ann@example.com"));
  EXPECT_EQ(shown.chatClient()->agentUrl(), socket.url());
  // The jwt "agent-token" from the connect answer behind the "tandrel-agent." prefix.
  EXPECT_TRUE(socket.last().offeredProtocols().contains("tandrel-agent.agent-token"));
  EXPECT_FALSE(shown.isConnecting());
  EXPECT_EQ(view->params().threadPath, kManagedAgentNewThreadPath);
  EXPECT_EQ(view->composer()->composerKey(), kManagedAgentNewThreadKey);
  EXPECT_EQ(view->threadList()->params().path, "agent://threads");
  EXPECT_EQ(view->threadList()->width(), ManagedAgentChatThreadView::kListWidth);
  EXPECT_EQ(view->tabs()->labels(), (QStringList{"chat", "debug"}));
  // The attach button offers the three lending entries; files only once a
  // model takes them (the scripted agent's does not).
  chat::ChatThreadAttachButton* attach = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] {
    for (auto* button : findDescendants<chat::ChatThreadAttachButton>(view)) {
      if (button->isVisible()) attach = button;
    }
    // The model is awaited along with the button, because whether files are offered depends on the
    // selected model.
    return attach && shown.modelController().selectedOption();
  }));
  EXPECT_TRUE(attach->offersButton());
  EXPECT_FALSE(attach->canUseInlineAttachments());
  QStringList entries;
  for (const auto& item : attach->menuItems()) entries << item.label;
  EXPECT_EQ(entries, (QStringList{"Add Room Shell...", "Add Room Storage...", "Add Test Tool..."}));
  // Closed, the model select names the model, not its "provider / model" label.
  ASSERT_NE(view->modelSelect(), nullptr);
  auto* closed = findDescendant<QLabel>(view->modelSelect()->select()->button());
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->text(), "gpt");
  // The option's label joins the provider's friendly name and the model, unlike the closed button
  // checked above.
  EXPECT_EQ(view->modelSelect()->select()->options().at(0).label, "OpenAI / gpt");

  // The header: the project's name once loaded, the agent's, and Routes.
  EXPECT_TRUE(testing::pumpUntil([&] { return shown.projectLink() && shown.projectLink()->text() == "Alpha"; }));
  EXPECT_EQ(shown.agentLabel()->text(), "bot");
  testing::click(shown.routesButton());
  auto* routes = waitForDialog(QStringLiteral("ManagedAgentRoutesSheet"));
  ASSERT_NE(routes, nullptr);
  routes->dismiss();
}

TEST_F(ManagedAgentChatPageTest, RefusalsShowTheAlertWithTheFailure) {
  struct Case {
    QString agent;
    std::function<void()> arrange;
    QString text;
  };
  // Listens for a moment to be given a free port and then closes, so the address is well formed
  // but nobody answers there. That covers a failure after the account server has already agreed to
  // connect.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const QString refusedUrl = QString("ws://127.0.0.1:%1/agent").arg(closed.serverPort());
  closed.close();
  const std::vector<Case> cases = {
      {"ghost", [] {}, "Agent not found"},
      {"bot",
       [&] {
         // Takes the place of the fixture's answer for "bot", leading the page to the closed port.
         server.answer("POST", "/accounts/projects/p1/agents/bot/connect",
                       HttpAnswer::json(200, {{"jwt", "t"},
                                              {"agent_name", "bot"},
                                              {"project_id", "p1"},
                                              {"agent_url", refusedUrl.toStdString()}}));
       },
       ""},
  };
  for (const auto& c : cases) {
    // Run just before its page opens, so one case's changes do not affect the cases before it.
    c.arrange();
    auto& shown = open(c.agent);
    ASSERT_TRUE(testing::pumpUntil([&] { return shown.alert() != nullptr; })) << c.agent.toStdString();
    auto* alert = findDescendant<InlineAlert>(shown.alert());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Unable to connect to agent");
    EXPECT_FALSE(alert->description().isEmpty());
    // An empty text asks only for some description, because the wording of a refused socket comes
    // from the system and varies.
    if (!c.text.isEmpty()) {
      EXPECT_TRUE(alert->description().contains(c.text)) << alert->description().toStdString();
    }
    EXPECT_LE(alert->maximumWidth(), 640);
    EXPECT_EQ(shown.chatClient(), nullptr);
    EXPECT_FALSE(shown.isConnecting());
    // Leaves the window empty for the next case, whose page would otherwise share the layout with
    // this one.
    delete page.data();
  }
}

TEST_F(ManagedAgentChatPageTest, APageGoneWhileConnectingKeepsNoClient) {
  open();
  // The account server's answer and the socket's handshake are still to come.
  delete page.data();
  // The connection is made although the page is gone, so it has to be awaited before its closing
  // can be checked.
  ASSERT_TRUE(socket.waitForConnections(1));
  EXPECT_TRUE(testing::pumpUntil([&] { return !socket.last().isOpen(); }));
  // 1000 is WebSocket's normal closure: the client said goodbye itself, and the socket was not
  // merely dropped.
  EXPECT_EQ(socket.last().clientCloseCode(), 1000);
}

TEST_F(ManagedAgentChatPageTest, AThreadStartedInTheComposerIsSelectedAndItsDebugRowsReachTheTab) {
  open();
  auto* thread = startThread();
  ASSERT_NE(thread, nullptr);
  auto* view = page->threadView();
  EXPECT_EQ(view->params().threadPath, threadId());
  // The composer's key moves from the new-thread key to the id given by the agent, in step with
  // the selected path.
  EXPECT_EQ(view->composer()->composerKey(), QString::fromStdString(threadId()));
  // Awaited first, since the table and the list of types below are built from these rows.
  ASSERT_TRUE(testing::pumpUntil([&] { return !page->debugRows().empty(); }));

  // The debug tab, with a filter and one that matches nothing.
  testing::click(view->tabs()->tab("debug"));
  EXPECT_EQ(view->tab(), ManagedAgentChatTab::debug);
  EXPECT_TRUE(view->debugTable()->isVisible());
  // The select may be missing or merely hidden on this tab; either will do.
  EXPECT_FALSE(view->modelSelect() && view->modelSelect()->isVisible());
  EXPECT_EQ(view->debugTable()->pathLabel()->text(), QString::fromStdString(threadId()));
  ASSERT_TRUE(testing::pumpUntil([&] { return view->debugTable()->table()->rowCount() > 0; }));
  EXPECT_EQ(view->debugTable()->table()->columnCount(), 6);
  const auto types = view->debugTypes();
  ASSERT_FALSE(types.empty());
  // A type taken from the rows themselves, so at least one row must remain and the empty label
  // stays hidden.
  view->setDebugFilter(types.front());
  EXPECT_EQ(view->debugFilterSelect()->value(), QString::fromStdString(types.front()));
  EXPECT_FALSE(view->debugTable()->emptyLabel()->isVisible());
  view->setDebugFilter(std::string("no.such.type"));
  EXPECT_TRUE(view->debugTable()->emptyLabel()->isVisible());
  EXPECT_EQ(view->debugTable()->emptyLabel()->text(), "No in-memory thread messages");
  // Switching back keeps the composer and its thread.
  testing::click(view->tabs()->tab("chat"));
  // Compares the widget itself, so a thread view rebuilt with the same content would fail.
  EXPECT_EQ(view->composer()->threadView(), thread);

  // The same rows again do not rebuild the page.
  const int before = page->chatRebuilds();
  // Copied before being handed back, so the page compares equal contents and not one list with
  // itself.
  const auto rows = page->debugRows();
  page->handleDebugRowsChanged(rows);
  // Lets a queued rebuild happen before the counter is read.
  QApplication::processEvents();
  EXPECT_EQ(page->chatRebuilds(), before);

  // "New thread" in the list clears the selection and the debug rows at once.
  auto* newRow = view->threadList()->newThreadRow();
  ASSERT_NE(newRow, nullptr);
  testing::click(newRow);
  // Checked before any events are pumped: the rows have to go within the click itself, while the
  // view may follow later.
  EXPECT_TRUE(page->debugRows().empty());
  ASSERT_TRUE(testing::pumpUntil([&] { return page->threadView()->params().threadPath == kManagedAgentNewThreadPath; }));
  // The filter was left at "no.such.type" above, so its absence shows that it does not carry over
  // to a new thread.
  EXPECT_EQ(page->threadView()->debugFilter(), std::nullopt);
}

TEST_F(ManagedAgentChatPageTest, AModelChosenInAThreadStartedFromTheComposerReachesTheAgent) {
  // Offers two models with "gpt" as the default, so that picking "haiku" is a real change. The
  // request's message id is returned as source_message_id to tie the answer to it.
  agent.on("tandrel.agent.models.request", [this](const Json& message) {
    agent.reply({{"type", "tandrel.agent.models.response"},
                 {"source_message_id", message.value("message_id", "")},
                 {"providers",
                  {{{"name", "openai"},
                    {"friendly_name", "OpenAI"},
                    {"default_model", "gpt"},
                    {"models", {{{"name", "gpt"}}, {{"name", "haiku"}}}}}}}});
  });
  open();
  ASSERT_NE(startThread(), nullptr);
  // The composer the thread started in goes after the thread's own one took
  // over the model choice.
  QApplication::processEvents();
  async::drainMicrotasks();
  auto* view = page->threadView();
  ASSERT_TRUE(testing::pumpUntil([&] {
    // Visible is not enough: an inert select would ignore the click.
    return view->modelSelect() && view->modelSelect()->isVisible() && !view->modelSelect()->isInert();
  }));
  testing::click(view->modelSelect()->select()->button());
  auto* search = view->modelSelect()->select()->searchField();
  // Opening the list moves the focus to the search field, and typing before that could lose
  // characters.
  ASSERT_TRUE(testing::pumpUntil([&] { return search->isVisible() && search->hasFocus(); }));
  testing::type(search, QStringLiteral("haiku"));
  testing::pressKey(search, Qt::Key_Return);
  ASSERT_TRUE(testing::pumpUntil([&] { return !agent.receivedOf("tandrel.agent.model.change").empty(); }))
      << receivedTypes();
  const Json change = agent.receivedOf("tandrel.agent.model.change").back();
  EXPECT_EQ(change.value("model", ""), "haiku");
  // The change has to name the thread that was just started, which shows that the choice moved
  // over from the new-thread composer.
  EXPECT_EQ(change.value("thread_id", ""), threadId());
  // The agent's answer selects it.
  ASSERT_TRUE(testing::pumpUntil([&] {
    // Read from the controller, so this waits for the agent's reply to be applied and not just for
    // the click.
    const auto& selected = page->modelController().selectedOption();
    return selected && selected->model == "haiku";
  }));
}

TEST_F(ManagedAgentChatPageTest, PlainSecretsAreAnsweredAndNeverReachTheDebugRows) {
  open();
  ASSERT_NE(startThread(), nullptr);
  auto* thread = dynamic_cast<chat::DatasetChatThreadView*>(page->threadView()->composer()->threadView());
  struct Case {
    QString typed;
    const char* button;
    std::optional<std::string> value;
  };
  // Two spaces are a real value and are sent unchanged, with no trimming. Sending an empty field
  // counts as cancelling, and Cancel discards what was typed.
  const Case cases[] = {
      {"s3cr3t-value", "Send", "s3cr3t-value"},
      {"  ", "Send", "  "},
      {"", "Send", std::nullopt},
      {"typed", "Cancel", std::nullopt},
  };
  std::size_t answered = 0;
  for (const auto& c : cases) {
    send(thread->composer(), QStringLiteral("secret please"));
    auto* dialog = waitForDialog(QStringLiteral("ManagedAgentSecretDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("ManagedAgentSecretField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), "Secret value");
    if (!c.typed.isEmpty()) testing::type(field, c.typed);
    testing::click(buttonWithText(dialog, QString::fromLatin1(c.button)));
    // Exactly one more answer than before, so a dialog that answered twice would fail here.
    ASSERT_TRUE(testing::pumpUntil([&] { return secretAnswers().size() == answered + 1; }));
    const Json answer = secretAnswers().back();
    ++answered;
    if (c.value) {
      EXPECT_EQ(answer.value("value", ""), *c.value);
      EXPECT_FALSE(answer.contains("error"));
    } else {
      // A cancelled request is still answered, with an error in place of a value, so the agent is
      // not left waiting.
      EXPECT_EQ(answer.value("error", ""), kManagedAgentSecretCancelled);
      EXPECT_FALSE(answer.contains("value"));
    }
    // Ends the turn so that the next case's message starts a new one in the same thread.
    agent.finishTurn(answer.value("thread_id", ""), answer.value("turn_id", ""));
  }
  // Without rows the loop below would check nothing and still pass.
  ASSERT_TRUE(testing::pumpUntil([&] { return !page->debugRows().empty(); }));
  for (const auto& row : page->debugRows()) {
    EXPECT_EQ(row->signature().find("s3cr3t-value"), std::string::npos) << row->signature();
  }
}

TEST_F(ManagedAgentChatPageTest, OAuthRequestsAskFirstAndTakeOnlyTheStateSent) {
  setAppConfig(TandrelConfig::fromEnvironment());
  const QUrl callback = TandrelConfig::fromEnvironment().oauth2CallbackUrl();
  // The number among the scopes is deliberate: it has to be dropped, leaving "read write" in the
  // address opened later.
  const Json settings = {{"client_id", "client-1"},
                         {"authorization_endpoint", "https://id.example.com/authorize"},
                         {"token_endpoint", "https://id.example.com/token"},
                         {"scopes", {"read", 3, "write"}}};
  onTurn("oauth", {{"type", "tandrel.agent.secret.requested"}, {"secret_name", "github"}, {"oauth", settings},
                   {"challenge", "pkce-challenge"}});
  // This and the next two variants each change one field of the valid settings, so a refusal can
  // be put down to that field.
  Json missing = settings;
  missing.erase("token_endpoint");
  onTurn("missing", {{"type", "tandrel.agent.secret.requested"}, {"secret_name", "github"}, {"oauth", missing}});
  Json elsewhere = settings;
  // Differs from the application's own callback, which is the address the request must return to.
  elsewhere["redirect_uri"] = "https://attacker.example.net/catch";
  onTurn("elsewhere", {{"type", "tandrel.agent.secret.requested"}, {"secret_name", "github"}, {"oauth", elsewhere}});
  Json plain = settings;
  plain["authorization_endpoint"] = "http://id.example.com/authorize";
  onTurn("plainhttp", {{"type", "tandrel.agent.secret.requested"}, {"secret_name", "github"}, {"oauth", plain}});

  open();
  ASSERT_NE(startThread(), nullptr);
  auto* thread = dynamic_cast<chat::DatasetChatThreadView*>(page->threadView()->composer()->threadView());
  std::size_t answered = 0;
  // Waits for exactly one new answer, ends its turn and moves the count on. After a timeout it
  // returns an empty object without moving it.
  const auto nextAnswer = [&]() -> Json {
    EXPECT_TRUE(testing::pumpUntil([&] { return secretAnswers().size() == answered + 1; }));
    if (secretAnswers().size() <= answered) return Json::object();
    const Json answer = secretAnswers()[answered++];
    agent.finishTurn(answer.value("thread_id", ""), answer.value("turn_id", ""));
    return answer;
  };

  // Refused before anything opens.
  for (const auto& [word, error] : std::vector<std::pair<QString, std::string>>{
           {"missing", kManagedAgentOAuthMissingConfiguration},
           {"elsewhere", kManagedAgentOAuthRedirectRefused},
       }) {
    send(thread->composer(), word);
    EXPECT_EQ(nextAnswer().value("error", ""), error) << word.toStdString();
  }
  send(thread->composer(), QStringLiteral("plainhttp"));
  // Checked apart from the loop because just some error is expected here, not a particular text.
  EXPECT_FALSE(nextAnswer().value("error", "").empty());
  // Covers all three refusals at once: none of them reached the browser.
  EXPECT_TRUE(broker.opened.empty());

  // The consent names the agent and the provider's host; the browser opens
  // with the callback, the texts of the scopes and the challenge.
  send(thread->composer(), QStringLiteral("oauth"));
  auto* consent = waitForDialog(QStringLiteral("ManagedAgentOAuthConsent"));
  ASSERT_NE(consent, nullptr);
  EXPECT_TRUE(findDescendant<QLabel>(consent) != nullptr);
  bool namesHost = false;
  for (auto* label : consent->findChildren<QLabel*>()) {
    // One label has to hold both the host and the agent's name, so the user reads who is asking
    // and where in the same sentence.
    namesHost = namesHost || (label->text().contains("id.example.com") && label->text().contains("bot"));
  }
  EXPECT_TRUE(namesHost);
  testing::click(buttonWithText(consent, QStringLiteral("Continue")));
  ASSERT_TRUE(testing::pumpUntil([&] { return broker.opened.size() == 1; }));
  const QUrlQuery query(broker.opened[0]);
  EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), callback.toString());
  // A space in a query may be written as "+", which QUrlQuery leaves as it is, so it is turned
  // back before comparing.
  EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded).replace(QLatin1Char('+'), QLatin1Char(' ')), "read write");
  EXPECT_EQ(query.queryItemValue("code_challenge"), "pkce-challenge");
  const QString state = agentPageStateOf(broker.opened[0]);
  // The state is JSON that names the agent and project and carries a nonce, so a returning address
  // can be matched to the request it belongs to.
  const Json stateJson = json::parse(state.toStdString());
  EXPECT_EQ(stateJson.value("agent_name", ""), "bot");
  EXPECT_EQ(stateJson.value("project_id", ""), "p1");
  EXPECT_TRUE(stateJson.contains("nonce"));

  // A forged state is no answer.
  broker.pending.complete(callback.toString().toStdString() + "?code=forged&state=%7B%7D");
  const Json forged = nextAnswer();
  EXPECT_EQ(forged.value("error", ""), kManagedAgentOAuthNoCode);
  EXPECT_FALSE(forged.contains("authorization_code"));

  // The right state through the broker.
  send(thread->composer(), QStringLiteral("oauth"));
  testing::click(buttonWithText(waitForDialog(QStringLiteral("ManagedAgentOAuthConsent")), QStringLiteral("Continue")));
  ASSERT_TRUE(testing::pumpUntil([&] { return broker.opened.size() == 2; }));
  QUrl back = callback;
  // The state comes from the second address opened, because the request behind the first one has
  // already been answered.
  back.setQuery(QUrlQuery{{"code", "code-1"}, {"state", agentPageStateOf(broker.opened[1])}});
  broker.pending.complete(back.toString(QUrl::FullyEncoded).toStdString());
  const Json granted = nextAnswer();
  EXPECT_EQ(granted.value("authorization_code", ""), "code-1");
  // Returned along with the code, since OAuth wants the same redirect address when the code is
  // exchanged for a token.
  EXPECT_EQ(granted.value("redirect_uri", ""), callback.toString().toStdString());

  // The right state through the callback page while the broker still waits.
  send(thread->composer(), QStringLiteral("oauth"));
  testing::click(buttonWithText(waitForDialog(QStringLiteral("ManagedAgentOAuthConsent")), QStringLiteral("Continue")));
  ASSERT_TRUE(testing::pumpUntil([&] { return broker.opened.size() == 3; }));
  QUrl routed = callback;
  routed.setQuery(QUrlQuery{{"code", "code-2"}, {"state", agentPageStateOf(broker.opened[2])}});
  // `pending` is not completed in this round. Building the page with the routed address is what
  // delivers the code, so either way back can finish the request.
  std::unique_ptr<QWidget> callbackPage(buildOAuthCallbackPage(nullptr, routed));
  EXPECT_EQ(nextAnswer().value("authorization_code", ""), "code-2");
  // The same address a second time is refused.
  std::unique_ptr<QWidget> again(buildOAuthCallbackPage(nullptr, routed));
  // The state was used up by the first page, so replaying the address shows an error.
  EXPECT_EQ(again->objectName(), "oauthCallbackError");

  // The authorization codes stay out of the debug rows.
  for (const auto& row : page->debugRows()) {
    EXPECT_EQ(row->signature().find("code-1"), std::string::npos);
    EXPECT_EQ(row->signature().find("code-2"), std::string::npos);
  }
  // The configuration is shared by the process and is reset for the tests that follow.
  setAppConfig(std::nullopt);
}

TEST_F(ManagedAgentChatPageTest, ATestToolIsAddedThroughItsDialogAndAnsweredInItsOwn) {
  // The toolkit is asked for as "helper", which has to match the name typed into the dialog below
  // once it is trimmed.
  onTurn("ask", {{"type", "tandrel.agent.client_tool_call.requested"},
                 {"toolkit", "helper"},
                 {"tool", "helper"},
                 {"arguments", {{"prompt", "Which colour?"}}}});
  open();
  ASSERT_NE(startThread(), nullptr);
  auto* thread = dynamic_cast<chat::DatasetChatThreadView*>(page->threadView()->composer()->threadView());
  // The result is not needed: the test works the dialog through the window and reads the toolkits
  // from the controller.
  showAddClientToolkitDialog(page, page->controller(), page->toolCallLog()).ignore();
  auto* dialog = waitForDialog(QStringLiteral("AddClientToolkitDialog"));
  ASSERT_NE(dialog, nullptr);
  // Without a name it stays open and says so.
  testing::click(buttonWithText(dialog, QStringLiteral("Add")));
  auto* error = findDescendant<InlineAlert>(dialog, QStringLiteral("ClientToolkitSchemaError"));
  ASSERT_NE(error, nullptr);
  // The dialog is still open at this point, so the name can be typed into the same one.
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->title(), "Toolkit name is required.");
  testing::type(dialog->findChild<QLineEdit*>(QStringLiteral("name")), QStringLiteral(" helper "));
  testing::click(buttonWithText(dialog, QStringLiteral("Add")));
  ASSERT_TRUE(testing::pumpUntil([&] { return page->controller().clientToolkits().size() == 1; }));
  // Typed as " helper ", so the surrounding spaces were removed.
  EXPECT_EQ(page->controller().clientToolkits()[0]->name(), "helper");

  // The chip appears under the composer.
  ManagedAgentClientToolkitFooter* footer = nullptr;
  // Stores the footer inside the condition, leaving the pointer set once the wait succeeds.
  ASSERT_TRUE(testing::pumpUntil([&] { return (footer = shownFooter(thread)) != nullptr; }));
  EXPECT_EQ(footer->chipTexts(), (QStringList{"helper"}));

  send(thread->composer(), QStringLiteral("ask"));
  Dialog* answer = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] {
    answer = openDialog(&window);
    // The dialog for adding may still be found while it closes, so it is ruled out by name.
    return answer && answer->objectName() != "AddClientToolkitDialog";
  }));
  auto* editor = findDescendant<CodeEditor>(answer);
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->control(), nullptr);
  testing::click(editor->control());
  // Selects whatever the editor was filled with, so that typing replaces it and the JSON stays
  // valid.
  testing::pressKey(editor->control(), Qt::Key_A, Qt::ControlModifier);
  testing::type(editor->control(), QStringLiteral("{\"colour\":\"green\"}"));
  testing::click(buttonWithText(answer, QStringLiteral("Send")));
  ASSERT_TRUE(testing::pumpUntil([&] { return toolAnswers().size() == 1; }));
  // Searches the whole answer, so the test does not depend on where in it the result is placed.
  EXPECT_NE(toolAnswers()[0].dump().find("green"), std::string::npos) << toolAnswers()[0].dump();

  // Its chip's close control takes it back, and the footer goes.
  footer = shownFooter(thread);
  ASSERT_NE(footer, nullptr);
  auto* remove = footer->findChild<QPushButton*>(QStringLiteral("ManagedAgentClientToolkitRemove"));
  ASSERT_NE(remove, nullptr);
  ASSERT_TRUE(testing::pumpUntil([&] { return remove->isVisible() && !remove->visibleRegion().isEmpty(); }));
  testing::click(remove);
  // The controller drops the toolkit during the click; the footer follows with later events and is
  // awaited.
  EXPECT_TRUE(page->controller().clientToolkits().empty());
  EXPECT_TRUE(testing::pumpUntil([&] { return shownFooter(thread) == nullptr; }));
}

TEST_F(ManagedAgentChatPageTest, LentRoomStorageWritesOnlyWhenAllowedAndOnlyInTheChosenRooms) {
  // Both rooms are asked for the same path, so the checks below tell them apart by storage alone.
  const auto write = [](const char* room, const char* path) {
    return Json{{"type", "tandrel.agent.client_tool_call.requested"},
                {"toolkit", "room_storage"},
                {"tool", "write_file"},
                {"arguments", {{"room_name", room}, {"path", path}, {"text", "hello"}, {"overwrite", true}}}};
  };
  onTurn("lobby", write("lobby", "notes/agent.txt"));
  onTurn("annex", write("annex", "notes/agent.txt"));
  onTurn("list", {{"type", "tandrel.agent.client_tool_call.requested"},
                  {"toolkit", "room_storage"},
                  {"tool", "list_files_in_room"},
                  {"arguments", {{"room_name", "lobby"}, {"path", ""}}}});
  open();
  ASSERT_NE(startThread(), nullptr);
  auto* thread = dynamic_cast<chat::DatasetChatThreadView*>(page->threadView()->composer()->threadView());

  // The picker lists the user's rooms; "lobby" is chosen.
  showAddRoomStorageToolkitDialog(page, page->controller(), Tandrel(server.baseUrl().toStdString(), "token-1"), "p1",
                                  page->toolCallLog())
      .ignore();
  auto* picker = waitForDialog(QStringLiteral("RoomToolkitPicker"));
  ASSERT_NE(picker, nullptr);
  auto* add = buttonWithText(picker, QStringLiteral("Add"));
  // Nothing can be lent until at least one room is chosen.
  EXPECT_FALSE(add->isEnabled());
  QCheckBox* lobby = shownRoomBox(picker, QStringLiteral("lobby"));
  ASSERT_NE(lobby, nullptr);
  // Aims near the left edge, at the check mark, because a click in the middle of a wide box can
  // fall beyond its text.
  testing::click(lobby, Qt::LeftButton, {}, QPoint(8, lobby->height() / 2));
  EXPECT_TRUE(add->isEnabled());
  testing::click(add);
  ASSERT_TRUE(testing::pumpUntil([&] { return page->controller().clientToolkits().size() == 1; }));
  // The lent toolkit wraps the real one. The wrapper asks the user and logs the call, while the
  // inner toolkit holds the list of rooms and refuses the others.
  auto lent = std::dynamic_pointer_cast<ManagedAgentLentToolkit>(page->controller().clientToolkits()[0]);
  ASSERT_TRUE(lent);
  EXPECT_EQ(std::dynamic_pointer_cast<RoomStorageToolkit>(lent->inner())->allowedRooms(),
            (std::vector<std::string>{"lobby"}));

  std::size_t answered = 0;
  const auto nextAnswer = [&] { return nextToolAnswer(answered); };

  // Denied: nothing is written.
  send(thread->composer(), QStringLiteral("lobby"));
  auto* confirm = waitForDialog(QStringLiteral("ManagedAgentToolCallConfirmation"));
  ASSERT_NE(confirm, nullptr);
  testing::click(buttonWithText(confirm, QStringLiteral("Deny")));
  // The agent is told about the denial, so its call ends and does not hang.
  EXPECT_NE(nextAnswer().dump().find("did not allow"), std::string::npos);
  EXPECT_FALSE(rooms["lobby"]->storage.files.contains("notes/agent.txt"));

  // Allowed: the file is in the room.
  send(thread->composer(), QStringLiteral("lobby"));
  // The earlier denial is not remembered: the same call asks again.
  testing::click(buttonWithText(waitForDialog(QStringLiteral("ManagedAgentToolCallConfirmation")), QStringLiteral("Allow")));
  // The answer comes after the write has finished, so the storage can be checked once it is here.
  nextAnswer();
  EXPECT_TRUE(rooms["lobby"]->storage.files.contains("notes/agent.txt"));

  // A room the user did not choose is refused by the toolkit, even allowed.
  send(thread->composer(), QStringLiteral("annex"));
  // The widest consent on offer still does not extend the rooms: the wrapper lets the call through
  // and the inner toolkit turns it down.
  testing::click(buttonWithText(waitForDialog(QStringLiteral("ManagedAgentToolCallConfirmation")),
                                QStringLiteral("Allow for this chat")));
  EXPECT_NE(nextAnswer().dump().find("is not shared with this toolkit"), std::string::npos);
  EXPECT_FALSE(rooms["annex"]->storage.files.contains("notes/agent.txt"));

  // Reading needs no confirmation.
  send(thread->composer(), QStringLiteral("list"));
  // Finds the folder made by the allowed write. No dialog is answered here, so a call that asked
  // first would run into the timeout.
  EXPECT_NE(nextAnswer().dump().find("notes"), std::string::npos);

  // Each confirmed call left its line under the chips.
  std::vector<std::string> lines;
  for (const auto& line : page->toolCallLog()->lines()) {
    lines.push_back(managedAgentCallLineText(line).toStdString());
  }
  // Four calls were made, but listing asked for nothing and left no line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "write_file in lobby: denied");
  EXPECT_EQ(lines[1], "write_file in lobby: allowed — done");
  // rfind from position 0 tests the beginning only, so the toolkit's refusal after the dash may be
  // worded freely.
  EXPECT_EQ(lines[2].rfind("write_file in annex: allowed — ", 0), 0u) << lines[2];
  ManagedAgentClientToolkitFooter* footer = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] {
    // Fetched on each try, because new lines may replace the footer.
    footer = shownFooter(thread);
    return footer && footer->callLines().size() == 3;
  }));
  EXPECT_EQ(footer->chipTexts(), (QStringList{"room storage"}));

  // Lending storage again replaces the rooms rather than adding to them.
  showAddRoomStorageToolkitDialog(page, page->controller(), Tandrel(server.baseUrl().toStdString(), "token-1"), "p1",
                                  page->toolCallLog())
      .ignore();
  picker = waitForDialog(QStringLiteral("RoomToolkitPicker"));
  for (auto* box : picker->findChildren<QCheckBox*>()) {
    if (box->text() == "annex") {
      EXPECT_TRUE(testing::pumpUntil([&] { return !box->visibleRegion().isEmpty(); }));
      testing::click(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
  }
  testing::click(buttonWithText(picker, QStringLiteral("Add")));
  ASSERT_TRUE(testing::pumpUntil([&] {
    const auto kits = page->controller().clientToolkits();
    const auto now = kits.size() == 1 ? std::dynamic_pointer_cast<ManagedAgentLentToolkit>(kits[0]) : nullptr;
    // The count is one both before and after the replacement, so only a different object shows
    // that it happened. `lent` keeps the old one alive, so its address cannot be reused.
    return now && now != lent;
  }));
  lent = std::dynamic_pointer_cast<ManagedAgentLentToolkit>(page->controller().clientToolkits()[0]);
  // "lobby" is gone from the list, although it was lent before.
  EXPECT_EQ(std::dynamic_pointer_cast<RoomStorageToolkit>(lent->inner())->allowedRooms(),
            (std::vector<std::string>{"annex"}));
}

TEST_F(ManagedAgentChatPageTest, ALentRoomShellRunsOnlyWhenAllowedAndOnlyInTheChosenRooms) {
  // The rooms' containers: the containers toolkit and a login shell over it.
  testing::TestContainersToolkit lobbyContainers{rooms["lobby"]->host};
  testing::TestLoginShell lobbyShell{rooms["lobby"]->host};
  lobbyShell.listing = "report.pdf\nnotes\n";
  testing::TestContainersToolkit annexContainers{rooms["annex"]->host};
  testing::TestLoginShell annexShell{rooms["annex"]->host};
  // Names no image, so the toolkit has to choose its default one.
  const auto shell = [](const char* room) {
    return Json{{"type", "tandrel.agent.client_tool_call.requested"},
                {"toolkit", "room_shell"},
                {"tool", "container_shell"},
                {"arguments", {{"room_name", room}, {"commands", {"ls /data"}}}}};
  };
  onTurn("lobby", shell("lobby"));
  onTurn("annex", shell("annex"));
  open();
  ASSERT_NE(startThread(), nullptr);
  auto* thread = dynamic_cast<chat::DatasetChatThreadView*>(page->threadView()->composer()->threadView());

  showAddRoomShellToolkitDialog(page, page->controller(), Tandrel(server.baseUrl().toStdString(), "token-1"), "p1",
                                page->toolCallLog())
      .ignore();
  auto* picker = waitForDialog(QStringLiteral("RoomToolkitPicker"));
  ASSERT_NE(picker, nullptr);
  QCheckBox* lobby = shownRoomBox(picker, QStringLiteral("lobby"));
  ASSERT_NE(lobby, nullptr);
  // The box is as wide as its name: its centre toggles it.
  testing::click(lobby);
  testing::click(buttonWithText(picker, QStringLiteral("Add")));
  ASSERT_TRUE(testing::pumpUntil([&] { return page->controller().clientToolkits().size() == 1; }));
  auto lent = std::dynamic_pointer_cast<ManagedAgentLentToolkit>(page->controller().clientToolkits()[0]);
  ASSERT_TRUE(lent);
  EXPECT_EQ(std::dynamic_pointer_cast<RoomShellToolkit>(lent->inner())->allowedRooms(),
            (std::vector<std::string>{"lobby"}));

  std::size_t answered = 0;
  // Shares the count above, so each call returns the next answer and ends its turn.
  const auto nextAnswer = [&] { return nextToolAnswer(answered); };

  // Denied: no container is started.
  send(thread->composer(), QStringLiteral("lobby"));
  testing::click(buttonWithText(waitForDialog(QStringLiteral("ManagedAgentToolCallConfirmation")), QStringLiteral("Deny")));
  EXPECT_NE(nextAnswer().dump().find("did not allow"), std::string::npos);
  // A denial has to stop the call before anything is started in the room.
  EXPECT_TRUE(lobbyShell.starts.empty());

  // Allowed: the command runs in the room's container, in a login shell.
  send(thread->composer(), QStringLiteral("lobby"));
  testing::click(buttonWithText(waitForDialog(QStringLiteral("ManagedAgentToolCallConfirmation")), QStringLiteral("Allow")));
  nextAnswer();
  ASSERT_EQ(lobbyShell.starts.size(), 1u);
  // The agent sent plain "ls /data"; the toolkit quotes it and passes it to a login shell.
  EXPECT_EQ(lobbyShell.starts[0].value("command", ""), "bash -lc 'ls /data'");
  EXPECT_EQ(lobbyContainers.lastArguments("run")["image"], "tandrel/python:default");

  // A room the user did not choose is refused by the toolkit, even allowed.
  send(thread->composer(), QStringLiteral("annex"));
  testing::click(buttonWithText(waitForDialog(QStringLiteral("ManagedAgentToolCallConfirmation")),
                                QStringLiteral("Allow")));
  EXPECT_NE(nextAnswer().dump().find("is not shared with this toolkit"), std::string::npos);
  // Allowed by the user, yet refused before the room's container was used.
  EXPECT_TRUE(annexShell.starts.empty());

  std::vector<std::string> lines;
  for (const auto& line : page->toolCallLog()->lines()) lines.push_back(managedAgentCallLineText(line).toStdString());
  // One line for each of the three calls, as all of them needed a confirmation.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "container_shell in lobby: denied");
  EXPECT_EQ(lines[1], "container_shell in lobby: allowed — done");
  EXPECT_EQ(lines[2].rfind("container_shell in annex: allowed — ", 0), 0u) << lines[2];
  // Done before the containers and shells above are destroyed, and drained so that nothing the
  // page queued runs after them.
  delete page.data();
  async::drainMicrotasks();
}

TEST_F(ManagedAgentChatPageTest, ARoomListingThatFailsShowsItsOwnDialog) {
  // Replaces the fixture's list of grants, so the picker has no rooms to show.
  server.answer("GET", "/accounts/projects/p1/room-grants/by-user/me", HttpAnswer::text(500, "broken"));
  open();
  ASSERT_NE(connected(), nullptr);
  bool done = false;
  // Starts with a value, so that finding nothing at the end proves the callback stored it.
  std::optional<std::vector<std::string>> result{std::vector<std::string>{"x"}};
  showRoomToolkitPickerDialog(page, Tandrel(server.baseUrl().toStdString(), "token-1"), "d", "p1", "Add Room Storage")
      .then(page.data(), [&](const std::optional<std::vector<std::string>>& rooms) {
        result = rooms;
        done = true;
      });
  auto* failed = waitForDialog(QStringLiteral("RoomToolkitPickerFailed"));
  ASSERT_NE(failed, nullptr);
  testing::click(buttonWithText(failed, QStringLiteral("OK")));
  ASSERT_TRUE(testing::pumpUntil([&] { return done; }));
  // No value, rather than an empty list, tells the caller that no choice was made.
  EXPECT_EQ(result, std::nullopt);
}

}  // namespace
}  // namespace tandrel::studio
