// The service table against the test services toolkit's live room over real
// sockets, on the fake clock, with clicks through the window.

#include "devtools/views/service_table.h"

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/toast.h"
#include "devtools/views/container_logs.h"
#include "devtools/views/developer_table.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_services_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using namespace std::chrono_literals;
using testing::HostedTool;
using testing::HostedToolCall;
using testing::pumpUntil;

// Gives one string per toast, in the order of the host's list: the inner break stops at the first
// label with text, so a toast's later labels are left out and a toast without text adds nothing.
// Tests can therefore count toasts by the size of the result.
std::vector<QString> serviceToasts(QWidget* view) {
  std::vector<QString> out;
  for (auto* toast : studio::ToastHost::of(view)->toasts()) {
    for (auto* label : toast->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) {
        out.push_back(label->text());
        break;
      }
    }
  }
  return out;
}

// Base class first, then members in the order declared, then the constructor body: the toolkits
// are built on the host before the client starts. Destruction runs the other way, so the window
// deletes the table it owns while the base fixture's client, which the table was given by
// reference, still exists.
class ServiceTableTest : public testing::RoomClientFixture {
protected:
  ServiceTableTest() {
    // The sample services are in place before the client starts, so the first list a table reads
    // already has them.
    services.useSampleServices();
    startClient();
    window.resize(1000, 700);
  }

  ServiceTable& showTable() {
    // The window is the Qt parent and owner; the fixture's pointer is only a shortcut and is null
    // until a test calls this.
    table = new ServiceTable(*client, &window);
    table->resize(window.size());
    window.show();
    (void)testing::windowOf(&window);
    // The inner table is missing until a read has brought rows, so a test that touched it earlier
    // would go through a null pointer.
    EXPECT_TRUE(pumpUntil([&] { return table->table() != nullptr; }));
    testing::runQueued();
    return *table;
  }

  void resizeTo(int width) {
    window.resize(width, 700);
    // The table is sized by hand after the window, as no layout is set up between them.
    table->resize(window.size());
    testing::runQueued();
  }

  // The index into rows() also serves as the row of the shown table, so these helpers hold only
  // while both keep the same order. An unknown name gives -1.
  [[nodiscard]] int rowOf(const QString& name) const {
    for (std::size_t i = 0; i < table->rows().size(); ++i) {
      if (table->rows()[i].name == name) return int(i);
    }
    return -1;
  }

  [[nodiscard]] QString cellText(const QString& name, ServiceTable::Column column) const {
    return table->table()->text(rowOf(name), table->columnIndex(column));
  }

  // The column's index is looked up at each call because it shifts with the width: the actions
  // column is the sixth when narrow and the eighth when wide.
  [[nodiscard]] QWidget* actions(const QString& name) const {
    return table->table()->control(rowOf(name), table->columnIndex(ServiceTable::Column::actions));
  }

  // The second argument is matched against the button's object name. The result is null when the
  // row has no actions cell or no such button.
  [[nodiscard]] QPushButton* button(const QString& name, const QString& tooltip) const {
    auto* cell = actions(name);
    if (!cell) return nullptr;
    for (auto* found : cell->findChildren<QPushButton*>()) {
      if (found->objectName() == tooltip) return found;
    }
    return nullptr;
  }

  [[nodiscard]] std::vector<QString> headers() const {
    std::vector<QString> out;
    for (const auto& column : table->table()->columns()) out.push_back(column.label);
    return out;
  }

  void tick() {
    // The count is taken before the clock moves, so the wait ends only for a list call made since.
    // The call count alone would be met while the reply is still on its way, hence the second
    // condition on isRefreshing().
    const auto lists = host.callsOf("services", "list").size();
    clock.advance(1s);
    ASSERT_TRUE(pumpUntil([&] { return host.callsOf("services", "list").size() > lists && !table->isRefreshing(); }));
    testing::runQueued();
  }

  testing::TestServicesToolkit services{host};
  testing::TestContainersToolkit containers{host};
  QWidget window;
  ServiceTable* table = nullptr;
};

TEST_F(ServiceTableTest, RowsShowEachServiceWithItsStateAndMoveWithTheRoom) {
  showTable();
  std::vector<QString> names;
  for (const auto& row : table->rows()) names.push_back(row.name);
  // The order ignores case: by plain character codes the capital of "Indexer" would put it first.
  EXPECT_EQ(names, (std::vector<QString>{"api-gateway", "docs-search", "Indexer", "nightly-reports", "pdf-renderer"}));
  using Column = ServiceTable::Column;
  EXPECT_EQ(cellText("api-gateway", Column::state), QStringLiteral("running"));
  EXPECT_EQ(cellText("api-gateway", Column::container), QStringLiteral("4f1c2d3e5a6b"));
  EXPECT_EQ(cellText("api-gateway", Column::restarts), QStringLiteral("2"));
  EXPECT_EQ(cellText("docs-search", Column::state), QStringLiteral("unknown"));
  EXPECT_EQ(cellText("docs-search", Column::image), QStringLiteral("—"));
  EXPECT_EQ(cellText("Indexer", Column::container), QStringLiteral("9a8b7c6d5e4f"));
  // 95 seconds are shown as 1m 35s; one tick later the same cell has to show 94 seconds, 1m 34s.
  EXPECT_EQ(cellText("nightly-reports", Column::restartIn), QStringLiteral("1m 35s"));

  struct Expected {
    QString name;
    bool busy, restart, logs;
  };
  const std::vector<Expected> expected = {{"api-gateway", false, true, true},
                                          {"docs-search", false, false, false},
                                          {"Indexer", true, false, true},
                                          {"nightly-reports", true, true, true},
                                          {"pdf-renderer", false, false, false}};
  for (const auto& [name, busy, restart, logs] : expected) {
    SCOPED_TRACE(name.toStdString());
    auto* state = table->table()->control(rowOf(name), table->columnIndex(Column::state));
    // A row without a control in its state cell counts as not busy, as the null check makes the
    // left side false.
    EXPECT_EQ(state && state->objectName() == QStringLiteral("ServiceStateBusy"), busy);
    EXPECT_EQ(button(name, QStringLiteral("Restart"))->isEnabled(), restart);
    EXPECT_EQ(button(name, QStringLiteral("Logs"))->isEnabled(), logs);
  }

  // A tick moves the countdown: the rows keep their buttons.
  auto* unchanged = actions("api-gateway");
  // The widgets' addresses are kept to show that a refresh changes the text in place: cells built
  // anew would be other widgets.
  auto* counting = actions("nightly-reports");
  tick();
  EXPECT_EQ(cellText("nightly-reports", Column::restartIn), QStringLiteral("1m 34s"));
  EXPECT_EQ(actions("api-gateway"), unchanged);
  EXPECT_EQ(actions("nightly-reports"), counting);
  // The restart ends: a new container runs and it counts.
  for (int i = 0; i < 4; ++i) clock.advance(1s);
  // Four seconds passed without waiting for a read; this fifth waits for one, so six seconds of
  // fake time have gone by since the table was shown.
  tick();
  EXPECT_EQ(cellText("Indexer", Column::state), QStringLiteral("running"));
  EXPECT_EQ(cellText("Indexer", Column::restarts), QStringLiteral("6"));
  EXPECT_TRUE(button("Indexer", QStringLiteral("Restart"))->isEnabled());
}

TEST_F(ServiceTableTest, ColumnsComeWithTheWidth) {
  showTable();
  const std::vector<QString> narrow{"State", "Name", "Image", "Restart In", "Restarts", ""};
  const std::vector<QString> container{"State", "Name", "Image", "Container", "Restart In", "Restarts", ""};
  const std::vector<QString> wide{"State", "Name", "Image", "Container", "Started", "Restart In", "Restarts", ""};
  // Each limit is tried from both sides: 820 brings Container and 940 brings Started, while 819
  // and 939 are one pixel short. The last entry goes from the widest set straight back to the
  // narrowest.
  const std::vector<std::pair<int, std::vector<QString>>> widths = {
      {819, narrow}, {820, container}, {939, container}, {940, wide}, {560, narrow}};
  for (const auto& [width, labels] : widths) {
    resizeTo(width);
    EXPECT_EQ(headers(), labels) << width;
    EXPECT_EQ(table->table()->rowCount(), 5) << width;
  }
  EXPECT_EQ(cellText("docs-search", ServiceTable::Column::restartIn), QStringLiteral("—"));
  // Started and Container have a column only when there is room, so the window is widened before
  // their cells are read.
  resizeTo(1000);
  EXPECT_EQ(cellText("docs-search", ServiceTable::Column::started), QStringLiteral("—"));
  EXPECT_EQ(cellText("docs-search", ServiceTable::Column::container), QStringLiteral("—"));
}

TEST_F(ServiceTableTest, ARestartRunsOnceAtATimeAndTellsItsOutcome) {
  showTable();
  std::vector<HostedToolCall*> pending;
  HostedTool slow;
  // Returning no content leaves the call open; the test keeps its pointer and answers later, which
  // holds a restart in flight for as long as needed.
  slow.onCall = [&](HostedToolCall& call) -> std::optional<ContentPtr> {
    pending.push_back(&call);
    return std::nullopt;
  };
  host.addTool("services", "restart", slow);
  testing::click(button("api-gateway", QStringLiteral("Restart")));
  ASSERT_TRUE(pumpUntil([&] { return pending.size() == 1; }));
  // Restarts are tracked by service id, not by the name in the row.
  EXPECT_EQ(table->restartsInFlight(), (std::set<std::string>{"svc-api"}));
  auto* inFlight = button("api-gateway", QStringLiteral("Restart"));
  EXPECT_FALSE(inFlight->isEnabled());
  testing::click(inFlight);
  // Another service restarts alongside.
  testing::click(button("nightly-reports", QStringLiteral("Restart")));
  ASSERT_TRUE(pumpUntil([&] { return pending.size() == 2; }));
  // A call that must not come cannot be waited for, so this gives one from the click on the
  // disabled button time to arrive. A third entry would show it.
  testing::pumpFor(50ms);
  EXPECT_EQ(pending.size(), 2u);

  // The clock is never advanced in this test, so a list call beyond this count comes from the
  // finished restart and not from the timer.
  const auto lists = host.callsOf("services", "list").size();
  pending[0]->respond(EmptyContent());
  ASSERT_TRUE(pumpUntil([&] { return !serviceToasts(&window).empty(); }));
  EXPECT_EQ(serviceToasts(&window).back(), QStringLiteral("Restart requested for api-gateway"));
  EXPECT_TRUE(pumpUntil([&] { return host.callsOf("services", "list").size() > lists; }));
  EXPECT_EQ(table->restartsInFlight(), (std::set<std::string>{"svc-reports"}));

  pending[1]->respond(ErrorContent("the scheduler is busy"));
  ASSERT_TRUE(pumpUntil([&] { return serviceToasts(&window).size() == 2; }));
  EXPECT_EQ(serviceToasts(&window).back(), QStringLiteral("Restart failed: the scheduler is busy"));
  EXPECT_TRUE(table->restartsInFlight().empty());
  ASSERT_TRUE(pumpUntil([&] { return button("nightly-reports", QStringLiteral("Restart"))->isEnabled(); }));
}

TEST_F(ServiceTableTest, ATickIsSkippedWhileTheLastReadRunsAndAFailureShows) {
  showTable();
  std::vector<HostedToolCall*> pending;
  HostedTool slow;
  slow.onCall = [&](HostedToolCall& call) -> std::optional<ContentPtr> {
    pending.push_back(&call);
    return std::nullopt;
  };
  host.addTool("services", "list", slow);
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return pending.size() == 1; }));
  EXPECT_TRUE(table->isRefreshing());
  // Five more seconds pass with the first read unanswered; the count staying at one shows those
  // ticks neither send a read nor disturb the rows.
  for (int i = 0; i < 5; ++i) clock.advance(1s);
  testing::pumpFor(100ms);
  EXPECT_EQ(pending.size(), 1u);
  EXPECT_EQ(table->table()->rowCount(), 5);
  pending[0]->respond(JsonContent(Json{{"services_json", Json::array()}, {"service_states", Json::array()}}));
  ASSERT_TRUE(pumpUntil([&] { return table->table() == nullptr; }));
  auto* empty = window.findChild<QLabel*>(QStringLiteral("NoServicesConfigured"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), QStringLiteral("No services configured"));

  // A number where the list of services belongs makes the reply unusable, and the read fails
  // though the tool itself answered.
  host.addTool("services", "list", HostedTool::replying(std::make_shared<JsonContent>(Json{{"services_json", 1}})));
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return table->servicesResource().hasFailed(); }));
  EXPECT_TRUE(table->messageLabel()->isVisible());
  EXPECT_EQ(table->messageLabel()->text(), QStringLiteral("Error: unexpected return type from services.list"));
}

TEST_F(ServiceTableTest, LogsFollowTheServicesContainer) {
  containers.logChunks = {"INFO  gateway up\n"};
  showTable();
  testing::click(button("api-gateway", QStringLiteral("Logs")));
  studio::Dialog* dialog = nullptr;
  // The assignment inside the condition keeps the dialog the wait ended on.
  ASSERT_TRUE(pumpUntil([&] { return (dialog = table->logsDialog()) != nullptr; }));
  auto* logs = studio::findDescendant<ContainerLogs>(dialog);
  ASSERT_NE(logs, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return logs->stream()->lineCount() == 1; }));
  const auto call = containers.logCalls().back();
  const auto* start = contentAs<BinaryContent>(call->requestChunks().front());
  ASSERT_NE(start, nullptr);
  // The request carries the full 20-character id, while the row's cell shows only its first 12.
  EXPECT_EQ(start->headers().value("container_id", ""), "4f1c2d3e5a6b7c8d9e0f");
  dialog->dismiss();
  EXPECT_TRUE(pumpUntil([&] {
    // Qt can hold back deleteLater() while events are merely pumped, so the deferred deletes are
    // sent by hand in each round of the wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return call->isInputClosed();
  }));
}

}  // namespace
}  // namespace tandrel::devtools
