// The storage browser against the test room's "storage" and "sync"
// toolkits over real sockets: listing, sort, filters, both selection modes,
// the breadcrumb, and thread names from a folder's thread list.

#include "components/storage/file_browser.h"
#include "components/storage/thread_display_names.h"

#include "components/ui/page_views.h"
#include "components/viewers/transcript_file_name.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/peers/thread_document_schema.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using studio::FileBrowser;
using studio::FileBrowserOptions;
using studio::FileBrowserSelectionMode;
using Strings = std::vector<std::string>;

TEST(ThreadDisplayNames, DerivedAndIndexedNames) {
  const std::string planning = "Planning.thread";
  const std::string blank = "   ";
  const struct {
    const char* path;
    // Null means that the folder's list has no name for the file. A name that is given wins and
    // loses its extension, so "Planning.thread" reads "Planning", but a blank one is ignored and
    // "x.thread" becomes "X".
    const std::string* indexName;
    const char* expected;
  } cases[] = {
      {"chats/weekly_sync-notes.thread", nullptr, "Weekly Sync Notes"},
      {"chats/3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e.thread", nullptr, "New Chat"},
      {"chats/3F2B8C1E-4D5A-4B6C-8D7E-9F0A1B2C3D4E.thread", nullptr, "New Chat"},
      {"chats/x.thread", &planning, "Planning"},
      {"chats/x.thread", &blank, "X"},
      {".thread", nullptr, "New Chat"},
      {"a/__--__.thread", nullptr, "New Chat"},
      {"a/big  tall_tree.THREAD", nullptr, "Big Tall Tree"},  // only the exact-case extension goes first
      {"a/mIxed case.thread", nullptr, "MIxed Case"},
  };
  // Without a listed name, underscores and hyphens turn into spaces and each word gets a capital,
  // its other letters unchanged: "mIxed case" gives "MIxed Case". A UUID, or a name with nothing
  // left after this, becomes "New Chat".
  for (const auto& c : cases) {
    EXPECT_EQ(studio::threadFileDisplayNameFromPath(c.path, c.indexName), c.expected) << c.path;
  }
  // Surrounding blanks and the leading slash go, and the path is resolved: in
  // "chats//x/../a.thread" the doubled slash collapses and ".." cancels "x". The root and a blank
  // text both become empty.
  const std::pair<const char*, const char*> paths[] = {
      {" /chats/a.thread ", "chats/a.thread"}, {"chats//x/../a.thread", "chats/a.thread"},
      {"./a.thread", "a.thread"},              {"  ", ""},
      {"/", ""},
  };
  for (const auto& [path, expected] : paths) EXPECT_EQ(studio::normalizeThreadStoragePath(path), expected) << path;
  // The extension counts in either case, but only at the end of the path, not on a folder along
  // the way.
  EXPECT_TRUE(studio::isThreadPath("a/B.Thread"));
  EXPECT_FALSE(studio::isThreadPath("a.thread/b"));
  // A blank folder is the root, which has no thread list, so its path is empty.
  EXPECT_EQ(studio::threadIndexPathForFolder(" "), "");
  EXPECT_EQ(studio::threadIndexPathForFolder("chats"), "chats/index.threadl");
}

class FileBrowserTest : public testing::RoomClientFixture {
protected:
  FileBrowserTest() {
    window.resize(600, 700);
    window.show();
  }
  // The browser goes first and its queued work is run while the client and the toolkits are still
  // there to take it.
  ~FileBrowserTest() override {
    browser.reset();
    async::drainMicrotasks();
  }

  // Folders are not added on their own; "sub/x" is enough to make "sub" appear in the root.
  void addFiles(std::initializer_list<const char*> paths) {
    for (const char* path : paths) storage.files[path] = {};
  }

  // Opens a new browser on the same client and returns once its first listing has ended. Reports
  // and paths go on collecting over several calls, so a test that counts them after a second one
  // clears them first.
  FileBrowser& open(FileBrowserOptions options) {
    options.onSelectionChanged = [this](const Strings& selection) { reports.push_back(selection); };
    options.onPathChanged = [this](const std::string& path) { paths.push_back(path); };
    if (!client) startClient();
    // Ends the old browser before the new one is built; assigning alone would have both alive for
    // a moment.
    browser.reset();
    browser = std::make_unique<FileBrowser>(*client, std::move(options), &window);
    browser->resize(window.size());
    browser->show();
    waitListed();
    return *browser;
  }
  // Returns on a failed listing as well as on a loaded one. A failed assertion leaves this helper,
  // not the test that called it.
  void waitListed() {
    ASSERT_TRUE(testing::pumpUntil([&] { return browser->state() != FileBrowser::State::loading; }));
  }

  [[nodiscard]] QStringList rowTexts() const {
    QStringList texts;
    for (int i = 0; i < browser->list()->count(); ++i) texts << browser->list()->item(i)->text();
    return texts;
  }
  // False both for a locked row and for a name that has no row.
  [[nodiscard]] bool enabled(const char* name) const {
    auto* row = browser->rowOf(name);
    return row && (row->flags() & Qt::ItemIsEnabled);
  }
  void press(const char* name) {
    auto* row = browser->rowOf(name);
    ASSERT_NE(row, nullptr) << name;
    auto* list = browser->list();
    // The click goes to a point in the viewport, so the row has to be scrolled into view before
    // its position is taken.
    list->scrollToItem(row);
    // The list lays its rows out on its next turn; aim where they are then.
    QApplication::processEvents();
    testing::click(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
  }
  void pressCrumb(const QString& text) {
    for (auto* button : browser->breadcrumb()) {
      if (button->text() == text) {
        // A crumb added to the shown bar appears once the loop runs, as it does for a user.
        ASSERT_TRUE(testing::pumpUntil([&] { return button->isVisible(); }));
        // The click may change the breadcrumb, so the loop ends here and does not go on over the
        // old buttons.
        testing::click(button);
        return;
      }
    }
    ADD_FAILURE() << "no breadcrumb item " << text.toStdString();
  }
  [[nodiscard]] QStringList crumbs() const {
    QStringList texts;
    for (auto* button : browser->breadcrumb()) texts << button->text();
    return texts;
  }

  QWidget window;
  testing::TestStorageToolkit storage{host};
  testing::ScopedDocumentRuntime runtime;
  testing::TestSyncToolkit sync{host};
  // The window is the parent, but this pointer is the owner. It is declared after the window and
  // so destroyed before it, which takes the browser off the window's children and avoids a second
  // deletion.
  std::unique_ptr<FileBrowser> browser;
  std::vector<Strings> reports;
  Strings paths;
};

TEST_F(FileBrowserTest, ListsFoldersFirstByLowerCasedNameWithoutDotFiles) {
  addFiles({".env", "notes.txt", ".cache/x", "b.txt", "A.txt", "Zeta/x", "alpha/y"});
  open({});
  // Upper and lower case sort together: "alpha" comes before "Zeta" and "A.txt" before "b.txt".
  // The dot entries are missing from the rows although they are in the storage.
  EXPECT_EQ(rowTexts(), (QStringList{"alpha", "Zeta", "A.txt", "b.txt", "notes.txt"}));
  EXPECT_EQ(crumbs(), (QStringList{"Home"}));
  // The root has no thread list to look for.
  async::drainMicrotasks();
  EXPECT_TRUE(sync.opens().empty());
  EXPECT_TRUE(storage.files.contains(".env"));
  // The browser lists straight away and does not first ask the room whether a path exists.
  for (const auto& call : host.calls()) EXPECT_NE(call->tool(), "exists");
  EXPECT_TRUE(reports.empty());
  // Opening reports the starting folder once, here the root as an empty path, and in files mode no
  // selection goes with it.
  EXPECT_EQ(paths, Strings{""});
}

TEST_F(FileBrowserTest, FiltersByExtensionAndMode) {
  addFiles({"data.csv", "DATA.Csv", "data.tsv", "README", "sub/x"});
  // An extension is matched without regard to case and with or without its dot, so ".CSV" accepts
  // both "data.csv" and "DATA.Csv". An empty set filters nothing. Files mode lists files even with
  // showFiles off, folders mode lists them only with it on, and folders pass each filter.
  const struct {
    FileBrowserSelectionMode mode;
    bool showFiles;
    std::optional<std::set<std::string>> extensions;
    QStringList rows;
  } cases[] = {
      {FileBrowserSelectionMode::files, false, std::set<std::string>{".CSV"}, {"sub", "data.csv", "DATA.Csv"}},
      {FileBrowserSelectionMode::files, false, std::set<std::string>{}, {"sub", "data.csv", "DATA.Csv", "data.tsv", "README"}},
      {FileBrowserSelectionMode::folders, false, std::nullopt, {"sub"}},
      {FileBrowserSelectionMode::folders, true, std::set<std::string>{"tsv"}, {"sub", "data.tsv"}},
  };
  for (const auto& c : cases) {
    FileBrowserOptions options;
    options.selectionMode = c.mode;
    options.showFiles = c.showFiles;
    options.allowedExtensions = c.extensions;
    open(options);
    // data.csv and DATA.Csv compare equal: either may come first.
    auto rows = rowTexts();
    // Sorting starts at the second row, so the folder still has to come first.
    std::sort(rows.begin() + 1, rows.end());
    auto expected = c.rows;
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(rows.join("|").toStdString(), expected.join("|").toStdString());
  }
}

TEST_F(FileBrowserTest, FilesModeSelectionLocksFoldersUntilCleared) {
  addFiles({"a.txt", "b.txt", "docs/x"});
  open({});
  press("b.txt");
  EXPECT_EQ(browser->selection(), Strings{"b.txt"});
  EXPECT_FALSE(enabled("docs"));
  press("a.txt");  // replaces without `multiple`
  press("a.txt");  // and pressing the selected one empties it
  // Three presses give three reports: b.txt, then a.txt in its place, then an empty selection,
  // which unlocks the folders again.
  EXPECT_EQ(reports, (std::vector<Strings>{{"b.txt"}, {"a.txt"}, {}}));
  EXPECT_TRUE(enabled("docs"));

  // The reports of the first browser would otherwise be mixed with those of the second.
  reports.clear();
  FileBrowserOptions multiple;
  multiple.multiple = true;
  multiple.initialPath = "docs";
  addFiles({"docs/y", "docs/inner/z"});
  open(multiple);
  press("y");
  press("x");
  press("y");
  press("y");
  // Pressing y, x, y, y adds y, adds x, drops y and adds it back, so x and y are left. The rows
  // are pressed by name but reported with their full paths.
  EXPECT_EQ(reports.back(), (Strings{"docs/x", "docs/y"}));
  EXPECT_FALSE(enabled("inner"));
  // The breadcrumb keeps a files-mode selection and reports none.
  const auto before = reports.size();
  pressCrumb("Home");
  waitListed();
  EXPECT_EQ(browser->selection(), (Strings{"docs/x", "docs/y"}));
  EXPECT_EQ(reports.size(), before);
  EXPECT_EQ(paths.back(), "");
}

TEST_F(FileBrowserTest, FoldersModeSelectsWhatItOpens) {
  addFiles({"a/b/c/file.txt", "a/other/x"});
  FileBrowserOptions options;
  options.selectionMode = FileBrowserSelectionMode::folders;
  options.initialPath = "a/b/c";
  open(options);
  // The starting selection once after the first frame, then the folder.
  ASSERT_TRUE(testing::pumpUntil([&] { return !paths.empty(); }));
  // In folders mode the starting folder counts as selected, so it is reported without a press.
  EXPECT_EQ(reports, std::vector<Strings>{{"a/b/c"}});
  EXPECT_EQ(paths, Strings{"a/b/c"});
  EXPECT_EQ(crumbs(), (QStringList{"Home", "a", "b", "c"}));
  EXPECT_TRUE(rowTexts().isEmpty());  // files are not listed

  pressCrumb("a");
  waitListed();
  // Going up by the breadcrumb selects the folder it leads to, but the selection callback stays
  // silent.
  EXPECT_EQ(browser->currentPath(), "a");
  EXPECT_EQ(browser->selection(), Strings{"a"});
  // Pressing a folder's row both opens and selects it, and unlike the breadcrumb it reports the
  // selection.
  press("other");
  waitListed();
  EXPECT_EQ(browser->currentPath(), "a/other");
  EXPECT_EQ(reports.back(), Strings{"a/other"});
  pressCrumb("Home");
  waitListed();
  // The root counts as a selected folder: the selection holds one empty path and is not itself
  // empty.
  EXPECT_EQ(browser->selection(), Strings{""});
  EXPECT_EQ(reports.size(), 2u);  // the breadcrumb reports the move only
  // All four moves are reported here, whereas the selection was reported for the start and for the
  // pressed row alone.
  EXPECT_EQ(paths, (Strings{"a/b/c", "a", "a/other", ""}));
}

TEST_F(FileBrowserTest, AFailedListingShowsOnlyTheAlert) {
  // Answers the listing with an error, and has to be set up before the browser opens, since
  // opening lists at once.
  host.addTool("storage", "list", testing::HostedTool::replying(std::make_shared<ErrorContent>("storage is offline")));
  open({});
  ASSERT_EQ(browser->state(), FileBrowser::State::failed);
  ASSERT_NE(browser->failureAlert(), nullptr);
  EXPECT_TRUE(browser->failureAlert()->isVisible());
  EXPECT_TRUE(browser->failureAlert()->text().contains("storage is offline")) << browser->failureAlert()->text().toStdString();
  EXPECT_FALSE(browser->list()->isVisible());
}

TEST_F(FileBrowserTest, ThreadFilesShowTheirListedNamesAndFollowTheList) {
  addFiles({"chats/index.threadl", "chats/a1.thread", "chats/weekly_sync-notes.thread", "chats/notes.md", "other/x.thread",
            "other/2024-03-05T14:07:33.123.transcript"});
  // The first entry has a leading slash and still finds its file, as paths are normalized before
  // they are compared. The ghost entry names a file that is not in the folder and adds no row.
  sync.setDocument("chats/index.threadl", testing::threadListSchema().toJson(),
                   {testing::threadListPayload({{"/chats/a1.thread", "Planning.thread"}, {"chats/ghost.thread", "Ghost"}})});
  FileBrowserOptions options;
  options.initialPath = "chats";
  open(options);
  // The thread list arrives separately from the folder listing, so the rows may show derived names
  // at first.
  ASSERT_TRUE(testing::pumpUntil([&] { return rowTexts().contains("Planning"); }));
  // Rows stay in the order of the file names, not of the names shown: "Planning" is a1.thread and
  // so stands before index.threadl.
  EXPECT_EQ(rowTexts(), (QStringList{"Planning", "index.threadl", "notes.md", "Weekly Sync Notes"}));
  EXPECT_EQ(browser->boundThreadIndexPath(), "chats/index.threadl");

  // A rename in the list shows at once.
  sync.push("chats/index.threadl", testing::threadListPayload({{"chats/weekly_sync-notes.thread", "  Standup  "}}));
  ASSERT_TRUE(testing::pumpUntil([&] { return rowTexts().contains("Standup"); }));

  // Leaving the folder closes its list; a folder without one keeps derived names.
  pressCrumb("Home");
  waitListed();
  ASSERT_TRUE(testing::pumpUntil([&] { return sync.lastOpen()->inputClosed; }));
  EXPECT_EQ(browser->boundThreadIndexPath(), "");
  press("other");
  waitListed();
  async::drainMicrotasks();
  ASSERT_TRUE(host.waitForCalls(host.calls().size()));
  // Other files show their readable names: a legacy transcript name in its current form.
  EXPECT_EQ(rowTexts(), (QStringList{studio::formatTranscriptFileNameForDisplay("2024-03-05T14:07:33.123.transcript"), "X"}));
  // The hour 14 turns into 2 PM, and the seconds and fractions are dropped.
  EXPECT_EQ(rowTexts()[0], "2024-03-05 2-07 PM.transcript");
  // Neither the root nor "other" opened a thread list; the one stream is that of "chats".
  EXPECT_EQ(sync.opens().size(), 1u);
}

TEST_F(FileBrowserTest, AnUnopenableThreadListLeavesDerivedNames) {
  addFiles({"chats/index.threadl", "chats/my_chat.thread"});
  // The stream is answered with an error in place of a document, so the list exists in the folder
  // but cannot be read.
  sync.setOnStart([](testing::TestSyncToolkit::OpenStream& stream) {
    stream.call->sendChunk(ErrorContent("no access to the thread list"));
    return true;
  });
  FileBrowserOptions options;
  options.initialPath = "chats";
  open(options);
  ASSERT_TRUE(sync.waitForStarts(1));
  // The browser closing its side of the stream shows that it has dealt with the error, so the rows
  // checked next are the ones that remain.
  ASSERT_TRUE(testing::pumpUntil([&] { return sync.lastOpen()->inputClosed; }));
  EXPECT_EQ(rowTexts(), (QStringList{"index.threadl", "My Chat"}));
  EXPECT_EQ(browser->boundThreadIndexPath(), "");
}

}  // namespace
}  // namespace tandrel
