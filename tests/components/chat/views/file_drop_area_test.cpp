// The drop area over a temporary tree: the highlight, the copy-only answer,
// the files handed over one by one and in order, failures that stay in their
// item, the question before a large folder, and dropped files uploaded into
// the test room's storage through the thread controller. Drag and drop
// events go straight to the widgets: a drag reaches a window only from the
// platform's drag manager, which Qt gives tests no public way to drive.

#include "components/chat/composer/file_drop_area.h"

#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/attachments/file_upload.h"
#include "conversation/chat_room_fixture.h"
#include "core/logging.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;
using testing::waitFor;

// Creates the missing parent folders first, so a test can name a nested path directly. A failed
// ASSERT_TRUE returns from this helper alone and the caller runs on. The file is closed when the
// local QFile goes out of scope, so the bytes are on disk on return.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// One call of the drop callback. The defaulted equality lets a whole list be compared with one
// EXPECT_EQ, order included, and an unknown size differs from a size of 0.
struct Dropped {
  QString name;
  std::optional<std::int64_t> size;
  bool operator==(const Dropped&) const = default;
};

class DropArea : public ::testing::Test {
protected:
  DropArea() {
    root = dir.path();
    writeFile(root + "/notes.txt", "notes");
    writeFile(root + "/photos/a.png", "aaaa");
    writeFile(root + "/photos/trip/b.jpg", "bb");
    // A hidden file and, below, a link to a folder and a link to a file. The expected lists for
    // photos hold just a.png and trip/b.jpg, so a walk that delivered hidden files or followed
    // links would fail the tests.
    writeFile(root + "/photos/.DS_Store", "x");
    writeFile(root + "/elsewhere/c.txt", "c");
    std::filesystem::create_directory_symlink((root + "/elsewhere").toStdString(),
                                              (root + "/photos/linked").toStdString());
    std::filesystem::create_symlink((root + "/notes.txt").toStdString(), (root + "/photos/notes-link.txt").toStdString());
    area = new FileDropArea(new QLabel("thread"), recordDrop(), true);
    area->resize(400, 300);
    area->show();
  }
  // The area goes in the destructor's body, while the members its callback reaches through the
  // captured this are still alive.
  ~DropArea() override { delete area; }

  // Records the call before deciding its outcome, so a file whose drop fails still appears in the
  // list. The stream is left unread; the recorded size is the one the area passed along.
  FileDropArea::OnDrop recordDrop() {
    return [this](const QString& name, async::Stream<QByteArray>, std::optional<std::int64_t> size) {
      dropped.push_back({name, size});
      if (name.endsWith("a.png") && failA) return async::Future<void>::failed(StateError("storage is full"));
      return async::readyFuture();
    };
  }
  QUrl file(const QString& relative) const { return QUrl::fromLocalFile(root + "/" + relative); }

  // A drag that enters, then drops these addresses.
  void drop(const QList<QUrl>& urls, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    // The events hold just a pointer to this object, which is gone when drop returns. Whatever the
    // area needs later it has to take out while sendEvent runs.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    enterAccepted = enter.isAccepted();
    QDropEvent dropEvent(QPointF(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &dropEvent);
  }
  // The expected number counts callback calls, not dropped addresses: an address refused before
  // the callback adds nothing to it.
  void dropAndWait(const QList<QUrl>& urls, std::size_t expected) {
    drop(urls);
    EXPECT_TRUE(pumpUntil([&] { return dropped.size() >= expected; }));
  }

  QTemporaryDir dir;
  QString root;
  FileDropArea* area = nullptr;
  std::vector<Dropped> dropped;
  bool failA = false;
  bool enterAccepted = false;
};

TEST_F(DropArea, TheHighlightShowsWhileACopyingDragIsOver) {
  QMimeData data;
  data.setUrls({file("notes.txt")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // The answer must be a copy, since a source told that its files were moved may delete them.
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  EXPECT_TRUE(area->isDragging());
  // Ends the first drag, so that the last check below sees the effect of the refused drag alone.
  QDragLeaveEvent leave;
  QApplication::sendEvent(area, &leave);
  EXPECT_FALSE(area->isDragging());

  // A drag that may only move is refused and leaves no highlight.
  QDragEnterEvent moving(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &moving);
  EXPECT_FALSE(moving.isAccepted());
  EXPECT_FALSE(area->isDragging());
}

TEST_F(DropArea, FilesAndFoldersArriveOneByOneInOrderAndFailuresStayInTheirItem) {
  LogCapture log;
  failA = true;
  dropAndWait({file("notes.txt"), QUrl("https://example.com/x.png"), file("photos"), file("gone.txt"),
               file("photos/trip/b.jpg")},
              4);
  EXPECT_FALSE(area->isDragging());
  // Five addresses give four calls. The web address and gone.txt fail before the callback; photos
  // gives a.png (4 bytes) and trip/b.jpg (2 bytes) under the folder's name, while b.jpg dropped by
  // itself keeps its bare name. The entries after a.png show that its failure does not stop the
  // rest.
  const std::vector<Dropped> expected = {
      {"notes.txt", 5}, {"photos/a.png", 4}, {"photos/trip/b.jpg", 2}, {"b.jpg", 2}};
  EXPECT_EQ(dropped, expected);
  EXPECT_TRUE(log.contains("Error dropping file: Only local files can be dropped"));
  EXPECT_TRUE(log.contains("Error dropping file: storage is full"));
  EXPECT_TRUE(log.contains("Error dropping file: Cannot read"));
}

TEST_F(DropArea, WithoutMultipleOnlyTheFirstFileIsTaken) {
  struct Case {
    QList<QUrl> urls;
    std::vector<Dropped> expected;
  };
  // The limit counts files, not addresses: a dropped folder yields its first file, a.png, and then
  // nothing more is taken, neither from the folder nor from the list.
  const std::vector<Case> cases = {
      {{file("notes.txt"), file("photos/a.png"), file("photos/trip/b.jpg")}, {{"notes.txt", 5}}},
      {{file("photos"), file("notes.txt")}, {{"photos/a.png", 4}}},
      // A failed first item is not taken: the next one is.
      {{file("gone.txt"), file("notes.txt"), file("photos/a.png")}, {{"notes.txt", 5}}},
  };
  area->setAllowMultiple(false);
  for (const auto& c : cases) {
    dropped.clear();
    LogCapture quiet;
    // Waiting for the whole drop rather than for a count means a wrongly taken second file would
    // already be in the list when it is compared.
    auto done = area->dropUrls(c.urls);
    (void)testing::waitFor(done);
    EXPECT_EQ(dropped, c.expected);
  }
}

TEST_F(DropArea, ALargeFolderIsUploadedOnlyOnceTheUserAgrees) {
  // The number is padded to three digits, 7 becoming f007, so that order by name is order by
  // number and f000 comes first. One byte each makes the 101 B in the question.
  for (int i = 0; i < 101; ++i) writeFile(root + QStringLiteral("/many/f%1.txt").arg(i, 3, 10, QChar('0')), "x");
  std::vector<QString> asked;
  bool answer = false;
  // The handler reads answer by reference, so each round of the loop sets its reply beforehand.
  area->setFolderConfirmation([&](const FolderDropPayload& folder) {
    asked.push_back(folderDropConfirmationText(folder));
    return async::Future<bool>::value(answer);
  });
  for (bool agree : {false, true}) {
    answer = agree;
    dropped.clear();
    auto done = area->dropUrls({file("many"), file("photos")});
    (void)testing::waitFor(done);
    // The small folder does not ask.
    EXPECT_EQ(dropped.size(), agree ? 103u : 2u);
    // Agreeing gives 101 + 2 = 103 files. Refusing skips the large folder alone, and the two from
    // photos still arrive.
    if (agree) {
      EXPECT_EQ(dropped.front().name, "many/f000.txt");
    }
  }
  EXPECT_EQ(asked, (std::vector<QString>(2, "many holds 101 files (101 B). Upload all of them?")));
}

TEST_F(DropArea, ByDefaultTheQuestionIsADialogNamingTheCounts) {
  for (int i = 0; i < 101; ++i) writeFile(root + QStringLiteral("/many/f%1.txt").arg(i), "x");
  auto done = area->dropUrls({file("many")});
  studio::Dialog* dialog = nullptr;
  // The predicate stores what it finds, so the dialog is set once the wait succeeds. The assertion
  // stops the test before a null pointer is used.
  ASSERT_TRUE(pumpUntil([&] { return (dialog = studio::findDescendant<studio::Dialog>(area->window())); }));
  QStringList texts;
  for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("many holds 101 files (101 B). Upload all of them?")) << texts.join("|").toStdString();
  QPushButton* upload = nullptr;
  for (auto* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == "Upload") upload = button;
  }
  ASSERT_NE(upload, nullptr);
  // The drop stays pending until the question is answered, so the click must come before the wait
  // on it.
  testing::click(upload);
  (void)testing::waitFor(done);
  EXPECT_EQ(dropped.size(), 101u);
}

class DropIntoRoom : public testing::ChatRoomFixture {};

TEST_F(DropIntoRoom, FilesDraggedOverTheComposersFieldReachTheAreaAroundIt) {
  startController();
  QTemporaryDir dir;
  writeFile(dir.path() + "/notes.txt", "notes");
  ChatThreadInputParameters p;
  p.controller = controller.get();
  p.room = client.get();
  auto* input = new ChatThreadInput(std::move(p));
  FileDropArea area(input,
                    [input](const QString& name, async::Stream<QByteArray> stream, std::optional<std::int64_t> size) {
                      return input->onFileDrop(name, std::move(stream), size.value_or(0));
                    },
                    true);
  area.resize(600, 200);
  area.show();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(dir.path() + "/notes.txt")});
  // The path is offered as text too, which gives the field something it could insert; without it
  // the check for an empty field would prove little.
  data.setText(dir.path() + "/notes.txt");
  const QPoint at = input->field()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The event goes to the viewport, the widget inside a scroll area that receives its drag events.
  // The area around it must still notice.
  QApplication::sendEvent(input->field()->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(area.isDragging());
  QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input->field()->viewport(), &dropEvent);
  ASSERT_TRUE(pumpUntil([&] { return storage.files.count("notes.txt") == 1; }));
  EXPECT_EQ(input->field()->toPlainText(), "");  // the path did not become text
  auto* upload = dynamic_cast<TandrelFileUpload*>(controller->attachmentUploads().front().get());
  // Lets the upload finish before the test's locals and the room are torn down.
  ASSERT_TRUE(pumpUntil([&] { return upload->downloadUrl().isDone(); }));
}

TEST_F(DropIntoRoom, DroppedFilesAndFoldersUploadThroughTheController) {
  startController();
  QTemporaryDir dir;
  writeFile(dir.path() + "/photos/a.png", "aaaa");
  writeFile(dir.path() + "/photos/trip/b.jpg", "bb");
  writeFile(dir.path() + "/photos/.env", "SECRET=1");
  writeFile(dir.path() + "/photos/empty.txt", "");
  // The thread view starts each upload without waiting for it.
  FileDropArea area(new QLabel("thread"),
                    [this](const QString& name, async::Stream<QByteArray> stream, std::optional<std::int64_t> size) {
                      // The upload's future is let go and the area is told at once that the file
                      // is done, so the end of the drop means the uploads have started, not
                      // finished.
                      controller->uploadFile(name.toStdString(), std::move(stream), size.value_or(0)).ignore();
                      return async::readyFuture();
                    },
                    true);
  auto done = area.dropUrls({QUrl::fromLocalFile(dir.path() + "/photos")});
  (void)waitFor(done);
  // Four files were written and three are expected: .env is hidden and left out, while the empty
  // file still counts.
  ASSERT_EQ(controller->attachmentUploads().size(), 3u);
  for (const auto& attachment : controller->attachmentUploads()) {
    auto* upload = dynamic_cast<TandrelFileUpload*>(attachment.get());
    ASSERT_TRUE(pumpUntil([&] { return upload->done().isDone(); })) << attachment->path();
    upload->downloadUrl().ignore();
    EXPECT_EQ(attachment->status(), UploadStatus::completed) << attachment->path();
  }
  // Storage keys keep the dropped folder's name and the path below it, and at() throws if a key is
  // missing.
  EXPECT_EQ(storage.files.at("photos/a.png").data, "aaaa");
  EXPECT_EQ(storage.files.at("photos/trip/b.jpg").data, "bb");
  EXPECT_EQ(storage.files.at("photos/empty.txt").data, "");
  EXPECT_EQ(storage.files.count("photos/.env"), 0u);
}

}  // namespace
}  // namespace tandrel::chat
