// Dropped files and folders: what a folder resolves to over a real tree
// (nested folders, links, hidden entries, empty folders, empty files), the
// lazily opened file streams, and the names and limits of folder drops.

#include "conversation/attachments/folder_drop.h"
#include "conversation/attachments/local_file_stream.h"
#include "core/errors.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace tandrel::chat {
namespace {

// Missing parent folders are created first, so a nested path such as trip/deeper/empty.txt needs
// no setup of its own. The assertion sits in a void helper: a failure is recorded and leaves this
// function, while the caller goes on. The bytes are flushed when the local QFile is destroyed, so
// they are on disk by the time this returns.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Joins the chunks in the order they arrive. A stream that fails makes this throw its error, which
// the vanished-file test below relies on.
QByteArray readAll(const async::Stream<QByteArray>& stream) {
  QByteArray bytes;
  for (const auto& chunk : testing::waitFor(stream.toList())) bytes += chunk;
  return bytes;
}

class FolderDrop : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path() + "/photos";
    writeFile(root + "/a.png", QByteArray(300, 'a'));
    writeFile(root + "/trip/b.jpg", "bee");
    // A file without bytes has to stay in the listing with length 0, unlike the folder without
    // files made below.
    writeFile(root + "/trip/deeper/empty.txt", "");
    writeFile(root + "/.env", "SECRET=1");
    writeFile(root + "/.git/config", "[core]");
    writeFile(root + "/trip/.hidden.jpg", "x");
    QDir().mkpath(root + "/nothing-here");
    writeFile(dir.path() + "/elsewhere/c.txt", "outside");
    namespace fs = std::filesystem;
    // Both links point at real content, one outside the dropped folder and one inside it.
    // Following them would add c.txt from elsewhere and list a.png twice.
    fs::create_directory_symlink((dir.path() + "/elsewhere").toStdString(), (root + "/linked-folder").toStdString());
    fs::create_symlink((root + "/a.png").toStdString(), (root + "/linked-file.png").toStdString());
    // A link back to the folder itself: a loop if links were followed.
    fs::create_directory_symlink(root.toStdString(), (root + "/trip/loop").toStdString());
  }

  // Checks for a value with EXPECT, since the fatal ASSERT macros cannot be used in a function
  // that returns something. A missing payload is recorded as a failure and replaced by an empty
  // one.
  [[nodiscard]] FolderDropPayload resolve(const QString& path) {
    auto payload = testing::waitFor(resolveFolderDrop(QUrl::fromLocalFile(path)));
    EXPECT_TRUE(payload.has_value());
    return payload.value_or(FolderDropPayload{});
  }

  // Removes the whole tree when the fixture is destroyed. Each test gets a fixture of its own, so
  // deleting or adding files in one does not show in another.
  QTemporaryDir dir;
  QString root;
};

TEST_F(FolderDrop, AFolderGivesItsRegularFilesBelowItWithoutLinksOrHiddenEntries) {
  const FolderDropPayload payload = resolve(root);
  EXPECT_EQ(payload.folderName, "photos");
  std::vector<std::pair<QString, std::int64_t>> files;
  for (const auto& file : payload.files) files.emplace_back(file.relativePath, file.length);
  // The comparison is ordered, so the listing order is part of what is checked. Paths are relative
  // to the dropped folder, use forward slashes and leave out the folder's own name.
  const std::vector<std::pair<QString, std::int64_t>> expected = {
      {"a.png", 300}, {"trip/b.jpg", 3}, {"trip/deeper/empty.txt", 0}};
  EXPECT_EQ(files, expected);
  // 300 + 3 + 0 bytes; a followed link or a counted hidden file would raise the sum.
  EXPECT_EQ(payload.totalLength(), 303);
  EXPECT_EQ(readAll(payload.files[1].stream), "bee");
  EXPECT_EQ(readAll(payload.files[2].stream), "");
}

TEST_F(FolderDrop, StreamsOpenOnlyWhenListenedTo) {
  // The listing must be complete before the file is removed, otherwise b.jpg would simply be
  // absent from it.
  FolderDropPayload payload = resolve(root);
  // Gone after the listing: its stream fails when read, the others read.
  QFile::remove(root + "/trip/b.jpg");
  try {
    (void)readAll(payload.files[1].stream);
    ADD_FAILURE() << "a vanished file read";
  } catch (const FileReadError& error) {
    EXPECT_NE(std::string(error.what()).find("b.jpg"), std::string::npos);
  }
  EXPECT_EQ(readAll(payload.files[0].stream), QByteArray(300, 'a'));
}

TEST_F(FolderDrop, WhatIsNotAFolderResolvesToNothing) {
  // In turn: a regular file, a path that does not exist, an address that is not local, and a link
  // to a file. Each gives an empty optional and not an exception.
  for (const QUrl& url : {QUrl::fromLocalFile(root + "/a.png"), QUrl::fromLocalFile(root + "/missing"),
                          QUrl("https://example.com/photos"), QUrl::fromLocalFile(root + "/linked-file.png")}) {
    EXPECT_FALSE(testing::waitFor(resolveFolderDrop(url)).has_value()) << url.toString().toStdString();
  }
  // An empty folder differs from no folder: resolve() still expects a payload, and that payload
  // has no files.
  EXPECT_TRUE(resolve(root + "/nothing-here").files.empty());
}

TEST_F(FolderDrop, ADroppedFileIsReadLazilyInChunks) {
  // Two full chunks and a rest of 5 bytes, hence the three chunks expected below.
  const QByteArray big(2 * kLocalFileChunkSize + 5, 'z');
  writeFile(root + "/big.bin", big);
  const DroppedFile file = readDroppedFile(QUrl::fromLocalFile(root + "/big.bin"));
  EXPECT_EQ(file.name, "big.bin");
  EXPECT_EQ(file.size, big.size());
  const auto chunks = testing::waitFor(file.stream.toList());
  EXPECT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size() + chunks[1].size() + chunks[2].size(), big.size());

  // These two fail in the call itself, before there is a stream to listen to; the folder opened
  // directly at the end of the test fails when its stream is read.
  EXPECT_THROW((void)readDroppedFile(QUrl::fromLocalFile(root + "/missing.png")), FileReadError);
  EXPECT_THROW((void)readDroppedFile(QUrl::fromLocalFile(root + "/trip")), FileReadError);
  try {
    (void)readDroppedFile(QUrl("https://example.com/a.png?token=abc"));
    ADD_FAILURE() << "a web address was read";
  } catch (const ArgumentError& error) {
    // The address, which may carry a token, is not repeated.
    EXPECT_EQ(std::string(error.what()).find("token"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("\"https\""), std::string::npos);
  }
  // A folder read as a file fails in its stream.
  EXPECT_THROW((void)testing::waitFor(openLocalFileStream(root + "/trip").toList()), FileReadError);
}

TEST(FolderDropRules, NamesAndConfirmationLimits) {
  // Backslashes in the relative path become forward slashes, and an empty relative path gives the
  // bare folder name without a trailing slash.
  const std::vector<std::tuple<QString, QString, QString>> names = {
      {"photos", "a.png", "photos/a.png"},
      {"photos", "trip\\b.jpg", "photos/trip/b.jpg"},
      {"photos", "", "photos"},
  };
  for (const auto& [folder, relative, expected] : names) EXPECT_EQ(folderDropFileName(folder, relative), expected);

  // Builds a payload of equal files. Their streams stay default-made, as the confirmation rule is
  // checked through count and length.
  auto payload = [](std::size_t count, std::int64_t each) {
    FolderDropPayload p{"f", {}};
    for (std::size_t i = 0; i < count; ++i) p.files.push_back({"x", {}, each});
    return p;
  };
  // Both limits are inclusive: 100 files or exactly kFolderDropConfirmBytes pass without a
  // question. Two files of half the limit plus one byte each come to at least one byte over it,
  // even when the halving rounds down.
  EXPECT_FALSE(folderDropNeedsConfirmation(payload(100, 1)));
  EXPECT_TRUE(folderDropNeedsConfirmation(payload(101, 1)));
  EXPECT_FALSE(folderDropNeedsConfirmation(payload(1, kFolderDropConfirmBytes)));
  EXPECT_TRUE(folderDropNeedsConfirmation(payload(2, kFolderDropConfirmBytes / 2 + 1)));
}

}  // namespace
}  // namespace tandrel::chat
