/*
 * Exercises the preview that picks a viewer for a path. Kinds backed by room storage get their
 * viewer straight away; for the others the preview first looks up a download address, then builds
 * the viewer or shows the error. In windows of at least 600 pixels the viewer of such a file sits
 * inside a context menu region that offers the download. Tests count the lookups in
 * `addressLookups` and read opened addresses from `launched`; filePreview(), which builds the
 * viewer, is also called directly with a given URL.
 */
#include "components/file_preview/file_preview.h"

#include "components/file_preview/code_preview.h"
#include "components/file_preview/markdown_preview.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "preview_room.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;
using testing::StoredFile;

class FilePreviewTest : public PreviewRoomTest {
protected:
  FilePreviewTest() {
    window.resize(900, 600);
    window.show();
    storage.files["logo.png"] = StoredFile{encodedImage({64, 32}, "PNG"), "image/png"};
    storage.files["notes.md"] = StoredFile{"# Notes\n\nText.", "text/markdown"};
    storage.files["main.cpp"] = StoredFile{"int main() {}\n", "text/x-c++"};
    storage.files["archive.zip"] = StoredFile{"PK", "application/zip"};
    startClient();
  }
  // The preview goes first, while the window and client it uses still exist; the microtasks it
  // queued then run before those members are destroyed.
  ~FilePreviewTest() override {
    delete preview;
    async::drainMicrotasks();
  }

  // Deletes the preview shown before, so a reference returned by an earlier call is dangling after
  // the next one.
  FilePreview& show(const QString& path, BoxFit fit = BoxFit::contain) {
    delete preview;
    preview = new FilePreview(path, client.get(), fit, &window);
    preview->setGeometry(0, 0, window.width(), window.height());
    preview->show();
    return *preview;
  }
  // Ends on success and on failure alike, so callers check which one it was where it matters.
  // Kinds read from storage stay at Lookup::none, and waiting on them would be in vain.
  bool waitForLookup() {
    return pumpUntil([&] { return preview->lookup() == FilePreview::Lookup::done || preview->lookup() == FilePreview::Lookup::failed; });
  }

  QWidget window;
  FilePreview* preview = nullptr;
};

TEST_F(FilePreviewTest, StorageBackedKindsNeverAskForAnAddress) {
  show("notes.md");
  auto* markdown = dynamic_cast<MarkdownPreview*>(preview->content());
  ASSERT_TRUE(markdown);
  ASSERT_TRUE(pumpUntil([&] { return markdown->isLoaded(); }));
  // Read after the file has loaded, so a lookup started along the way would show.
  EXPECT_EQ(preview->lookup(), FilePreview::Lookup::none);

  show("main.cpp");
  auto* code = dynamic_cast<CodePreview*>(preview->content());
  ASSERT_TRUE(code);
  ASSERT_TRUE(pumpUntil([&] { return code->isLoaded(); }));
  EXPECT_EQ(code->loadedText(), QString("int main() {}\n"));
  EXPECT_TRUE(code->saveBar());  // editable, with its save bar
  EXPECT_FALSE(preview->downloadRegion());
  EXPECT_EQ(addressLookups, 0);
}

TEST_F(FilePreviewTest, AskesForTheAddressOnceInItsLife) {
  auto& shown = show("logo.png");
  ASSERT_TRUE(waitForLookup());
  EXPECT_EQ(shown.downloadUrl(), fileUrl("logo.png"));
  auto* image = dynamic_cast<ImagePreview*>(shown.content());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->url(), fileUrl("logo.png"));
  ASSERT_TRUE(pumpUntil([&] { return image->state() == ImagePreview::State::shown; }));
  // Hiding and showing again would bring a second lookup if the lookup were tied to the show
  // event; the count must stay at 1.
  shown.hide();
  shown.show();
  QApplication::processEvents();
  EXPECT_EQ(addressLookups, 1);

  // A failed lookup is shown and never repeated.
  host.removeTool("storage", "download_url");
  host.addTool("storage", "download_url",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("no such file: gone.png")));
  // This deletes the preview that `shown` refers to, so the checks from here on go through
  // `preview`.
  show("gone.png");
  ASSERT_TRUE(waitForLookup());
  EXPECT_EQ(preview->lookup(), FilePreview::Lookup::failed);
  auto* text = findDescendant<CenteredText>(preview);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->text().startsWith("Unable to load file preview: ")) << text->text().toStdString();
  EXPECT_TRUE(text->text().contains("no such file: gone.png")) << text->text().toStdString();
  EXPECT_FALSE(preview->content());
}

TEST_F(FilePreviewTest, DispatchesByKind) {
  QWidget holder;
  // The file name in this address differs from every path below, so a label reading name.bin must
  // have taken it from the URL. The query isn't part of the name.
  const QUrl url("https://storage.test/files/deep/name.bin?sig=1");
  struct Case {
    const char* path;
    const char* shows;  // a class, or the text shown
  };
  const std::vector<Case> cases{
      {"a/photo.png", "ImagePreview"},   {"a/main.cpp", "CodePreview"},   {"notes.md", "MarkdownPreview"},
      {"x.lance", "File preview not supported"}, {"x.parquet", "name.bin"}, {"x.docx", "name.bin"},
      {"x.thread", "name.bin"},        {"archive.zip", "name.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The viewer is made without a parent, so the test owns it and frees it after each case.
    std::unique_ptr<QWidget> shown(filePreview(c.path, BoxFit::cover, client.get(), url));
    ASSERT_TRUE(shown);
    const std::string shows = c.shows;
    if (shows == "ImagePreview") {
      auto* image = dynamic_cast<ImagePreview*>(shown.get());
      ASSERT_TRUE(image);
      EXPECT_EQ(image->fit(), BoxFit::cover);
    } else if (shows == "CodePreview") {
      auto* code = dynamic_cast<CodePreview*>(shown.get());
      ASSERT_TRUE(code);
      // The address is handed on to the code preview as its source.
      EXPECT_EQ(code->source().url, url);
    } else if (shows == "MarkdownPreview") {
      EXPECT_TRUE(dynamic_cast<MarkdownPreview*>(shown.get()));
    } else if (auto* centred = dynamic_cast<CenteredText*>(shown.get())) {
      EXPECT_EQ(centred->text().toStdString(), shows);
    } else {
      auto* label = dynamic_cast<QLabel*>(shown.get());
      ASSERT_TRUE(label);
      EXPECT_EQ(label->text().toStdString(), shows);
    }
  }

  // A viewer registered for an extension gets the path exactly as given.
  std::optional<CustomViewerArgs> built;
  customViewers()["png"] = [&](const CustomViewerArgs& args) {
    built = args;
    return new QLabel("custom");
  };
  std::unique_ptr<QWidget> custom(filePreview("Shots/A.PNG", BoxFit::contain, client.get(), url));
  // Erased before the assertions: a failing ASSERT_TRUE returns at once and would leave a viewer
  // in the shared registry that refers to the local `built`.
  customViewers().erase("png");
  ASSERT_TRUE(built);
  // The upper-case PNG found the viewer registered as "png", yet the name keeps its case.
  EXPECT_EQ(built->filename, "Shots/A.PNG");
  EXPECT_FALSE(built->key);
  EXPECT_EQ(built->room, client.get());
  EXPECT_EQ(built->url, url);
}

TEST_F(FilePreviewTest, OffersDownloadInWindowsOfSixHundredPixelsAndMore) {
  window.resize(600, 400);
  auto& shown = show("archive.zip");
  ASSERT_TRUE(waitForLookup());
  // Kept to show later that crossing the limit moves this same widget out of the region and
  // doesn't build a new one, which would load the file again.
  QWidget* content = shown.content();
  ASSERT_TRUE(shown.downloadRegion());
  EXPECT_EQ(nearestAncestor<CoordinatedShadContextMenuRegion>(content), shown.downloadRegion());

  // Only the window changes size; the preview keeps the geometry from show(). The window's width
  // is what decides.
  window.resize(599, 400);
  QApplication::processEvents();
  EXPECT_FALSE(shown.downloadRegion());
  EXPECT_EQ(shown.content(), content);  // the same preview, shown alone
  EXPECT_TRUE(content->isVisible());

  window.resize(600, 400);
  QApplication::processEvents();
  ASSERT_TRUE(shown.downloadRegion());

  // "Download" opens the address.
  shown.downloadRegion()->controller().open();
  QApplication::processEvents();
  // The search covers the whole window, because the menu need not be a child of the preview, and
  // skips buttons that aren't visible.
  QPushButton* download = nullptr;
  for (auto* button : findDescendants<QPushButton>(&window)) {
    if (button->text().contains("Download") && button->isVisible()) download = button;
  }
  ASSERT_TRUE(download);
  download->click();
  ASSERT_TRUE(pumpUntil([&] { return !launched.empty(); }));
  EXPECT_EQ(launched, std::vector<std::string>{fileUrl("archive.zip").toString().toStdString()});
}

TEST_F(FilePreviewTest, DownloadOpensOnlyWebAddresses) {
  storage.downloadUrl = [](const std::string&) { return std::string("file:///etc/passwd"); };
  show("archive.zip");
  ASSERT_TRUE(waitForLookup());
  ASSERT_TRUE(preview->downloadRegion());
  preview->downloadRegion()->controller().open();
  QApplication::processEvents();
  for (auto* button : findDescendants<QPushButton>(&window)) {
    if (button->text().contains("Download") && button->isVisible()) button->click();
  }
  // A web address sent next makes the round trip the first one would have.
  storage.downloadUrl = {};
  // A preview asks for its address once, so a new address needs a new preview.
  show("archive.zip");
  ASSERT_TRUE(waitForLookup());
  preview->downloadRegion()->controller().open();
  QApplication::processEvents();
  for (auto* button : findDescendants<QPushButton>(&window)) {
    if (button->text().contains("Download") && button->isVisible()) button->click();
  }
  ASSERT_TRUE(pumpUntil([&] { return !launched.empty(); }));
  // The list must hold this address alone; a file: address that had been opened would stand before
  // it.
  EXPECT_EQ(launched, std::vector<std::string>{"https://storage.test/archive.zip"});
}

}  // namespace
}  // namespace tandrel::studio
