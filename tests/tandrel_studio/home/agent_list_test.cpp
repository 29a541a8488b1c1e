// The agents tab against the test account server, driven through the
// window: the two views with their Models column, filter typing and paging,
// the row's chat page, the row menu's sheets, and the new, edit and delete
// dialogs with the server's refusals.

#include "home_test_support.h"

#include "async/clock.h"
#include "auth/tandrel_auth.h"
#include "components/code_editor/code_editor.h"
#include "components/forms/controlled_form.h"
#include "components/ui/badge.h"
#include "components/ui/menu_button.h"
#include "tandrel_studio/home/agent_grants.h"
#include "tandrel_studio/home/agent_list.h"
#include "tandrel_studio/home/agent_secrets.h"
#include "tandrel_studio/home/agent_spec_editor.h"
#include "tandrel_studio/home/choice_tabs.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/shell/paging_footer.h"
#include "tandrel_studio/shell/studio_list.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QCheckBox>
#include <QUrlQuery>

namespace tandrel::studio {
namespace {

using namespace home_test;

// The id is made from the name, so "triage" gets "id-triage"; request paths in the tests below
// rely on that. The name stands both at the top and in the configuration's metadata.
Json agentJson(const std::string& name, Json models = Json::array()) {
  return {{"id", "id-" + name},
          {"name", name},
          {"configuration", {{"metadata", {{"name", name}}}, {"allowed_models", std::move(models)}}}};
}

// A negative total means the number of agents given. A larger one makes the server claim more
// pages than it sends, which is what the paging test needs.
Json agentGrantsAnswer(const std::vector<Json>& agents, int total = -1) {
  Json grants = Json::array();
  for (const auto& agent : agents) grants.push_back({{"agent", agent}, {"user_id", "me-id"}, {"permissions", {{"admin", true}}}});
  return {{"agent_grants", grants}, {"total", total < 0 ? int(agents.size()) : total}};
}

// Decodes percent escapes, so tests compare plain text. A missing key and an empty value both read
// as "", which is why the absence of a filter is checked with hasQueryItem instead.
QString agentQueryOf(const testing::HttpRequest& request, const char* key) {
  return QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// The path ends in the word "me", not in the user's id.
const QByteArray kAgentGrantsPath = "/accounts/projects/p1/agent-grants/by-user/me";
const QByteArray kAgentsPath = "/accounts/projects/p1/agents";

class AgentListTest : public ::testing::Test {
protected:
  // By default the user is an admin with two agents of their own and one more under all agents.
  // The total of 250 with pages of 100 gives offsets 0, 100 and 200, so the next button has
  // somewhere to go.
  void SetUp() override {
    server_.answer("GET", "/accounts/projects", HttpAnswer::json(200, {{"projects", {projectJson("p1", "Alpha")}}}));
    server_.answer("GET", "/accounts/projects/p1/status", HttpAnswer::json(200, {{"enabled", true}}));
    server_.answer("GET", "/accounts/projects/p1/role", HttpAnswer::json(200, {{"role", "admin"}, {"is_developer", true}}));
    server_.answer("GET", kAgentGrantsPath,
                   HttpAnswer::json(200, agentGrantsAnswer({agentJson("support-bot", {{{"provider", "openai"}, {"model", "gpt-5.5"}},
                                                                                 {{"model", "o4"}}}),
                                                       agentJson("triage")},
                                                      250)));
    server_.answer("GET", kAgentsPath, HttpAnswer::json(200, {{"agents", {agentJson("everyone")}}, {"total", 1}}));
    // The signed-in user is shared by the whole process and is read for the new agent's grant, so
    // it is set before any page opens and cleared again in TearDown.
    auth::TandrelAuth::current().setUser(Json{{"id", "me-id"}, {"email", "me@example.com"}});
  }
  void TearDown() override { auth::TandrelAuth::current().setUser(std::nullopt); }

  AgentList* open() {
    window_.go("/projects/p1/agents");
    AgentList* list = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] {
      list = window_.find<AgentList>();
      // Items alone are not enough: the first row's menu cell must exist too, since tests click
      // cells straight after this. An empty listing would time out here.
      return list && !list->list()->items().empty() && list->list()->table()->cellView(0, 2) != nullptr;
    }));
    return list;
  }
  // Requests of both views are gathered in order of arrival, so back() is the newest. Role, status
  // and sheet requests are left out, which makes the size a count of list reads.
  std::vector<const testing::HttpRequest*> listRequests() const {
    std::vector<const testing::HttpRequest*> found;
    for (const auto& request : server_.requests()) {
      if (request.method == "GET" && (request.path() == kAgentGrantsPath || request.path() == kAgentsPath)) found.push_back(&request);
    }
    return found;
  }
  QStringList names(AgentList* list) {
    QStringList out;
    for (const auto& agent : list->list()->items()) out << QString::fromStdString(agent.name);
    return out;
  }
  // Chooses the entry and then waits for the dialog it opens, so it suits entries that lead to
  // one. On a timeout it returns null with the failure recorded.
  Dialog* chooseRowEntry(AgentList* list, int row, const char* entry) {
    // A reload rebuilds the rows: aim at the row's menu as it is now, again
    // until its entries show.
    EXPECT_TRUE(testing::pumpUntil([&] {
      if (buttonWithText(window_.window(), entry)) return true;
      auto* menu = dynamic_cast<ShadMenuButton*>(list->list()->table()->cellView(row, 2));
      if (!menu || list->list()->table()->content().loading) return false;
      testing::click(menu->trigger());
      testing::runQueued();
      return buttonWithText(window_.window(), entry) != nullptr;
    })) << entry;
    chooseMenuEntry(window_.window(), entry);
    Dialog* dialog = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] { return (dialog = openDialog(window_.window())) != nullptr; })) << entry;
    return dialog;
  }
  // A hidden alert reads as no error, so a message from an earlier press does not count once the
  // alert is hidden.
  QString dialogError(Dialog* dialog) {
    auto* alert = findDescendant<InlineAlert>(dialog, "AgentDialogError");
    return alert && alert->isVisible() ? alert->title() : QString();
  }
  // Lets a dialog that grew or shrank be laid out and placed again.
  void settle() {
    testing::runQueued();
    // Real time has to pass here, as queued events alone may not finish a layout change.
    testing::pumpFor(100ms);
  }
  // Presses a dialog's button once the dialog's layout has settled (an
  // alert shown or hidden moves the buttons).
  void press(Dialog* dialog, const char* text) {
    settle();
    auto* button = buttonWithText(dialog, text);
    ASSERT_TRUE(button) << text;
    testing::click(button);
  }
  // Replaces the editor's text as a user does: select all, delete, type.
  void retype(ManagedAgentSpecYamlEditor* editor, const QString& text) {
    auto* control = editor->editor()->control();
    // The alerts above the editor move it when they show or hide.
    settle();
    testing::click(control);
    // Key presses go to the focused widget, so without focus the select-all and the typing would
    // be lost or land elsewhere.
    ASSERT_TRUE(control->hasFocus());
    testing::pressKey(control, Qt::Key_A, Qt::ControlModifier);
    testing::pressKey(control, Qt::Key_Backspace);
    testing::type(control, text);
  }

  // The order matters: the scoped store refers to store_, and the window uses both the store and
  // the server. Members are destroyed in reverse, so the window goes first.
  auth::MemoryKeyValueStore store_;
  auth::ScopedLocalStore scopedStore_{store_};
  TestAccountServer server_;
  HomeWindow window_{server_, 1200};
};

TEST_F(AgentListTest, ListsMyAgentsWithTheirModelsAndAllAgentsForAnAdmin) {
  auto* list = open();
  EXPECT_EQ(names(list), (QStringList{"support-bot", "triage"}));
  auto* models = dynamic_cast<ElidedLabel*>(list->list()->table()->cellView(0, 1));
  ASSERT_TRUE(models);
  // A model is written as provider:model, or as the model alone when no provider is given, and the
  // entries are joined with a comma.
  EXPECT_EQ(models->fullText(), "openai:gpt-5.5, o4");
  EXPECT_EQ(dynamic_cast<ElidedLabel*>(list->list()->table()->cellView(1, 1))->fullText(), "");
  const auto* first = listRequests().front();
  EXPECT_EQ(first->path(), kAgentGrantsPath);
  EXPECT_EQ(agentQueryOf(*first, "limit"), "100");
  EXPECT_EQ(agentQueryOf(*first, "offset"), "0");
  EXPECT_EQ(agentQueryOf(*first, "order_by"), "agent_name");
  // Without a filter the key is left out altogether and not sent empty.
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(first->query())).hasQueryItem("filter"));
  // The second tab appears after the role has been answered, so it has to be waited for before the
  // click.
  ASSERT_TRUE(testing::pumpUntil([&] { return list->viewTabs()->tab("All Agents")->isVisible(); }));
  testing::click(list->viewTabs()->tab("All Agents"));
  ASSERT_TRUE(testing::pumpUntil([&] { return names(list) == QStringList{"everyone"}; }));
  EXPECT_EQ(list->view(), AgentView::all);
  EXPECT_EQ(listRequests().back()->path(), kAgentsPath);
}

TEST_F(AgentListTest, TheRoleDecidesTheTabsAndItsFailureStandsInTheirPlace) {
  server_.answer("GET", "/accounts/projects/p1/role", HttpAnswer::json(200, {{"role", "member"}, {"is_developer", false}}));
  auto* list = open();
  // The tabs are enabled once the role is known. Before that, a hidden "All Agents" would prove
  // nothing about the role.
  ASSERT_TRUE(testing::pumpUntil([&] { return list->viewTabs()->isEnabled(); }));
  EXPECT_TRUE(list->viewTabs()->tab("My Agents")->isVisible());
  EXPECT_FALSE(list->viewTabs()->tab("All Agents")->isVisible());

  server_.answer("GET", "/accounts/projects/p1/role", HttpAnswer::json(500, {{"detail", "down"}}));
  // Going away and through another project makes the page ask for the role again, this time with
  // the failing answer.
  window_.go("/");
  window_.go("/projects/p2/agents");
  window_.go("/projects/p1/agents");
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* error = findDescendant<ElidedLabel>(window_.window(), "AgentRoleError");
    return error && error->isVisible() && error->fullText().startsWith("HttpException: Failed to get project role");
  }));
  // The navigation may have replaced the list, so the pointer from before is not used again.
  list = window_.find<AgentList>();
  EXPECT_FALSE(list->viewTabs()->isVisible());
  // When the role is unknown the list stays on the user's own agents.
  EXPECT_EQ(list->view(), AgentView::my);
}

TEST_F(AgentListTest, FilterTypingWaitsForAPauseAndOnlyTheNewestAnswerIsShown) {
  auto* list = open();
  // Installed after the page has loaded, so that loading runs on real time. From here the typing
  // pause passes when the clock is advanced by hand.
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  const auto before = listRequests().size();
  std::vector<testing::TestAccountServer::Reply> held;
  // Holds back the answer to the filter "su" by keeping its reply and returning true. Returning
  // false lets the prepared answers serve all other requests.
  server_.setDeferredResponder([&](const testing::HttpRequest& request, const testing::TestAccountServer::Reply& reply) {
    if (request.path() != kAgentGrantsPath || agentQueryOf(request, "filter") != "su") return false;
    held.push_back(reply);
    return true;
  });
  testing::type(list->list()->filterField(), " Su");
  // The filter is lowercased but keeps its blank; the blank is trimmed when the request is made,
  // which is why the responder looks for "su".
  EXPECT_EQ(list->filter(), " su");
  clock.advance(std::chrono::milliseconds(200));
  testing::runQueued();
  EXPECT_EQ(listRequests().size(), before);
  // 200 ms were not enough and 260 ms in all are, so the pause lies between the two.
  clock.advance(std::chrono::milliseconds(60));
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 1; }));
  server_.answer("GET", kAgentGrantsPath, HttpAnswer::json(200, agentGrantsAnswer({agentJson("support-bot")})));
  testing::type(list->list()->filterField(), "p");
  clock.advance(AgentList::kFilterDebounce);
  ASSERT_TRUE(testing::pumpUntil([&] { return names(list) == QStringList{"support-bot"}; }));
  EXPECT_EQ(agentQueryOf(*listRequests().back(), "filter"), "sup");
  // The answer to "su" arrives after the one to "sup" is shown. It must be dropped, or the list
  // would show agents that do not match what the field says.
  held[0](HttpAnswer::json(200, agentGrantsAnswer({agentJson("stale")})));
  // Nothing visible marks a dropped answer, so the test gives it time to arrive before checking
  // that the list is unchanged.
  testing::pumpFor(200ms);
  EXPECT_EQ(names(list), QStringList{"support-bot"});
  // Two requests for four typed characters: one for "su" and one for "sup".
  EXPECT_EQ(listRequests().size(), before + 2);

  // Blanks alone send no filter, yet the list says nothing matched.
  server_.answer("GET", kAgentGrantsPath, HttpAnswer::json(200, agentGrantsAnswer({})));
  list->list()->filterField()->clear();
  testing::type(list->list()->filterField(), "   ");
  clock.advance(AgentList::kFilterDebounce);
  // The list may also be empty while it loads, so the loading flag has to be down before the empty
  // text is read.
  ASSERT_TRUE(testing::pumpUntil([&] { return names(list).isEmpty() && !list->list()->table()->content().loading; }));
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(listRequests().back()->query())).hasQueryItem("filter"));
  EXPECT_EQ(list->list()->table()->content().emptyText, "No agents found");
  testing::click(list->list()->clearFilterButton());
  // The same empty answer gets another text here: with no filter typed, the user has no agents, as
  // opposed to none that match.
  ASSERT_TRUE(testing::pumpUntil([&] { return list->list()->table()->content().emptyText == "You don't have any agents"; }));
  EXPECT_EQ(list->list()->filterField()->text(), "");
}

TEST_F(AgentListTest, PagingAndViewsGoBackToTheFirstPageAndKeepTheFilter) {
  auto* list = open();
  auto* footer = list->list()->footer();
  // The footer shows once a page has come.
  auto pressWhenShown = [&](QPushButton* button) {
    // Waits out the load as well, since a click on a disabled or hidden button would do nothing
    // and the next wait would time out.
    ASSERT_TRUE(testing::pumpUntil([&] {
      return !list->list()->table()->content().loading && button->isVisible() && button->isEnabled();
    }));
    testing::click(button);
  };
  pressWhenShown(footer->nextButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return agentQueryOf(*listRequests().back(), "offset") == "100"; }));
  pressWhenShown(footer->previousButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return agentQueryOf(*listRequests().back(), "offset") == "0"; }));
  pressWhenShown(footer->nextButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return list->offset() == 100; }));
  {
    async::FakeClock clock;
    async::ScopedClock scoped(clock);
    testing::type(list->list()->filterField(), "bot");
    clock.advance(AgentList::kFilterDebounce);
    ASSERT_TRUE(testing::pumpUntil([&] { return agentQueryOf(*listRequests().back(), "filter") == "bot"; }));
  }
  // The filter was typed on the page at offset 100. Keeping that offset could ask beyond the end
  // of a shorter, filtered list.
  EXPECT_EQ(agentQueryOf(*listRequests().back(), "offset"), "0");
  // Moves to the second page again, so that the change of view also has an offset to reset.
  pressWhenShown(footer->nextButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return list->offset() == 100; }));
  ASSERT_TRUE(testing::pumpUntil([&] { return list->viewTabs()->tab("All Agents")->isVisible(); }));
  testing::click(list->viewTabs()->tab("All Agents"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listRequests().back()->path() == kAgentsPath; }));
  EXPECT_EQ(agentQueryOf(*listRequests().back(), "offset"), "0");
  EXPECT_EQ(agentQueryOf(*listRequests().back(), "filter"), "bot");
}

TEST_F(AgentListTest, AnAgentRowOpensItsChatPageByItsEncodedName) {
  // The name holds a blank, a slash and a question mark. Unencoded, the slash would add a path
  // segment and the question mark would begin a query; they become %20, %2F and %3F.
  server_.answer("GET", kAgentGrantsPath, HttpAnswer::json(200, agentGrantsAnswer({agentJson("ops bot/x?y")})));
  auto* list = open();
  testing::click(list->list()->table()->cellView(0, 0));
  EXPECT_EQ(window_.location(), "/projects/p1/agents/ops%20bot%2Fx%3Fy");
}

TEST_F(AgentListTest, TheSheetsOfTheRowMenuRefreshTheListWhenTheyClose) {
  // The permissions and secrets sheets load their own data when they open, so their answers are
  // prepared before the menu is used.
  server_.answer("GET", "/accounts/projects/p1/members/by-agent/support-bot",
                 HttpAnswer::json(200, {{"users", Json::array()}, {"total", 0}}));
  server_.answer("GET", "/accounts/projects/p1/agents/id-support-bot/secrets",
                 HttpAnswer::json(200, {{"secrets", Json::array()}}));
  auto* list = open();
  const struct {
    const char* entry;
    const char* title;
    const char* description;
  } sheets[] = {{"Permissions...", "support-bot", "Edit and assign agent grants"},
                {"Secrets...", "support-bot", "Manage agent secrets"},
                {"Routes...", "support-bot domains", "Manage domains that route to this agent"}};
  for (const auto& sheet : sheets) {
    auto* dialog = chooseRowEntry(list, 0, sheet.entry);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(labelWithText(dialog, sheet.title)) << sheet.entry;
    EXPECT_TRUE(labelWithText(dialog, sheet.description)) << sheet.entry;
    if (QString(sheet.entry) == "Permissions...") {
      EXPECT_TRUE(findDescendant<EditAgentGrants>(dialog));
    }
    if (QString(sheet.entry) == "Secrets...") {
      EXPECT_TRUE(findDescendant<AgentSecretsSheet>(dialog));
    }
    if (QString(sheet.entry) == "Routes...") {
      auto* standIn = findDescendant<NeighbourViewStandIn>(dialog);
      ASSERT_TRUE(standIn);
      EXPECT_EQ(standIn->name(), "RoutesConfig");
      // The routes view is handed the agent's name, not its id, as its last value.
      EXPECT_EQ(standIn->values().back(), (std::pair<QString, QString>{"agent", "support-bot"}));
    }
    const auto before = listRequests().size();
    testing::pressKey(dialog, Qt::Key_Escape);
    // Closing a sheet reads the list exactly once, even if nothing was changed in it.
    ASSERT_TRUE(testing::pumpUntil([&] { return listRequests().size() == before + 1; })) << sheet.entry;
    // The next round looks for the topmost dialog, so the one just closed has to be gone or it
    // could be taken for the new one.
    testing::pumpUntil([&] { return openDialog(window_.window()) == nullptr; });
  }
}

TEST_F(AgentListTest, NewAgentChecksTheSpecificationThenCreatesWithAGrantForTheUser) {
  auto* list = open();
  testing::click(buttonWithText(list, "New Agent"));
  Dialog* dialog = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] { return (dialog = openDialog(window_.window())) != nullptr; }));
  auto* editor = findDescendant<ManagedAgentSpecYamlEditor>(dialog);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->text(),
            "version: v1\nkind: ManagedAgent\nmetadata:\n  name: agent\n  annotations: {}\nallowed_models:\n"
            "  - provider: openai\n    model: gpt-5.5\n");
  auto* grant = findDescendant<QCheckBox>(dialog);
  ASSERT_TRUE(grant);
  EXPECT_TRUE(grant->isChecked());
  EXPECT_EQ(grant->text(), "Add agent grant for current user");

  // A parse failure shows in the editor as it is typed, and in the dialog on
  // "Create"; nothing is sent.
  retype(editor, "metadata: {name: ops");
  ASSERT_TRUE(testing::pumpUntil([&] { return editor->alert()->isVisible(); }));
  EXPECT_TRUE(editor->alert()->title().startsWith("Error on line 1")) << editor->alert()->title().toStdString();
  // Four newlines make five lines at most, which keeps a long parser message from filling the
  // dialog.
  EXPECT_LE(editor->alert()->title().count('\n'), 4);
  // Compared after three refused tries; each has to be stopped in the client for the count to stay
  // the same.
  const auto requestsBefore = server_.requests().size();
  press(dialog, "Create");
  ASSERT_TRUE(testing::pumpUntil([&] { return dialogError(dialog).startsWith("Error on line 1"); }));
  // This is valid YAML, but a sequence and not an object, so it passes the parser and fails the
  // check behind it.
  retype(editor, "[a, b]");
  press(dialog, "Create");
  ASSERT_TRUE(testing::pumpUntil([&] { return dialogError(dialog) == "Exception: Managed agent spec must be a YAML object."; }))
      << dialogError(dialog).toStdString() << " | " << editor->text().toStdString();
  retype(editor, "metadata: {name: " + QString(37, 'a') + "}");
  // The text parses, so the editor's own alert goes away; the name is checked on "Create". With 37
  // letters it is one over the limit of 36.
  ASSERT_TRUE(testing::pumpUntil([&] { return !editor->alert()->isVisible(); }));
  press(dialog, "Create");
  ASSERT_TRUE(testing::pumpUntil([&] {
    return dialogError(dialog) ==
           "Exception: Managed agent metadata.name may only contain lowercase letters, numbers, or dashes and be up to 36 "
           "characters.";
  }));
  EXPECT_EQ(server_.requests().size(), requestsBefore);

  // "instructions" has no value and is dropped from the request, while the empty annotations and
  // toolkits are kept as {} and [].
  retype(editor, "{kind: ManagedAgent, metadata: {name: ops, annotations: {}}, instructions: , toolkits: []}");
  server_.answer("POST", kAgentsPath, HttpAnswer::json(409, {{"detail", "taken"}}));
  press(dialog, "Create");
  // A 409 gets a fixed sentence in place of the server's detail. The 500 below shows its status
  // and body.
  ASSERT_TRUE(testing::pumpUntil([&] { return dialogError(dialog) == "The agent name is already in use"; }));
  EXPECT_TRUE(buttonWithText(dialog, "Create")->isEnabled());
  server_.answer("POST", kAgentsPath, HttpAnswer::text(500, "db down"));
  press(dialog, "Create");
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return dialogError(dialog) == "Failed to create agent. Status code: 500, body: db down"; }));

  server_.answer("POST", kAgentsPath, HttpAnswer::json(200, agentJson("ops")));
  const auto listsBefore = listRequests().size();
  QPointer<Dialog> created(dialog);  // it deletes itself once closed
  press(dialog, "Create");
  // Either state means closed: the pointer turns null when the dialog has been deleted, and until
  // then isOpen() tells. Using `dialog` here could touch freed memory.
  ASSERT_TRUE(testing::pumpUntil([&] { return !created || !created->isOpen(); }));
  ASSERT_TRUE(testing::pumpUntil([&] { return listRequests().size() == listsBefore + 1; }));
  // The list is read after the agent is created, so the last request is a GET. The loop keeps the
  // last POST, which skips the two refused ones.
  Json body;
  for (const auto& request : server_.requests()) {
    if (request.method == "POST") body = request.jsonBody();
  }
  EXPECT_EQ(body["configuration"], Json::parse(R"({"kind":"ManagedAgent","metadata":{"name":"ops","annotations":{}},
                                                   "toolkits":[]})"));
  // The grant is keyed by the signed-in user's id, "me-id" from SetUp.
  EXPECT_EQ(body["permissions"], Json({{"me-id", {{"admin", true}}}}));
  EXPECT_EQ(body["if_not_exists"], false);
}

TEST_F(AgentListTest, WithoutTheGrantAnAgentIsCreatedWithNoPermissions) {
  auto* list = open();
  testing::click(buttonWithText(list, "New Agent"));
  Dialog* dialog = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] { return (dialog = openDialog(window_.window())) != nullptr; }));
  auto* grant = findDescendant<QCheckBox>(dialog);
  // Clicks near the left edge, where the indicator is, since the middle of a stretched check box
  // may not react.
  testing::click(grant, Qt::LeftButton, {}, QPoint(8, grant->height() / 2));
  ASSERT_FALSE(grant->isChecked());
  server_.answer("POST", kAgentsPath, HttpAnswer::json(200, agentJson("agent")));
  // The specification is left as the editor opened it, so the starting text must itself be valid.
  press(dialog, "Create");
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) == nullptr; }));
  Json body;
  for (const auto& request : server_.requests()) {
    if (request.method == "POST") body = request.jsonBody();
  }
  // Without the grant the key is still sent, as an empty object.
  EXPECT_EQ(body["permissions"], Json::object());
}

TEST_F(AgentListTest, EditShowsTheFullFailureAndSendsTheEditedSpecification) {
  auto* list = open();
  auto* dialog = chooseRowEntry(list, 0, "Edit...");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Edit Agent"));
  auto* editor = findDescendant<ManagedAgentSpecYamlEditor>(dialog);
  // The text is made from the stored configuration alone, so the id beside it does not appear. The
  // second model has no provider and gets no line for one.
  EXPECT_EQ(editor->text(),
            "metadata:\n  name: support-bot\nallowed_models:\n  - provider: openai\n    model: gpt-5.5\n  - model: o4\n");
  const QByteArray path = "/accounts/projects/p1/agents/id-support-bot";
  server_.answer("PUT", path, HttpAnswer::text(500, "no"));
  press(dialog, "OK");
  ASSERT_TRUE(testing::pumpUntil([&] {
    return dialogError(dialog) == "HttpException: Failed to update agent. Status code: 500, body: no";
  }));
  // The dialog stays open after the failure, so the new text goes into the same editor.
  retype(editor, "{metadata: {name: support-bot}, allowed_models: [{provider: openai, model: gpt-6}]}");
  server_.answer("PUT", path, HttpAnswer::json(200, Json::object()));
  const auto before = listRequests().size();
  press(dialog, "OK");
  ASSERT_TRUE(testing::pumpUntil([&] { return listRequests().size() == before + 1; }));
  Json body;
  for (const auto& request : server_.requests()) {
    if (request.method == "PUT") body = request.jsonBody();
  }
  // The edited specification replaces the configuration as a whole: the model "o4", left out of
  // the text, is gone from the request. Permissions are not sent.
  EXPECT_EQ(body, Json::parse(R"({"configuration":{"metadata":{"name":"support-bot"},
                                  "allowed_models":[{"provider":"openai","model":"gpt-6"}]}})"));
}

TEST_F(AgentListTest, DeleteKeepsItsFailureInTheConfirmationAndRefreshesOnlyAfterADelete) {
  auto* list = open();
  auto* dialog = chooseRowEntry(list, 0, "Delete");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Are you sure you want to delete the agent support-bot?"));
  EXPECT_TRUE(labelWithText(dialog, "Deleting the agent cannot be undone."));
  const QByteArray path = "/accounts/projects/p1/agents/id-support-bot";
  server_.answer("DELETE", path, HttpAnswer::text(500, "busy"));
  press(dialog, "Delete Agent");
  ASSERT_TRUE(testing::pumpUntil([&] {
    return dialogError(dialog) == "HttpException: Failed to delete agent. Status code: 500, body: busy";
  }));
  EXPECT_TRUE(buttonWithText(dialog, "Delete Agent")->isEnabled());
  EXPECT_TRUE(buttonWithText(dialog, "Don't Delete")->isEnabled());
  // Taken after the failed delete and used for both halves of the test: first the count must stay
  // the same, then grow by one.
  const auto before = listRequests().size();
  press(dialog, "Don't Delete");
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) == nullptr; }));
  // A reload might be sent a little after the dialog closes, so it gets time to show up before the
  // count is compared.
  testing::pumpFor(100ms);
  EXPECT_EQ(listRequests().size(), before);

  dialog = chooseRowEntry(list, 0, "Delete");
  server_.answer("DELETE", path, HttpAnswer::empty(204));
  press(dialog, "Delete Agent");
  // The cancelled round added nothing, so exactly one list read more than `before` belongs to the
  // successful delete.
  ASSERT_TRUE(testing::pumpUntil([&] { return listRequests().size() == before + 1; }));
}

}  // namespace
}  // namespace tandrel::studio
