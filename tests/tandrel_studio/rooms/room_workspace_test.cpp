// The workspace of a connected room, used through the window: tabs pressed
// and closed rewrite the address, hidden tabs stay built but paused.

#include "room_page_fixture.h"

#include "tandrel_studio/rooms/documents_pane.h"
#include "tandrel_studio/rooms/room_screens.h"

#include <QUrlQuery>

namespace tandrel::testing {
namespace {

// Each test starts with the room "lobby" connected. If SetUp() fails its ASSERT, GoogleTest skips
// the test body, so the bodies may use workspace() and page() without checking them first.
class RoomWorkspaceTest : public RoomPageTest {
public:
  void SetUp() override {
    open(roomPath("lobby"));
    ASSERT_TRUE(waitForWorkspace());
  }
  // Opens a document the way a changed address does, through the router, and returns once that
  // document is the active one. A path that is already open only becomes active again.
  void openPath(const QString& path) {
    router->go(studio::roomLocationForPath(QString::fromStdString(project()), "lobby", path));
    ASSERT_TRUE(pumpUntil([&] {
      const auto& active = page()->documents().activeDocument();
      return active && active->path() == path;
    }));
  }
  [[nodiscard]] studio::OpenDocumentPtr tabFor(const QString& path) const { return page()->documents().find(path); }
  // Tells an address without "p" (nullopt) from one whose "p" is empty. The value is fully
  // decoded, so tests can compare it with a plain path such as "a&b.md".
  [[nodiscard]] std::optional<QString> addressP() const {
    return QUrlQuery(router->location()).hasQueryItem("p")
               ? std::optional<QString>(QUrlQuery(router->location()).queryItemValue("p", QUrl::FullyDecoded))
               : std::nullopt;
  }
  [[nodiscard]] QString activePath() const {
    const auto& active = page()->documents().activeDocument();
    return active ? active->path() : QString("none");
  }
};

TEST_F(RoomWorkspaceTest, PressingAndClosingTabsRewritesTheAddress) {
  // Opened in this order, the tabs stand as "a&b.md", "notes/...", "x#y" with the last one active.
  // "&" and "#" would break the address if they were not encoded.
  for (const char* path : {"a&b.md", "notes/a very long title that the tab cuts with an ellipsis.md", "x#y"}) {
    openPath(path);
  }
  auto* pane = workspace()->documentsPane();
  // Clicks go to positions on the screen, so the new tabs first get time to be laid out.
  pumpUntil([] { return false; }, 100ms);
  click(pane->tabOf(tabFor("a&b.md")));
  ASSERT_TRUE(pumpUntil([&] { return addressP() == QString("a&b.md"); })) << router->location().toString().toStdString();
  EXPECT_EQ(activePath(), "a&b.md");

  // Closing the active tab in the middle: the right-hand one.
  click(pane->tabOf(tabFor("notes/a very long title that the tab cuts with an ellipsis.md")));
  // The tab must be active before it is closed, because closing an inactive one takes the other
  // path, tested further down.
  ASSERT_TRUE(pumpUntil([&] { return activePath().startsWith("notes/"); }));
  click(pane->closeButtonOf(tabFor("notes/a very long title that the tab cuts with an ellipsis.md")));
  // With the middle of three tabs gone, its right-hand neighbour "x#y" takes over, both in the
  // address and as the active document.
  ASSERT_TRUE(pumpUntil([&] { return addressP() == QString("x#y"); })) << router->location().toString().toStdString();
  EXPECT_EQ(activePath(), "x#y");
  EXPECT_EQ(page()->documents().length(), 2u);

  // Closing an inactive tab keeps the active one in the address.
  click(pane->closeButtonOf(tabFor("a&b.md")));
  ASSERT_TRUE(pumpUntil([&] { return page()->documents().length() == 1; }));
  EXPECT_EQ(addressP(), QString("x#y"));

  click(pane->closeButtonOf(tabFor("x#y")));
  ASSERT_TRUE(pumpUntil([&] { return page()->documents().length() == 0; }));
  // With no document left, "p" disappears from the address altogether instead of staying there
  // empty, and the path is the room's own again.
  EXPECT_EQ(addressP(), std::nullopt);
  EXPECT_EQ(router->location().path(), roomPath("lobby"));
}

TEST_F(RoomWorkspaceTest, HiddenTabsStayBuiltWithTheirAnimationsPaused) {
  // A QPointer turns null when its widget is destroyed, so it can show later whether the hidden
  // tab's content was kept.
  QPointer<studio::GridSpinner> spinner;
  auto& documents = page()->documents();
  // The builder writes to `spinner` by reference when the pane asks for the content, which is why
  // the test waits for it to be set. The local outlives that call because the test is still
  // running.
  auto animated = std::make_shared<const studio::OpenDocument>(
      "virtual", "data:animated", studio::OpenDocument::Options{.builder = [&](QWidget* parent) {
        spinner = new studio::GridSpinner(40, parent);
        return spinner.data();
      }, .syncRoute = false});
  studio::openDocument(documents, animated->path(), [&] { return animated; });
  ASSERT_TRUE(pumpUntil([&] { return spinner && spinner->isVisible(); }));
  EXPECT_TRUE(spinner->isRunning());
  openPath("other.md");
  ASSERT_TRUE(spinner) << "kept while its tab is open";
  // Two separate facts: the widget is hidden behind the other tab, and its animation has stopped
  // as well.
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_FALSE(spinner->isRunning());
  click(workspace()->documentsPane()->tabOf(animated));
  ASSERT_TRUE(pumpUntil([&] { return spinner->isVisible(); }));
  // The same spinner starts again by itself once its tab is shown.
  EXPECT_TRUE(spinner->isRunning());
}

}  // namespace
}  // namespace tandrel::testing
