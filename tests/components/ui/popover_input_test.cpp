// Every popover kind of the kit driven through its window as the window
// system drives it: presses on entries, presses held, dragged out or
// outside, and the keys of a menu.

#include "components/ui/context_menu.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/menu_button.h"
#include "components/ui/popover.h"
#include "components/ui/searchable_select.h"
#include "support/window_input.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandrel::studio {
namespace {

using testing::click;
using testing::clickAt;
using testing::pressAt;
using testing::pressKey;
using testing::releaseAt;
using testing::windowOf;
using testing::windowPosition;

// Entries shared by the menu kinds: a disabled one and a separator sit
// between the two that run, so key walks must skip them.
MenuItems menuEntries(std::vector<QString>& chosen) {
  auto disabled = MenuItem::action("Archive", 0, [&chosen] { chosen.push_back("Archive"); });
  disabled.enabled = false;
  return {MenuItem::action("Rename", 0, [&chosen] { chosen.push_back("Rename"); }), disabled, MenuItem::divider(),
          MenuItem::action("Delete", 0, [&chosen] { chosen.push_back("Delete"); })};
}

// One kind of popover in a window: how a user opens it, where its entries
// lie and whether it is open.
struct OpenPopover {
  std::function<void()> open;
  std::function<bool()> isOpen;
  // The widget and the point in it (its centre when null) of entry `label`.
  std::function<std::pair<QWidget*, QPoint>(const QString& label)> entry;
  QPointer<QWidget> trigger;
  // Opens it from the keyboard, with the focus on `trigger`.
  std::function<void()> openByKeys;
  // The label of the entry the keys highlight now.
  std::function<QString()> highlighted;
};

QString focusedButtonText() {
  auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
  return button ? button->text() : QString();
}

QPushButton* menuButton(Popover* popover, const QString& label) {
  for (auto* button : popover->findChildren<QPushButton*>()) {
    if (button->text() == label) return button;
  }
  return nullptr;
}

struct PopoverKind {
  const char* name;
  std::function<OpenPopover(QWidget* window, std::vector<QString>& chosen)> make;
};

std::vector<PopoverKind> popoverKinds() {
  return {
      {"menu below its trigger",
       [](QWidget* window, std::vector<QString>& chosen) {
         auto* controller = new PopoverController;
         auto* trigger = new QPushButton("Actions");
         CoordinatedMenuParams params;
         params.constraints.minWidth = 160;
         params.estimatedMenuWidth = 160;
         params.estimatedMenuHeight = 120;
         auto* menu = new CoordinatedShadContextMenu(trigger, menuEntries(chosen), *controller, params, window);
         QObject::connect(menu, &QObject::destroyed, [controller] { delete controller; });
         QObject::connect(trigger, &QPushButton::clicked, trigger, [controller] { controller->toggle(); });
         menu->setGeometry(20, 20, 120, 32);
         return OpenPopover{[trigger] { click(trigger); }, [controller] { return controller->isOpen(); },
                            [menu](const QString& label) {
                              return std::pair<QWidget*, QPoint>(menuButton(menu->popover(), label), {});
                            },
                            trigger, [trigger] { pressKey(trigger, Qt::Key_Space); }, focusedButtonText};
       }},
      {"context menu of a region",
       [](QWidget* window, std::vector<QString>& chosen) {
         auto* area = new QWidget;
         auto* row = new QPushButton("A row", area);
         row->setGeometry(10, 120, 200, 30);
         auto* region = new CoordinatedShadContextMenuRegion(area, menuEntries(chosen), std::nullopt, false, window);
         region->setGeometry(20, 20, 300, 200);
         return OpenPopover{[area] { click(area, Qt::RightButton, {}, QPoint(40, 30)); },
                            [region] { return region->controller().isOpen(); },
                            [region](const QString& label) {
                              return std::pair<QWidget*, QPoint>(menuButton(region->region()->popover(), label), {});
                            },
                            row, [row] { pressKey(row, Qt::Key_Menu); }, focusedButtonText};
       }},
      {"row menu",
       [](QWidget* window, std::vector<QString>& chosen) {
         auto* row = new ShadMenuButton(ShadMenuButton::standardTrigger(), menuEntries(chosen), window);
         row->move(20, 20);
         return OpenPopover{[row] { click(row->trigger()); }, [row] { return row->menuController().isOpen(); },
                            [row](const QString& label) {
                              return std::pair<QWidget*, QPoint>(menuButton(row->region()->popover(), label), {});
                            },
                            row->trigger(), [row] { pressKey(row->trigger(), Qt::Key_Space); }, focusedButtonText};
       }},
      {"select list",
       [](QWidget* window, std::vector<QString>& chosen) {
         auto* select = new SearchableSelect({{"r", "Rename"}, {"d", "Delete"}}, window);
         select->setGeometry(20, 20, 200, 36);
         select->setOnChanged([&chosen, select](const QString& value) {
           for (const auto& option : select->options()) {
             if (option.value == value) chosen.push_back(option.label);
           }
         });
         return OpenPopover{[select] { click(select->button()); },
                            [select] { return select->popoverController().isOpen(); },
                            [select](const QString& label) {
                              auto* list = select->list();
                              for (int i = 0; i < list->count(); ++i) {
                                if (list->item(i)->text() == label) {
                                  return std::pair<QWidget*, QPoint>(list->viewport(),
                                                                     list->visualItemRect(list->item(i)).center());
                                }
                              }
                              return std::pair<QWidget*, QPoint>(nullptr, {});
                            },
                            select->button(), [select] { pressKey(select->button(), Qt::Key_Space); },
                            [select] {
                              auto* item = select->list()->currentItem();
                              return item ? item->text() : QString();
                            }};
       }},
  };
}

class PopoverInputTest : public ::testing::Test {
protected:
  PopoverInputTest() {
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 600);
    window_->show();
    window_->activateWindow();
    (void)QTest::qWaitForWindowActive(window_.get());
  }
  // A point of the window far from every popover and trigger.
  QPoint outside() const { return {700, 550}; }

  std::unique_ptr<QWidget> window_;
};

TEST_F(PopoverInputTest, AnEntryIsChosenByAClickAndOnlyByAReleaseOnIt) {
  for (const auto& kind : popoverKinds()) {
    SCOPED_TRACE(kind.name);
    std::vector<QString> chosen;
    auto* host = new QWidget(window_.get());
    host->setGeometry(window_->rect());
    OpenPopover popover = kind.make(host, chosen);
    host->show();
    QApplication::processEvents();

    // A click on an entry runs it and closes the popover.
    popover.open();
    ASSERT_TRUE(popover.isOpen());
    auto [entry, at] = popover.entry("Delete");
    ASSERT_TRUE(entry);
    click(entry, Qt::LeftButton, {}, at);
    EXPECT_EQ(chosen, std::vector<QString>{"Delete"});
    EXPECT_FALSE(popover.isOpen());

    // Held on an entry, the popover stays open; the release chooses.
    popover.open();
    std::tie(entry, at) = popover.entry("Rename");
    QWindow* window = windowOf(entry);
    const QPoint onEntry = windowPosition(entry, at);
    pressAt(window, onEntry);
    EXPECT_TRUE(popover.isOpen());
    EXPECT_EQ(chosen.size(), 1u);
    releaseAt(window, onEntry);
    EXPECT_EQ(chosen, (std::vector<QString>{"Delete", "Rename"}));
    EXPECT_FALSE(popover.isOpen());

    // Pressed on an entry and released outside it: nothing runs, it stays open.
    popover.open();
    std::tie(entry, at) = popover.entry("Delete");
    pressAt(window, windowPosition(entry, at));
    releaseAt(window, outside());
    EXPECT_EQ(chosen.size(), 2u);
    EXPECT_TRUE(popover.isOpen());

    // A press outside closes it without choosing.
    clickAt(window, outside());
    EXPECT_FALSE(popover.isOpen());
    EXPECT_EQ(chosen.size(), 2u);

    // Escape closes it.
    popover.open();
    ASSERT_TRUE(popover.isOpen());
    pressKey(window, Qt::Key_Escape);
    EXPECT_FALSE(popover.isOpen());
    EXPECT_EQ(chosen.size(), 2u);
    delete host;
  }
}

TEST_F(PopoverInputTest, TheKeysWalkTheEntriesChooseAndGiveTheFocusBack) {
  for (const auto& kind : popoverKinds()) {
    SCOPED_TRACE(kind.name);
    std::vector<QString> chosen;
    auto* host = new QWidget(window_.get());
    host->setGeometry(window_->rect());
    OpenPopover popover = kind.make(host, chosen);
    host->show();
    QApplication::processEvents();
    const bool isMenu = std::string(kind.name) != "select list";
    QWindow* window = windowOf(host);

    popover.openByKeys();
    ASSERT_TRUE(popover.isOpen());
    if (isMenu) {
      // Down from the menu itself to its first entry, past the disabled one
      // and the separator, round to the top; Up round to the bottom.
      const struct {
        Qt::Key key;
        const char* expected;
      } walk[] = {{Qt::Key_Down, "Rename"}, {Qt::Key_Down, "Delete"}, {Qt::Key_Down, "Rename"},
                  {Qt::Key_Up, "Delete"},   {Qt::Key_Home, "Rename"}, {Qt::Key_End, "Delete"}};
      for (const auto& step : walk) {
        pressKey(window, step.key);
        EXPECT_EQ(popover.highlighted(), step.expected) << step.expected;
      }
    } else {
      // The search field has the focus; Home and End walk the list, not the
      // field's cursor, and Shift keeps them for the query's text.
      EXPECT_EQ(popover.highlighted(), "Rename");
      pressKey(window, Qt::Key_End);
      EXPECT_EQ(popover.highlighted(), "Delete");
      pressKey(window, Qt::Key_Home);
      EXPECT_EQ(popover.highlighted(), "Rename");
      auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      ASSERT_TRUE(field);
      testing::type(field, "e");
      EXPECT_EQ(popover.highlighted(), "Rename");
      pressKey(window, Qt::Key_Home, Qt::ShiftModifier);
      EXPECT_EQ(field->selectedText(), "e");
      EXPECT_EQ(popover.highlighted(), "Rename");
      field->clear();
      pressKey(window, Qt::Key_Down);
      EXPECT_EQ(popover.highlighted(), "Delete");
      pressKey(window, Qt::Key_Down);
      EXPECT_EQ(popover.highlighted(), "Delete");
    }
    EXPECT_TRUE(popover.isOpen());
    pressKey(window, Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<QString>{"Delete"});
    EXPECT_FALSE(popover.isOpen());
    EXPECT_EQ(QApplication::focusWidget(), popover.trigger.data());

    // Escape closes it and gives the focus back to the trigger.
    popover.openByKeys();
    ASSERT_TRUE(popover.isOpen());
    pressKey(window, Qt::Key_Down);
    pressKey(window, Qt::Key_Escape);
    EXPECT_FALSE(popover.isOpen());
    EXPECT_EQ(QApplication::focusWidget(), popover.trigger.data());
    EXPECT_EQ(chosen.size(), 1u);
    delete host;
  }
}

TEST_F(PopoverInputTest, ShiftF10OpensARegionsMenuAtTheFocusedRowAndSpaceChooses) {
  std::vector<QString> chosen;
  auto* area = new QWidget;
  auto* row = new QPushButton("A row", area);
  row->setGeometry(10, 120, 200, 30);
  auto* region = new CoordinatedShadContextMenuRegion(area, menuEntries(chosen), std::nullopt, false, window_.get());
  region->setGeometry(20, 20, 300, 200);
  region->show();
  pressKey(row, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(region->controller().isOpen());
  EXPECT_EQ(region->menuPosition(), QPointF(row->mapToGlobal(row->rect().center())));
  QWindow* window = windowOf(row);
  pressKey(window, Qt::Key_Down);
  pressKey(window, Qt::Key_Space);
  EXPECT_EQ(chosen, std::vector<QString>{"Rename"});
  EXPECT_FALSE(region->controller().isOpen());
  EXPECT_TRUE(row->hasFocus());
  // F10 alone is no menu key.
  pressKey(row, Qt::Key_F10);
  EXPECT_FALSE(region->controller().isOpen());
}

}  // namespace
}  // namespace tandrel::studio
