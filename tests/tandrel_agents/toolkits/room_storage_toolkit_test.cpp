// The room storage toolkit against shared test rooms: its description, the
// argument checks (made before any connection), every tool's result and the
// failures that pass through.

#include "tandrel_agents/toolkits/room_storage_toolkit.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "room_toolkit_fixture.h"
#include "tandrel/account/tandrel_exception.h"
#include "tandrel/room/room_server_exception.h"

namespace tandrel::testing {
namespace {

// The base class is constructed first, so the account server is already running when the toolkit
// member asks accountClient() for its address. The toolkit is built before the constructor body
// adds rooms "a" and "b"; this works because the responder looks a room up only when a connect
// request arrives.
class RoomStorageToolkitTest : public RoomToolkitFixture {
 protected:
  RoomStorageToolkitTest() {
    addRoom("a");
    addRoom("b");
  }

  // The untidy list is deliberate input: " a " is trimmed, the second "a" is a duplicate and "" is
  // blank, so the toolkit ends up with just "a" and "b".
  RoomStorageToolkit toolkit{accountClient(), kProject, {" a ", "a", "", "b"}};

  // Every connection of every room was closed by the client.
  bool allRoomConnectionsClosed() {
    // A close reaches the server through the event loop, so one immediate look could still find an
    // open connection; the check is repeated while events are pumped. It also holds when no
    // connection was ever made, so call it after a tool that has connected.
    return pumpUntil([&] {
      for (const auto& [name, room] : rooms) {
        for (auto* connection : room->server.connections()) {
          if (connection->isOpen()) return false;
        }
      }
      return true;
    });
  }
};

TEST_F(RoomStorageToolkitTest, DescribesItsToolsOverTheNormalisedRooms) {
  EXPECT_EQ(toolkit.name(), "room_storage");
  EXPECT_EQ(toolkit.title(), "room storage");
  EXPECT_EQ(toolkit.description(), "tools for interacting with explicitly shared room storage");
  // The allowed rooms keep the order in which they were given, and the schema's enum below repeats
  // the same list.
  EXPECT_EQ(toolkit.allowedRooms(), (std::vector<std::string>{"a", "b"}));
  std::vector<std::string> names;
  for (const auto& tool : toolkit.tools()) names.push_back(tool->name());
  EXPECT_EQ(names, (std::vector<std::string>{"list_files_in_room", "read_file", "grep_file", "get_file_download_url",
                                             "write_file", "copy_file", "delete_file"}));

  const auto grep = toolkit.getTool("grep_file");
  EXPECT_EQ(grep->title(), "grep file");
  const Json& schema = *grep->inputSchema();
  // Optional arguments are listed as required too. What makes them optional is their type:
  // "offset" accepts null, so a caller passes null instead of leaving the key out.
  EXPECT_EQ(json::dump(schema["required"]), R"(["room_name","path","pattern","offset","before","after"])");
  EXPECT_EQ(json::dump(schema["properties"]["room_name"]),
            R"({"type":"string","enum":["a","b"],"description":"The shared room whose storage should be used."})");
  EXPECT_EQ(json::dump(schema["properties"]["offset"]),
            R"({"type":["integer","null"],"description":"Optional match offset."})");
  // The expected order is not alphabetical, so the check relies on Json keeping keys in insertion
  // order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : schema.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "additionalProperties", "required", "properties"}));

  const auto copy = toolkit.getTool("copy_file");
  EXPECT_EQ(json::dump((*copy->inputSchema())["required"]),
            R"(["source_room_name","source_path","destination_room_name","destination_path","overwrite"])");
  // Copying names two rooms, each with its own argument, so the single "room_name" the other
  // schemas share must not leak into this one.
  EXPECT_FALSE(copy->inputSchema()->at("properties").contains("room_name"));
  EXPECT_EQ(json::dump(copy->outputSpec()->toJson()), R"({"types":["text"],"stream":false})");
  // Reading can give a file as well as text, because content that is not text-like is returned as
  // raw bytes.
  EXPECT_EQ(json::dump(toolkit.getTool("read_file")->outputSpec()->toJson()),
            R"({"types":["text","file"],"stream":false})");

  // Blank names are dropped before the list is checked, so two blank entries count as no room.
  // Without the ADD_FAILURE after the constructor, a toolkit that accepted them would let the test
  // pass unnoticed.
  try {
    RoomStorageToolkit none(accountClient(), kProject, {" ", ""});
    ADD_FAILURE() << "expected an ArgumentError";
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.name(), "rooms");
    EXPECT_STREQ(error.what(), "RoomStorageToolkit requires at least one allowed room.");
  }
}

// The rows share one fixture, so the request log checked at the end covers the whole table.
TEST_F(RoomStorageToolkitTest, RefusesBadArgumentsBeforeConnecting) {
  struct Row {
    std::string tool;
    Json arguments;
    std::string message;
  };
  const Json longLine = std::string(10, 'x');
  // Many rows leave out later arguments to pin the order of the checks: copy_file with only source
  // room "z" complains about the room, not about the missing source_path. Backslashes count as
  // separators, so "docs\..\secret.txt" has a ".." segment and "\" is as empty as "/". Numbers
  // must be JSON integers: 1.0, "1" and true are refused, not converted. An empty path passes only
  // where the root makes sense, as in listing.
  const std::vector<Row> rows = {
      {"list_files_in_room", Json::object(), "room_name is required."},
      {"list_files_in_room", {{"room_name", "  "}, {"path", ""}}, "room_name is required."},
      {"list_files_in_room", {{"room_name", 3}, {"path", ""}}, "room_name is required."},
      {"list_files_in_room", {{"room_name", "c"}, {"path", ""}}, "room 'c' is not shared with this toolkit."},
      {"list_files_in_room", {{"room_name", "a"}}, "path is required."},
      {"list_files_in_room",
       {{"room_name", "a"}, {"path", "docs/../secret.txt"}},
       "path may not contain . or .. segments."},
      {"read_file", {{"room_name", "a"}, {"path", "docs\\..\\secret.txt"}}, "path may not contain . or .. segments."},
      {"read_file", {{"room_name", "a"}, {"path", " ./x "}}, "path may not contain . or .. segments."},
      {"read_file", {{"room_name", "a"}, {"path", "x"}, {"offset", -1}}, "offset must be a non-negative integer."},
      {"read_file", {{"room_name", "a"}, {"path", "x"}, {"offset", 1.0}}, "offset must be a non-negative integer."},
      {"read_file", {{"room_name", "a"}, {"path", "x"}, {"offset", "1"}}, "offset must be a non-negative integer."},
      {"grep_file", {{"room_name", "a"}, {"path", "x"}}, "pattern is required."},
      {"grep_file", {{"room_name", "a"}, {"path", "x"}, {"pattern", ""}}, "pattern is required."},
      {"grep_file",
       {{"room_name", "a"}, {"path", "x"}, {"pattern", "a"}, {"before", -2}},
       "before must be a non-negative integer."},
      {"grep_file",
       {{"room_name", "a"}, {"path", "x"}, {"pattern", "a"}, {"after", true}},
       "after must be a non-negative integer."},
      {"write_file", {{"room_name", "a"}, {"path", "x.md"}}, "text is required."},
      {"write_file", {{"room_name", "a"}, {"path", ""}, {"text", "x"}}, "path is required."},
      {"write_file", {{"room_name", "a"}, {"path", " / "}, {"text", "x"}}, "path is required."},
      {"delete_file", {{"room_name", "a"}, {"path", ""}, {"recursive", true}}, "path is required."},
      {"delete_file", {{"room_name", "a"}, {"path", "//"}, {"recursive", true}}, "path is required."},
      {"delete_file", {{"room_name", "a"}, {"path", "\\"}, {"recursive", true}}, "path is required."},
      {"copy_file", {{"source_room_name", "a"}, {"source_path", "x"}}, "destination_room_name is required."},
      {"copy_file", {{"source_room_name", "z"}}, "room 'z' is not shared with this toolkit."},
      {"copy_file",
       {{"source_room_name", "a"}, {"source_path", "x/../y"}},
       "source_path may not contain . or .. segments."},
      {"copy_file",
       {{"source_room_name", "a"}, {"source_path", "x"}, {"destination_room_name", "b"}, {"destination_path", "/"}},
       "destination_path is required."},
  };
  for (const auto& row : rows) {
    // The trace names the tool and its arguments, since a failed expectation in the loop would not
    // otherwise tell which row it belongs to.
    SCOPED_TRACE(row.tool + " " + json::dump(row.arguments));
    const auto result = run(toolkit, row.tool, row.arguments);
    const auto error = errorOf(result);
    EXPECT_EQ(error, row.message);
    // The refusal is made locally but has the same type as an error from a room, so callers handle
    // both in one way.
    EXPECT_NE(errorAs<RoomServerException>(result.error()), nullptr);
  }
  // Connecting to a room starts with a connect request to the account server, so an empty log
  // shows that no row got that far.
  EXPECT_TRUE(account.requests().empty());
}

TEST_F(RoomStorageToolkitTest, ListsFilesWithTheirRecordsAndAllowsTheRoot) {
  // The test storage keeps a flat map from full path to file. The folder "notes" in the listing
  // exists only because this path runs through it.
  room("a").storage.files["notes/today.md"] = {"hello", "text/markdown"};
  room("a").storage.files["top.txt"] = {"x", "text/plain"};

  // The padded room name is trimmed before it is compared with the allowed rooms, and the empty
  // path stands for the root.
  const auto root = waitFor(run(toolkit, "list_files_in_room", {{"room_name", " a "}, {"path", ""}}));
  // A folder record has no "size" key at all, while the one-byte file reports 1. The comparison is
  // on the dumped text, so key order counts as well.
  EXPECT_EQ(json::dump(contentAs<JsonContent>(root)->json()),
            R"({"files":[{"name":"notes","is_folder":true,"created_at":"2025-01-02T03:04:05.000Z",)"
            R"("updated_at":"2025-01-02T03:04:05.000Z"},{"name":"top.txt","is_folder":false,"size":1,)"
            R"("created_at":"2025-01-02T03:04:05.000Z","updated_at":"2025-01-02T03:04:05.000Z"}]})");

  // The fixture's responder issues "jwt-" plus the room name, so this header shows that the room
  // was reached with the token from the connect answer and not with the account's "user-token".
  const auto handshake = room("a").server.handshakes().back();
  EXPECT_EQ(handshake.header("authorization"), "Bearer jwt-a");
  EXPECT_EQ(account.lastRequest().jsonBody(), (Json{{"client", "room-storage-toolkit"}}));
  EXPECT_TRUE(allRoomConnectionsClosed());
}

// Text is cut into slices of at most 20000 characters, counted in UTF-16 code units; other files
// come back whole as file content.
TEST_F(RoomStorageToolkitTest, ReadsTextInSlicesAndOtherFilesWhole) {
  QByteArray long50k;
  // The letters repeat every 26 characters, so a slice from the wrong place shows: offset 20000
  // starts at 'g' (20000 % 26 = 6) and offset 40000 at 'm' (40000 % 26 = 12).
  for (int i = 0; i < 50000; ++i) long50k.append(char('a' + i % 26));
  // The generic MIME type does not mark the file as text; its .txt name does.
  room("a").storage.files["big.txt"] = {long50k, "application/octet-stream"};
  // The length is given because the data holds a zero byte, at which a plain C string would end,
  // losing the last two bytes.
  const QByteArray png("\x89PNG\r\n\x1a\n\x00\x01", 10);
  room("a").storage.files["img/pic.png"] = {png, "image/png"};
  room("a").storage.files["bad.json"] = {"{\"a\":\"\xff\"}", "application/json; charset=utf-8"};

  struct Row {
    Json offset;
    std::string expected;
  };
  // Without an offset the first 20000 characters come back, and the note is added on top of them.
  // From 40000 only 10000 are left, so there is no note. An offset past the end gives empty text,
  // not an error.
  const std::vector<Row> rows = {
      {nullptr, long50k.left(20000).toStdString() + "\n... truncated at 20000 of 50000 characters ..."},
      {40000, long50k.mid(40000).toStdString()},
      {60000, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(json::dump(row.offset));
    const auto result =
        waitFor(run(toolkit, "read_file", {{"room_name", "a"}, {"path", "big.txt"}, {"offset", row.offset}}));
    EXPECT_EQ(textOf(result), row.expected);
  }

  // Cuts at the limit and at an offset fall between characters: the emoji
  // (two code units at 19999 and 20000) is kept whole or left out.
  const std::string as(19999, 'a');
  room("a").storage.files["emoji.txt"] = {QByteArray::fromStdString(as + "\xF0\x9F\x98\x80" + "bb"), "text/plain"};
  // The text has 19999 + 2 + 2 = 20003 code units. A cut at 20000 would split the emoji's pair, so
  // the first slice ends at 19999 and the note says so. Offset 20000 lands on the pair's second
  // half and moves back to 19999. The literal before "bb" is closed first because a hex escape
  // would swallow the letters that follow.
  const std::vector<Row> cuts = {
      {nullptr, as + "\n... truncated at 19999 of 20003 characters ..."},
      {20000, "\xF0\x9F\x98\x80" "bb"},
  };
  for (const auto& row : cuts) {
    SCOPED_TRACE(json::dump(row.offset));
    const auto result =
        waitFor(run(toolkit, "read_file", {{"room_name", "a"}, {"path", "emoji.txt"}, {"offset", row.offset}}));
    EXPECT_EQ(textOf(result), row.expected);
  }

  const auto image = waitFor(run(toolkit, "read_file", {{"room_name", "a"}, {"path", "img/pic.png"}}));
  const auto* file = contentAs<FileContent>(image);
  // The pointer is dereferenced below, so a result of another kind has to end the test here.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->data(), png);
  // The name is the last segment of the path, without its folder.
  EXPECT_EQ(file->name(), "pic.png");
  EXPECT_EQ(file->mimeType(), "image/png");

  // A MIME type with parameters falls back to the name; bad bytes become U+FFFD.
  const auto decoded = waitFor(run(toolkit, "read_file", {{"room_name", "a"}, {"path", "bad.json"}}));
  EXPECT_EQ(textOf(decoded), "{\"a\":\"\xEF\xBF\xBD\"}");
}

TEST_F(RoomStorageToolkitTest, RefusesFilesAboveTheSizeLimitBeforeFetchingThem) {
  room("a").storage.files["huge.bin"] = {"small", "text/plain"};
  // The file really holds five bytes; only the size the room announces is over the limit. The
  // refusal must therefore rest on the announced size, which is also the number in the message.
  room("a").storage.announcedSize = RoomStorageToolkit::kMaxFileBytes + 1;
  // Both tools take the same arguments here; read_file does not mind the "pattern" it has no use
  // for.
  for (const std::string tool : {"read_file", "grep_file"}) {
    const auto result = run(toolkit, tool, {{"room_name", "a"}, {"path", "huge.bin"}, {"pattern", "x"}});
    EXPECT_EQ(errorOf(result), "file 'huge.bin' is too large: 67108865 bytes (the limit is 67108864 bytes)");
  }
  const auto copy = run(toolkit, "copy_file",
                        {{"source_room_name", "a"},
                         {"source_path", "huge.bin"},
                         {"destination_room_name", "b"},
                         {"destination_path", "c.bin"}});
  EXPECT_NE(errorOf(copy).find("is too large"), std::string::npos);
  // The size is checked on the source side, so a refused copy leaves nothing in the destination
  // room.
  EXPECT_TRUE(room("b").storage.uploads().empty());
  // This runs before the permitted read below, so the bound applies to the downloads of the
  // refused calls alone.
  for (const auto& requests : room("a").storage.downloads()) EXPECT_LE(requests.size(), 2u);

  // Exactly at the limit is allowed through (the room sends what it has).
  room("a").storage.announcedSize = std::nullopt;
  EXPECT_EQ(textOf(waitFor(run(toolkit, "read_file", {{"room_name", "a"}, {"path", "huge.bin"}}))), "small");
}

TEST_F(RoomStorageToolkitTest, GrepsLinesWithContext) {
  room("a").storage.files["four.txt"] = {"a\nb\na\nc", "text/plain"};
  room("a").storage.files["pic.png"] = {"a", "image/png"};
  struct Row {
    Json arguments;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {{{"pattern", "a"}, {"before", 0}, {"after", 0}}, "1: a\n--\n3: a\n"},
      {{{"pattern", "a"}, {"offset", 1}}, "3: a\n"},
      {{{"pattern", "a"}, {"offset", 2}}, "No matches found."},
      {{{"pattern", "b"}, {"before", 1}, {"after", 1}}, "1: a\n2: b\n3: a\n"},
      {{{"pattern", "a"}, {"after", 1}}, "1: a\n2: b\n3: a\n4: c\n"},
      {{{"pattern", "^c$"}, {"before", 1000000000000}}, "1: a\n2: b\n3: a\n4: c\n"},
      {{{"pattern", "(?<x>a)\\k<x>|\\u0063"}}, "4: c\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(json::dump(row.arguments));
    // The row is const, so the arguments shared by the whole table are added to a copy.
    Json arguments = row.arguments;
    arguments["room_name"] = "a";
    arguments["path"] = "four.txt";
    EXPECT_EQ(textOf(waitFor(run(toolkit, "grep_file", arguments))), row.expected);
  }
  // The content would match the pattern, so the image type alone decides. The answer is ordinary
  // text that points to another tool, not a failed call.
  const auto binary = waitFor(run(toolkit, "grep_file", {{"room_name", "a"}, {"path", "pic.png"}, {"pattern", "a"}}));
  EXPECT_EQ(textOf(binary), "grep_file only supports text-like files. Use read_file for binary files.");
}

// A pattern comes from the caller, so a search is bounded by backtracking and by line length, and
// either limit ends the call with an error naming the line.
TEST_F(RoomStorageToolkitTest, BoundsTheSearchOfAnAgentsPattern) {
  room("a").storage.files["evil.txt"] = {"ok\n" + QByteArray(40, 'a') + "!", "text/plain"};
  room("a").storage.files["wide.txt"] = {QByteArray(70000, 'x'), "text/plain"};

  const auto backtracking =
      run(toolkit, "grep_file", {{"room_name", "a"}, {"path", "evil.txt"}, {"pattern", "(a+)+$"}});
  const auto error = errorOf(backtracking);
  EXPECT_TRUE(error.starts_with("grep_file stopped at line 2: the pattern needs too much backtracking")) << error;

  // The pattern is trivial here; the 70000 characters on one line are what exceeds the limit.
  const auto wide = run(toolkit, "grep_file", {{"room_name", "a"}, {"path", "wide.txt"}, {"pattern", "y"}});
  EXPECT_EQ(errorOf(wide), "grep_file stopped at line 1: the line is longer than 65536 characters.");

  // The two searches above have already connected, so the log is not empty. The count is taken now
  // to show that the broken pattern adds no request, which means it is compiled before connecting.
  const auto account0 = account.requests().size();
  const auto invalid = run(toolkit, "grep_file", {{"room_name", "a"}, {"path", "evil.txt"}, {"pattern", "a("}});
  EXPECT_TRUE(errorOf(invalid).starts_with("invalid regular expression at offset 2: ")) << errorOf(invalid);
  EXPECT_NE(errorAs<FormatError>(invalid.error()), nullptr);
  EXPECT_EQ(account.requests().size(), account0);
  EXPECT_TRUE(allRoomConnectionsClosed());
}

TEST_F(RoomStorageToolkitTest, TruncatesLongSearchOutput) {
  QByteArray text;
  for (int i = 0; i < 3000; ++i) text += "match line\n";
  room("a").storage.files["many.md"] = {text, "application/octet-stream"};
  const auto out =
      textOf(waitFor(run(toolkit, "grep_file", {{"room_name", "a"}, {"path", "many.md"}, {"pattern", "match"}})));
  const std::string note = "\n... truncated ...";
  ASSERT_TRUE(out.ends_with(note));
  EXPECT_EQ(out.size(), 20000 + note.size());
  EXPECT_TRUE(out.starts_with("1: match line\n2: match line\n"));
}

TEST_F(RoomStorageToolkitTest, GivesDownloadLinksNamedAfterThePath) {
  struct Row {
    std::string path;
    std::string url;
    std::string name;
  };
  // The path is trimmed and its backslashes become slashes, but a trailing slash stays in the
  // address. The name is the last segment that is not empty, "q1" in the first row; "/" has none
  // and falls back to "download".
  const std::vector<Row> rows = {
      {"reports\\q1\\", "https://storage.test/reports/q1/", "q1"},
      {"/", "https://storage.test//", "download"},
      {" docs/a.pdf ", "https://storage.test/docs/a.pdf", "a.pdf"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const auto link = waitFor(run(toolkit, "get_file_download_url", {{"room_name", "b"}, {"path", row.path}}));
    const auto* content = contentAs<LinkContent>(link);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->url(), row.url);
    EXPECT_EQ(content->name(), row.name);
  }
}

// Only the JSON value true switches overwriting on. The string "true" and null are both sent as
// false and, unlike a badly typed offset, do not fail the call.
TEST_F(RoomStorageToolkitTest, WritesTextFiles) {
  struct Row {
    Json overwrite;
    bool sent;
  };
  for (const Row& row : {Row{"true", false}, Row{true, true}, Row{nullptr, false}}) {
    // The room refuses to write over a file without "overwrite".
    room("a").storage.files.erase("notes/today.md");
    const auto saved =
        waitFor(run(toolkit, "write_file",
                    {{"room_name", "a"}, {"path", "notes/today.md"}, {"text", "x"}, {"overwrite", row.overwrite}}));
    EXPECT_EQ(textOf(saved), "the file was saved");
    // The list of uploads grows with each row, so the last entry is the one just made.
    const auto& upload = room("a").storage.uploads().back();
    // Written text is sent as text/plain even though the name ends in .md.
    EXPECT_EQ(upload.start["mime_type"], "text/plain");
    EXPECT_EQ(upload.start["name"], "today.md");
    EXPECT_EQ(upload.start["overwrite"], row.sent);
    EXPECT_EQ(upload.data, "x");
  }
  EXPECT_EQ(room("a").storage.files["notes/today.md"].data, "x");
}

TEST_F(RoomStorageToolkitTest, CopiesWithinARoomAndBetweenRooms) {
  room("a").storage.files["src/data.csv"] = {"1,2\n", "text/csv"};

  const auto same = waitFor(run(toolkit, "copy_file",
                                {{"source_room_name", "a"},
                                 {"source_path", "src/data.csv"},
                                 {"destination_room_name", " a"},
                                 {"destination_path", "dst/copy.csv"}}));
  EXPECT_EQ(textOf(same), "the file was copied");
  // The padded " a" counts as the same room, so one connection serves both the download and the
  // upload. The log is cumulative, so this has to be checked before the next copy.
  EXPECT_EQ(connectedRooms(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(room("a").server.connections().size(), 1u);
  EXPECT_EQ(room("a").storage.files["dst/copy.csv"].data, "1,2\n");
  // The type comes from the source file's record and travels with the copy.
  EXPECT_EQ(room("a").storage.files["dst/copy.csv"].mimeType, "text/csv");

  const auto across = waitFor(run(toolkit, "copy_file",
                                  {{"source_room_name", "a"},
                                   {"source_path", "src/data.csv"},
                                   {"destination_room_name", "b"},
                                   {"destination_path", "in\\b.csv"},
                                   {"overwrite", true}}));
  EXPECT_EQ(textOf(across), "the file was copied");
  // The first "a" belongs to the copy above. The second copy then connects to its source before
  // its destination.
  EXPECT_EQ(connectedRooms(), (std::vector<std::string>{"a", "a", "b"}));
  const auto& upload = room("b").storage.uploads().back();
  EXPECT_EQ(upload.start["path"], "in/b.csv");
  EXPECT_EQ(upload.start["name"], "b.csv");
  EXPECT_EQ(upload.start["mime_type"], "text/csv");
  EXPECT_EQ(upload.start["overwrite"], true);
  EXPECT_TRUE(allRoomConnectionsClosed());

  // A missing source fails in the source room; the destination is never reached.
  const auto missing = run(
      toolkit, "copy_file",
      {{"source_room_name", "a"}, {"source_path", "nope"}, {"destination_room_name", "b"}, {"destination_path", "x"}});
  EXPECT_EQ(errorOf(missing), "not found: nope");
  // The log now ends in "a" again, after the "b" of the previous copy.
  EXPECT_EQ(connectedRooms().back(), "a");
}

TEST_F(RoomStorageToolkitTest, DeletesFilesAndFolders) {
  room("a").storage.files["old/one.txt"] = {"1", "text/plain"};
  room("a").storage.files["old/two.txt"] = {"2", "text/plain"};
  // As with overwriting, the string "true" does not count as true, so the room sees a plain delete
  // and refuses a folder that still has files. This call has to come first, while both files
  // exist.
  const auto refused = run(toolkit, "delete_file", {{"room_name", "a"}, {"path", "old"}, {"recursive", "true"}});
  EXPECT_EQ(errorOf(refused), "folder is not empty: old");
  const auto deleted = waitFor(run(toolkit, "delete_file", {{"room_name", "a"}, {"path", "old"}, {"recursive", true}}));
  // A successful delete gives empty content, not a text message.
  EXPECT_NE(contentAs<EmptyContent>(deleted), nullptr);
  EXPECT_TRUE(room("a").storage.files.empty());
  EXPECT_TRUE(allRoomConnectionsClosed());
}

TEST_F(RoomStorageToolkitTest, PassesConnectionFailuresThrough) {
  // The room must be on this toolkit's own list, or the call would be refused before connecting.
  // No such room was added to the fixture, so the account server answers 404.
  RoomStorageToolkit elsewhere(accountClient(), kProject, {"gone"});
  const auto result = run(elsewhere, "list_files_in_room", {{"room_name", "gone"}, {"path", ""}});
  pumpUntil([&] { return result.isDone(); });
  const auto* notFound = errorAs<NotFoundException>(result.error());
  ASSERT_NE(notFound, nullptr) << errorOf(result);
  // The server's body says "no such room", so this text does not come from the answer.
  EXPECT_EQ(notFound->message(), "Room not found");

  // A room that refuses the participant: the room client's start-up error.
  room("a").server.setOnConnection([](RoomServerConnection& connection) { connection.close(4403, "forbidden"); });
  // The account server still hands out a connection here; the failure comes later, when the room
  // closes the socket instead of greeting the client.
  const auto refused = run(toolkit, "list_files_in_room", {{"room_name", "a"}, {"path", ""}});
  ASSERT_TRUE(pumpUntil([&] { return refused.isDone(); }));
  ASSERT_TRUE(refused.hasError());
  EXPECT_NE(errorAs<RoomServerException>(refused.error()), nullptr) << errorOf(refused);
}

}  // namespace
}  // namespace tandrel::testing
