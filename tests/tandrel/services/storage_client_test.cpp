// The storage client's single-content operations, its default names and MIME
// types, its failure texts and the room's file notices, against the test
// storage toolkit over real sockets.

#include "storage_fixture.h"

#include "tandrel/services/mime_types.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using StorageClientTest = StorageFixture;

// Checks the storage client's single-content operations against files held in the toolkit, along
// with the rules for default names, MIME types and listing entries. Tests place files in the
// toolkit's map, call the client, and compare the result and the arguments of the last hosted
// call, which argumentsOf unwraps from its JSON content. Wrong answers are produced by replacing
// tools on the host. The final test pushes file notices from the server side and follows them into
// the recorded room events.
Json argumentsOf(const HostedToolCallPtr& call) { return contentAs<JsonContent>(call->input())->json(); }

TEST(StorageMimeTypes, FollowTheStorageTableByLowerCasedEnding) {
  // The double ending has to be tried before the last one: "a.tar.gz" is a tar while "x.gz" is
  // gzip. A name that only starts with a dot, such as ".md", has no ending, and neither has
  // "docs.d/README", whose dot is in the folder. Unknown endings get the octet-stream default.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.tar.gz", "application/x-tar"}, {"BACKUP.TAR.GZ", "application/x-tar"}, {"b.TGZ", "application/x-tar"},
      {"x.bin", "application/octet-stream"}, {"x.css", "text/css"}, {"x.csv", "text/csv"}, {"x.gif", "image/gif"},
      {"x.gz", "application/gzip"}, {"x.htm", "text/html"}, {"x.html", "text/html"}, {"x.jpeg", "image/jpeg"},
      {"x.JPG", "image/jpeg"}, {"x.js", "text/javascript"}, {"x.json", "application/json"},
      {"notes.Md", "text/markdown"}, {"x.mp3", "audio/mpeg"}, {"x.mp4", "video/mp4"}, {"x.pdf", "application/pdf"},
      {"x.png", "image/png"}, {"x.svg", "image/svg+xml"}, {"x.tar", "application/x-tar"},
      {"x.ts", "text/typescript"}, {"x.tsx", "text/tsx"}, {"x.txt", "text/plain"}, {"x.wasm", "application/wasm"},
      {"x.wav", "audio/wav"}, {"x.webp", "image/webp"}, {"x.xml", "application/xml"},
      {"x.yaml", "application/yaml"}, {"x.yml", "application/yaml"}, {"x.zip", "application/zip"},
      {"a.b.json", "application/json"}, {".bashrc", "application/octet-stream"},
      {".md", "application/octet-stream"}, {"Makefile", "application/octet-stream"},
      {"docs.d/README", "application/octet-stream"}, {"x.", "application/octet-stream"},
      {"x.docx", "application/octet-stream"}, {"", "application/octet-stream"},
  };
  for (const auto& [name, mimeType] : cases) EXPECT_EQ(defaultUploadMimeType(name), mimeType) << name;
  // The name is whatever follows the last slash, so a path that ends in one leaves nothing.
  EXPECT_EQ(defaultUploadName("a/b/c.txt"), "c.txt");
  EXPECT_EQ(defaultUploadName("c.txt"), "c.txt");
  EXPECT_EQ(defaultUploadName("a/"), "");
}

TEST_F(StorageClientTest, ListsEntriesSortedByCodeUnits) {
  storage.files["b.txt"] = {"bb", "text/plain"};
  storage.files["B.txt"] = {"B", "text/plain"};
  // No folder is stored as such; "a" appears in the listing only because this path lies below it.
  storage.files["a/inner.txt"] = {"x", "text/plain"};
  // This name and the next are chosen because sorting by UTF-8 bytes would swap them: 0xEF comes
  // before 0xF0, while in UTF-16 the surrogate 0xD83D comes before 0xFF21.
  storage.files["\xEF\xBC\xA1.txt"] = {"fullwidth", "text/plain"};  // U+FF21
  storage.files["\xF0\x9F\x98\x80.txt"] = {"emoji", "text/plain"};  // U+1F600: a surrogate pair
  auto entries = waitFor(storageClient().list(""));
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  // Code-unit order puts the surrogate pair (0xD83D...) before U+FF21.
  EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a", "b.txt", "\xF0\x9F\x98\x80.txt", "\xEF\xBC\xA1.txt"}));
  EXPECT_TRUE(entries[1].isFolder);
  // Folders carry no size, while "b.txt" below reports the 2 bytes of "bb".
  EXPECT_FALSE(entries[1].size);
  EXPECT_EQ(entries[2].size, 2);
  EXPECT_EQ(entries[2].createdAt, Timestamp::parseIso8601("2025-01-02T03:04:05Z"));
  EXPECT_EQ(argumentsOf(host.lastCall()), Json({{"path", ""}}));
}

TEST_F(StorageClientTest, EntriesReadTheirFieldsByTheirRules) {
  const auto entry = StorageEntry::fromJson(
      Json{{"name", "n"}, {"is_folder", false}, {"size", 1.5}, {"created_at", nullptr}});
  EXPECT_FALSE(entry.size);  // not an integer
  EXPECT_FALSE(entry.createdAt);
  EXPECT_FALSE(StorageEntry::fromJson(Json{{"name", "n"}, {"is_folder", false}, {"size", "3"}}).size);
  // This is 2^64 - 1, which does not fit a signed 64-bit integer. It reads as no size instead of
  // wrapping to a negative one.
  EXPECT_FALSE(StorageEntry::fromJson(Json{{"name", "n"}, {"is_folder", false}, {"size", 18446744073709551615u}}).size);
  EXPECT_THROW((void)StorageEntry::fromJson(Json{{"name", 1}, {"is_folder", false}}), TypeError);
  // "name" and "is_folder" are required and must have the right type, unlike the size, which is
  // simply dropped when unusable.
  EXPECT_THROW((void)StorageEntry::fromJson(Json{{"name", "n"}}), TypeError);
  // A null time means none, as above, but a wrong one is an error: a number gives a TypeError, and
  // text that is not a date gives a FormatError.
  EXPECT_THROW((void)StorageEntry::fromJson(Json{{"name", "n"}, {"is_folder", true}, {"updated_at", 5}}), TypeError);
  EXPECT_THROW((void)StorageEntry::fromJson(Json{{"name", "n"}, {"is_folder", true}, {"updated_at", "yesterday"}}),
               FormatError);
}

TEST_F(StorageClientTest, StatExistsLinksDeletesAndMoves) {
  storage.files["docs/a.md"] = {"# a", "text/markdown"};
  auto& storageApi = storageClient();
  // A missing path is an empty result, not an error.
  EXPECT_FALSE(waitFor(storageApi.stat("missing.txt")));
  const auto stat = waitFor(storageApi.stat("docs/a.md"));
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->name, "a.md");
  EXPECT_EQ(stat->size, 3);
  // The folder is again implied by the file below it.
  EXPECT_TRUE(waitFor(storageApi.stat("docs"))->isFolder);
  EXPECT_TRUE(waitFor(storageApi.exists("docs/a.md")));
  EXPECT_FALSE(waitFor(storageApi.exists("docs/b.md")));

  EXPECT_EQ(waitFor(storageApi.downloadUrl("docs/a.md")), "https://storage.test/docs/a.md");
  // Neither "download" here nor "overwrite" and "recursive" further down is passed by the test;
  // the client fills them in as false.
  EXPECT_EQ(argumentsOf(host.lastCall()).dump(), R"({"path":"docs/a.md","download":false})");

  waitFor(storageApi.move("docs/a.md", "docs/b.md"));
  EXPECT_EQ(argumentsOf(host.lastCall()).dump(),
            R"({"source_path":"docs/a.md","destination_path":"docs/b.md","overwrite":false})");
  EXPECT_TRUE(storage.files.contains("docs/b.md"));

  // The folder still holds docs/b.md from the move above, so deleting without the recursive flag
  // is refused and the file survives for the next step.
  EXPECT_EQ(roomErrorOf(storageApi.delete_("docs")).message(), "folder is not empty: docs");
  EXPECT_EQ(argumentsOf(host.lastCall()).dump(), R"({"path":"docs","recursive":false})");
  waitFor(storageApi.delete_("docs", true));
  EXPECT_TRUE(storage.files.empty());
  // The recursive delete removed the source, so the room's "not found" text comes through
  // unchanged.
  EXPECT_EQ(roomErrorOf(storageApi.move("docs/b.md", "c.md")).message(), "not found: docs/b.md");
}

// A tool that answers with a stream, as no single-content tool should.
HostedTool answeringWithStream() {
  HostedTool tool;
  tool.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    // Opens a stream as the reply. The handler then returns no content, so the open stream is the
    // only answer the client gets.
    call.respondOpen();
    return std::nullopt;
  };
  return tool;
}

TEST_F(StorageClientTest, AnswersOfTheWrongKindFailWithTheToolsName) {
  auto& storageApi = storageClient();
  const auto text = std::make_shared<TextContent>("not json");
  for (const char* tool : {"list", "stat", "exists", "download_url"}) {
    // The tools share one content object, which is fine as it is only read.
    host.addTool("storage", tool, HostedTool::replying(text));
  }
  EXPECT_EQ(roomErrorOf(storageApi.list("")).message(), "unexpected return type from storage.list");
  EXPECT_EQ(roomErrorOf(storageApi.stat("a")).message(), "unexpected return type from storage.stat");
  EXPECT_EQ(roomErrorOf(storageApi.exists("a")).message(), "unexpected return type from storage.exists");
  EXPECT_EQ(roomErrorOf(storageApi.downloadUrl("a")).message(), "unexpected return type from storage.download_url");

  host.addTool("storage", "delete", answeringWithStream());
  host.addTool("storage", "move", answeringWithStream());
  // A stream must be turned down as soon as it opens; no chunk or end is ever sent before the
  // error is expected.
  const auto error = roomErrorOf(storageApi.delete_("a"));
  EXPECT_EQ(error.message(), "unexpected return type from storage.delete");
  // The error has no code and is not retryable, as it reports a reply of the wrong kind and not a
  // lost connection.
  EXPECT_FALSE(error.retryable());
  EXPECT_FALSE(error.code());
  EXPECT_EQ(roomErrorOf(storageApi.move("a", "b")).message(), "unexpected return type from storage.move");
  // The dropped stream's call is gone: a late chunk for it goes nowhere.
  host.lastCall()->sendChunk(TextContent("late"));

  // These two are tried with an empty content, which neither accepts as its answer.
  host.addTool("storage", "download", HostedTool::replying(std::make_shared<EmptyContent>()));
  host.addTool("storage", "upload", HostedTool::replying(std::make_shared<EmptyContent>()));
  EXPECT_EQ(roomErrorOf(storageApi.download("a")).message(), "unexpected return type from storage.download");
  EXPECT_EQ(roomErrorOf(storageApi.upload("a", "x")).message(), "unexpected return type from storage.upload");

  // Here the kind is right but the field is not a boolean. The failure is then a type error that
  // names the expected type, so only part of its text is compared.
  host.addTool("storage", "exists", HostedTool::replying(std::make_shared<JsonContent>(Json{{"exists", "yes"}})));
  EXPECT_NE(errorOf(storageApi.exists("a")).find("is not a subtype of type 'bool'"), std::string::npos);
  host.addTool("storage", "list", HostedTool::replying(std::make_shared<ErrorContent>("no access")));
  EXPECT_EQ(roomErrorOf(storageApi.list("")).message(), "no access");
}

TEST_F(StorageClientTest, FileNoticesBecomeRoomEvents) {
  startClient();
  // Recording has to begin before the notices are pushed, or the first ones would be missed.
  recordEvents();
  auto& room = connection(0);
  TestStorageToolkit::pushUpdated(room, "a.txt");
  TestStorageToolkit::pushMoved(room, "a.txt", "b.txt");
  TestStorageToolkit::pushDeleted(room, "b.txt");
  // Waits for all three, then checks them by index, so the order of the notices is tested as well.
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 3; }));
  EXPECT_TRUE(eventAs<FileUpdatedEvent>(events[0]));
  EXPECT_TRUE(eventAs<FileMovedEvent>(events[1]));
  EXPECT_TRUE(eventAs<FileDeletedEvent>(events[2]));
  EXPECT_EQ(events[1]->name(), "file moved");

  // A notice without its texts fails in its handler and adds nothing.
  async::UncaughtErrorCapture uncaught;
  // This notice has a path but no participant id; the next has a number as its destination. Both
  // end as uncaught errors, since no caller waits for a notice.
  room.pushPacked("storage.file.updated", Json{{"path", "a.txt"}});
  room.pushPacked("storage.file.moved", Json{{"source_path", "a"}, {"destination_path", 3}, {"participant_id", "p"}});
  ASSERT_TRUE(pumpUntil([&] { return uncaught.errors().size() == 2; }));
  // A valid notice after the broken ones proves two things: the connection still delivers, and the
  // count going from 3 to 4 shows that the broken ones left no event.
  TestStorageToolkit::pushDeleted(room, "c.txt");
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 4; }));
  EXPECT_TRUE(eventAs<FileDeletedEvent>(events[3]));
}

}  // namespace
}  // namespace tandrel::testing
