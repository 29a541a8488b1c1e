#pragma once

// The room's toolkits for tests: the server side of "room.invoke_tool"
// (single and streamed input and output), "room.tool_call_request_chunk",
// "room.list_toolkits" and "room.call", on top of a TestRoomServer.
//
// Each (toolkit, tool) is registered with a HostedTool; helpers of the
// room's services (storage, messaging, secrets, sync, containers, memory,
// datasets, ...) add theirs the same way:
//
//   TestRoomServer server;
//   RoomToolHost host(server);
//   host.addTool("storage", "list", HostedTool::answering([](HostedToolCall& call) {
//     // call.arguments(): the input's content header, call.input(): the
//     // input as content
//     return std::make_shared<JsonContent>(Json{{"files", Json::array()}});
//   }));
//
// A tool answers in one of two ways:
// - `onCall` returns a content: it is the "__response__" of the call (error
//   content included);
// - `onCall` returns none and the tool answers through the HostedToolCall,
//   now or later: `respond(...)`, `respondOpen()` for a streamed result,
//   `sendChunk(...)` for each item ("room.tool_call_response_chunk"),
//   `close(status, message)` to end the stream. Chunks may go out before the
//   response.
// Streamed input (the call's arguments are a control "open"): every
// "room.tool_call_request_chunk" of the call is recorded on it (the final
// control "close" marks the input closed) and answered with what `onChunk`
// returns, EmptyContent by default (unless `answerChunksAfterResponse` is
// off and the call has its response: then they go unanswered).
//
// Calls of unregistered tools are answered with ErrorContent
// "unknown tool <toolkit>.<tool>"; chunks of unknown calls with
// "unknown tool call <id>".
//
// "room.list_toolkits" answers {"tools": {toolkit: description}} built from
// the registered tools and `setToolkitInfo`, unless `setListing` replaced it.
// "room.call" requests are recorded and answered by `setRoomCallHandler`
// (EmptyContent by default).
//
// The host installs its handlers on the server when constructed and removes
// them when destroyed; it must not outlive the server.

#include "core/json.h"
#include "tandrel/wire/content.h"
#include "support/peers/test_room_server.h"

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::testing {

// One tool call as the host received it, and the means to answer it.
class HostedToolCall final {
public:
  HostedToolCall(RoomServerConnection& connection, const RoomServerMessage& request);

  [[nodiscard]] RoomServerConnection* connection() const { return connection_.data(); }
  [[nodiscard]] std::uint64_t messageId() const { return messageId_; }
  [[nodiscard]] const std::string& toolkit() const { return toolkit_; }
  [[nodiscard]] const std::string& tool() const { return tool_; }
  [[nodiscard]] const std::string& toolCallId() const { return toolCallId_; }
  // The whole "room.invoke_tool" header and the input's content header.
  [[nodiscard]] const Json& request() const { return request_; }
  [[nodiscard]] const Json& arguments() const { return arguments_; }
  [[nodiscard]] const QByteArray& argumentsTail() const { return tail_; }
  // The input as content (null when it does not read as content).
  [[nodiscard]] const ContentPtr& input() const { return input_; }
  // The arguments are a control "open": the input comes as chunks.
  [[nodiscard]] bool isStreamedInput() const { return streamedInput_; }

  // Streamed input: the items received so far (the final close excluded).
  [[nodiscard]] const std::vector<ContentPtr>& requestChunks() const { return requestChunks_; }
  [[nodiscard]] bool isInputClosed() const { return inputClosed_; }
  [[nodiscard]] std::optional<std::int64_t> inputCloseStatus() const { return inputCloseStatus_; }

  // The call's "__response__".
  void respond(const Content& content);
  // Responds with a control "open": the result is streamed.
  void respondOpen();
  [[nodiscard]] bool hasResponded() const { return responded_; }
  // A "room.tool_call_response_chunk" carrying this content.
  void sendChunk(const Content& content);
  // A chunk whose "chunk" value is anything (malformed chunks).
  void sendRawChunk(const Json& chunk, const QByteArray& tail = {});
  // A control "close" chunk; no status packs as 1000.
  void close(std::optional<std::int64_t> status = std::nullopt, std::optional<std::string> message = std::nullopt);

private:
  friend class RoomToolHost;

  QPointer<RoomServerConnection> connection_;
  std::uint64_t messageId_;
  Json request_;
  std::string toolkit_;
  std::string tool_;
  std::string toolCallId_;
  Json arguments_;
  QByteArray tail_;
  ContentPtr input_;
  bool streamedInput_ = false;
  std::vector<ContentPtr> requestChunks_;
  bool inputClosed_ = false;
  std::optional<std::int64_t> inputCloseStatus_;
  bool responded_ = false;
};

using HostedToolCallPtr = std::shared_ptr<HostedToolCall>;

struct HostedTool {
  // Called once per call; a content answers it at once, none leaves the
  // answer to the tool (through the call).
  using OnCall = std::function<std::optional<ContentPtr>(HostedToolCall& call)>;
  // Called for every request chunk of a streamed input (the final close
  // too); the content answers the chunk request (null: EmptyContent).
  using OnChunk = std::function<ContentPtr(HostedToolCall& call, const ContentPtr& chunk)>;

  OnCall onCall;
  OnChunk onChunk;
  // Whether the call records its request chunks (`requestChunks`); a tool
  // that takes transfers of any size keeps its own account instead.
  bool keepRequestChunks = true;
  // Whether request chunks that arrive once the call has its response are
  // still answered; a room that has answered for good may leave them be.
  bool answerChunksAfterResponse = true;
  // What the toolkit listing says of the tool.
  std::string title;
  std::string description;
  std::optional<Json> inputSpec;
  std::optional<Json> outputSpec;
  std::optional<Json> defs;

  // A tool that answers every call with `answer(call)`.
  [[nodiscard]] static HostedTool answering(std::function<ContentPtr(HostedToolCall& call)> answer);
  // A tool that answers every call with the same content.
  [[nodiscard]] static HostedTool replying(ContentPtr content);
  // A tool whose calls open a stream at once; every request chunk goes to
  // `onChunk`.
  [[nodiscard]] static HostedTool streamed(OnChunk onChunk);
};

// What the listing says of a toolkit beyond its tools.
struct HostedToolkitInfo {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> participantId;
};

class RoomToolHost final {
public:
  explicit RoomToolHost(TestRoomServer& server);
  ~RoomToolHost();
  RoomToolHost(const RoomToolHost&) = delete;
  RoomToolHost& operator=(const RoomToolHost&) = delete;

  // Registers (or replaces) a tool.
  void addTool(const std::string& toolkit, const std::string& tool, HostedTool hosted);
  void removeTool(const std::string& toolkit, const std::string& tool);
  void setToolkitInfo(const std::string& toolkit, HostedToolkitInfo info);

  // Every call received, in order.
  [[nodiscard]] const std::vector<HostedToolCallPtr>& calls() const { return calls_; }
  [[nodiscard]] std::vector<HostedToolCallPtr> callsOf(const std::string& toolkit, const std::string& tool) const;
  [[nodiscard]] HostedToolCallPtr lastCall() const { return calls_.empty() ? nullptr : calls_.back(); }
  [[nodiscard]] HostedToolCallPtr findCall(const std::string& toolCallId) const;
  // Pumps the event loop (real-time bound) until `count` calls arrived.
  bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The listing built from the registered tools.
  [[nodiscard]] Json listing() const;
  // Replaces the "room.list_toolkits" answer (null restores the built one).
  void setListing(std::function<ContentPtr()> listing) { listingOverride_ = std::move(listing); }

  // "room.call" requests ({"name", "url", "arguments"}), in order.
  [[nodiscard]] const std::vector<Json>& roomCalls() const { return roomCalls_; }
  void setRoomCallHandler(std::function<ContentPtr(const Json& request)> handler) {
    roomCallHandler_ = std::move(handler);
  }

private:
  std::optional<RoomReply> onInvoke(RoomServerConnection& connection, const RoomServerMessage& message);
  std::optional<RoomReply> onRequestChunk(const RoomServerMessage& message);

  TestRoomServer& server_;
  std::map<std::pair<std::string, std::string>, HostedTool> tools_;
  std::map<std::string, HostedToolkitInfo> toolkits_;
  std::vector<HostedToolCallPtr> calls_;
  std::map<std::string, HostedToolCallPtr> callsById_;
  std::function<ContentPtr()> listingOverride_;
  std::vector<Json> roomCalls_;
  std::function<ContentPtr(const Json&)> roomCallHandler_;
};

// What a room says to a client that connects: "connected" (type "init")
// and "room_ready".
struct RoomGreeting {
  std::string participantId = "participant-1";
  Json attributes = Json::object();
  std::optional<std::string> roomName = std::string("test");
  std::optional<std::string> sessionId = std::string("session-1");
};

// Sends the greeting on `connection`.
void greetRoomClient(RoomServerConnection& connection, const RoomGreeting& greeting = {});

}  // namespace tandrel::testing
