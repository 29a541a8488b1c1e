// Attachments uploaded through the chat thread controller into the test
// room's storage: sizes and odd chunks, a failing source, names that are
// taken, removal while uploading, coalesced progress, bad paths and
// attachments by reference.

#include "conversation/attachments/file_upload.h"
#include "conversation/attachments/local_file_stream.h"

#include "conversation/chat_room_fixture.h"
#include "conversation/threads/chat_thread_controller.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <set>

namespace tandrel {
namespace {

using chat::FileAttachmentPtr;
using chat::TandrelFileUpload;
using chat::UploadStatus;
using testing::errorOf;
using testing::pumpUntil;
using testing::waitFor;

// Only the low byte is kept, so the values run 5, 36, 67 and on, and repeat after 256 bytes. Data
// shifted by any other distance differs from the expected bytes.
QByteArray patterned(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char(i * 31 + 5);
  return bytes;
}

// The bytes as a finished stream of blocks of the given sizes, repeated.
async::Stream<QByteArray> blocks(const QByteArray& bytes, std::vector<qsizetype> sizes) {
  // All blocks are queued and the stream closed before anyone listens. `sizes` must not be empty,
  // as its length is the divisor. The last block is cut at the end of the data: 70000 bytes in
  // sizes 1, 4999, 65537, 3 come out as 1, 4999 and 65000, and the 3 is never used. Empty input
  // yields no block, only the close.
  async::StreamController<QByteArray> source;
  qsizetype at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const qsizetype n = sizes[i % sizes.size()];
    source.add(bytes.mid(at, n));
    at += n;
  }
  source.close();
  return source.stream();
}

class FileUploadTest : public testing::ChatRoomFixture {
protected:
  // Waits for the attachment to be accepted, not for its bytes to arrive, so a test can go on
  // feeding the source afterwards. The result is null if the attachment is of another type.
  std::shared_ptr<TandrelFileUpload> upload(std::string path, async::Stream<QByteArray> source, std::int64_t size) {
    auto attachment = waitFor(controller->uploadFile(std::move(path), std::move(source), size));
    return std::dynamic_pointer_cast<TandrelFileUpload>(attachment);
  }
  // Both outcomes count as finished, so a test that waits for this must still check which of the
  // two it got.
  static bool finished(const TandrelFileUpload& u) {
    return u.status() == UploadStatus::completed || u.status() == UploadStatus::failed;
  }
  // A timeout here ends only this helper; the status check that follows in the tests is what then
  // shows the unfinished upload.
  void waitDone(const TandrelFileUpload& u) { ASSERT_TRUE(pumpUntil([&] { return finished(u); })); }
};

TEST_F(FileUploadTest, UploadsOfEverySizeInOddChunks) {
  startController();
  struct Case {
    std::string path;
    qsizetype bytes;
    std::int64_t declared;
    std::vector<qsizetype> chunks;
  };
  // The rows cover no data at all, a chunk size larger than the data, chunks from 1 byte to 65000,
  // and data whose size is declared as 0 and so is unknown to the room until the source ends.
  const std::vector<Case> cases = {
      {"empty.bin", 0, 0, {1}},
      {"one.bin", 1, 1, {7}},
      {"big.bin", 70000, 70000, {1, 4999, 65537, 3}},
      {"unsized.bin", 70000, 0, {12345}},
  };
  for (const auto& c : cases) {
    const QByteArray bytes = patterned(c.bytes);
    auto file = upload(c.path, blocks(bytes, c.chunks), c.declared);
    ASSERT_NE(file, nullptr);
    waitDone(*file);
    EXPECT_EQ(file->status(), UploadStatus::completed) << c.path;
    EXPECT_EQ(file->bytesSent(), c.bytes) << c.path;
    EXPECT_EQ(storage.files.at(c.path).data, bytes) << c.path;
    EXPECT_EQ(waitFor(file->downloadUrl()), QUrl(QString::fromStdString("https://storage.test/" + c.path)));
    EXPECT_TRUE(file->done().hasValue());
    // Uploads run one after another here, so the newest record belongs to this case.
    const auto& start = storage.uploads().back().start;
    EXPECT_EQ(start["overwrite"], false);
    // A size is announced only when there is one.
    if (c.declared > 0) {
      EXPECT_EQ(start["size"], c.declared) << c.path;
    } else {
      EXPECT_TRUE(start["size"].is_null()) << c.path;
    }
  }
  // Completed uploads stay in the controller's list until they are removed.
  EXPECT_EQ(controller->attachmentUploads().size(), cases.size());
}

// The two blocks ahead of the error are still sent, so 3000 + 2000 = 5000 bytes count as sent
// although the upload fails. The error then comes out of both futures with its own text.
TEST_F(FileUploadTest, AFailingSourceFailsTheUploadAndBothCompletions) {
  startController();
  async::StreamController<QByteArray> source;
  source.add(patterned(3000));
  source.add(patterned(2000));
  source.addError(StateError("disk read failed"));
  auto file = upload("broken.bin", source.stream(), 70000);
  waitDone(*file);
  EXPECT_EQ(file->status(), UploadStatus::failed);
  EXPECT_EQ(file->bytesSent(), 5000);
  EXPECT_EQ(errorOf(file->done()), "disk read failed");
  EXPECT_EQ(errorOf(file->downloadUrl()), "disk read failed");
  // The client knows of the failure before the room has seen the connection close, so the room's
  // side needs a separate wait.
  ASSERT_TRUE(pumpUntil([&] { return storage.uploads().back().closeStatus.has_value(); }));
  EXPECT_TRUE(storage.uploads().back().aborted);
  EXPECT_FALSE(storage.files.contains("broken.bin"));
}

TEST_F(FileUploadTest, ANameThatIsTakenGetsTheFirstFreeNumber) {
  startController();
  storage.files["notes.txt"] = {"old", "text/plain"};
  storage.files["notes-1.txt"] = {"older", "text/plain"};
  auto first = upload("notes.txt", blocks("new", {3}), 3);
  // Started together: the two pick different names.
  auto second = upload("notes.txt", blocks("newer", {5}), 5);
  auto third = upload("notes.txt", blocks("newest", {6}), 6);
  // A set, since the test does not fix which upload gets which number, only that 2, 3 and 4 are
  // each used once.
  std::set<std::string> paths;
  for (const auto& file : {first, second, third}) {
    waitDone(*file);
    EXPECT_EQ(file->status(), UploadStatus::completed);
    paths.insert(file->path());
    EXPECT_EQ(waitFor(file->downloadUrl()), QUrl(QString::fromStdString("https://storage.test/" + file->path())));
  }
  EXPECT_EQ(paths, (std::set<std::string>{"notes-2.txt", "notes-3.txt", "notes-4.txt"}));
  EXPECT_EQ(storage.files.at("notes.txt").data, "old");
  EXPECT_EQ(storage.files.at("notes-1.txt").data, "older");
  // Looked up by each attachment's own path, which ties the name it picked to the bytes of its own
  // source.
  EXPECT_EQ(storage.files.at(first->path()).data, "new");
  EXPECT_EQ(storage.files.at(second->path()).data, "newer");
  EXPECT_EQ(storage.files.at(third->path()).data, "newest");

  // The room refuses what would overwrite (a file that appears after the
  // check); the upload fails and the file stays.
  async::StreamController<QByteArray> slow;
  auto late = upload("late.txt", slow.stream(), 4);
  // The file may be put in place only after the upload has started under "late.txt". Any earlier,
  // the search for a free name would see it and choose another, and no refusal would occur. Until
  // then the newest record may still be that of an earlier upload.
  ASSERT_TRUE(pumpUntil([&] { return !storage.uploads().empty() && storage.uploads().back().start.contains("path") &&
                                     storage.uploads().back().start["path"] == "late.txt"; }));
  storage.files["late.txt"] = {"mine", "text/plain"};
  // Completes the four declared bytes, so what fails the upload is the taken name and not missing
  // data.
  slow.add("data");
  slow.close();
  waitDone(*late);
  EXPECT_EQ(late->status(), UploadStatus::failed);
  EXPECT_EQ(errorOf(late->done()), "already exists: late.txt");
  EXPECT_EQ(storage.files.at("late.txt").data, "mine");
}

TEST_F(FileUploadTest, RemovingAnUploadCancelsItAndNothingIsStored) {
  auto& chat = startController();
  async::StreamController<QByteArray> source;
  bool sourceCancelled = false;
  source.setOnCancel([&] { sourceCancelled = true; });
  source.add(patterned(65536));
  // The declared 200000 bytes are far more than the one block of 65536, so the upload is surely
  // still running when it is removed.
  auto file = upload("big.bin", source.stream(), 200000);
  ASSERT_TRUE(pumpUntil([&] { return file->bytesSent() == 65536; }));
  int notified = 0;
  auto counting = chat.addListener([&] { ++notified; });

  chat.removeFileUpload(file);
  // The removal notifies before it returns, exactly once; the failure that follows adds nothing,
  // as the last check confirms.
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(chat.attachmentUploads().empty());
  waitDone(*file);
  EXPECT_EQ(file->status(), UploadStatus::failed);
  EXPECT_EQ(errorOf(file->done()), "upload cancelled");
  ASSERT_TRUE(pumpUntil([&] { return storage.uploads().back().closeStatus.has_value(); }));
  EXPECT_EQ(storage.uploads().back().closeStatus, 1007);
  EXPECT_TRUE(storage.uploads().back().aborted);
  // Cancelling reaches back to the source as well, so whatever produces the bytes learns that it
  // can stop.
  EXPECT_TRUE(sourceCancelled);
  EXPECT_FALSE(storage.files.contains("big.bin"));
  EXPECT_EQ(notified, 1);  // the controller no longer hears of it
}

TEST_F(FileUploadTest, ProgressIsNotifiedAtMostEvery100Milliseconds) {
  startController();
  async::StreamController<QByteArray> source;
  // No size: the transfer ends when the source does, not with the last block.
  auto file = upload("steady.bin", source.stream(), 0);
  std::vector<std::int64_t> heard;
  auto listening = file->addListener([&] { heard.push_back(file->bytesSent()); });
  for (int block = 1; block <= 10; ++block) {
    source.add(patterned(65536));
    // Each block must be counted as sent before the clock moves, or the number heard at a given
    // moment would depend on timing.
    ASSERT_TRUE(pumpUntil([&] { return file->bytesSent() == block * 65536; }));
    clock.advance(std::chrono::milliseconds(40));
  }
  source.close();
  waitDone(*file);
  // A block every 40 ms: the first heard at once, then one notice per 100 ms
  // with the count of that moment, and the end with the status.
  EXPECT_EQ(heard, (std::vector<std::int64_t>{65536, 3 * 65536, 5 * 65536, 8 * 65536, 10 * 65536, 10 * 65536}));
  EXPECT_EQ(file->status(), UploadStatus::completed);
}

// A local file larger than the upload's window is read no further ahead of
// what the room has received than that window (16 MiB) and what is on its
// way, and arrives whole.
TEST_F(FileUploadTest, ALargeLocalFileIsReadOnlyAWindowAhead) {
  startController();
  // Three times the 16 MiB window, so a reader that ignored the window would run far past the
  // limit. That limit is 17 MiB: the window plus 1 MiB for data on its way.
  constexpr qsizetype kFileSize = qsizetype(48) << 20;
  constexpr std::int64_t kMostAhead = std::int64_t(17) << 20;
  QTemporaryDir folder;
  const QString path = folder.path() + "/large.bin";
  const QByteArray bytes = patterned(kFileSize);
  {
    // The inner scope closes the file, and so flushes it, before the stream opens it for reading.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), kFileSize);
  }
  std::int64_t read = 0;
  // Counts bytes as the upload pulls them from the file and passes the chunks on unchanged. `read`
  // is captured by reference and has to outlive the stream.
  auto source = chat::openLocalFileStream(path).map([&read](const QByteArray& chunk) {
    read += chunk.size();
    return chunk;
  });
  auto file = upload("large.bin", std::move(source), kFileSize);
  std::int64_t mostAhead = 0;
  ASSERT_TRUE(pumpUntil(
      [&] {
        // Before the room has a record of the upload, nothing counts as received, so bytes read
        // early weigh in full. The lead is sampled on each poll and only its peak is kept.
        const std::int64_t received = storage.uploads().empty() ? 0 : storage.uploads().back().received;
        mostAhead = std::max(mostAhead, read - received);
        return finished(*file);
      },
      std::chrono::minutes(3)));
  EXPECT_EQ(file->status(), UploadStatus::completed);
  EXPECT_LE(mostAhead, kMostAhead);
  // Without this, a lead that was never observed would pass the upper limit too.
  EXPECT_GT(mostAhead, 0);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 48 MiB of data.
  EXPECT_TRUE(storage.files.at("large.bin").data == bytes);
}

TEST_F(FileUploadTest, BadPathsAreRefusedBeforeAnythingIsAdded) {
  startController();
  // An absolute path, a step to the parent, an empty part, a backslash and a control character.
  for (const char* path : {"/abs.txt", "../up.txt", "a//b", "a\\b", "tab\there"}) {
    const auto result = controller->uploadFile(path, blocks("x", {1}), 1);
    // The error is there as soon as the call returns, without pumping: the path is judged before
    // the controller lists an attachment or contacts the room.
    ASSERT_TRUE(result.hasError()) << path;
    EXPECT_NE(errorAs<ArgumentError>(result.error()), nullptr) << path;
  }
  EXPECT_TRUE(controller->attachmentUploads().empty());
  EXPECT_TRUE(storage.uploads().empty());
}

TEST_F(FileUploadTest, AttachmentsByReferenceAndTheirNames) {
  auto& chat = startController();
  // For data URLs the name comes from the type: image/png gives "attachment.png", and a type
  // without a known extension gives plain "attachment". For paths, a blank name falls back to the
  // last part, "report.pdf", and a given one is trimmed to "Q3 report".
  const auto image = chat.attachFile("data:image/png;base64,AAAA", std::nullopt, "image/png");
  const auto unknown = chat.attachFile("data:application/x-unknown-kind;base64,AAAA");
  const auto named = chat.attachFile("docs/report.pdf", std::string("  "));
  const auto shown = chat.attachFile("docs/report.pdf", std::string(" Q3 report "));
  EXPECT_EQ(image->filename(), "attachment.png");
  EXPECT_EQ(unknown->filename(), "attachment");
  EXPECT_EQ(named->filename(), "report.pdf");
  EXPECT_EQ(shown->filename(), "Q3 report");
  // A reference has nothing to transfer, so it counts as completed from the start.
  for (const auto& a : chat.attachmentUploads()) EXPECT_EQ(a->status(), UploadStatus::completed);
  EXPECT_EQ(chat::toString(image->status()), "UploadStatus.completed");
  EXPECT_EQ(chat.attachmentUploads().size(), 4u);
}

// The source fails after the controller has been disposed. The upload still reaches its failed
// state, but its listeners hear nothing of it.
TEST_F(FileUploadTest, AfterDisposeALateFailureIsNobodysProblem) {
  auto& chat = startController();
  async::StreamController<QByteArray> source;
  auto file = upload("x.bin", source.stream(), 10);
  int notified = 0;
  auto counting = file->addListener([&] { ++notified; });
  chat.dispose();
  source.addError(StateError("gone"));
  waitDone(*file);
  EXPECT_EQ(notified, 0);
  file.reset();  // its failed completions are released unobserved without a report
  controller.reset();
  // Runs what the two releases may have queued, so a late report of an unobserved error would
  // surface within this test.
  async::drainMicrotasks();
}

}  // namespace
}  // namespace tandrel
