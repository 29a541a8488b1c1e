// Pull-driven downloads and uploads through the test storage toolkit over
// real sockets: sizes around the 64 KiB chunk with odd chunk and block
// sizes, short and long transfers, cancelling, the room's errors.

#include "storage_fixture.h"

#include "async/stream_queue.h"

#include <gtest/gtest.h>

#include <cctype>

namespace tandrel::testing {
namespace {

using StorageTransfer = StorageFixture;

// A missing "kind" reads as an empty string, so a chunk without one matches no kind instead of
// throwing.
std::string kindOf(const Json& headers) { return headers.value("kind", ""); }

// Pairs a file size with the chunk size the room answers in, which may differ from the size the
// client asks for.
struct DownloadCase {
  qsizetype size;
  std::optional<std::int64_t> serverChunk;  // none: the 65536 the client asks for
};

class StorageDownloads : public StorageFixture, public ::testing::WithParamInterface<DownloadCase> {};

// The room's chunk size, not the client's requested 65536, decides how many pulls a download
// takes, so the expected count is worked out from what the room is told to send.
TEST_P(StorageDownloads, FetchTheWholeFileOnePullAtATime) {
  const auto [size, serverChunk] = GetParam();
  const QByteArray bytes = patterned(size);
  storage.files["data/file.bin"] = {bytes, "application/x-test"};
  // An empty optional leaves the room to follow the requested size; a value overrides it.
  storage.downloadChunkSize = serverChunk;
  const auto file = waitFor(storageClient().download("data/file.bin"));
  EXPECT_EQ(file->data(), bytes);
  EXPECT_EQ(file->name(), "file.bin");
  EXPECT_EQ(file->mimeType(), "application/x-test");

  // Asserted rather than expected, because the next lines index into the list.
  ASSERT_EQ(storage.downloads().size(), 1u);
  const auto& requests = storage.downloads()[0];
  EXPECT_EQ(requests[0].dump(), R"({"kind":"start","path":"data/file.bin","chunk_size":65536})");
  const std::int64_t chunk = serverChunk.value_or(65536);
  // Rounds up, so a partial last chunk costs a pull of its own: 70000 bytes in chunks of 777 give
  // (70000 + 776) / 777 = 91 pulls, and 0 bytes give 65535 / 65536 = 0.
  const auto pulls = std::size_t((size + chunk - 1) / chunk);
  ASSERT_EQ(requests.size(), pulls + 1);  // no pull at all for an empty file
  // Entry 0 is the start request checked above, so the pulls begin at 1.
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].dump(), R"({"kind":"pull"})");
  // The request side closes once the file is in.
  EXPECT_TRUE(pumpUntil([&] { return host.lastCall()->isInputClosed(); }));
}

// Covers the empty file, a file of exactly one chunk, one that spills into a second chunk, and
// room chunks smaller than requested. Size 65536 with chunk 65535 leaves a single byte for the
// second pull.
INSTANTIATE_TEST_SUITE_P(Sizes, StorageDownloads,
                         ::testing::Values(DownloadCase{0, {}}, DownloadCase{1, {}}, DownloadCase{65536, {}},
                                           DownloadCase{70000, {}}, DownloadCase{1, 777},
                                           DownloadCase{65536, 65535}, DownloadCase{70000, 777}),
                         [](const auto& info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores. The chunk size is part of the name because sizes 1,
                           // 65536 and 70000 occur twice.
                           return "size" + std::to_string(info.param.size) + "_chunk" +
                                  std::to_string(info.param.serverChunk.value_or(65536));
                         });

// The raw stream hands on the room's chunks as they came: the start headers first, then 65536
// bytes and the remaining 4464.
TEST_F(StorageTransfer, ADownloadStreamPassesTheStartAndDataChunksOn) {
  storage.files["f.txt"] = {patterned(70000), "text/plain"};
  auto stream = waitFor(storageClient().downloadStream("f.txt"));
  auto items = waitFor(stream.toList());
  ASSERT_EQ(items.size(), 3u);
  const auto* start = contentAs<BinaryContent>(items[0]);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->headers().dump(), R"({"kind":"start","name":"f.txt","mime_type":"text/plain","size":70000})");
  EXPECT_EQ(contentAs<BinaryContent>(items[1])->data().size(), 65536);
  EXPECT_EQ(contentAs<BinaryContent>(items[2])->data().size(), 70000 - 65536);
}

TEST_F(StorageTransfer, NothingIsPulledBeforeTheStreamIsListenedTo) {
  storage.files["f.txt"] = {patterned(10), "text/plain"};
  auto stream = waitFor(storageClient().downloadStream("f.txt"));
  // Gives a pull sent too early the time to reach the room; without the round trip, the count
  // below could be 1 merely because a pull was still on its way.
  ASSERT_TRUE(connection(0).roundTrip());
  EXPECT_EQ(storage.downloads().at(0).size(), 1u);  // the start request only
  // Listening sets the pulls going: the start chunk and one data chunk holding the 10 bytes.
  EXPECT_EQ(waitFor(stream.toList()).size(), 2u);
}

// The announced size is the measure in both directions: more bytes than announced and fewer both
// fail with the same message. The storage settings carry over from step to step, so each step
// resets what it no longer wants.
TEST_F(StorageTransfer, ShortAndLongDownloadsFail) {
  storage.files["f.bin"] = {patterned(70000), "application/octet-stream"};
  auto& storageApi = storageClient();
  const std::string downloadError = "unexpected return type from storage.download";

  // The room sends 70000 bytes for an announced 65536.
  storage.announcedSize = 65536;
  // Lets the whole file go out in one chunk, 4464 bytes over the announced 65536.
  storage.downloadChunkSize = 70000;
  EXPECT_EQ(roomErrorOf(storageApi.download("f.bin")).message(), downloadError);

  // The room ends after 65536 of 70000 bytes: the stream fails too, after
  // passing on what arrived, instead of ending as if the file were whole.
  storage.announcedSize.reset();
  // Back to the requested chunk size and the true announced size, so that the send limit is the
  // only thing wrong in the next step.
  storage.downloadChunkSize.reset();
  storage.sendLimit = 65536;
  EXPECT_EQ(roomErrorOf(storageApi.download("f.bin")).message(), downloadError);
  auto stream = waitFor(storageApi.downloadStream("f.bin"));
  std::vector<ContentPtr> items;
  std::exception_ptr failure;
  bool done = false;
  // Listened to by hand because the test needs both the items that arrived and the error after
  // them, which a single awaited result would not give.
  auto subscription = stream.listen([&](const ContentPtr& item) { items.push_back(item); },
                                    [&](std::exception_ptr e) { failure = e; }, [&] { done = true; });
  // The stream still reports done after an error, so waiting for done also covers the failure
  // callback.
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  // The start chunk and the one data chunk of 65536 bytes that fits within the send limit.
  EXPECT_EQ(items.size(), 2u);
  ASSERT_TRUE(failure);
  EXPECT_EQ(describeError(failure), downloadError);

  // A missing file: the room's error text.
  EXPECT_EQ(roomErrorOf(storageApi.download("nope")).message(), "not found: nope");
}

// Scripts the room's side chunk by chunk, since each case needs a sequence that breaks the
// download protocol. A broken sequence ends in one generic message, while an error sent by the
// room keeps its own text.
TEST_F(StorageTransfer, MalformedDownloadChunksFail) {
  auto& storageApi = storageClient();
  // The name only labels a failure; the chunks are sent in order, and then the call is closed.
  struct Case {
    const char* name;
    std::vector<ContentPtr> chunks;
  };
  auto binary = [](Json headers, QByteArray data = {}) { return std::make_shared<BinaryContent>(data, headers); };
  // A valid start announcing 4 bytes, the length of "abcd", so the cases built on it fail for
  // their own fault and not for a wrong length.
  const Json start = {{"kind", "start"}, {"name", "f"}, {"mime_type", "m"}, {"size", 4}};
  const std::vector<Case> cases = {
      {"not binary", {std::make_shared<TextContent>("hello")}},
      {"data before start", {binary({{"kind", "data"}}, "abcd")}},
      {"second start", {binary(start), binary(start)}},
      {"negative size", {binary({{"kind", "start"}, {"name", "f"}, {"mime_type", "m"}, {"size", -1}})}},
      {"size not an integer", {binary({{"kind", "start"}, {"name", "f"}, {"mime_type", "m"}, {"size", 4.5}})}},
      {"name not text", {binary({{"kind", "start"}, {"name", 1}, {"mime_type", "m"}, {"size", 4}})}},
      {"unknown kind", {binary(start), binary({{"kind", "chunk"}}, "abcd")}},
      {"no start at all", {}},
  };
  for (const auto& c : cases) {
    HostedTool tool;
    // Opens the response but returns no content, which leaves the call running for the chunks sent
    // later.
    tool.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
      call.respondOpen();
      return std::nullopt;
    };
    // Answered once the start request is in, that is after the "open".
    tool.onChunk = [&](HostedToolCall& call, const ContentPtr& chunk) -> ContentPtr {
      // Answers just once. Later request chunks raise the count above 1, and a control chunk, such
      // as the one ending the input, is no start request.
      if (call.requestChunks().size() == 1 && !contentAs<ControlContent>(chunk)) {
        for (const auto& item : c.chunks) call.sendChunk(*item);
        call.close();
      }
      return nullptr;
    };
    // Registered again under the same name for each case, while the client stays connected
    // throughout.
    host.addTool("storage", "download", tool);
    EXPECT_EQ(roomErrorOf(storageApi.download("f")).message(), "unexpected return type from storage.download")
        << c.name;
  }
  HostedTool failing;
  failing.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    call.respondOpen();
    return std::nullopt;
  };
  // Sends an error content in place of a start chunk; its text must reach the caller unchanged.
  failing.onChunk = [](HostedToolCall& call, const ContentPtr&) -> ContentPtr {
    call.sendChunk(ErrorContent("disk on fire"));
    return nullptr;
  };
  host.addTool("storage", "download", failing);
  EXPECT_EQ(roomErrorOf(storageApi.download("f")).message(), "disk on fire");
}

// 200000 bytes need four chunks, so cancelling at the second item leaves data unfetched. The
// request side must close and no further pull may follow.
TEST_F(StorageTransfer, CancellingADownloadEndsItsRequest) {
  storage.files["f.bin"] = {patterned(200000), "application/octet-stream"};
  auto stream = waitFor(storageClient().downloadStream("f.bin"));
  int received = 0;
  // Declared before listening so that the callback can capture it by reference and cancel from
  // inside the stream.
  Subscription subscription;
  subscription = stream.listen([&](const ContentPtr&) {
    // Item 1 is the start chunk, so this cancels on the first data chunk.
    if (++received == 2) subscription.cancel();
  });
  ASSERT_TRUE(pumpUntil([&] { return host.lastCall()->isInputClosed(); }));
  // Lets chunks or pulls still under way arrive before counting, so a late one would show up in
  // the numbers below.
  ASSERT_TRUE(connection(0).roundTrip());
  EXPECT_EQ(received, 2);
  EXPECT_EQ(storage.downloads().at(0).size(), 3u);  // start and the pulls for two data chunks
}

// Sets the source's block size against the chunk size the room asks for; the two are independent,
// and the client has to cut or join blocks to bridge them.
struct UploadCase {
  qsizetype size;
  qsizetype blockSize;             // 0: one block
  // Held as raw JSON so that cases can also carry values that are no usable size, such as a string
  // or a fraction.
  std::optional<Json> pullChunk;   // what the room's pulls carry as "chunk_size"
  std::int64_t expectedChunk;      // the data chunk size the client must cut
};

class StorageUploads : public StorageFixture, public ::testing::WithParamInterface<UploadCase> {};

// The sent chunk sizes must depend on the pulls alone, however the source cuts its blocks, and the
// stored bytes must equal the source.
TEST_P(StorageUploads, SendChunksCutAndJoinedAcrossSourceBlocks) {
  const auto& c = GetParam();
  const QByteArray bytes = patterned(c.size);
  storage.pullChunkSize = c.pullChunk;
  waitFor(storageClient().uploadStream("up/Notes.MD", blocks(bytes, c.blockSize), c.size));
  ASSERT_EQ(storage.uploads().size(), 1u);
  const auto& upload = storage.uploads()[0];
  // The name defaults to the last part of the path, and the type follows from its ending whatever
  // the letter case: "Notes.MD" gives text/markdown.
  EXPECT_EQ(upload.start.dump(), R"({"kind":"start","path":"up/Notes.MD","overwrite":false,"name":"Notes.MD",)"
                                 R"("mime_type":"text/markdown","size":)" +
                                     std::to_string(c.size) + "}");
  EXPECT_TRUE(upload.stored);
  EXPECT_EQ(storage.files.at("up/Notes.MD").data, bytes);
  std::vector<qsizetype> expected;
  // Full chunks and then the rest: 25 bytes at 10 give 10, 10, 5, and 70000 at 4099 give seventeen
  // full chunks and one of 317. An empty file expects no data chunk.
  for (qsizetype left = c.size; left > 0; left -= c.expectedChunk) expected.push_back(std::min<qsizetype>(left, c.expectedChunk));
  EXPECT_EQ(upload.chunkSizes, expected);
  // The input ends normally after the file.
  ASSERT_TRUE(pumpUntil([&] { return upload.closeStatus.has_value(); }));
  // 1000 is the normal WebSocket closure; failed uploads in the tests below end with 1007.
  EXPECT_EQ(upload.closeStatus, 1000);
}

// Blocks of 7 must be joined to fill a 4099 chunk, and blocks of 65537 must be cut with remainders
// carried over. Pull sizes of 0, -5, "10" and 10.5 are not usable, so the client falls back to
// 65536.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StorageUploads,
    ::testing::Values(UploadCase{0, 0, {}, 65536}, UploadCase{1, 0, {}, 65536}, UploadCase{65536, 0, {}, 65536},
                      UploadCase{70000, 0, {}, 65536}, UploadCase{70000, 1000, {}, 65536},
                      UploadCase{65536, 7, Json(4099), 4099}, UploadCase{70000, 65537, Json(4099), 4099},
                      UploadCase{25, 7, Json(10), 10}, UploadCase{1, 0, Json(1), 1},
                      UploadCase{70000, 3000, Json(0), 65536}, UploadCase{70000, 0, Json(-5), 65536},
                      UploadCase{70000, 0, Json("10"), 65536}, UploadCase{70000, 0, Json(10.5), 65536}),
    [](const auto& info) {
      // Stripping punctuation can make different values look alike, as 10 and "10" both become
      // "pull10", so the index in front is what keeps the names unique.
      std::string pull = info.param.pullChunk ? info.param.pullChunk->dump() : "none";
      std::erase_if(pull, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
      return std::to_string(info.index) + "_size" + std::to_string(info.param.size) + "_block" +
             std::to_string(info.param.blockSize) + "_pull" + pull;
    });

// An empty name counts as not given and falls back to the path's last part, while a given name or
// type is sent as it stands, parameters such as a charset included.
TEST_F(StorageTransfer, UploadNamesTypesAndOverwrite) {
  auto& storageApi = storageClient();
  waitFor(storageApi.upload("a/ARCHIVE.TAR.GZ", "x", {.name = ""}));
  waitFor(storageApi.upload("a/b.bin", "x", {.mimeType = "text/plain", .name = "shown.txt", .overwrite = true}));
  waitFor(storageApi.upload("a/report.tsv", "x", {.mimeType = "text/tab-separated-values;charset=utf-8"}));
  ASSERT_EQ(storage.uploads().size(), 3u);
  EXPECT_EQ(storage.uploads()[0].start["name"], "ARCHIVE.TAR.GZ");
  EXPECT_EQ(storage.uploads()[0].start["mime_type"], "application/x-tar");
  EXPECT_EQ(storage.uploads()[1].start["name"], "shown.txt");
  EXPECT_EQ(storage.uploads()[1].start["mime_type"], "text/plain");
  EXPECT_EQ(storage.uploads()[1].start["overwrite"], true);
  EXPECT_EQ(storage.uploads()[2].start["mime_type"], "text/tab-separated-values;charset=utf-8");
}

// Without a known size the start request carries null and the end of the source ends the file. The
// callback reports source blocks, not sent chunks, hence 30000, 30000 and 10000.
TEST_F(StorageTransfer, AnUnsizedUploadSendsWhatTheSourceYieldsAndCountsItsBlocks) {
  const QByteArray bytes = patterned(70000);
  std::vector<std::int64_t> taken;
  waitFor(storageClient().uploadStream("up/any.bin", blocks(bytes, 30000), std::nullopt,
                                       {.onBlockTaken = [&](std::int64_t n) { taken.push_back(n); }}));
  ASSERT_EQ(storage.uploads().size(), 1u);
  EXPECT_TRUE(storage.uploads()[0].start["size"].is_null());
  EXPECT_EQ(storage.files.at("up/any.bin").data, bytes);
  EXPECT_EQ(taken, (std::vector<std::int64_t>{30000, 30000, 10000}));
}

// The source supplies one full chunk of the announced 200000 bytes and stays open, so the upload
// cannot finish by itself and only the cancellation can end it.
TEST_F(StorageTransfer, ACancelledUploadEndsAbnormallyAndStoresNothing) {
  async::StreamController<QByteArray> source;
  bool sourceCancelled = false;
  source.setOnCancel([&] { sourceCancelled = true; });
  source.add(patterned(65536));
  async::Completer<void> cancel;
  std::int64_t taken = 0;
  // Kept as a future instead of being awaited, because the test must cancel while the upload is
  // running.
  auto upload = storageClient().uploadStream(
      "c.bin", source.stream(), 200000,
      {.onBlockTaken = [&](std::int64_t n) { taken += n; }, .cancellation = cancel.future()});
  // Waits until the first block is taken, so the cancellation meets an upload under way and not
  // one yet to begin.
  ASSERT_TRUE(pumpUntil([&] { return taken == 65536; }));
  cancel.complete();
  EXPECT_EQ(roomErrorOf(upload).message(), "upload cancelled");
  // The caller's error can come before the room sees the close, so the room's record is waited for
  // separately.
  ASSERT_TRUE(pumpUntil([&] { return storage.uploads().at(0).closeStatus.has_value(); }));
  EXPECT_EQ(storage.uploads()[0].closeStatus, 1007);
  EXPECT_EQ(storage.uploads()[0].closeMessage, "upload cancelled");
  EXPECT_TRUE(storage.uploads()[0].aborted);
  EXPECT_TRUE(sourceCancelled);
  EXPECT_TRUE(storage.files.empty());
}

// Overwriting is off by default: the refusal must leave the old content in place, and the same
// upload succeeds once the option is set.
TEST_F(StorageTransfer, TheRoomRefusesToWriteOverAFileWithoutOverwrite) {
  storage.files["taken.txt"] = {"old", "text/plain"};
  EXPECT_EQ(roomErrorOf(storageClient().upload("taken.txt", "new")).message(), "already exists: taken.txt");
  EXPECT_EQ(storage.files.at("taken.txt").data, "old");
  waitFor(storageClient().upload("taken.txt", "new", {.overwrite = true}));
  EXPECT_EQ(storage.files.at("taken.txt").data, "new");
}

// A source that ends before the announced size must not leave a truncated file behind, whether or
// not data has already reached the room.
TEST_F(StorageTransfer, AShortSourceFailsTheUploadAndStoresNothing) {
  auto& storageApi = storageClient();
  // Ends inside the first chunk.
  auto error = roomErrorOf(storageApi.uploadStream("short.bin", blocks(patterned(60), 25), 100));
  EXPECT_EQ(error.message(), "upload source ended after 60 of 100 bytes");
  // Ends after a whole chunk went out.
  EXPECT_EQ(roomErrorOf(storageApi.uploadStream("long.bin", blocks(patterned(65536), 4096), 70000)).message(),
            "upload source ended after 65536 of 70000 bytes");
  // Waits for the second upload's close status, since the loop below checks it for both uploads.
  ASSERT_TRUE(pumpUntil([&] { return storage.uploads().size() == 2 && storage.uploads()[1].closeStatus; }));
  for (const auto& upload : storage.uploads()) {
    EXPECT_TRUE(upload.aborted);
    EXPECT_FALSE(upload.stored);
    EXPECT_EQ(upload.closeStatus, 1007);
  }
  EXPECT_EQ(storage.uploads()[0].closeMessage, "upload source ended after 60 of 100 bytes");
  EXPECT_EQ(storage.uploads()[1].chunkSizes, (std::vector<qsizetype>{65536}));
  EXPECT_TRUE(storage.files.empty());
}

// The source's own error text must reach the caller, and the room must see an abnormal end
// although the source is closed after the error.
TEST_F(StorageTransfer, AFailingSourceFailsTheUpload) {
  async::StreamController<QByteArray> source;
  source.add(patterned(10));
  source.addError(StateError("disk read failed"));
  source.close();
  EXPECT_EQ(errorOf(storageClient().uploadStream("f.bin", source.stream(), 100)), "disk read failed");
  ASSERT_TRUE(pumpUntil([&] { return !storage.uploads().empty() && storage.uploads()[0].closeStatus; }));
  EXPECT_EQ(storage.uploads()[0].closeStatus, 1007);
  EXPECT_FALSE(storage.uploads()[0].stored);
}

// Replaces the room's upload tool with one scripted answer to the start request, then checks how
// each answer ends the upload: error text and close reasons pass through, and unknown replies give
// the generic message.
TEST_F(StorageTransfer, TheRoomsAnswersEndTheUpload) {
  auto& storageApi = storageClient();
  auto answering = [&](std::function<void(HostedToolCall&)> answer) {
    HostedTool tool;
    tool.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
      call.respondOpen();
      return std::nullopt;
    };
    // Captures the answer by copy because the tool is called after this helper has returned, when
    // its parameter is gone.
    tool.onChunk = [answer](HostedToolCall& call, const ContentPtr& chunk) -> ContentPtr {
      // Only the start request triggers the answer, so data or control chunks arriving later do
      // not send it again.
      if (const auto* binary = contentAs<BinaryContent>(chunk); binary && kindOf(binary->headers()) == "start") {
        answer(call);
      }
      return nullptr;
    };
    host.addTool("storage", "upload", tool);
  };
  answering([](HostedToolCall& call) { call.sendChunk(ErrorContent("quota exceeded")); });
  EXPECT_EQ(roomErrorOf(storageApi.upload("f", "abc")).message(), "quota exceeded");
  answering([](HostedToolCall& call) { call.sendChunk(TextContent("pull")); });
  EXPECT_EQ(roomErrorOf(storageApi.upload("f", "abc")).message(), "unexpected return type from storage.upload");
  answering([](HostedToolCall& call) { call.sendChunk(BinaryContent({}, {{"kind", "push"}})); });
  EXPECT_EQ(roomErrorOf(storageApi.upload("f", "abc")).message(), "unexpected return type from storage.upload");
  answering([](HostedToolCall& call) { call.close(1011, "storage offline"); });
  EXPECT_EQ(roomErrorOf(storageApi.upload("f", "abc")).message(), "storage offline");
  // A room that ends without pulling at all completes the upload.
  answering([](HostedToolCall& call) { call.close(); });
  waitFor(storageApi.upload("f", "abc"));
}

// The client is started first because events are recorded before the upload; recording afterwards
// could miss the announcement.
TEST_F(StorageTransfer, AStoredUploadIsAnnouncedOnTheEventStream) {
  startClient();
  recordEvents();
  waitFor(client->storage().upload("a.txt", "hello"));
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
  EXPECT_TRUE(eventAs<FileUpdatedEvent>(events[0]));
}

}  // namespace
}  // namespace tandrel::testing
