/*
 * Plays the room's side of synchronized documents and passes payloads on without interpreting
 * them. Each open becomes a stream in opens_, and each document has a log that is replayed to a
 * stream when it is answered. Client syncs and test pushes are both logged first and then sent to
 * the streams that are open at that moment. A stream is first opened, then started with a path,
 * then answered, and it receives such payloads only between its answer and the close of its input.
 */
#include "support/peers/test_sync_toolkit.h"

#include "core/text_codec.h"
#include "support/test_support.h"

namespace tandrel::testing {

namespace {

// The room names documents by the paths the client sends, which the client
// has normalised already.
std::string roomPath(std::string path) { return path; }

std::string textOf(const Json& headers, const char* key) {
  const auto field = json::field(headers, key);
  return field.isPresent() && field.value->is_string() ? field.value->get<std::string>() : std::string();
}

// Whether the room still talks to the stream's client.
bool isOpen(const TestSyncToolkit::OpenStream& stream) {
  // An unanswered stream is skipped because the replay in answer brings it the logged payloads;
  // sending them earlier as well would deliver them twice.
  return stream.answered && !stream.inputClosed && stream.call->connection() && stream.call->connection()->isOpen();
}

}  // namespace

std::string TestSyncToolkit::OpenStream::path() const { return start ? roomPath(textOf(*start, "path")) : ""; }

TestSyncToolkit::TestSyncToolkit(RoomToolHost& host) : host_(host) { addOpenTool(); }

void TestSyncToolkit::addOpenTool() {
  HostedTool open;
  open.title = "open";
  open.description = "opens a synchronized document";
  open.onCall = [this](HostedToolCall& call) -> std::optional<ContentPtr> {
    auto stream = std::make_shared<OpenStream>();
    stream->call = host_.findCall(call.toolCallId());
    stream->keepPayload = newKeeper();
    // Recorded before the check below, so an open without streamed input also counts in
    // waitForOpens.
    opens_.push_back(stream);
    if (!call.isStreamedInput()) return std::make_shared<ErrorContent>("sync.open takes a stream");
    return std::make_shared<ControlContent>("open");
  };
  open.onChunk = [this](HostedToolCall& call, const ContentPtr& chunk) { return onChunk(call, chunk); };
  // With a keeper of its own, the room's calls do not keep every chunk
  // whole either.
  open.keepRequestChunks = !makeKeeper_;
  host_.addTool("sync", "open", std::move(open));
}

void TestSyncToolkit::setLogKeeper(std::function<LogKeeper()> makeKeeper) {
  // The tool is registered again because addOpenTool derives keepRequestChunks from makeKeeper_.
  // Existing streams and documents hold on to the keeper they were created with.
  makeKeeper_ = std::move(makeKeeper);
  addOpenTool();
}

// The tool's callbacks capture this, so they must not stay registered after the toolkit is gone.
TestSyncToolkit::~TestSyncToolkit() { host_.removeTool("sync", "open"); }

// Replaces an existing document together with its log and sends nothing to open streams. The given
// payloads go in directly, without passing through the keeper.
void TestSyncToolkit::setDocument(const std::string& path, Json schema, std::vector<std::string> payloads) {
  documents_.insert_or_assign(roomPath(path), Document{std::move(schema), std::move(payloads), newKeeper()});
}

// A keeper receives a log and a new payload and decides what the log holds afterwards; the default
// appends. Each log gets its own, so a keeper can carry state.
TestSyncToolkit::LogKeeper TestSyncToolkit::newKeeper() const {
  if (makeKeeper_) return makeKeeper_();
  return [](std::vector<std::string>& log, std::string payload) { log.push_back(std::move(payload)); };
}

TestSyncToolkit::Document& TestSyncToolkit::documentAt(const std::string& path) {
  auto it = documents_.find(path);
  // A push to an unknown path creates the document with a null schema, so a later open succeeds
  // even without "create".
  if (it == documents_.end()) it = documents_.emplace(path, Document{Json(), {}, newKeeper()}).first;
  return it->second;
}

void TestSyncToolkit::logPayload(const std::string& path, std::string payload) {
  auto& document = documentAt(path);
  document.keep(document.payloads, std::move(payload));
}

TestSyncToolkit::OpenStreamPtr TestSyncToolkit::streamOf(const HostedToolCall& call) const {
  for (const auto& stream : opens_) {
    if (stream->call && stream->call->toolCallId() == call.toolCallId()) return stream;
  }
  return nullptr;
}

std::vector<TestSyncToolkit::OpenStreamPtr> TestSyncToolkit::opensOf(const std::string& path) const {
  std::vector<OpenStreamPtr> out;
  for (const auto& stream : opens_) {
    // A stream that has not started has no path yet and is left out.
    if (stream->start && stream->path() == roomPath(path)) out.push_back(stream);
  }
  return out;
}

std::vector<std::string> TestSyncToolkit::log(const std::string& path) const {
  auto it = documents_.find(roomPath(path));
  return it == documents_.end() ? std::vector<std::string>{} : it->second.payloads;
}

void TestSyncToolkit::send(OpenStream& stream, const std::string& kind, const std::string& payload,
                           const Json& extra) {
  Json headers = Json::object();
  headers["kind"] = kind;
  headers["path"] = stream.path();
  if (extra.is_object()) {
    // Written after kind and path, so an extra key of the same name replaces them.
    for (auto it = extra.begin(); it != extra.end(); ++it) headers[it.key()] = it.value();
  }
  stream.call->sendChunk(BinaryContent(toBytes(payload), headers));
}

void TestSyncToolkit::answer(OpenStream& stream) {
  const auto path = stream.path();
  auto it = documents_.find(path);
  if (it == documents_.end()) {
    if (!stream.start->value("create", false)) {
      stream.call->sendChunk(ErrorContent("document not found"));
      stream.call->close();
      return;
    }
    // The client's schema is used only when its start creates the document; an existing one keeps
    // its own.
    const auto schema = json::field(*stream.start, "schema");
    it = documents_.emplace(path, Document{schema.isPresent() ? *schema.value : defaultSchema_, {}, newKeeper()}).first;
  }
  const auto& document = it->second;
  stream.answered = true;
  // The first chunk goes out even when the log is empty, because it carries the schema. Three
  // payloads give three state chunks, with the schema on the first only.
  send(stream, "state", document.payloads.empty() ? std::string() : document.payloads.front(),
       Json{{"schema", document.schema}});
  for (std::size_t i = 1; i < document.payloads.size(); ++i) send(stream, "state", document.payloads[i]);
}

void TestSyncToolkit::push(const std::string& path, const std::string& payload, const std::string& kind) {
  logPayload(roomPath(path), payload);
  for (const auto& stream : opensOf(path)) {
    if (isOpen(*stream)) send(*stream, kind, payload);
  }
}

ContentPtr TestSyncToolkit::onChunk(HostedToolCall& call, const ContentPtr& chunk) {
  auto stream = streamOf(call);
  if (!stream) return std::make_shared<ErrorContent>("unknown sync stream");
  // Tested before the content type, so that the closing chunk is not rejected as non-binary.
  if (call.isInputClosed()) {
    stream->inputClosed = true;
    call.close();
    return nullptr;
  }
  const auto* binary = contentAs<BinaryContent>(chunk);
  if (!binary) return std::make_shared<ErrorContent>("sync chunks are binary");
  const auto kind = textOf(binary->headers(), "kind");
  // A second start, or a sync before the start, matches neither branch and gets the error.
  if (kind == "start" && !stream->start) {
    stream->start = binary->headers();
    // When onStart_ returns true the automatic answer is skipped, and the stream receives no
    // pushes until answer has run for it.
    if (!onStart_ || !onStart_(*stream)) answer(*stream);
  } else if (kind == "sync" && stream->start) {
    const auto payload = binary->data().toStdString();
    stream->keepPayload(stream->payloads, payload);
    stream->syncHeaders.push_back(binary->headers());
    const auto path = stream->path();
    logPayload(path, payload);
    for (const auto& other : opensOf(path)) {
      // The sender already has this change, so it goes only to the other streams of the document.
      if (other != stream && isOpen(*other)) {
        send(*other, "sync", payload);
      }
    }
  } else {
    return std::make_shared<ErrorContent>("unexpected sync chunk " + kind);
  }
  return nullptr;
}

bool TestSyncToolkit::waitForOpens(std::size_t count, std::chrono::milliseconds timeout) {
  return pumpUntil([&] { return opens_.size() >= count; }, timeout);
}

// An open is recorded before its start chunk arrives, so a test that needs a stream's path waits
// here rather than in waitForOpens.
bool TestSyncToolkit::waitForStarts(std::size_t count, std::chrono::milliseconds timeout) {
  return pumpUntil(
      [&] {
        std::size_t started = 0;
        for (const auto& stream : opens_) started += stream->start ? 1 : 0;
        return started >= count;
      },
      timeout);
}

}  // namespace tandrel::testing
