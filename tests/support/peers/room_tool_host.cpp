/*
 * Plays the tool side of a room by installing four message handlers on a test server. An
 * invocation becomes a recorded call object, which is then passed to the registered tool; the tool
 * either returns the response or keeps the call and answers through it. Later request chunks find
 * their call by its id and their tool by the call's names. The call list, the id map and the tests
 * share each call, so it stays readable after its connection is gone.
 */
#include "support/peers/room_tool_host.h"

#include "support/test_support.h"

namespace tandrel::testing {

namespace {

std::optional<RoomReply> reply(const Content& content) { return RoomReply::content(content); }

// A missing field and one that is not a string both read as empty, so a numeric "tool_call_id"
// counts as no id.
std::string textAt(const Json& object, const char* key) {
  const auto field = json::field(object, key);
  return field.isPresent() && field.value->is_string() ? field.value->get<std::string>() : std::string();
}

// A test may send malformed content on purpose: it shows up as null input instead of an exception
// inside the server's handler.
ContentPtr readOrNull(const Json& header, const QByteArray& tail) {
  try {
    return readContent(header, tail);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// The names are read from request_, not from the message, which works because request_ is declared
// before them and so is initialized first. A message without a header gives an empty object and
// thus empty names.
HostedToolCall::HostedToolCall(RoomServerConnection& connection, const RoomServerMessage& request)
    : connection_(&connection),
      messageId_(request.id),
      request_(request.header.value_or(Json::object())),
      toolkit_(textAt(request_, "toolkit")),
      tool_(textAt(request_, "tool")),
      toolCallId_(textAt(request_, "tool_call_id")),
      tail_(request.tail) {
  if (const auto field = json::field(request_, "arguments"); field.isPresent()) arguments_ = *field.value;
  input_ = readOrNull(arguments_, tail_);
  const auto* control = contentAs<ControlContent>(input_);
  streamedInput_ = control && control->method() == "open";
}

// The call counts as answered even when the connection is gone; then nothing is sent.
void HostedToolCall::respond(const Content& content) {
  responded_ = true;
  if (connection_) connection_->respond(messageId_, content);
}

void HostedToolCall::respondOpen() { respond(ControlContent("open")); }

void HostedToolCall::sendChunk(const Content& content) { sendRawChunk(content.header(), content.tail()); }

// The tail travels beside the header, not inside "chunk". Chunks do not touch responded_, so they
// may go out before or after the response.
void HostedToolCall::sendRawChunk(const Json& chunk, const QByteArray& tail) {
  if (!connection_) return;
  Json header = Json::object();
  header["tool_call_id"] = toolCallId_;
  header["chunk"] = chunk;
  connection_->pushPacked("room.tool_call_response_chunk", header, tail);
}

void HostedToolCall::close(std::optional<std::int64_t> status, std::optional<std::string> message) {
  sendChunk(ControlContent("close", status, std::move(message)));
}

// A null content from `answer` is not sent: onInvoke treats it like no answer and leaves the call
// open.
HostedTool HostedTool::answering(std::function<ContentPtr(HostedToolCall& call)> answer) {
  HostedTool tool;
  tool.onCall = [answer = std::move(answer)](HostedToolCall& call) -> std::optional<ContentPtr> {
    return answer(call);
  };
  return tool;
}

HostedTool HostedTool::replying(ContentPtr content) {
  return answering([content](HostedToolCall&) { return content; });
}

// The "open" goes out from within onCall, so returning none keeps onInvoke from sending a second
// response.
HostedTool HostedTool::streamed(OnChunk onChunk) {
  HostedTool tool;
  tool.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    call.respondOpen();
    return std::nullopt;
  };
  tool.onChunk = std::move(onChunk);
  return tool;
}

RoomToolHost::RoomToolHost(TestRoomServer& server) : server_(server) {
  server_.setHandler("room.invoke_tool", [this](RoomServerConnection& connection, const RoomServerMessage& message) {
    return onInvoke(connection, message);
  });
  server_.setHandler("room.tool_call_request_chunk",
                     [this](RoomServerConnection&, const RoomServerMessage& message) { return onRequestChunk(message); });
  // Built anew for each request, so tools added or removed since the last listing show up.
  server_.setHandler("room.list_toolkits", [this](RoomServerConnection&, const RoomServerMessage&) {
    const ContentPtr answer = listingOverride_ ? listingOverride_() : std::make_shared<JsonContent>(listing());
    return reply(*answer);
  });
  server_.setHandler("room.call", [this](RoomServerConnection&, const RoomServerMessage& message) {
    const Json request = message.header.value_or(Json::object());
    roomCalls_.push_back(request);
    const ContentPtr answer = roomCallHandler_ ? roomCallHandler_(request) : nullptr;
    // The cast lets both branches bind as a reference to the base class; the temporary
    // EmptyContent lives until the whole return expression is done.
    return reply(answer ? *answer : static_cast<const Content&>(EmptyContent()));
  });
}

RoomToolHost::~RoomToolHost() {
  // The handlers capture this host, so they have to go before it does. The list must name the same
  // types as the constructor.
  for (const char* type : {"room.invoke_tool", "room.tool_call_request_chunk", "room.list_toolkits", "room.call"}) {
    server_.removeHandler(type);
  }
}

void RoomToolHost::addTool(const std::string& toolkit, const std::string& tool, HostedTool hosted) {
  // Tools are looked up again for each message, so a replacement also receives the further chunks
  // of calls that the old tool took.
  tools_.insert_or_assign({toolkit, tool}, std::move(hosted));
}

void RoomToolHost::removeTool(const std::string& toolkit, const std::string& tool) { tools_.erase({toolkit, tool}); }

void RoomToolHost::setToolkitInfo(const std::string& toolkit, HostedToolkitInfo info) {
  toolkits_.insert_or_assign(toolkit, std::move(info));
}

std::vector<HostedToolCallPtr> RoomToolHost::callsOf(const std::string& toolkit, const std::string& tool) const {
  std::vector<HostedToolCallPtr> out;
  for (const auto& call : calls_) {
    if (call->toolkit() == toolkit && call->tool() == tool) out.push_back(call);
  }
  return out;
}

HostedToolCallPtr RoomToolHost::findCall(const std::string& toolCallId) const {
  auto it = callsById_.find(toolCallId);
  return it == callsById_.end() ? nullptr : it->second;
}

bool RoomToolHost::waitForCalls(std::size_t count, std::chrono::milliseconds timeout) {
  return pumpUntil([&] { return calls_.size() >= count; }, timeout);
}

// Only toolkits with at least one registered tool appear; info set for others is left out. With
// "list" and "read" registered under "storage", the first creates the "storage" entry and the
// second only adds to its "tools".
Json RoomToolHost::listing() const {
  Json toolkits = Json::object();
  for (const auto& [key, hosted] : tools_) {
    const auto& [toolkit, tool] = key;
    if (!toolkits.contains(toolkit)) {
      Json description = Json::object();
      description["name"] = toolkit;
      const auto info = toolkits_.find(toolkit);
      if (info != toolkits_.end()) {
        if (info->second.title) description["title"] = *info->second.title;
        if (info->second.description) description["description"] = *info->second.description;
        if (info->second.participantId) description["participant_id"] = *info->second.participantId;
      }
      description["tools"] = Json::object();
      toolkits[toolkit] = std::move(description);
    }
    Json entry = Json::object();
    entry["title"] = hosted.title;
    entry["description"] = hosted.description;
    // An absent spec is listed as null, while absent defs leave the key out.
    entry["input_spec"] = hosted.inputSpec ? *hosted.inputSpec : Json(nullptr);
    entry["output_spec"] = hosted.outputSpec ? *hosted.outputSpec : Json(nullptr);
    if (hosted.defs) entry["defs"] = *hosted.defs;
    toolkits[toolkit]["tools"][tool] = std::move(entry);
  }
  Json result = Json::object();
  result["tools"] = std::move(toolkits);
  return result;
}

// The call is recorded before the tool is looked up, so tests also see calls of unknown tools.
std::optional<RoomReply> RoomToolHost::onInvoke(RoomServerConnection& connection, const RoomServerMessage& message) {
  auto call = std::make_shared<HostedToolCall>(connection, message);
  calls_.push_back(call);
  // A repeated id leads chunks to the newest call; both stay in calls_. A call without an id
  // cannot receive chunks.
  if (!call->toolCallId().empty()) callsById_.insert_or_assign(call->toolCallId(), call);
  auto it = tools_.find({call->toolkit(), call->tool()});
  if (it == tools_.end() || !it->second.onCall) {
    call->responded_ = true;
    return reply(ErrorContent("unknown tool " + call->toolkit() + "." + call->tool()));
  }
  auto onCall = it->second.onCall;  // the tool may replace itself
  auto answer = onCall(*call);
  // None and a null content both mean that the tool answers through the call, so responded_ is
  // left as the tool set it.
  if (!answer || !*answer) return std::nullopt;
  call->responded_ = true;
  return reply(**answer);
}

// Records the chunk first, then lets the tool see it, then decides on the answer; onChunk
// therefore already finds the chunk in requestChunks() or the input marked closed.
std::optional<RoomReply> RoomToolHost::onRequestChunk(const RoomServerMessage& message) {
  const Json header = message.header.value_or(Json::object());
  const std::string toolCallId = textAt(header, "tool_call_id");
  auto call = findCall(toolCallId);
  if (!call) return reply(ErrorContent("unknown tool call " + toolCallId));
  const auto chunkField = json::field(header, "chunk");
  ContentPtr chunk = chunkField.isPresent() ? readOrNull(*chunkField.value, message.tail) : nullptr;
  const auto it = tools_.find({call->toolkit(), call->tool()});
  // The close is the end mark and not an item: its status is kept, but it does not join
  // requestChunks().
  if (const auto* control = contentAs<ControlContent>(chunk); control && control->method() == "close") {
    call->inputClosed_ = true;
    call->inputCloseStatus_ = control->statusCode();
  } else if (chunk && (it == tools_.end() || it->second.keepRequestChunks)) {
    call->requestChunks_.push_back(chunk);
  }
  ContentPtr answer;
  if (it != tools_.end() && it->second.onChunk) {
    // Copied so that the function stays alive while it runs, even if it registers a new tool under
    // its own name.
    auto onChunk = it->second.onChunk;
    answer = onChunk(*call, chunk);
  }
  // Tested after onChunk, so with the option off a tool that responds from within onChunk leaves
  // that very chunk unanswered too.
  if (it != tools_.end() && !it->second.answerChunksAfterResponse && call->hasResponded()) return std::nullopt;
  return reply(answer ? *answer : static_cast<const Content&>(EmptyContent()));
}

// "connected" goes out before "room_ready". An absent room name or session id is sent as null, not
// left out.
void greetRoomClient(RoomServerConnection& connection, const RoomGreeting& greeting) {
  Json connected = Json::object();
  connected["type"] = "init";
  connected["participantId"] = greeting.participantId;
  connected["attributes"] = greeting.attributes;
  connection.pushPacked("connected", connected);
  Json ready = Json::object();
  ready["room_name"] = greeting.roomName ? Json(*greeting.roomName) : Json(nullptr);
  ready["session_id"] = greeting.sessionId ? Json(*greeting.sessionId) : Json(nullptr);
  ready["room_url"] = nullptr;
  connection.pushPacked("room_ready", ready);
}

}  // namespace tandrel::testing
