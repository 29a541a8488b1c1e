// The storage tree against the test room's "storage" and "datasets" toolkits
// over real sockets: what a folder lists and in which order, the folders'
// dataset namespaces, reads on file events (spaced and the newest applied),
// rename, delete with its question and its failure, and the row menus.

#include "tandrel_studio/sandbox/file_list.h"

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/toast.h"
#include "support/advance_until.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel_studio/sandbox/service_backed_context_menu_region.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;
using Names = std::vector<std::string>;

// Only the name and the folder flag are set; the other fields keep their defaults, so the cases
// below can depend on nothing else.
StorageEntry entry(const char* name, bool folder) {
  StorageEntry e;
  e.name = name;
  e.isFolder = folder;
  return e;
}

// The added catalog row is written as "(datasets)", so a case can tell it from a real folder that
// is itself called ".catalog.lance".
Names namesOf(const std::vector<FileListEntry>& rows) {
  Names names;
  for (const auto& row : rows) names.push_back(row.synthetic ? "(datasets)" : row.entry.name);
  return names;
}

// Folders come before files, and within each group case is ignored: "alpha" precedes "Zeta", and
// "A.md" precedes "b.txt". The hidden flag brings in dotted names, yet ".placeholder" stays out in
// both cases. The datasets row goes first when the tables flag is set or the listing holds a
// ".lance" folder. It is not added when a real ".catalog.lance" is listed, nor inside that folder;
// the real one shows even with hidden names off.
TEST(FileListEntries, OrderHiddenNamesAndTheCatalog) {
  const std::vector<StorageEntry> root = {entry("b.txt", false), entry(".env", false),     entry("Zeta", true),
                                          entry("alpha", true),  entry(".threads", true), entry(".placeholder", false),
                                          entry("A.md", false)};
  const std::vector<StorageEntry> withTable = {entry("orders.lance", true), entry("readme.md", false)};
  const std::vector<StorageEntry> withCatalog = {entry(".catalog.lance", true), entry("t.lance", true)};
  const struct {
    const std::vector<StorageEntry>* entries;
    const char* folder;
    bool tables;
    bool hidden;
    Names expected;
  } cases[] = {
      {&root, "", false, false, {"alpha", "Zeta", "A.md", "b.txt"}},
      {&root, "", false, true, {".threads", "alpha", "Zeta", ".env", "A.md", "b.txt"}},
      {&root, "", true, false, {"(datasets)", "alpha", "Zeta", "A.md", "b.txt"}},
      {&withTable, "sales", false, false, {"(datasets)", "orders.lance", "readme.md"}},
      {&withCatalog, "x", true, false, {".catalog.lance", "t.lance"}},
      {&withTable, "x/.catalog.lance", true, false, {"orders.lance", "readme.md"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namesOf(fileListEntries(*c.entries, c.folder, c.tables, c.hidden)), c.expected)
        << c.folder << " tables " << c.tables << " hidden " << c.hidden;
  }
}

// Outer spaces and empty segments are dropped, "." is skipped and ".." takes back the segment
// before it, so "a/./b/../c" becomes a, c. A path with nothing left has no namespace, and neither
// has one that passes through ".catalog.lance".
TEST(FileListEntries, DatasetNamespacesOfStoragePaths) {
  const struct {
    const char* path;
    DatasetNamespace expected;
  } cases[] = {
      {"", std::nullopt},
      {".", std::nullopt},
      {"  /sales//eu/ ", Names{"sales", "eu"}},
      {"a/./b/../c", Names{"a", "c"}},
      {"x/.catalog.lance", std::nullopt},
      {"x/.catalog.lance/y", std::nullopt},
      {"team", Names{"team"}},
  };
  for (const auto& c : cases) EXPECT_EQ(datasetNamespaceForStoragePath(c.path), c.expected) << c.path;
  EXPECT_TRUE(isDatasetTableFolderName("a.table"));
  // The suffix needs a name in front of it: ".memory" alone is an ordinary hidden name, while
  // "notes.memory" is a store.
  EXPECT_FALSE(isMemoryStoreFolderName(".memory"));
  EXPECT_FALSE(isMemoryStoreFolderName(".memories"));
  EXPECT_TRUE(isMemoryStoreFolderName("notes.memory"));
  EXPECT_EQ(fileListJoinPath("", "a"), "a");
  EXPECT_EQ(fileListJoinPath("x/y", "a"), "x/y/a");
}

// Holds one file list in a shown window, with its room served by the two toolkits. The list's
// callbacks append to the vectors below, so a test reads what was opened, changed or selected in
// the order it happened.
class FileListTest : public testing::RoomClientFixture {
protected:
  FileListTest() {
    window.resize(420, 700);
    window.show();
  }
  // Open dialogs hang below the window, so they go first, while the list still exists. The list
  // follows before the microtasks are drained, so continuations that its end leaves queued run
  // while the fixture's members are still there to be used.
  ~FileListTest() override {
    for (auto* dialog : studio::findDescendants<Dialog>(&window)) delete dialog;
    list.reset();
    async::drainMicrotasks();
  }

  // Put the files into storage before calling this, because it returns once the first listing has
  // arrived. The list is a child of the window but is owned by the unique_ptr.
  FileList& show(const QString& folder = {}, bool hidden = false) {
    startClient();
    FileListParams params;
    params.projectId = "p";
    params.roomName = "r";
    params.folder = folder;
    params.room = client.get();
    params.onFileOpen = [this](const QString& path) { opened.push_back(path); };
    params.onChanged = [this](const QString& name) { changed.push_back(name); };
    params.onFolderSelected = [this](const QString& path) { folders.push_back(path); };
    params.showHiddenFiles = hidden;
    list = std::make_unique<FileList>(params, &window);
    list->setGeometry(0, 0, 420, 700);
    list->show();
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
    // must return a reference.
    EXPECT_TRUE(pumpUntil([&] { return list->entries().has_value(); }));
    return *list;
  }
  // Presses a row once the list has laid its rows out, as a user sees them.
  void clickRow(const FileList& of, const QString& name, Qt::MouseButton button = Qt::LeftButton) {
    // Delivers the layout requests still in the queue, so that new rows get their geometry before
    // the press.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* row = of.rowOf(name);
    // A fatal failure here leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(row) << name.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return row->isVisible() && row->width() > 0; }));
    testing::click(row, button);
  }
  // Reads the labels from the row widgets and the order from the entries. An entry without a
  // widget gives "(no row)", so a missing row fails the comparison instead of crashing it. The
  // catalog row appears under its label, "datasets", not under its entry name.
  Names shown(const FileList& of) const {
    Names names;
    for (const auto& row : of.visibleEntries()) {
      auto* view = of.rowOf(QString::fromStdString(row.entry.name));
      names.push_back(view ? view->fullLabel().toStdString() : "(no row)");
    }
    return names;
  }
  // A closed dialog can still be among the window's descendants, so only open ones count. With
  // several open, the last one found wins; with none the result is null.
  Dialog* topDialog() {
    Dialog* top = nullptr;
    for (auto* dialog : studio::findDescendants<Dialog>(&window)) {
      if (dialog->isOpen()) top = dialog;
    }
    return top;
  }
  // Waits for a dialog first, because the question may open some turns after the call that asks
  // it. The text must match exactly and the button must be visible.
  void clickButton(const QString& text) {
    ASSERT_TRUE(pumpUntil([&] { return topDialog() != nullptr; }));
    for (auto* button : studio::findDescendants<QPushButton>(topDialog())) {
      if (button->text() == text && button->isVisible()) return testing::click(button);
    }
    FAIL() << "no button " << text.toStdString();
  }
  // Title and message are separate labels, so each is its own string in the result and can be
  // looked up alone. Without a toast host the list is empty.
  QStringList toasts() {
    QStringList texts;
    if (auto* host = ToastHost::of(&window)) {
      for (auto* toast : host->toasts()) {
        for (auto* label : toast->findChildren<QLabel*>()) texts << label->text();
      }
    }
    return texts;
  }
  // Lets the spaced reads run: the fake clock moves on by the spacing.
  void nextReadWindow() {
    // The reads are spaced by the fake clock, so real waiting alone never opens the next window.
    clock.advance(FileList::kReadInterval);
    async::drainMicrotasks();
  }

  testing::TestStorageToolkit storage{host};
  testing::TestDatasetToolkit datasets{host};
  QWidget window;
  // Declared after the window and so destroyed before it. A deleted child leaves its parent's
  // list, which keeps the window from deleting it a second time.
  std::unique_ptr<FileList> list;
  std::vector<QString> opened;
  std::vector<QString> changed;
  std::vector<QString> folders;
};

TEST_F(FileListTest, ListsTheTreeAndOpensWhatIsPressed) {
  // Storage is a flat map of paths. A folder exists only through the files below it, so this one
  // line makes both "sales" and "sales/orders.lance".
  storage.files["sales/orders.lance/data.bin"] = {};
  storage.files["sales/readme.md"] = {};
  storage.files["notes.md"] = {};
  storage.files["Alpha.txt"] = {};
  storage.files[".env"] = {};
  // The placeholder is never listed itself, but it makes "docs" appear as a folder.
  storage.files["docs/.placeholder"] = {};
  storage.files["team/notes.memory/x"] = {};
  auto& root = show();
  EXPECT_EQ(shown(root), (Names{"docs", "sales", "team", "Alpha.txt", "notes.md"}));

  clickRow(root, "sales");
  // A nested list reads its own folder, so it can exist before it has entries; both must be
  // awaited.
  ASSERT_TRUE(pumpUntil([&] { return root.nestedListOf("sales") && root.nestedListOf("sales")->entries(); }));
  EXPECT_EQ(folders, std::vector<QString>{"sales"});
  auto* sales = root.nestedListOf("sales");
  // "orders.lance" makes "sales" a folder with tables, which adds the datasets row on top.
  EXPECT_EQ(shown(*sales), (Names{"datasets", "orders.lance", "readme.md"}));
  EXPECT_EQ(sales->rowOf(".catalog.lance")->icon(), sales->rowOf("orders.lance")->icon());
  // The datasets row goes by the name ".catalog.lance", although storage holds no such path.
  // Pressing it opens that path below the folder.
  clickRow(*sales, ".catalog.lance");
  clickRow(*sales, "readme.md");
  EXPECT_EQ(opened, (std::vector<QString>{"sales/.catalog.lance", "sales/readme.md"}));

  clickRow(root, "team");
  ASSERT_TRUE(pumpUntil([&] { return root.nestedListOf("team") && root.nestedListOf("team")->entries(); }));
  // A memory store is a folder in storage, but a press opens it like a file instead of expanding
  // it.
  clickRow(*root.nestedListOf("team"), "notes.memory");
  EXPECT_EQ(opened.back(), "team/notes.memory");

  // A second press on an expanded folder collapses it, and the nested list is no longer reachable
  // from the root.
  clickRow(root, "sales");
  EXPECT_FALSE(root.isExpanded("sales"));
  EXPECT_EQ(root.nestedListOf("sales"), nullptr);
}

TEST_F(FileListTest, HiddenNamesDimAndLongLabelsAreCut) {
  storage.files[".env"] = {};
  // 203 characters cannot fit into a list 420 pixels wide, so the label has to be cut.
  storage.files[std::string(200, 'n') + ".md"] = {};
  auto& root = show({}, true);
  EXPECT_DOUBLE_EQ(root.rowOf(".env")->rowOpacity(), 0.6);
  auto* longRow = root.rowOf(QString(200, 'n') + ".md");
  ASSERT_TRUE(longRow);
  EXPECT_TRUE(longRow->shownLabel().endsWith(QChar(0x2026)));
  // The cut text, ellipsis included, is measured in the row's own font and must leave the inset
  // free.
  EXPECT_LE(longRow->fontMetrics().horizontalAdvance(longRow->shownLabel()),
            longRow->width() - FileList::kLabelInset);
}

TEST_F(FileListTest, FileEventsAreSpacedAndTheNewestListingApplies) {
  storage.files["a.txt"] = {};
  auto& root = show();
  const int first = root.reads();
  // The explicit this is needed: the new variable has the same name as the fixture's method and
  // already hides it in its own initializer.
  auto& connection = this->connection(0);
  for (int i = 0; i < 50; ++i) {
    storage.files["f" + std::to_string(i) + ".txt"] = {};
    testing::TestStorageToolkit::pushUpdated(connection, "f" + std::to_string(i) + ".txt");
  }
  // The condition is never true, so this simply runs the event loop for 300 ms of real time. The
  // fake clock stands still meanwhile, and no spaced read can fall due.
  pumpUntil([&] { return false; }, std::chrono::milliseconds(300));
  // The first event reads at once; the rest wait for the spacing.
  EXPECT_LE(root.reads(), first + 1);
  for (int window = 0; window < 5; ++window) {
    nextReadWindow();
    pumpUntil([&] { return false; }, std::chrono::milliseconds(100));
  }
  // Five windows have passed, yet 50 events may cost three reads at most, because events that
  // arrive within one spacing share a read.
  EXPECT_LE(root.reads(), first + 3);
  // "a.txt" and the 50 new files make 51, so the last read saw the complete storage and its result
  // was applied.
  ASSERT_TRUE(pumpUntil([&] { return root.visibleEntries().size() == 51; }));
}

TEST_F(FileListTest, RowsFollowTheListingsOrderAsFilesComeAndGo) {
  storage.files["b.txt"] = {};
  storage.files["d.txt"] = {};
  storage.files["f.txt"] = {};
  auto& root = show();
  ASSERT_EQ(shown(root), (Names{"b.txt", "d.txt", "f.txt"}));
  // Kept to check later that an update reuses the widget of a name that stays.
  auto* kept = root.rowOf(QStringLiteral("b.txt"));
  auto& connection = this->connection(0);
  // New names before, between and after the rows, and one row gone.
  for (const std::string name : {"a.txt", "c.txt", "e.txt", "g.txt"}) storage.files[name] = {};
  storage.files.erase("d.txt");
  // Only "g.txt" is announced. The other changes show up too, because an event makes the list read
  // the whole folder again.
  testing::TestStorageToolkit::pushUpdated(connection, "g.txt");
  // Three rows, less one, plus four make six. The helper moves the fake clock along, as the read
  // may have to wait for its spacing.
  ASSERT_TRUE(testing::advanceUntil(clock, [&] { return root.visibleEntries().size() == 6; }));
  EXPECT_EQ(shown(root), (Names{"a.txt", "b.txt", "c.txt", "e.txt", "f.txt", "g.txt"}));
  EXPECT_EQ(root.rowOf(QStringLiteral("b.txt")), kept);
  // Top to bottom on the screen, in the listing's order, once the new rows
  // show and are laid out.
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& name : shown(root)) {
      auto* row = root.rowOf(QString::fromStdString(name));
      if (!row || !row->isVisible()) return false;
    }
    return true;
  }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The y position comes first in the pair, so sorting puts the names in screen order.
  std::vector<std::pair<int, std::string>> placed;
  for (const auto& name : shown(root)) {
    auto* row = root.rowOf(QString::fromStdString(name));
    ASSERT_NE(row, nullptr) << name;
    // Positions are mapped into the root list, which makes them comparable whatever widget a row
    // sits in.
    placed.emplace_back(row->mapTo(&root, QPoint()).y(), name);
  }
  std::sort(placed.begin(), placed.end());
  Names onScreen;
  for (const auto& [y, name] : placed) onScreen.push_back(name);
  EXPECT_EQ(onScreen, shown(root));
  // With all rows at the same y the sort would fall back to the names, which here are already in
  // the expected order. This line rules that out.
  EXPECT_LT(placed.front().first, placed.back().first);
}

TEST_F(FileListTest, ARenameOntoAnExistingNameIsRefused) {
  storage.files["a.txt"] = {};
  storage.files["b.txt"] = {};
  auto& root = show();
  // The future stays pending while the dialog is open, so the test works the dialog first and then
  // waits for the future.
  auto renamed = root.renamePath("a.txt", false);
  ASSERT_TRUE(pumpUntil([&] { return topDialog() != nullptr; }));
  auto* input = studio::findDescendant<QLineEdit>(topDialog());
  // The field starts with the current name; it has to be emptied or the typed text would be added
  // to it.
  input->selectAll();
  testing::pressKey(input, Qt::Key_Backspace);
  testing::type(input, "b.txt");
  clickButton("Rename");
  ASSERT_TRUE(pumpUntil([&] { return renamed.isDone(); }));
  EXPECT_TRUE(toasts().contains("Rename failed"));
  EXPECT_TRUE(toasts().contains("File `b.txt` already exists in this location."));
  EXPECT_TRUE(storage.files.contains("a.txt"));

  // The same name does nothing; another one moves the file.
  auto same = root.renamePath("a.txt", false);
  // Nothing is typed, so the dialog returns the name it was filled with.
  clickButton("Rename");
  ASSERT_TRUE(pumpUntil([&] { return same.isDone(); }));
  EXPECT_TRUE(storage.files.contains("a.txt"));
  auto moved = root.renamePath("a.txt", false);
  ASSERT_TRUE(pumpUntil([&] { return topDialog() != nullptr; }));
  // Each rename opens its own dialog, so the field must be looked up again.
  input = studio::findDescendant<QLineEdit>(topDialog());
  input->selectAll();
  testing::pressKey(input, Qt::Key_Backspace);
  testing::type(input, "c.txt");
  clickButton("Rename");
  ASSERT_TRUE(pumpUntil([&] { return moved.isDone(); }));
  EXPECT_TRUE(storage.files.contains("c.txt"));
  EXPECT_FALSE(storage.files.contains("a.txt"));
}

TEST_F(FileListTest, DeleteAsksFirstMarksThePathAndShowsAFailure) {
  storage.files["docs/a.md"] = {};
  storage.files["docs/b.md"] = {};
  auto& root = show();
  clickRow(root, "docs");
  ASSERT_TRUE(pumpUntil([&] { return root.nestedListOf("docs") && root.nestedListOf("docs")->entries(); }));
  auto* docs = root.nestedListOf("docs");

  // Asking and then cancelling must leave storage untouched; the future still completes.
  auto cancelled = root.deletePath("docs", true);
  ASSERT_TRUE(pumpUntil([&] { return topDialog() != nullptr; }));
  bool named = false;
  for (auto* label : studio::findDescendants<QLabel>(topDialog())) {
    named |= label->text().contains("“docs” and everything in it");
  }
  EXPECT_TRUE(named);
  clickButton("Cancel");
  ASSERT_TRUE(pumpUntil([&] { return cancelled.isDone(); }));
  EXPECT_TRUE(storage.files.contains("docs/a.md"));

  // While the delete runs, the folder's row and the rows inside it are marked.
  testing::HostedToolCall* held = nullptr;
  testing::HostedTool holding;
  // Returning no content leaves the call unanswered. The delete therefore stays in progress until
  // respond is called on the kept pointer, which gives the test time to look at the pending rows.
  holding.onCall = [&](testing::HostedToolCall& call) -> std::optional<ContentPtr> {
    held = &call;
    return std::nullopt;
  };
  host.addTool("storage", "delete", holding);
  auto deleting = root.deletePath("docs", true);
  clickButton("Delete");
  ASSERT_TRUE(pumpUntil([&] { return held != nullptr; }));
  EXPECT_TRUE(root.isDeletePending("docs", true));
  EXPECT_TRUE(root.rowOf("docs")->isPending());
  // The mark reaches down the tree: "a.md" is dimmed although only its parent folder is being
  // deleted.
  EXPECT_DOUBLE_EQ(docs->rowOf("a.md")->rowOpacity(), 0.45);
  // A row marked this way ignores the press, and its menu items are disabled as well.
  clickRow(*docs, "a.md");
  EXPECT_TRUE(opened.empty());
  for (const auto& item : docs->menuItemsFor(docs->visibleEntries().front())) EXPECT_FALSE(item.enabled);
  // The tool put in above only holds the call and removes nothing, so the test takes the files
  // away itself before it answers.
  storage.files.erase("docs/a.md");
  storage.files.erase("docs/b.md");
  held->respond(EmptyContent());
  ASSERT_TRUE(pumpUntil([&] { return deleting.isDone(); }));
  EXPECT_FALSE(root.isDeletePending("docs", true));
  // One entry only: the cancelled question reported no change.
  EXPECT_EQ(changed, std::vector<QString>{"docs"});

  // A failed delete says why; the rows return to normal.
  storage.files["keep.md"] = {};
  host.addTool("storage", "delete", testing::HostedTool::replying(std::make_shared<ErrorContent>("permission denied")));
  auto failed = root.deletePath("keep.md", false);
  clickButton("Delete");
  ASSERT_TRUE(pumpUntil([&] { return failed.isDone(); }));
  EXPECT_TRUE(toasts().contains("Could not delete the file"));
  EXPECT_FALSE(root.isDeletePending("keep.md", false));
}

TEST_F(FileListTest, RowMenusOpenThroughTheWindow) {
  storage.files["docs/a.md"] = {};
  storage.files["notes.md"] = {};
  auto& root = show();
  const auto labels = [](const MenuItems& items) {
    QStringList out;
    for (const auto& item : items) out << (item.separator ? QString("-") : item.label);
    return out;
  };
  // Folders sort first, so entry 0 is "docs" and entry 1 is "notes.md". Only the folder offers
  // creating and uploading, only the file offers a download.
  EXPECT_EQ(labels(root.menuItemsFor(root.visibleEntries()[0])),
            (QStringList{"New folder", "New text file", "Upload", "Rename", "Delete"}));
  EXPECT_EQ(labels(root.menuItemsFor(root.visibleEntries()[1])), (QStringList{"Rename", "Delete", "Download"}));

  auto* region = root.menuRegionOf("notes.md");
  clickRow(root, "notes.md", Qt::RightButton);
  ASSERT_TRUE(pumpUntil([&] { return region->controller().isOpen(); }));
  EXPECT_FALSE(region->isOpening());
  // A press on another row closes the open menu.
  clickRow(root, "docs");
  EXPECT_TRUE(pumpUntil([&] { return !region->controller().isOpen(); }));
}

TEST_F(FileListTest, TheAgentsFilePromptsFollowTheServices) {
  storage.files["notes.md"] = {};
  storage.files["data.csv"] = {};
  int loads = 0;
  const Json metadata{{"name", "svc"}};
  // After C++ escaping the pattern reads \.md$, so the prompt belongs to "notes.md" and not to
  // "data.csv".
  const Json prompt{{"name", "Summarize"},
                    {"prompt", "Summarize {{file}}"},
                    {"annotations", {{std::string(chat::kFilePromptPatternAnnotation), "\\.md$"}}}};
  const Json agent{{"name", "Writer"}, {"channels", {{"messaging", Json::array({{{"prompts", Json::array({prompt})}}})}}}};
  const auto spec = ServiceSpec::fromJson(Json{{"metadata", metadata}, {"agents", Json::array({agent})}});
  // The loader counts its calls and answers at once, which lets the end of the test see a repeated
  // load.
  ServicesResource services([&] {
    ++loads;
    return async::Future<std::vector<ServiceSpec>>::value({spec});
  });
  auto& root = show();
  // The services are added to a copy of the current parameters, so the folder, the room and the
  // callbacks stay as show() set them.
  auto params = root.params();
  params.services = &services;
  root.setParams(params);
  ASSERT_TRUE(pumpUntil([&] { return services.isReady(); }));
  const auto rows = root.visibleEntries();
  const auto labelsOf = [&](const char* name) {
    QStringList out;
    for (const auto& row : rows) {
      if (row.entry.name != name) continue;
      for (const auto& item : root.menuItemsFor(row)) out << (item.separator ? QString("-") : item.label);
    }
    return out;
  };
  // Matching prompts follow the file's own actions after a separator; without a match there is no
  // separator either.
  EXPECT_EQ(labelsOf("notes.md"), (QStringList{"Rename", "Delete", "Download", "-", "Summarize"}));
  EXPECT_EQ(labelsOf("data.csv"), (QStringList{"Rename", "Delete", "Download"}));

  // Opening a menu asks for the services again first.
  const int before = loads;
  clickRow(root, "notes.md", Qt::RightButton);
  ASSERT_TRUE(pumpUntil([&] { return root.menuRegionOf("notes.md")->controller().isOpen(); }));
  // Exactly one more load, and it has been made by the time the menu is open.
  EXPECT_EQ(loads, before + 1);

}

}  // namespace
}  // namespace tandrel::studio
