// The room menu and the developer console panel through the window: the
// menu's entries in order and its switches turning the panes, the console
// strip below 150 pixels and its "Developer Console" press, and a console
// dragged down to nothing.

#include "room_page_fixture.h"

#include "components/ui/menu_button.h"
#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/developer_console_panel.h"
#include "tandrel_studio/rooms/room_panes.h"

#include <QSplitter>

#include <algorithm>

namespace tandrel::testing {
namespace {

// The open menu's entries, top to bottom.
QStringList menuEntries(const QWidget* window) {
  // An entry is a visible QPushButton whose parent carries the dynamic property "role" with the
  // value "menu". That keeps other buttons of the window, such as the one on the console strip,
  // out of the list.
  std::vector<QPushButton*> shown;
  for (auto* button : window->findChildren<QPushButton*>()) {
    const QWidget* list = button->parentWidget();
    if (button->isVisible() && list && list->property("role") == "menu") shown.push_back(button);
  }
  // findChildren follows the object tree, which need not match the screen, so the buttons are put
  // in order by their global y before the texts are compared as a list.
  std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) {
    return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
  });
  QStringList texts;
  for (auto* button : shown) texts << button->text();
  return texts;
}

// The helpers reach everything through workspace(), which is null until the room has connected, so
// a test waits for the workspace before it calls them.
class RoomMenuTest : public RoomPageTest {
protected:
  studio::DeveloperConsolePanel* console() const { return workspace()->console(); }

  void openMenu() {
    auto* menu = workspace()->menuButton();
    ASSERT_TRUE(menu);
    click(menu->trigger());
    // A visible "Shutdown" button stands for an open menu here, and its absence for a closed one
    // in choose(). The menu opens through the event loop, so it has to be waited for.
    ASSERT_TRUE(pumpUntil([&] { return button("Shutdown") != nullptr; })) << "the menu opened";
  }
  // Opens the menu and clicks its entry `text`.
  void choose(const QString& text) {
    // A failed ASSERT inside openMenu() returns from that helper only, so the entry is checked
    // again here before it is clicked.
    openMenu();
    auto* entry = button(text);
    ASSERT_TRUE(entry) << text.toStdString();
    click(entry);
    ASSERT_TRUE(pumpUntil([&] { return button("Shutdown") == nullptr; })) << "the menu closed";
  }
  // Drags the handle between the main area and the console by `dy` pixels.
  void dragConsoleHandle(int dy) {
    auto* outer = workspace()->panes()->outer();
    ASSERT_EQ(outer->count(), 2);
    // QSplitter hides the handle at index 0. Index 1 is the one between the two widgets counted
    // above.
    QSplitterHandle* handle = outer->handle(1);
    const QPoint middle = handle->rect().center();
    drag(handle, middle, handle, middle + QPoint(0, dy));
    // The predicate never holds, so this only runs the event loop for 50 ms and lets the
    // splitter's new sizes reach the console.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  }
};

TEST_F(RoomMenuTest, TheConsoleStripOpensTheConsoleAndADragDownBringsTheStripBack) {
  open(roomPath("lobby"), {1000, 700});
  ASSERT_TRUE(waitForWorkspace());
  ASSERT_TRUE(pumpUntil([&] { return console()->height() == 80; })) << console()->height();
  EXPECT_TRUE(console()->showsStrip());
  ASSERT_TRUE(console()->expandButton());
  EXPECT_EQ(console()->expandButton()->text(), "Developer Console");

  click(console()->expandButton());
  // The press takes the console from the strip's 80 pixels to 300, which is past the 150 below
  // which the strip shows.
  ASSERT_TRUE(pumpUntil([&] { return console()->height() == 300; })) << console()->height();
  EXPECT_FALSE(console()->showsStrip());
  ASSERT_TRUE(console()->console());
  EXPECT_TRUE(console()->console()->isVisible());

  // The console is 300 pixels high and the window 700, so a pull of 600 takes the handle far past
  // the bottom edge and leaves the console as small as the splitter allows.
  dragConsoleHandle(600);
  EXPECT_LT(console()->height(), 150);
  EXPECT_TRUE(console()->showsStrip()) << console()->height();

  // The console kept behind the strip comes back.
  click(console()->expandButton());
  ASSERT_TRUE(pumpUntil([&] { return console()->height() == 300; })) << console()->height();
  EXPECT_TRUE(console()->console()->isVisible());
}

TEST_F(RoomMenuTest, TheMenuListsItsEntriesAndItsSwitchesTurnThePanes) {
  open(roomPath("lobby"));
  ASSERT_TRUE(waitForWorkspace());
  openMenu();
  EXPECT_EQ(menuEntries(window.get()),
            (QStringList{"Leave room", "Call Agent...", "Toolkits...", "Queues...", "Tables...", "Memory...",
                         "Room Services...", "Scheduled Tasks...", "Mailboxes...", "Feeds...", "Routes...",
                         "Keychain...", "Browser", "File previews", "Developer console", "Hidden files", "Shutdown"}));
  // The menu must be gone before the first choose(), which clicks the trigger again and takes a
  // visible "Shutdown" as proof that this click opened it.
  pressKey(window->windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(pumpUntil([&] { return button("Shutdown") == nullptr; }));

  auto& controller = workspace()->controller();
  // Choosing an entry closes the menu, so each switch needs a choose() of its own. The console
  // starts shown: the first press hides it and the second brings it back.
  choose("Developer console");
  EXPECT_FALSE(controller.showDebugPane());
  // The controller's flag changes with the click and is checked at once, while the pane follows
  // through the event loop and is waited for.
  EXPECT_TRUE(pumpUntil([&] { return !console()->isVisible(); }));
  choose("Developer console");
  EXPECT_TRUE(controller.showDebugPane());
  EXPECT_TRUE(pumpUntil([&] { return console()->isVisible(); }));

  choose("Browser");
  EXPECT_FALSE(controller.browserShown());
  choose("Browser");
  EXPECT_TRUE(controller.browserShown());
  // Pressed only once and expected on, unlike the two switches above, which are first turned off
  // and then on again.
  choose("Hidden files");
  EXPECT_TRUE(controller.showHiddenFiles());
}

}  // namespace
}  // namespace tandrel::testing
