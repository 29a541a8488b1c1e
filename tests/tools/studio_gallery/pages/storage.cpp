// The storage browser against an in-process test room server: a folder
// with subfolders, files, a hidden dot file and chat threads (two named by
// the folder's thread list, one by its file name), a multi-selection, the
// breadcrumb three levels down, and a failed listing.

#include "gallery_page.h"

#include "components/storage/file_browser.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/peers/thread_document_schema.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"

#include <QListWidget>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::FileBrowser;
using studio::FileBrowserOptions;

// A room whose storage holds the page's files.
struct StorageRoom {
  StorageRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    for (const char* path : {"projects/.env", "projects/design/brief.md", "projects/research/notes.md",
                             "projects/Archive/2023.zip", "projects/budget.xlsx", "projects/roadmap.md",
                             "projects/logo.png", "projects/index.threadl", "projects/kickoff.thread",
                             "projects/0c4e8f1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b.thread", "projects/weekly_sync-notes.thread",
                             "projects/2024-03-05T14:07:33.123.transcript", "a/b/c/summary.md", "a/b/c/data.csv",
                             "a/b/c/deeper/x.txt"}) {
      storage.files[path] = {};
    }
    sync.setDocument("projects/index.threadl", testing::threadListSchema().toJson(),
                     {testing::threadListPayload({{"projects/kickoff.thread", "Project kickoff"},
                                                  {"/projects/0c4e8f1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b.thread",
                                                   "Vendor shortlist.thread"}})});
  }
  ~StorageRoom() { client.dispose(); }

  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  testing::TestSyncToolkit sync{host};
  RoomClient client{[this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); }};
};

// The page behind the browser, holding its room; the browser comes once
// the room has started.
class StorageBackdrop final : public QWidget {
public:
  explicit StorageBackdrop(FileBrowserOptions options, bool failListing = false) : options_(std::move(options)) {
    if (failListing) {
      room.host.addTool("storage", "list",
                        testing::HostedTool::replying(std::make_shared<ErrorContent>("storage service unavailable")));
    }
    new QVBoxLayout(this);
  }
  // The browser lets its room go before the room does.
  ~StorageBackdrop() override { qDeleteAll(findChildren<FileBrowser*>(Qt::FindDirectChildrenOnly)); }

  FileBrowser* open() {
    auto started = room.client.start();
    if (!testing::pumpUntil([&] { return started.isDone(); }, 5s) || started.hasError()) return nullptr;
    auto* browser = new FileBrowser(room.client, options_);
    layout()->addWidget(browser);
    testing::pumpUntil([&] { return browser->state() != FileBrowser::State::loading; }, 5s);
    return browser;
  }

  StorageRoom room;

private:
  FileBrowserOptions options_;
};

FileBrowserOptions in(const char* folder, bool multiple = false) {
  FileBrowserOptions options;
  options.initialPath = folder;
  options.multiple = multiple;
  return options;
}

void showFolder(QWidget* view) {
  auto* browser = static_cast<StorageBackdrop*>(view)->open();
  if (browser) testing::pumpUntil([&] { return !browser->boundThreadIndexPath().empty(); }, 5s);
  testing::pumpFor(100ms);
}

void selectTwoFiles(QWidget* view) {
  auto* browser = static_cast<StorageBackdrop*>(view)->open();
  if (!browser) return;
  for (const char* name : {"roadmap.md", "budget.xlsx"}) {
    if (auto* row = browser->rowOf(name)) emit browser->list()->itemClicked(row);
  }
  testing::pumpFor(100ms);
}

void openOnly(QWidget* view) { static_cast<StorageBackdrop*>(view)->open(); }

}  // namespace

STUDIO_GALLERY_PAGE("storage", [](GalleryPage& page) {
  // Rooms open their thread lists through the tests' runtime, not the script.
  static testing::ScopedDocumentRuntime runtime;
  page.addView("folder", [](QWidget*) { return new StorageBackdrop(in("projects")); }, showFolder, 50ms);
  page.addView("multi-selection", [](QWidget*) { return new StorageBackdrop(in("projects", true)); }, selectTwoFiles,
               50ms);
  page.addView("breadcrumb", [](QWidget*) { return new StorageBackdrop(in("a/b/c")); }, openOnly, 50ms);
  page.addView("failed-listing", [](QWidget*) { return new StorageBackdrop(in("projects"), true); }, openOnly, 50ms);
});

}  // namespace tandrel::gallery
