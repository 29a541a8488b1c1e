// Picked local files copied into the test room's storage over real sockets:
// a FileUpload's progress and its two results, and the series of a pick
// with the replace question and a file that cannot be read.

#include "tandrel_studio/rooms/uploads/file_upload.h"
#include "tandrel_studio/rooms/uploads/picked_file_uploads.h"

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/toast.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;

// Combines the room client with hosted storage, a folder for the picked files and a visible window
// in which dialogs and toasts appear.
class FileUploadTest : public testing::RoomClientFixture {
protected:
  FileUploadTest() {
    window.resize(800, 600);
    window.show();
  }
  // Dialogs left open are deleted and queued continuations run here, while storage, dir and window
  // still exist; members are destroyed only after this body.
  ~FileUploadTest() override {
    for (auto* dialog : studio::findDescendants<Dialog>(&window)) delete dialog;
    async::drainMicrotasks();
  }

  // The size comes from bytes, not from the disk, since the written data may stay buffered until
  // the QFile is destroyed on return.
  PickedLocalFile write(const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return {name, dir.filePath(name), bytes.size()};
  }
  // Returns the last open dialog in search order, or null when none is open.
  Dialog* topDialog() {
    Dialog* top = nullptr;
    for (auto* dialog : studio::findDescendants<Dialog>(&window)) {
      if (dialog->isOpen()) top = dialog;
    }
    return top;
  }
  // Waits for a dialog, then clicks its first visible button with exactly this text. If none
  // matches, the test is marked as failed.
  void answer(const QString& text) {
    ASSERT_TRUE(pumpUntil([&] { return topDialog() != nullptr; }));
    for (auto* button : studio::findDescendants<QPushButton>(topDialog())) {
      if (button->text() == text && button->isVisible()) return testing::click(button);
    }
    FAIL() << "no button " << text.toStdString();
  }
  // Collects the text of all labels in the current toasts, so a title and its message are separate
  // items. Without a toast host the list is empty.
  QStringList toasts() {
    QStringList texts;
    if (auto* host = ToastHost::of(&window)) {
      for (auto* toast : host->toasts()) {
        for (auto* label : toast->findChildren<QLabel*>()) texts << label->text();
      }
    }
    return texts;
  }

  testing::TestStorageToolkit storage{host};
  QTemporaryDir dir;
  QWidget window;
};

TEST_F(FileUploadTest, CountsEveryBlockThenGivesTheAddress) {
  auto& room = startClient();
  // At 4096 bytes a block, the 200,000 bytes need 49 blocks, enough for progress to be seen in
  // between.
  storage.pullChunkSize = Json(4096);
  const QByteArray bytes(200'000, 'x');
  auto upload = FileUpload::start(room, write("big.bin", bytes), "in/big.bin");
  std::vector<std::int64_t> progress;
  auto listening = upload->addListener([&] { progress.push_back(upload->bytesUploaded()); });
  testing::waitFor(upload->done());
  EXPECT_EQ(testing::waitFor(upload->url()), QUrl("https://storage.test/in/big.bin"));
  EXPECT_EQ(storage.files.at("in/big.bin").data, bytes);
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.back(), bytes.size());
  // Progress may repeat a value but must not go back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The default of false means that the upload must ask for overwriting explicitly.
  EXPECT_EQ(storage.uploads().back().start.value("overwrite", false), true);
}

TEST_F(FileUploadTest, AFailedAddressLeavesTheTransferDone) {
  auto& room = startClient();
  // Refuses the address alone, so the transfer and its address can end differently.
  storage.refusedDownloadUrls.insert("a.txt");
  auto upload = FileUpload::start(room, write("a.txt", "hello"), "a.txt");
  testing::waitFor(upload->done());
  auto url = upload->url();
  // The future is expected to fail, so the test polls for its end and then inspects the error.
  ASSERT_TRUE(pumpUntil([&] { return url.isDone(); }));
  EXPECT_TRUE(url.hasError());
  EXPECT_TRUE(storage.files.contains("a.txt"));

  // This file was never written. With no transfer there can be no address, so both futures must
  // fail.
  auto unreadable = FileUpload::start(room, {"gone.txt", dir.filePath("gone.txt"), 5}, "gone.txt");
  auto done = unreadable->done();
  ASSERT_TRUE(pumpUntil([&] { return done.isDone() && unreadable->url().isDone(); }));
  EXPECT_TRUE(done.hasError());
  EXPECT_TRUE(unreadable->url().hasError());
  EXPECT_FALSE(storage.files.contains("gone.txt"));
}

// Of five files, b and c already exist in the folder and d can't be read, which covers replacing,
// skipping and failing in one series.
TEST_F(FileUploadTest, ASeriesAsksBeforeReplacingAndGoesOnAfterAFailure) {
  auto& room = startClient();
  storage.files["docs/b.txt"] = {"old b", "text/plain"};
  storage.files["docs/c.txt"] = {"old c", "text/plain"};
  std::vector<PickedLocalFile> files = {write("a.txt", "new a"), write("b.txt", "new b"), write("c.txt", "new c"),
                                        {"d.txt", dir.filePath("missing/d.txt"), 3}, write("e.txt", "new e")};
  auto series = uploadFilesToFolder(&window, room, files, "docs");
  answer("Replace");
  // Waits until b is stored, so that the search below is for the second question and not the
  // first.
  ASSERT_TRUE(pumpUntil([&] { return storage.files.at("docs/b.txt").data == "new b"; }));
  bool named = false;
  ASSERT_TRUE(pumpUntil([&] {
    if (!topDialog()) return false;
    // Finding the name proves that the dialog now asks about c.txt before it is answered.
    for (auto* label : studio::findDescendants<QLabel>(topDialog())) named |= label->text().contains("“c.txt”");
    return named;
  }));
  answer("Skip");
  // The result counts the files stored: a, b and e. The skipped c and the unreadable d are left
  // out.
  EXPECT_EQ(testing::waitFor(series), 3);
  EXPECT_EQ(storage.files.at("docs/a.txt").data, "new a");
  EXPECT_EQ(storage.files.at("docs/c.txt").data, "old c");
  EXPECT_EQ(storage.files.at("docs/e.txt").data, "new e");
  EXPECT_FALSE(storage.files.contains("docs/d.txt"));
  EXPECT_TRUE(toasts().contains("Upload failed"));
  bool failureNamed = false;
  // The message names the failed file, so the user can tell which one of the series is missing.
  for (const auto& text : toasts()) failureNamed |= text.startsWith("d.txt: ");
  EXPECT_TRUE(failureNamed);
}

}  // namespace
}  // namespace tandrel::studio
