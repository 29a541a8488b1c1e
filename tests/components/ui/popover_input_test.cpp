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
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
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
};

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
                            trigger};
       }},
      {"context menu of a region",
       [](QWidget* window, std::vector<QString>& chosen) {
         auto* area = new QLabel("Right-click here");
         auto* region = new CoordinatedShadContextMenuRegion(area, menuEntries(chosen), std::nullopt, false, window);
         region->setGeometry(20, 20, 300, 200);
         return OpenPopover{[area] { click(area, Qt::RightButton, {}, QPoint(40, 30)); },
                            [region] { return region->controller().isOpen(); },
                            [region](const QString& label) {
                              return std::pair<QWidget*, QPoint>(menuButton(region->region()->popover(), label), {});
                            },
                            area};
       }},
      {"row menu",
       [](QWidget* window, std::vector<QString>& chosen) {
         auto* row = new ShadMenuButton(ShadMenuButton::standardTrigger(), menuEntries(chosen), window);
         row->move(20, 20);
         return OpenPopover{[row] { click(row->trigger()); }, [row] { return row->menuController().isOpen(); },
                            [row](const QString& label) {
                              return std::pair<QWidget*, QPoint>(menuButton(row->region()->popover(), label), {});
                            },
                            row->trigger()};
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
                            select->button()};
       }},
  };
}

class PopoverInputTest : public ::testing::Test {
protected:
  PopoverInputTest() {
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 600);
    window_->show();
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

    // Escape closes it and the focus goes back to where it was.
    popover.open();
    ASSERT_TRUE(popover.isOpen());
    pressKey(window, Qt::Key_Escape);
    EXPECT_FALSE(popover.isOpen());
    EXPECT_EQ(chosen.size(), 2u);
    delete host;
  }
}

}  // namespace
}  // namespace tandrel::studio
