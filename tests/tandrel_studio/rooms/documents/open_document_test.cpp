/*
 * Exercises the room's tab list and its link with the page address. A DocumentsController holds
 * the tabs and the active one and tells its listeners about changes; openDocument looks for a tab
 * before making one. roomLocation writes a tab's path into the query item "p", and
 * computeSelection goes the other way, from "p" to an active tab that it finds or adds. Several
 * tests count notifications, so set-up has to be finished before the count starts.
 */
#include "tandrel_studio/rooms/documents/open_document.h"

#include "tandrel_studio/rooms/documents/room_selection.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// With `syncRoute` false the tab's path stays out of the room address, as the RoomLocation test
// shows.
OpenDocumentPtr tab(const QString& path, bool syncRoute = true) {
  return std::make_shared<const OpenDocument>(extensionKind(path), path,
                                              OpenDocument::Options{.syncRoute = syncRoute});
}

struct Tabs {
  DocumentsController documents;
  int notified = 0;
  // Declared after the controller and the counter, so it is destroyed before them. The listener
  // holds `this`, so a Tabs object has to stay where it was built.
  Subscription counting = documents.addListener([this] { ++notified; });

  explicit Tabs(const QStringList& paths, int active = -1) {
    for (const auto& path : paths) documents.addDocument(tab(path));
    // Adding has already made the first tab active; this puts the wanted start in place, including
    // none for -1.
    documents.storeActiveDocument(active < 0 ? nullptr : documents.documents().at(active));
    // Drops the notifications of the set-up, so that tests count just their own.
    notified = 0;
  }
  [[nodiscard]] QStringList paths() const {
    QStringList list;
    for (const auto& d : documents.documents()) list << d->path();
    return list;
  }
  [[nodiscard]] QString active() const {
    return documents.activeDocument() ? documents.activeDocument()->path() : QStringLiteral("none");
  }
};

// The first add notifies twice, as it also changes the active tab. The second notifies once, which
// makes 3.
TEST(DocumentsController, AddingMakesOnlyTheFirstTabActive) {
  Tabs tabs({});
  tabs.documents.addDocument(tab("a.md"));
  EXPECT_EQ(tabs.active(), "a.md");
  EXPECT_EQ(tabs.notified, 2);
  tabs.documents.addDocument(tab("b.md"));
  EXPECT_EQ(tabs.active(), "a.md");
  EXPECT_EQ(tabs.notified, 3);
  EXPECT_EQ(tabs.documents.length(), 2u);
}

struct CloseCase {
  const char* name;
  QStringList paths;
  int active;   // -1: none
  int removed;  // -1: a tab not in the list; -2: another object with the active tab's path
  QString activeAfter;
  // Two when the active tab changes along with the list, one for the list alone, none when nothing
  // was removed.
  int notifications;
};

// The tab that moves into the closed one's index becomes active: closing index 1 of a, b, c leaves
// a, c and picks c. Closing index 2 leaves nothing at that index, so the last tab, b, is taken.
TEST(DocumentsController, ClosingPicksTheNextActiveTab) {
  const CloseCase cases[] = {
      {"active middle: right neighbour", {"a", "b", "c"}, 1, 1, "c", 2},
      {"active last: new last", {"a", "b", "c"}, 2, 2, "b", 2},
      {"only tab: none", {"a"}, 0, 0, "none", 2},
      {"inactive tab: active stays", {"a", "b", "c"}, 2, 0, "c", 1},
      {"no active tab", {"a", "b"}, -1, 0, "none", 1},
      {"not in the list: nothing", {"a", "b"}, 0, -1, "a", 0},
  };
  for (const auto& c : cases) {
    Tabs tabs(c.paths, c.active);
    tabs.documents.removeDocument(c.removed >= 0 ? tabs.documents.documents().at(c.removed) : tab("zzz"));
    EXPECT_EQ(tabs.active(), c.activeAfter) << c.name;
    EXPECT_EQ(tabs.notified, c.notifications) << c.name;
  }
}

TEST(DocumentsController, ClosingComparesTheActiveTabByPath) {
  // Two tabs of one path (openers check, the controller does not): closing
  // either moves the selection.
  Tabs tabs({"a", "b", "a"}, 0);
  // The active tab is the first "a", yet closing the third tab counts as closing the active one.
  // Index 2 is then past the end, so "b" is chosen; a comparison by object would have left "a"
  // active.
  tabs.documents.removeDocument(tabs.documents.documents().at(2));
  EXPECT_EQ(tabs.active(), "b");
  EXPECT_EQ(tabs.paths(), QStringList({"a", "b"}));
}

TEST(DocumentsController, OpeningFindsTheOpenTabFirst) {
  Tabs tabs({"a.md", "b.md"}, 0);
  int made = 0;
  const auto make = [&] {
    ++made;
    return tab("b.md");
  };
  // The factory must not run when the path is already open, because its document would be a second
  // tab of that path.
  const auto opened = openDocument(tabs.documents, "b.md", make);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(opened, tabs.documents.documents().at(1));
  openDocument(tabs.documents, "c.md", [&] {
    ++made;
    return tab("c.md");
  });
  EXPECT_EQ(made, 1);
  EXPECT_EQ(tabs.active(), "c.md");
  // A memory opener also asks for the kind: another kind is another tab.
  auto memories = [] { return std::make_shared<const OpenDocument>("memories", ".memory"); };
  openDocument(tabs.documents, ".memory", memories, true, "memories");
  openDocument(tabs.documents, ".memory", memories, true, "memories");
  // Three files and one memories tab: the second call found the first one by path and kind.
  EXPECT_EQ(tabs.documents.length(), 4u);
}

// The extension starts at the last dot of the file name, unless that dot is the name's first
// character: ".env" has none, ".hidden.md" has ".md". Dots in folder names do not count. The label
// is the last part of the path unless a title is given.
TEST(OpenDocument, KindsAndLabels) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"notes/plan.md", ".md", "plan.md"},
      {"a.document", ".document", "a.document"},
      {".threads/x.thread", ".thread", "x.thread"},
      {"archive.tar.gz", ".gz", "archive.tar.gz"},
      {"README", "", "README"},
      {"folder.d/README", "", "README"},
      {"folder/.env", "", ".env"},
      {".hidden.md", ".md", ".hidden.md"},
      {"a.md", ".md", "a.md"},
      {"docs/.", "", "."},
  };
  for (const auto& [path, kind, label] : cases) {
    EXPECT_EQ(extensionKind(path), kind) << path;
    EXPECT_EQ(OpenDocument(extensionKind(path), path).label(), label) << path;
  }
  EXPECT_EQ(OpenDocument("computer_screen", "Computer").label(), "Computer");
  EXPECT_EQ(OpenDocument("table", "x", {.title = QString("orders")}).label(), "orders");
}

// Left unescaped, "&" would end the query item, "#" would start the fragment and "%" could be
// taken for an escape.
TEST(RoomLocation, EncodesTheRoomAndThePathSoTheRouteReadsThemBack) {
  const char* paths[] = {"a&b.md", "50%.md", "x#y", "docs/my notes.md", "q?.md", "plus+sign.md", "\xC3\xA9t\xC3\xA9.md"};
  for (const char* raw : paths) {
    const QString path = QString::fromUtf8(raw);
    const QUrl url(roomLocationForPath("p1", "my room/x", path));
    EXPECT_EQ(QUrlQuery(url).queryItemValue("p", QUrl::FullyDecoded), path) << raw;
    // The slash in the room name must stay "%2F"; otherwise the name would become two path
    // segments.
    EXPECT_EQ(url.path(QUrl::FullyEncoded), "/projects/p1/rooms/my%20room%2Fx") << raw;
    EXPECT_TRUE(url.fragment().isEmpty()) << raw;
  }
  EXPECT_EQ(roomLocation("p1", "lobby"), "/projects/p1/rooms/lobby");
  // A tab that does not sync gives the same address as no tab at all.
  EXPECT_EQ(roomLocation("p1", "lobby", tab("chat", false)), "/projects/p1/rooms/lobby");
  EXPECT_EQ(roomLocation("p1", "lobby", tab("a b.md")), "/projects/p1/rooms/lobby?p=a%20b.md");
}

struct SelectionCase {
  const char* name;
  QStringList open;
  int active;
  // Applied to every tab opened for the case, not just the active one.
  bool activeSyncs;
  std::optional<QString> p;
  QString activeAfter;
  // Empty means the kind is not checked.
  QString kindAfter;
  QString labelAfter;
  int lengthAfter;
  bool notified;
};

// Without "p" the selection is cleared, except when the active tab does not follow the address: a
// chat stays, and no listener hears of it. Clearing notifies even when nothing was active. With
// "p", a namespace path is normalised before the search, so ".datasets-browser//sales/" finds the
// tab already open as ".datasets-browser/sales" instead of adding a second.
TEST(ComputeSelection, FromTheAddressToTheActiveTab) {
  const SelectionCase cases[] = {
      {"no p, a chat active: left alone", {"chat"}, 0, false, std::nullopt, "chat", "", "chat", 1, false},
      {"no p, a file active: none", {"a.md"}, 0, true, std::nullopt, "none", "", "", 1, true},
      {"no p, nothing active", {}, -1, true, std::nullopt, "none", "", "", 0, true},
      {"p open already", {"a.md", "b.md"}, 0, true, "b.md", "b.md", ".md", "b.md", 2, true},
      {"p a new file in a folder", {"a.md"}, 0, true, "docs/my notes.md", "docs/my notes.md", ".md",
       "my notes.md", 2, true},
      {"p with % and #", {}, -1, true, "50%#x.md", "50%#x.md", ".md", "50%#x.md", 1, true},
      {"p a table", {}, -1, true, ".datasets/dev/sales/orders.v2.lance", ".datasets/dev/sales/orders.v2.lance",
       "table", "orders @dev v2 [sales]", 1, true},
      {"p a namespace, not normalised", {".datasets-browser/sales"}, -1, true, ".datasets-browser//sales/",
       ".datasets-browser/sales", "", "sales", 1, true},
      {"p a new namespace", {}, -1, true, ".datasets-browser/", ".datasets-browser", "tables", "tables", 1, true},
  };
  for (const auto& c : cases) {
    DocumentsController documents;
    for (const auto& path : c.open) documents.addDocument(tab(path, c.activeSyncs));
    documents.storeActiveDocument(c.active < 0 ? nullptr : documents.documents().at(c.active));
    int notified = 0;
    // Subscribes after the start state is set, so that just the effect of computeSelection is
    // counted.
    const auto counting = documents.addListener([&] { ++notified; });
    computeSelection(documents, c.p);
    const auto& active = documents.activeDocument();
    EXPECT_EQ(active ? active->path() : QString("none"), c.activeAfter) << c.name;
    if (active) {
      if (!c.kindAfter.isEmpty()) {
        EXPECT_EQ(active->kind(), c.kindAfter) << c.name;
      }
      EXPECT_EQ(active->label(), c.labelAfter) << c.name;
    }
    EXPECT_EQ(documents.length(), static_cast<std::size_t>(c.lengthAfter)) << c.name;
    EXPECT_EQ(notified > 0, c.notified) << c.name;
  }
}

}  // namespace
}  // namespace tandrel::studio
