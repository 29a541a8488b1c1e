// The room page's dataset tabs against the loopback platform: an address
// naming a namespace brings back its tab with the datasets viewer, whose
// rows open table tabs; a table named like a version comes back as itself.

#include "room_page_fixture.h"

#include "components/ui/nearest_ancestor.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/room_neighbour_views.h"

#include <QAbstractButton>
#include <QUrl>

namespace tandrel::testing {
namespace {

using Segments = std::vector<std::string>;

// The views are registered before a test opens the page, because the tabs it brings back are built
// from them.
class DatasetsTabTest : public RoomPageTest {
public:
  void SetUp() override { studio::registerRoomNeighbourViews(); }
  void openAt(const QString& p) {
    // The path travels as a single query value, so its slashes are encoded too: "sales/eu" becomes
    // "sales%2Feu".
    open(roomPath("lobby") + "?p=" + QString::fromLatin1(QUrl::toPercentEncoding(p)));
    ASSERT_TRUE(waitForWorkspace());
  }
  // Viewers of tabs in the background can stay in the workspace, so only a visible one counts. The
  // result is null until one is shown, which is why callers test it inside their wait.
  [[nodiscard]] studio::DatasetsViewer* viewer() const {
    for (auto* shown : studio::findDescendants<studio::DatasetsViewer>(workspace())) {
      if (shown->isVisible()) return shown;
    }
    return nullptr;
  }
};

TEST_F(DatasetsTabTest, TheAddressBringsBackANamespaceTabAndItsTables) {
  // The doubled slash leaves the part before the namespace empty. The document's own path comes
  // out without it, as ".datasets-browser/sales/eu".
  openAt(".datasets-browser//sales/eu");
  ASSERT_TRUE(pumpUntil([&] { return viewer() && viewer()->tablesResource().isReady(); }));
  EXPECT_EQ(viewer()->namespaceLabel()->text(), "namespace: sales/eu");
  EXPECT_EQ(page()->documents().activeDocument()->path(), ".datasets-browser/sales/eu");
  EXPECT_EQ(page()->documents().activeDocument()->label(), "tables [sales/eu]");
  EXPECT_EQ(*viewer()->tablesResource().value(), (std::vector<std::string>{"orders", "returns"}));

  // The expected path is built by tableDocumentKey, so the row must pass on both namespace
  // segments and no version.
  click(viewer()->rowOf("returns"));
  ASSERT_TRUE(pumpUntil([&] { return page()->documents().activeDocument()->kind() == "table"; }));
  EXPECT_EQ(page()->documents().activeDocument()->path(),
            studio::tableDocumentKey(std::nullopt, Segments{"sales", "eu"}, "returns", std::nullopt));
}

TEST_F(DatasetsTabTest, ATableNamedLikeAVersionComesBackAsItself) {
  openAt(studio::tableDocumentKey(std::nullopt, std::nullopt, "orders.v3", std::nullopt));
  ASSERT_TRUE(pumpUntil([&] { return page()->documents().activeDocument() != nullptr; }));
  EXPECT_EQ(page()->documents().activeDocument()->label(), "orders.v3");
  // Reading the path back must give the whole name "orders.v3" and no version, and not a table
  // "orders" at version 3.
  const auto route = studio::parseTableDocumentRoute(page()->documents().activeDocument()->path());
  ASSERT_TRUE(route);
  EXPECT_EQ(route->table, "orders.v3");
  EXPECT_EQ(route->version, std::nullopt);
}

}  // namespace
}  // namespace tandrel::testing
