// The developer tables' painted table: rows found again by key across lists.

#include "devtools/views/developer_table.h"

#include "support/test_support.h"
#include "support/window_input.h"

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

class DeveloperDataTableTest : public ::testing::Test {
protected:
  DeveloperDataTableTest() {
    window.resize(600, 400);
    table = new DeveloperDataTable({fixedTextColumn(QStringLiteral("Name"), 200), DeveloperTableColumn{{}, -1, nullptr}},
                                   &window);
    table->resize(window.size());
    window.show();
    (void)testing::windowOf(&window);
  }

  // A row whose one button is named after the text it was made with.
  DeveloperTableRow row(std::string key, const QString& text, std::uint64_t state = 0) {
    DeveloperTableRow out;
    out.key = std::move(key);
    out.cells = {textCell(text), controlCell()};
    out.controlState = state;
    out.makeControls = [this, text] {
      ++made;
      auto* button = new QPushButton(text);
      QObject::connect(button, &QPushButton::clicked, [this, text] { pressed.push_back(text); });
      return std::vector<DeveloperTableControl>{{1, button, 0}};
    };
    return out;
  }

  QWidget window;
  DeveloperDataTable* table = nullptr;
  int made = 0;
  std::vector<QString> pressed;
};

TEST_F(DeveloperDataTableTest, RowsKeepTheirControlsByKeyWhileTheirStateStays) {
  std::vector<DeveloperTableRow> first;
  for (auto [key, text] : {std::pair{"a", "alpha"}, {"b", "beta"}, {"b", "beta again"}}) first.push_back(row(key, text));
  table->setRows(std::move(first));
  ASSERT_EQ(made, 3);
  QWidget* alpha = table->control(0, 1);
  QWidget* beta = table->control(1, 1);
  ASSERT_NE(alpha, nullptr);

  // "b" moves up and its second row goes; "a" gets a new text and a new state.
  std::vector<DeveloperTableRow> next;
  next.push_back(row("b", "beta"));
  next.push_back(row("a", "alpha moved", 1));
  table->setRows(std::move(next));
  EXPECT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->control(0, 1), beta);
  EXPECT_TRUE(table->cellRect(0, 1).contains(table->control(0, 1)->geometry()));
  EXPECT_NE(table->control(1, 1), alpha);
  EXPECT_EQ(made, 4);
  EXPECT_EQ(table->text(1, 0), QStringLiteral("alpha moved"));
  // Only a text: the same button stays.
  std::vector<DeveloperTableRow> texts;
  texts.push_back(row("b", "beta, renamed"));
  texts.push_back(row("a", "alpha moved", 1));
  QWidget* kept = table->control(1, 1);
  table->setRows(std::move(texts));
  EXPECT_EQ(table->control(1, 1), kept);
  EXPECT_EQ(table->text(0, 0), QStringLiteral("beta, renamed"));
  EXPECT_EQ(made, 4);

  // The kept button takes a click through the window and acts for its row.
  testing::click(table->control(1, 1));
  EXPECT_EQ(pressed, (std::vector<QString>{QStringLiteral("alpha moved")}));
}

// Columns wider than a narrow window scroll sideways, so the controls at the
// right can still be reached and clicked.
TEST_F(DeveloperDataTableTest, ColumnsThatDoNotFitScrollSidewaysToTheirControls) {
  auto* wide = new DeveloperDataTable({fixedTextColumn(QStringLiteral("Status"), 200), flexTextColumn(QStringLiteral("Image")),
                                       fixedTextColumn(QStringLiteral("Ports"), 200), DeveloperTableColumn{{}, -1, nullptr}},
                                      &window);
  table->hide();
  wide->resize(420, 300);
  wide->show();
  DeveloperTableRow only = row("a", "stop");
  only.cells = {textCell(QStringLiteral("running")), textCell(QStringLiteral("registry/image:tag")),
                textCell(QStringLiteral("80:8080")), controlCell()};
  only.makeControls = [this] {
    auto* button = new QPushButton(QStringLiteral("stop"));
    QObject::connect(button, &QPushButton::clicked, [this] { pressed.push_back(QStringLiteral("stop")); });
    return std::vector<DeveloperTableControl>{{3, button, 0}};
  };
  std::vector<DeveloperTableRow> rows;
  rows.push_back(std::move(only));
  wide->setRows(std::move(rows));
  testing::runQueued();

  EXPECT_GE(wide->cellRect(0, 1).width(), DeveloperDataTable::kMinimumFlexibleWidth) << "the image stays readable";
  QWidget* stop = wide->control(0, 3);
  ASSERT_NE(stop, nullptr);
  EXPECT_GT(stop->geometry().right(), wide->viewport()->width()) << "out of view before scrolling";

  QWindow* shown = testing::windowOf(&window);
  for (int step = 0; step < 40 && stop->geometry().right() > wide->viewport()->width(); ++step) {
    testing::wheelAt(shown, testing::windowPosition(wide->viewport(), {100, 60}), QPoint(-120, 0));
    testing::runQueued();
  }
  EXPECT_LE(stop->geometry().right(), wide->viewport()->width());
  EXPECT_TRUE(wide->cellRect(0, 3).contains(stop->geometry())) << "the control moved with its column";
  testing::click(stop);
  EXPECT_EQ(pressed, (std::vector<QString>{QStringLiteral("stop")}));
}

// A new list repaints only the cells that changed: what the window shows
// afterwards is what a table given that list at once shows.
TEST_F(DeveloperDataTableTest, ANewListPaintsAsAFreshTableDoes) {
  auto texts = [](std::initializer_list<std::pair<const char*, std::vector<QString>>> list) {
    std::vector<DeveloperTableRow> rows;
    for (const auto& [key, cells] : list) {
      DeveloperTableRow out;
      out.key = key;
      for (const auto& text : cells) out.cells.push_back(textCell(text));
      rows.push_back(std::move(out));
    }
    return rows;
  };
  auto columns = [] {
    return std::vector<DeveloperTableColumn>{fixedTextColumn(QStringLiteral("Name"), 150),
                                             fixedTextColumn(QStringLiteral("State"), 150),
                                             flexTextColumn(QStringLiteral("Image"))};
  };
  auto shown = [this] {
    testing::runQueued();
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
  };
  table->hide();
  auto* updated = new DeveloperDataTable(columns(), &window);
  updated->resize(window.size());
  updated->show();
  updated->setRows(texts({{"a", {"alpha", "running", "app:1"}},
                          {"b", {"beta", "running", "app:2"}},
                          {"c", {"gamma", "running", "app:3"}},
                          {"d", {"delta", "running", "app:4"}}}));
  (void)shown();
  // A cell changes in a kept row, a row loses a cell, two rows swap, one goes.
  const auto next = [&] {
    return texts({{"a", {"alpha", "exited", "app:1"}},
                  {"c", {"gamma", "running"}},
                  {"b", {"beta", "running", "app:2"}}});
  };
  updated->setRows(next());
  const QImage afterUpdate = shown();

  updated->hide();
  auto* fresh = new DeveloperDataTable(columns(), &window);
  fresh->resize(window.size());
  fresh->show();
  fresh->setRows(next());
  EXPECT_TRUE(afterUpdate == shown());
}

}  // namespace
}  // namespace tandrel::devtools
