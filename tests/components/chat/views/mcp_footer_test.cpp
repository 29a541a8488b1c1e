// The connector footer against the test room's secrets service: loading on
// every opening, connection tests per connector (a failing one counts as not
// connected), stale results dropped on the fake clock, the reset on another
// agent, connecting with its toast, adding, the trigger's badges and the
// menu's items.

#include "components/chat/composer/chat_thread_mcp_footer.h"

#include "components/ui/coordinated_context_menu.h"
#include "components/ui/toast.h"
#include "conversation/threads/chat_thread_controller.h"

#include "components/ui/popover.h"
#include "conversation/chat_room_fixture.h"
#include "support/peers/test_secrets_toolkit.h"
#include "support/window_input.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;
using testing::waitFor;
using Strings = std::vector<std::string>;

// A connector; with a client id it needs authorization (the test secrets
// service answers per client id).
Connector connector(const std::string& name, std::optional<std::string> clientId = std::nullopt) {
  std::optional<OAuthClientConfig> oauth;
  if (clientId) {
    oauth.emplace();
    oauth->clientId = clientId;
    oauth->authorizationEndpoint = "https://auth.example/authorize";
  }
  return Connector(name, oauth, MCPServer{.serverLabel = name, .serverUrl = "https://mcp.example/" + name});
}

class McpFooterTest : public testing::ChatRoomFixture {
protected:
  McpFooterTest() {
    window.resize(700, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    // Tokens by client id: "linked" has one, "broken" fails, others none.
    secrets.handlers["get_offline_oauth_token"] = [this](testing::HostedToolCall& call) -> std::optional<ContentPtr> {
      const auto clientId = call.arguments()["json"]["oauth"].value("client_id", std::string());
      tested.push_back(clientId);
      if (clientId == "broken") return std::make_shared<ErrorContent>("secrets unavailable");
      if (clientId == "linked") return std::make_shared<JsonContent>(Json{{"access_token", "t"}});
      return std::make_shared<JsonContent>(Json::object());
    };
  }
  ~McpFooterTest() override {
    delete footer;
    async::drainMicrotasks();
  }

  ChatThreadMcpFooterParameters parameters(std::string agentName = "Agent") {
    ChatThreadMcpFooterParameters p;
    p.controller = controller.get();
    p.agentName = std::move(agentName);
    p.loadConnectors = [this] {
      ++loads;
      if (loadFailure) return async::Future<std::vector<Connector>>::failed(std::make_exception_ptr(Error(*loadFailure)));
      return async::Future<std::vector<Connector>>::value(available);
    };
    p.onConnect = [this](const Connector& c) {
      connectCalls.push_back(c.name());
      return connectAnswer.future();
    };
    p.onAddConnector = [this] {
      ++adds;
      return async::Future<void>::failed(std::make_exception_ptr(Error("dialog closed")));
    };
    return p;
  }

  ChatThreadMcpFooter& make(ChatThreadMcpFooterParameters p) {
    delete footer;
    footer = new ChatThreadMcpFooter(std::move(p), &window);
    footer->show();
    return *footer;
  }

  // Starts the room, turns the toolkit on and makes the footer.
  ChatThreadMcpFooter& start() {
    startController();
    controller->toggleToolkit();
    return make(parameters());
  }

  // Opens the menu and waits for the refresh to settle.
  void openAndSettle() {
    footer->menuController().open();
    ASSERT_TRUE(pumpUntil([&] { return !footer->isLoading() && !footer->isChecking(); }));
  }

  [[nodiscard]] Strings itemTexts() {
    Strings out;
    for (const auto& item : footer->menuItems()) {
      if (item.separator) {
        out.emplace_back("---");
        continue;
      }
      std::string text = item.label.toStdString();
      for (const auto& c : footer->connectors()) {
        if (c.name() == text) text += " [" + footer->connectorItemState(c) + "]";
      }
      if (!item.enabled) text += " (disabled)";
      out.push_back(text);
    }
    return out;
  }

  // The open menu's row button of that name.
  QPushButton* row(const QString& name) {
    auto* popover = footer->menu()->popover();
    if (!popover) return nullptr;
    for (auto* button : popover->findChildren<QPushButton*>()) {
      if (button->accessibleName() == name || button->text() == name) return button;
    }
    return nullptr;
  }

  [[nodiscard]] QStringList toastTexts() {
    QStringList texts;
    if (auto* host = studio::ToastHost::of(&window)) {
      for (auto* toast : host->toasts()) {
        for (auto* label : toast->findChildren<QLabel*>()) texts << label->text();
      }
    }
    return texts;
  }

  [[nodiscard]] Strings selectedNames() const {
    Strings out;
    for (const auto& c : controller->selectedMcpConnectors()) out.push_back(c.name());
    return out;
  }

  testing::TestSecretsToolkit secrets{host};
  QWidget window;
  ChatThreadMcpFooter* footer = nullptr;
  std::vector<Connector> available{connector("Plain"), connector("Linked", "linked"), connector("Unlinked", "none"),
                                   connector("Broken", "broken")};
  std::optional<std::string> loadFailure;
  int loads = 0;
  int adds = 0;
  Strings tested;
  Strings connectCalls;
  async::Completer<void> connectAnswer;
};

TEST_F(McpFooterTest, ShowsOnlyForANamedAgentWithALoaderAndTheToolkitOn) {
  startController();
  const struct {
    bool toolkit;
    const char* agent;
    bool loader;
    bool shown;
  } cases[] = {
      {true, "Agent", true, true},   {false, "Agent", true, false}, {true, "  ", true, false},
      {true, "Agent", false, false},
  };
  for (const auto& c : cases) {
    if (controller->isToolkitEnabled() != c.toolkit) controller->toggleToolkit();
    auto p = parameters(c.agent);
    if (!c.loader) p.loadConnectors = nullptr;
    auto& made = make(std::move(p));
    EXPECT_EQ(made.isShown(), c.shown) << c.agent << c.toolkit << c.loader;
    EXPECT_EQ(made.isVisible(), c.shown) << c.agent << c.toolkit << c.loader;
  }
  // Nothing is loaded before the menu first opens; the toolkit turning on
  // shows the footer.
  EXPECT_EQ(loads, 0);
  make(parameters());
  EXPECT_TRUE(footer->isVisible());
  controller->toggleToolkit();
  EXPECT_FALSE(footer->isVisible());
  controller->toggleToolkit();
  EXPECT_TRUE(footer->isVisible());
  EXPECT_EQ(loads, 0);
}

TEST_F(McpFooterTest, OpeningLoadsAndTestsEveryConnectorForTheAgent) {
  auto& bar = start();
  bar.menuController().open();
  EXPECT_EQ(itemTexts(), (Strings{"Loading connectors... (disabled)", "---", "Add..."}));
  ASSERT_TRUE(pumpUntil([&] { return !bar.isChecking(); }));
  EXPECT_EQ(itemTexts(), (Strings{"Plain [Connected]", "Linked [Connected]", "Unlinked [Connect]", "Broken [Connect]",
                                  "---", "Add..."}));
  // Only the three that need authorization were asked about, for the agent.
  EXPECT_EQ(tested, (Strings{"linked", "none", "broken"}));
  EXPECT_EQ(secrets.callsOf("get_offline_oauth_token").front()->arguments()["json"]["delegated_to"], "Agent");
  EXPECT_FALSE(bar.showsSpinner());

  // Opening again reloads with the known list shown and the spinner running.
  bar.menuController().close();
  bar.menuController().open();
  EXPECT_TRUE(bar.isLoading());
  EXPECT_TRUE(bar.showsSpinner());
  EXPECT_EQ(itemTexts().front(), "Plain [Connected]");
  ASSERT_TRUE(pumpUntil([&] { return !bar.isChecking(); }));
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(bar.showsSpinner());
}

TEST_F(McpFooterTest, TheMenuItemsFollowTheState) {
  auto& bar = start();
  // A failing load shows the error item, which retries.
  loadFailure = "services unavailable";
  openAndSettle();
  EXPECT_EQ(itemTexts(), (Strings{"Unable to load connectors", "---", "Add..."}));
  EXPECT_EQ(bar.loadError(), "services unavailable");
  loadFailure.reset();
  available.clear();
  ASSERT_NE(row("Unable to load connectors"), nullptr);
  row("Unable to load connectors")->click();
  ASSERT_TRUE(pumpUntil([&] { return !bar.isChecking(); }));
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(bar.menuController().isOpen());
  EXPECT_EQ(itemTexts(), (Strings{"No connectors are configured for this room (disabled)", "---", "Add..."}));

  // Without an add action there is no separator and no "Add...".
  auto p = parameters();
  p.onAddConnector = nullptr;
  available = {connector("Plain")};
  make(std::move(p));
  openAndSettle();
  EXPECT_EQ(itemTexts(), (Strings{"Plain [Connected]"}));
  // Choosing keeps the menu open and shows the check.
  row("Plain")->click();
  EXPECT_EQ(itemTexts(), (Strings{"Plain [check]"}));
  EXPECT_TRUE(footer->menuController().isOpen());
  row("Plain")->click();
  EXPECT_TRUE(selectedNames().empty());
}

TEST_F(McpFooterTest, OfTwoQuickOpeningsOnlyTheSecondResultCounts) {
  auto& bar = start();
  // The first load answers after two seconds, the second after one.
  std::deque<std::pair<async::Duration, std::vector<Connector>>> script{{2s, {connector("Old")}},
                                                                        {1s, {connector("New")}}};
  auto p = parameters();
  p.loadConnectors = [&script]() -> async::Future<std::vector<Connector>> {
    auto [wait, list] = script.front();
    script.pop_front();
    return async::delay(wait).then([list] { return list; });
  };
  bar.setParameters(std::move(p));
  bar.menuController().open();
  bar.menuController().close();
  bar.menuController().open();
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return !bar.isChecking(); }));
  ASSERT_EQ(bar.connectors().size(), 1u);
  EXPECT_EQ(bar.connectors().front().name(), "New");
  const auto generation = bar.generation();
  clock.advance(1s);
  async::drainMicrotasks();
  EXPECT_EQ(bar.connectors().front().name(), "New");
  EXPECT_EQ(bar.generation(), generation);
  EXPECT_FALSE(bar.isLoading());
}

TEST_F(McpFooterTest, AnotherAgentEmptiesTheThreadsSelection) {
  auto& bar = start();
  openAndSettle();
  bar.toggleConnectorSelection(available[0]);
  bar.toggleConnectorSelection(available[1]);
  EXPECT_EQ(selectedNames(), (Strings{"Plain", "Linked"}));
  const auto generation = bar.generation();
  int notified = 0;
  auto listening = controller->addListener([&] { ++notified; });

  // The same agent (only spaces differ) keeps everything.
  bar.setParameters(parameters(" Agent "));
  EXPECT_EQ(selectedNames().size(), 2u);
  EXPECT_EQ(bar.generation(), generation);

  bar.menuController().close();
  bar.setParameters(parameters("Other"));
  EXPECT_TRUE(selectedNames().empty());
  EXPECT_EQ(notified, 0);
  EXPECT_GT(bar.generation(), generation);
  // The emptied list reloads even with the menu closed.
  ASSERT_TRUE(pumpUntil([&] { return !bar.isChecking(); }));
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(secrets.callsOf("get_offline_oauth_token").back()->arguments()["json"]["delegated_to"], "Other");
}

TEST_F(McpFooterTest, ConnectingRunsOneAuthorizationAndAFailureLeavesItUnchosen) {
  auto& bar = start();
  openAndSettle();
  // Connected or needing nothing: chosen at once.
  row("Linked")->click();
  EXPECT_TRUE(connectCalls.empty());
  // Not connected: authorization first, with the menu closed.
  row("Unlinked")->click();
  EXPECT_EQ(connectCalls, (Strings{"Unlinked"}));
  EXPECT_FALSE(bar.menuController().isOpen());
  EXPECT_EQ(bar.connecting(), "Unlinked");
  EXPECT_EQ(bar.connectorItemState(available[2]), "spinner");
  // While it runs the trigger does nothing, items are disabled and a second
  // connection is not started.
  tandrel::testing::click(bar.trigger());
  EXPECT_FALSE(bar.menuController().isOpen());
  EXPECT_EQ(itemTexts()[3], "Broken [Connect] (disabled)");
  EXPECT_EQ(itemTexts().back(), "Add... (disabled)");
  waitFor(bar.connectConnector(available[3]));
  EXPECT_EQ(connectCalls.size(), 1u);

  connectAnswer.completeError(std::make_exception_ptr(RoomServerException("consent refused")));
  ASSERT_TRUE(pumpUntil([&] { return !bar.connecting() && !bar.isChecking(); }));
  EXPECT_EQ(toastTexts(), (QStringList{"Unable to connect Unlinked", "consent refused"}));
  EXPECT_EQ(selectedNames(), (Strings{"Linked"}));
  // The refresh after the attempt tests again without reloading.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(tested.size(), 6u);

  // A successful authorization chooses it.
  connectAnswer = {};
  bar.toggleConnectorSelection(available[2]);
  connectAnswer.complete();
  ASSERT_TRUE(pumpUntil([&] { return !bar.connecting() && !bar.isChecking(); }));
  EXPECT_EQ(selectedNames(), (Strings{"Linked", "Unlinked"}));
  tandrel::testing::click(bar.trigger());
  EXPECT_TRUE(bar.menuController().isOpen());
}

TEST_F(McpFooterTest, AddingReloadsEvenWhenItFails) {
  auto& bar = start();
  openAndSettle();
  waitFor(bar.addMcpConnector());
  EXPECT_EQ(adds, 1);
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(bar.menuController().isOpen());
}

TEST_F(McpFooterTest, TheTriggerShowsFourNamesAndHowManyMore) {
  auto& bar = start();
  const struct {
    std::size_t selected;
    std::vector<QString> badges;
  } cases[] = {
      {0, {"MCP"}},
      {2, {"MCP", "c0", "c1"}},
      {4, {"MCP", "c0", "c1", "c2", "c3"}},
      {5, {"MCP", "c0", "c1", "c2", "c3", "+1"}},
      {6, {"MCP", "c0", "c1", "c2", "c3", "+2"}},
  };
  for (const auto& c : cases) {
    controller->clearMcpConnectorSelections();
    for (std::size_t i = 0; i < c.selected; ++i) {
      controller->setMcpConnectorSelected(connector("c" + std::to_string(i)), true);
    }
    EXPECT_EQ(bar.badgeTexts(), c.badges) << c.selected;
  }
  // Typing in the composer leaves the trigger as it is.
  QPointer<QLabel> badge = bar.trigger()->findChildren<QLabel*>().front();
  controller->composerText().setText("typing");
  EXPECT_FALSE(badge.isNull());
  // A click opens and closes the menu.
  tandrel::testing::click(bar.trigger());
  EXPECT_TRUE(bar.menuController().isOpen());
  tandrel::testing::click(bar.trigger());
  EXPECT_FALSE(bar.menuController().isOpen());
}

}  // namespace
}  // namespace tandrel::chat
