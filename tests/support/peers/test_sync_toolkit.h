#pragma once

// The room's "sync" toolkit for tests: the server side of the streamed tool
// "sync"/"open" on a RoomToolHost.
//
// The room keeps, per path (as the client sends it), the document's schema
// (JSON) and the log of every payload it received for it. Payloads are opaque text here:
// the room never reads them, it only stores and forwards them.
//
// For each "sync.open" call, once the start chunk arrives:
// - a path the room does not know is created with the start chunk's schema
//   (or `defaultSchema`), when "create" is true; otherwise the call fails
//   with error content "document not found";
// - the room answers with a "state" chunk {"kind", "path", "schema"} whose
//   data is the first logged payload (empty when there is none), then every
//   further logged payload as a "state" chunk, in order.
// Every "sync" chunk a client sends is logged and forwarded, as a "sync"
// chunk, to every other open stream of the path. When a client closes its
// input, the room ends that response stream.
//
// Tests can intercept a start chunk (`setOnStart`) to answer in their own
// way, and push payloads as the room (`push`).
//
// The room's logs and each stream's record of payloads keep every payload
// whole, unless given a log keeper (`setLogKeeper`): a benchmark streaming
// long texts through the room keeps them compacted by the runtime's rules.

#include "core/json.h"
#include "support/peers/room_tool_host.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class TestSyncToolkit final {
public:
  // One "sync.open" call.
  struct OpenStream {
    HostedToolCallPtr call;
    std::optional<Json> start;          // the start chunk's headers, once it arrived
    std::vector<std::string> payloads;  // the "sync" payloads received, in order
    std::vector<Json> syncHeaders;      // their headers
    bool inputClosed = false;
    bool answered = false;  // the room sent its state chunk
    std::function<void(std::vector<std::string>& log, std::string payload)> keepPayload;

    [[nodiscard]] std::string path() const;
  };
  // Adds a payload to a log; each log is given a keeper of its own.
  using LogKeeper = std::function<void(std::vector<std::string>& log, std::string payload)>;
  using OpenStreamPtr = std::shared_ptr<OpenStream>;
  // Called with each start chunk; returning true leaves the answer to the
  // test (through `stream.call`).
  using OnStart = std::function<bool(OpenStream& stream)>;

  explicit TestSyncToolkit(RoomToolHost& host);
  ~TestSyncToolkit();
  TestSyncToolkit(const TestSyncToolkit&) = delete;
  TestSyncToolkit& operator=(const TestSyncToolkit&) = delete;

  // The schema given to documents created without one.
  void setDefaultSchema(Json schema) { defaultSchema_ = std::move(schema); }
  // A document the room already has.
  void setDocument(const std::string& path, Json schema, std::vector<std::string> payloads = {});
  void setOnStart(OnStart onStart) { onStart_ = std::move(onStart); }
  // How the logs made from now on keep their payloads.
  void setLogKeeper(std::function<LogKeeper()> makeKeeper);

  // Sends `payload` as a chunk of `kind` to every open stream of the path
  // and logs it.
  void push(const std::string& path, const std::string& payload, const std::string& kind = "sync");
  // The room's answer to a start chunk, as by default.
  void answer(OpenStream& stream);

  [[nodiscard]] const std::vector<OpenStreamPtr>& opens() const { return opens_; }
  [[nodiscard]] std::vector<OpenStreamPtr> opensOf(const std::string& path) const;
  [[nodiscard]] OpenStreamPtr lastOpen() const { return opens_.empty() ? nullptr : opens_.back(); }
  // The payloads the room has logged for the path.
  [[nodiscard]] std::vector<std::string> log(const std::string& path) const;
  [[nodiscard]] bool hasDocument(const std::string& path) const { return documents_.contains(path); }

  // Pump the event loop (real-time bound) until the condition holds.
  bool waitForOpens(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForStarts(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
  struct Document {
    Json schema;
    std::vector<std::string> payloads;
    LogKeeper keep;
  };

  ContentPtr onChunk(HostedToolCall& call, const ContentPtr& chunk);
  OpenStreamPtr streamOf(const HostedToolCall& call) const;
  void send(OpenStream& stream, const std::string& kind, const std::string& payload, const Json& extra = {});
  [[nodiscard]] LogKeeper newKeeper() const;
  void addOpenTool();
  Document& documentAt(const std::string& path);
  void logPayload(const std::string& path, std::string payload);

  RoomToolHost& host_;
  Json defaultSchema_;
  std::map<std::string, Document> documents_;
  std::vector<OpenStreamPtr> opens_;
  OnStart onStart_;
  std::function<LogKeeper()> makeKeeper_;
};

}  // namespace tandrel::testing
