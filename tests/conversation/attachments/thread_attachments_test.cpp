// Stored attachments outside the widgets: row identities, the share's file
// name, folder and file, the share against the test room's storage served
// over loopback HTTP, and the copy's bytes streamed from a download into an
// upload.

#include "conversation/attachments/storage_file_bytes.h"
#include "conversation/attachments/thread_attachment_identity.h"
#include "conversation/attachments/thread_attachment_share.h"

#include "conversation/attachments/attachment_share_peers.h"
#include "conversation/chat_room_fixture.h"
#include "tandrel/common/http_exchange.h"
#include "tandrel/services/storage_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::errorOf;
using testing::waitFor;

// The members are declared in the order they depend on each other: the clock before the scope that
// refers to it, and the runtime before the document. Destruction runs the other way, so the
// document goes first and the clock last.
class ThreadAttachmentIdentity : public ::testing::Test {
protected:
  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  VornElementPtr list = document->root()->createChildElement("messages");
};

TEST_F(ThreadAttachmentIdentity, RowKeysTakeTheFirstIdentityThatApplies) {
  struct Case {
    Json message;
    Json attachment;
    bool keepNodeId;
    QString key;
  };
  // The identities are tried in this order: the element's own id, the image id, the path, and last
  // the index. Blank values count as missing, so a path of two spaces falls through to index:2.
  // The message id is trimmed, and a blank one is replaced by the message element's own id. %A and
  // %M stand for element ids that exist only once the elements are made.
  const std::vector<Case> cases = {
      {{{"id", "m1"}}, {{"id", "img-1"}, {"path", "/a.png"}}, true, "thread-attachment:m1:element:%A"},
      {{{"id", " m1 "}}, {{"id", "img-1"}, {"path", "/a.png"}}, false, "thread-attachment:m1:image:img-1"},
      {{{"id", "m1"}}, {{"path", "/docs/report.pdf"}}, false, "thread-attachment:m1:path:docs/report.pdf"},
      {{{"id", "m1"}}, {{"path", "  "}}, false, "thread-attachment:m1:index:2"},
      {{{"id", "  "}}, {{"id", " "}}, false, "thread-attachment:%M:index:2"},
  };
  for (const auto& c : cases) {
    auto message = list->createChildElement("message", c.message);
    auto attachment = message->createChildElement(c.attachment.contains("id") ? "image" : "file", c.attachment);
    // Read before the attribute is blanked on the next line, since the expected key needs the
    // original id.
    const QString nodeId = QString::fromStdString(*attachment->id());
    if (!c.keepNodeId) attachment->setAttribute("$id", " ");
    QString expected = c.key;
    expected.replace("%A", nodeId).replace("%M", QString::fromStdString(*message->id()));
    EXPECT_EQ(threadAttachmentWidgetKey(*message, *attachment, 2), expected);
    // An attachment has a reference exactly in the case where its element id was kept.
    EXPECT_EQ(attachmentReference(*attachment).has_value(), c.keepNodeId) << expected.toStdString();
  }
  // One leading slash is removed and no more, so "//a" keeps its second.
  EXPECT_EQ(sanitizeAttachmentPath("/a/b.txt"), "a/b.txt");
  EXPECT_EQ(sanitizeAttachmentPath("a/b.txt"), "a/b.txt");
  EXPECT_EQ(sanitizeAttachmentPath("//a"), "/a");
}

TEST(PendingAttachmentIdentity, KeysNameTheTurnPositionNameAndUrl) {
  // Name and URL are trimmed before they enter the key: the URL counts 18 characters without its
  // outer spaces, the 18 in the prefix below.
  const AgentFileContent file{"  data:text/plain,hi ", std::string(" notes.txt ")};
  const QString key = pendingAttachmentWidgetKey("p1", 1, file);
  EXPECT_TRUE(key.startsWith("pending-agent-attachment:p1:1:notes.txt:18:")) << key.toStdString();
  EXPECT_EQ(key, pendingAttachmentWidgetKey("p1", 1, AgentFileContent{"data:text/plain,hi", std::string("notes.txt")}));
  // "hi" and "ho" give URLs of equal length, so the part after the length has to depend on the
  // content to keep the two keys apart.
  EXPECT_NE(key, pendingAttachmentWidgetKey("p1", 1, AgentFileContent{"data:text/plain,ho", std::string("notes.txt")}));
  // A missing name leaves its field empty, hence the double colon, and the URL "x" has length 1.
  EXPECT_TRUE(pendingAttachmentWidgetKey("p1", 0, AgentFileContent{"x", std::nullopt})
                  .startsWith("pending-agent-attachment:p1:0::1:"));
}

TEST(ShareFileName, IsThePlainLastSegment) {
  // Control characters are removed before the name is judged: ".\x07." turns into ".." and is
  // refused, where the opposite order would let it through. Only a whole segment of "." or ".." is
  // refused, so "..hidden" stays a valid name.
  const std::vector<std::pair<QString, std::optional<QString>>> cases = {
      {"docs/report.pdf", "report.pdf"},
      {"report.pdf", "report.pdf"},
      {"docs/re\x01po\nrt\x7f.pdf", "report.pdf"},
      {"docs/", std::nullopt},
      {"", std::nullopt},
      {"docs/.", std::nullopt},
      {"docs/..", std::nullopt},
      {"docs/.\x07.", std::nullopt},
      {"docs/..hidden", "..hidden"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(plainShareFileName(path), name) << path.toStdString();
}

// The system's temporary directory is a fresh one for each test.
class ShareFiles : public ::testing::Test {
protected:
  // The variable has to be changed before a test makes its first share folder, and the old value
  // is kept for TearDown.
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
  }
  void TearDown() override {
    // Runs while TMPDIR still names this test's directory, so no share folder is left for a later
    // test.
    removePrivateShareFolders();
    qputenv("TMPDIR", previous);
  }
  [[nodiscard]] QStringList folders() const {
    return QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  QTemporaryDir temp;
  QByteArray previous;
};

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and leaves the permission bits. A path that cannot be read gives 0, which matches none of the
// modes expected here.
mode_t modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(ShareFiles, FoldersArePrivateAndFilesAreNeverOpenedThroughNamesThatExist) {
  const QString folder = makePrivateShareFolder();
  // The share folder lies directly in the temporary directory, with no shared level in between.
  EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
  EXPECT_EQ(modeOf(folder), mode_t(0700));
  {
    // The inner scope ends the writer's life before the file is read back, and the two writes must
    // come out joined in order.
    ExclusiveShareFile file(folder + "/a.txt");
    file.write("hello ");
    file.write("world");
    file.finish();
  }
  QFile written(folder + "/a.txt");
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "hello world");
  EXPECT_EQ(modeOf(folder + "/a.txt"), mode_t(0600));
  // A file or a link already there is refused, and the link's target untouched.
  EXPECT_THROW(ExclusiveShareFile(folder + "/a.txt"), StateError);
  // Lies beside the share folder and not in it, so it can show at the end that removing the folder
  // leaves a link's target alone.
  QFile target(temp.path() + "/target");
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write("keep");
  target.close();
  ASSERT_EQ(::symlink(QFile::encodeName(target.fileName()).constData(),
                      QFile::encodeName(folder + "/link.txt").constData()),
            0);
  EXPECT_THROW(ExclusiveShareFile(folder + "/link.txt"), StateError);
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_EQ(target.readAll(), "keep");
  // Every folder goes at the end (the link goes, not what it names).
  const QString second = makePrivateShareFolder();
  EXPECT_NE(second, folder);
  removePrivateShareFolders();
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_FALSE(QFileInfo::exists(second));
  EXPECT_TRUE(QFileInfo::exists(target.fileName()));
}

// The test room's storage, its files served over loopback HTTP at their
// download addresses, and the host's share sheet answered here.
class AttachmentShare : public testing::ChatRoomFixture {
protected:
  void SetUp() override {
    ChatRoomFixture::SetUp();
    startClient();
  }
  [[nodiscard]] QStringList folders() const { return peers.folders(); }
  // Replaces the responder for every request, whatever its path, until another one is installed.
  void answerEvery(testing::HttpAnswer answer) {
    http.setResponder([answer](const testing::HttpRequest&) { return std::optional<testing::HttpAnswer>(answer); });
  }

  // Has to be declared before the three references that follow, which are bound to its members.
  // The storage it takes belongs to the base fixture and is therefore already constructed.
  testing::AttachmentSharePeers peers{storage};
  testing::TestAccountServer& http = peers.http;
  std::vector<Json>& shared = peers.shared;
  QTemporaryDir& temp = peers.temp;
};

TEST_F(AttachmentShare, TheBodyLandsInAPrivateFolderUnderItsNameAndGoesToTheSheet) {
  // A body of 300 KiB with a changing letter at every 97th byte, so that lost or swapped pieces
  // would show in the comparison.
  QByteArray body(300 * 1024, 'x');
  for (qsizetype i = 0; i < body.size(); i += 97) body[i] = char('a' + i % 26);
  storage.files["docs/report.pdf"] = {body, "application/pdf"};
  waitFor(shareThreadAttachment(*client, "docs/report.pdf", QRect(10, 20, 300, 400)));
  ASSERT_EQ(shared.size(), 1u);
  const QString path = QString::fromStdString(shared[0]["paths"][0].get<std::string>());
  EXPECT_EQ(shared[0]["mimeTypes"], Json::array({"application/pdf"}));
  EXPECT_EQ(shared[0]["origin"], (Json{{"x", 10}, {"y", 20}, {"width", 300}, {"height", 400}}));
  const QFileInfo file(path);
  EXPECT_EQ(file.fileName(), "report.pdf");
  // Two steps up from the file is the temporary directory, so exactly one folder lies between
  // them, and that one is private.
  EXPECT_EQ(QFileInfo(file.absolutePath()).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
  EXPECT_EQ(modeOf(file.absolutePath()), mode_t(0700));
  QFile read(path);
  ASSERT_TRUE(read.open(QIODevice::ReadOnly));
  EXPECT_EQ(read.readAll(), body);
  // A second share of the same name gets a folder of its own; an unknown
  // extension has no MIME type.
  storage.files["notes.zzq"] = {"n", "application/octet-stream"};
  waitFor(shareThreadAttachment(*client, "notes.zzq", std::nullopt));
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_TRUE(shared[1]["mimeTypes"].is_null());
  EXPECT_FALSE(shared[1].contains("origin"));
  // The first share's folder is still there after the second share: folders stay once the sheet
  // has been called and go with removePrivateShareFolders().
  EXPECT_EQ(folders().size(), 2);
  removePrivateShareFolders();
  EXPECT_TRUE(folders().isEmpty());
}

TEST_F(AttachmentShare, FailuresNameTheirCauseAndLeaveNoFolder) {
  storage.files["docs/a.txt"] = {"a", "text/plain"};
  struct Case {
    std::string path;
    std::function<void()> arrange;
    std::string error;
  };
  // Each error is a part of the message to look for. The cases cover an answer with an error
  // status, a connection dropped without an answer, a download address that is not a web address,
  // and a path whose last segment is no file name.
  const std::vector<Case> cases = {
      {"docs/missing.txt", [] {}, "Download failed with status 404"},
      {"docs/a.txt", [this] { answerEvery(testing::HttpAnswer::text(503, "busy")); },
       "Download failed with status 503"},
      {"docs/a.txt", [this] { answerEvery(testing::HttpAnswer{.dropConnection = true}); }, "uri="},
      {"docs/a.txt", [this] { storage.downloadUrl = [](const std::string&) { return "file:///etc/hostname"; }; },
       "not a web address"},
      {"docs/..", [] {}, "names no file"},
  };
  for (const auto& c : cases) {
    c.arrange();
    const auto error = errorOf(shareThreadAttachment(*client, QString::fromStdString(c.path), std::nullopt));
    EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
    EXPECT_TRUE(folders().isEmpty()) << c.error;
    // Serves the stored files again, because a case may have replaced the responder and the next
    // one must not inherit its answers.
    testing::serveStoredFiles(http, storage);
  }
  // None of the failed shares reached the sheet.
  EXPECT_TRUE(shared.empty());
}

TEST_F(AttachmentShare, ABodySinkTakesTheBodyAsItArrivesAndCanStopIt) {
  // 2 MiB, which lies under the 4 MiB limit set first and over the 1 MiB limit set later.
  QByteArray body(2 << 20, 'b');
  storage.files["big.bin"] = {body, "application/octet-stream"};
  QByteArray received;
  int pieces = 0;
  HttpExchangeRequest request;
  request.url = QUrl(QString::fromStdString(testing::storedFileUrl(http, "big.bin")));
  request.maxResponseBytes = 4 << 20;
  request.bodySink = [&](const QByteArray& piece) {
    received += piece;
    ++pieces;
  };
  const auto response = waitFor(sendHttpExchange(request));
  EXPECT_EQ(response.status, 200);
  // With a sink in place the body is handed over piece by piece and not collected in the response
  // as well.
  EXPECT_TRUE(response.body.isEmpty());
  // Checked before the request is sent again, since the same sink would go on appending to these
  // bytes.
  EXPECT_EQ(received, body);
  EXPECT_GT(pieces, 1);
  // The limit still holds over the whole body, and a sink that fails ends the exchange.
  request.maxResponseBytes = 1 << 20;
  EXPECT_NE(errorOf(sendHttpExchange(request)).find("larger than"), std::string::npos);
  // Raised again so that the sink's own error, and not the limit, ends the next exchange. Its
  // message reaches the caller unchanged.
  request.maxResponseBytes = 4 << 20;
  request.bodySink = [](const QByteArray&) { throw StateError("disk full"); };
  EXPECT_EQ(errorOf(sendHttpExchange(request)), "disk full");
}

class StorageCopy : public testing::ChatRoomFixture {
protected:
  void SetUp() override {
    ChatRoomFixture::SetUp();
    startClient();
  }
};

TEST_F(StorageCopy, BytesGoFromTheDownloadIntoTheUploadChunkByChunk) {
  // Five full chunks and a rest of 123 bytes make at least six pieces. The values repeat every 251
  // bytes, so a chunk that is lost or out of place is likely to show.
  QByteArray body(5 * StorageClient::kChunkSize + 123, '\0');
  for (qsizetype i = 0; i < body.size(); ++i) body[i] = char(i * 31 % 251);
  storage.files["big.bin"] = {body, "application/octet-stream"};
  const auto bytes = waitFor(storageFileBytes(client->storage(), "big.bin"));
  waitFor(client->storage().uploadStream("copy.bin", bytes, std::nullopt));
  ASSERT_EQ(storage.uploads().size(), 1u);
  EXPECT_EQ(storage.files.at("copy.bin").data, body);
  // A lower bound and not an exact count: the upload may be cut into smaller pieces, but a body
  // sent in one piece would fail here.
  EXPECT_GE(storage.uploads()[0].chunkSizes.size(), 6u);
  // A download that ends early fails the upload, which stores nothing.
  storage.sendLimit = StorageClient::kChunkSize;
  // Getting the stream still succeeds; the shortfall comes to light while the upload reads from
  // it.
  const auto shortBytes = waitFor(storageFileBytes(client->storage(), "big.bin"));
  EXPECT_NE(errorOf(client->storage().uploadStream("short.bin", shortBytes, std::nullopt)), "");
  // The part that did arrive must not be left behind as a stored file.
  EXPECT_EQ(storage.files.count("short.bin"), 0u);
}

}  // namespace
}  // namespace tandrel::chat
