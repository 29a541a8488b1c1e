/*
 * Checks which view a file gets from its path, and which of three stored files ask for a download
 * address. The fixture's storage hook logs the lookups and show() puts a view into the window, so
 * a test can compare what was shown with what was asked for. A path without a view yields null,
 * which the gallery's detail replaces with a text.
 */
#include "components/viewers/file_viewer.h"

#include "components/ui/coordinated_context_menu.h"
#include "components/file_preview/file_preview.h"
#include "components/file_preview/zoom_pan_area.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/viewers/gallery_viewer.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/viewer_documents.h"
#include "tandrel/services/storage_client.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;

class FileViewerTest : public testing::RoomClientFixture {
protected:
  FileViewerTest() {
    // Installed before the client starts, so that no lookup goes unrecorded.
    storage.downloadUrl = [this](const std::string& path) {
      lookups.push_back(path);
      return "http://127.0.0.1:9/" + path;  // nothing listens there
    };
    window.resize(900, 700);
    new QVBoxLayout(&window);
    window.show();
    startClient();
  }
  // Lets null through, since fileViewer() returns it for a kind without a view, and hands it back
  // for the caller to check. A view that is shown belongs to the window from then on.
  QWidget* show(QWidget* view) {
    if (view) {
      window.layout()->addWidget(view);
      view->show();
    }
    return view;
  }

  testing::TestStorageToolkit storage{host};
  std::vector<std::string> lookups;
  // Declared last, so that the views in it are destroyed before the log and the storage.
  QWidget window;
};

TEST_F(FileViewerTest, DispatchesByKind) {
  const struct {
    const char* path;
    const char* text;  // a fixed text, or nullptr
    bool preview;      // a storage-backed preview of the path
    BoxFit fit;
    double maxZoom = 0;  // zoomable up to this, or not zoomable
  } cases[] = {
      {"img/logo.svg", nullptr, true, BoxFit::contain, 2.5},
      {"clips/demo.mp4", nullptr, true, BoxFit::cover, ZoomPanArea::kDefaultMaxScale},
      {"sound/intro.ogg", nullptr, true, BoxFit::cover},
      {"docs/guide.pdf", nullptr, true, BoxFit::cover},
      {"src/main.go", nullptr, true, BoxFit::cover},
      {"README", nullptr, true, BoxFit::cover},
      {"tables/data.tsv", nullptr, true, BoxFit::cover},
      {"exports/events.parquet", "Use duckdb tools to load this parquet file into a dataset.", false, BoxFit::cover},
      {"reports/q3.xlsx", "No preview available", false, BoxFit::cover},
      {"tables/events.lance", "File preview not supported", false, BoxFit::cover},
      {"chats/planning.thread", "Chat thread chats/planning.thread", false, BoxFit::cover},
  };
  for (const auto& c : cases) {
    QWidget* view = show(fileViewer(client.get(), c.path));
    ASSERT_TRUE(view) << c.path;
    // The preview may be the returned widget itself or sit inside it, so both places are searched.
    auto* preview = dynamic_cast<FilePreview*>(view) ? static_cast<FilePreview*>(view) : findDescendant<FilePreview>(view);
    EXPECT_EQ(preview != nullptr, c.preview) << c.path;
    if (preview) {
      EXPECT_EQ(preview->path(), c.path);
      EXPECT_EQ(preview->fit(), c.fit) << c.path;
    }
    auto* zoom = dynamic_cast<ZoomPanArea*>(view) ? static_cast<ZoomPanArea*>(view) : findDescendant<ZoomPanArea>(view);
    // Zero stands for no zoom area, which matches the default of maxZoom for the rows that leave
    // it out.
    EXPECT_EQ(zoom ? zoom->maxScale() : 0, c.maxZoom) << c.path;
    if (c.text) {
      // The cast is on the returned view, so the text has to be the whole view and not a part of
      // it.
      auto* text = dynamic_cast<CenteredText*>(view);
      ASSERT_TRUE(text) << c.path;
      EXPECT_EQ(text->text(), c.text);
    }
    // Takes the view out of the window before the next case; the window would otherwise keep it
    // until the test ends.
    delete view;
  }
  EXPECT_EQ(fileViewer(client.get(), "backup.zip"), nullptr);
}

TEST_F(FileViewerTest, StorageBackedKindsNeverAskForAnAddress) {
  storage.files["notes/plan.md"] = testing::StoredFile{"# Plan", "text/markdown"};
  storage.files["src/app.cpp"] = testing::StoredFile{"int main() {}", "text/x-c++"};
  storage.files["img/a.png"] = testing::StoredFile{"not really a png", "image/png"};
  for (const char* path : {"notes/plan.md", "src/app.cpp"}) show(fileViewer(client.get(), path));
  show(fileViewer(client.get(), "img/a.png"));
  // The absence of a lookup can't be waited for, so the picture, shown last, serves as the signal:
  // once its lookup is logged, the two text files have had their chance to ask.
  ASSERT_TRUE(pumpUntil([&] { return !lookups.empty(); }));
  // A round trip more: the address of the picture is the only one asked for.
  (void)testing::waitFor(client->storage().exists("img/a.png"));
  // Comparing the whole list also catches a second lookup for the same picture.
  EXPECT_EQ(lookups, std::vector<std::string>{"img/a.png"});
}

TEST_F(FileViewerTest, TheGalleryDetailOfAFileWithoutAViewSaysSo) {
  testing::ScopedDocumentRuntime runtime;
  auto document = testing::openViewerDocument();
  testing::addElements(document->root(), Json::parse(R"([{"item": {"path": "backup.zip", "description": "Backup"}}])"));
  auto* gallery = static_cast<GalleryViewer*>(show(new GalleryViewer(client.get(), document)));
  // Selects by a call instead of a click, with a path for which fileViewer() returns null.
  gallery->rootView()->select("backup.zip", "Backup");
  auto* text = dynamic_cast<CenteredText*>(gallery->rootView()->detailFileView());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "No preview available");
  // The window is a fixture member and outlives the local document and runtime, so the gallery is
  // deleted here, while both still exist.
  delete gallery;
}

}  // namespace
}  // namespace tandrel::studio
