// One message of every kind with every key it has: decoded, it must be of the
// named class and write back exactly what was read, key for key and in order.

#include "tandrel_agents/messages/agent_message_kinds.h"
#include "tandrel_agents/messages/agent_message_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tandrel {
namespace {

// A JSON array with one text part and one file part, spliced in as the value of "content" by both
// kStartThread and kTurnStart. Being constexpr, it is ready before the strings below are built at
// start-up.
constexpr const char* kContent =
    R"([{"type":"text","text":"hi"},{"type":"file","url":"https://f/a.png","name":"a.png"}])";

// Settings shared by the thread start and turn start bodies. This is a fragment, not a JSON
// document: it has no outer braces and no comma at either end, so whoever splices it in adds both.
// It must stay above kStartThread and kTurnStart, because namespace-scope strings in one source
// file are initialised from top to bottom and those two copy its text. The toolkit "e" is an empty
// object on purpose: it has to come back as {} and not vanish.
const std::string kTurnSettings =
    R"("backend":"b","provider":"p","model":"m","voice":"v","output_modalities":["text","audio"],)"
    R"("instructions":"be brief","mcp":{"servers":[{"server_label":"s","server_url":"https://mcp","headers":[{"name":"h","value":"1"}]}]},)"
    R"("client_toolkits":[{"name":"t","title":"T","description":"D","input_schema":{"type":"object"}}],)"
    R"("toolkits":{"k":{"client_options":{"x":1}},"e":{}},"tool_choice":{"toolkit_name":"k","tool_name":"x"})";

// Yields {"content":[...],"name":"N","realtime_protocol":"webrtc","backend":"b",...}. The key
// order is part of the expectation, since the round trip compares dumped text; moving "name"
// behind the settings would make the StartThread row fail.
const std::string kStartThread = std::string(R"({"content":)") + kContent +
                                 R"(,"name":"N","realtime_protocol":"webrtc",)" + kTurnSettings + "}";
// The same content and settings as kStartThread, but led by thread_id and turn_id and without name
// and realtime_protocol. The first piece is wrapped in std::string because two character pointers
// cannot be joined with +.
const std::string kTurnStart =
    std::string(R"({"thread_id":"t","turn_id":"u","content":)") + kContent + "," + kTurnSettings + "}";

// Keys that lead each body built with LLM(), again as a fragment without braces. They come first
// because the written form has them before the kind's own keys.
constexpr const char* kLlm = R"("thread_id":"t","provider":"p","model":"m")";
// Closes a fragment into a full object: LLM(R"("turn_id":"u")") gives
// {"thread_id":"t","provider":"p","model":"m","turn_id":"u"}. The leading std::string makes the
// whole chain of + a string, so rest may be a literal or a sum such as kImage + R"(...)". Commas
// inside a raw string do not split the macro's argument, as the literal is one token. An empty
// rest would leave a trailing comma, which is not valid JSON.
#define LLM(rest) (std::string("{") + kLlm + "," + rest + "}")

// Shared by the pending, in_progress, started and approval_requested tool call rows. The first
// three append "argument_bytes" with a comma of their own; the approval request uses the fragment
// as it is.
const std::string kToolCallState =
    R"("turn_id":"u","item_id":"i","namespace":"ns","call_id":"c","toolkit":"k","tool":"x","arguments":{"a":1})";
// Common part of the four image generation rows. It resembles kToolCallState but has no
// "namespace" key, so the two cannot be swapped: the text written back would differ from the text
// read.
const std::string kImage =
    R"("turn_id":"u","item_id":"i","call_id":"c","toolkit":"image_generation","tool":"image_generation","arguments":{"prompt":"cat"})";
// Common part of the four audio generation and four audio transcription rows. content_index is 0
// on purpose: a writer that treats zero as absent would drop the key and fail those eight rows.
const std::string kAudio = R"("turn_id":"u","item_id":"i","response_id":"r","content_index":0)";

// One expected kind. The type selects the class when decoding, className is what that class must
// report, and body must be the text of a JSON object because withEnvelope copies its entries one
// by one.
struct Row {
  std::string className;
  std::string type;
  std::string body;  // the keys after the envelope, in written order
};

// The expected wire form of the kinds, built afresh on each call. The round-trip test decodes the
// rows, and the table test compares their types with the registered ones, so a new kind needs a
// row here as well as a new total there. Keys in a body stand in the order in which the class
// writes them.
std::vector<Row> kindRows() {
  // Kept apart from the table for its length; the adjacent raw literals join into one string. It
  // reaches down through providers and models to the audio formats, so nested readers and writers
  // are covered too. The input format has no bitrate while the output format has one, which shows
  // that an absent key must stay absent on the way back.
  const std::string models =
      R"({"source_message_id":"s","providers":[{"name":"openai","friendly_name":"OpenAI","description":"d",)"
      R"("backend":"b","default_model":"m","models":[{"name":"m","friendly_name":"M","description":"d",)"
      R"("context_window":128000,"pricing":{"input":0.5,"output":1.5},"modalities":["text","audio"],)"
      R"("available_voices":["alloy"],"default_output_voice":"alloy","input_format":{"type":"audio/pcm","sample_rate":24000},)"
      R"("output_format":{"type":"audio/pcm","sample_rate":24000,"bitrate":64000},"turn_detection":"server_vad",)"
      R"("realtime_protocols":["webrtc"],"supports_attachments":true,"accepts":["image/png"],"active":true}]}]})";
  // Several values sit at the edge between empty and missing: ThreadCreated has created_at "",
  // TurnSteerAccepted has content [], ThreadsListed has offset 0, and the second image of
  // AgentImageGenerationCompleted is {}. Each must be written again, since a dropped key or
  // element changes the dumped text. Numbers mix integers with doubles, such as width 512 beside
  // height 256.5, and free-form values such as the event body hold a nested null.
  return {
      {"StartThread", "tandrel.agent.thread.start", kStartThread},
      {"ClearThread", "tandrel.agent.thread.clear", R"({"thread_id":"t"})"},
      {"OpenThread", "tandrel.agent.thread.open", R"({"thread_id":"t","backend":"b","load":true,"since_turn":"u"})"},
      {"CloseThread", "tandrel.agent.thread.close", R"({"thread_id":"t"})"},
      {"DeleteThread", "tandrel.agent.thread.delete", R"({"thread_id":"t"})"},
      {"RenameThread", "tandrel.agent.thread.rename", R"({"thread_id":"t","name":"New"})"},
      {"ListThreads", "tandrel.agent.thread.list", R"({"limit":50,"offset":10})"},
      {"WatchThreads", "tandrel.agent.thread.watch", "{}"},
      {"UnwatchThreads", "tandrel.agent.thread.unwatch", "{}"},
      {"ThreadsListed", "tandrel.agent.thread.listed",
       R"({"source_message_id":"s","threads":[{"path":"a","name":"A","created_at":"c","modified_at":"d"}],"total":7,"offset":0,"limit":1})"},
      {"ThreadCreated", "tandrel.agent.thread.created",
       R"({"thread":{"path":"a","name":"A","created_at":"","modified_at":""}})"},
      {"ThreadUpdated", "tandrel.agent.thread.updated",
       R"({"thread":{"path":"a","name":"B","created_at":"c","modified_at":"d"}})"},
      {"ThreadDeleted", "tandrel.agent.thread.deleted", R"({"path":"a"})"},
      {"ThreadCleared", "tandrel.agent.thread.cleared", R"({"thread_id":"t","source_message_id":"s"})"},
      {"ThreadStarted", "tandrel.agent.thread.started",
       R"({"source_message_id":"s","thread_id":"t","realtime_connection":{"protocol":"webrtc","url":"wss://r","headers":{"Authorization":"Bearer x"},"web_only_protocol":"w"}})"},
      {"ThreadLoaded", "tandrel.agent.thread.loaded", R"({"thread_id":"t","source_message_id":"s","since_turn":"u"})"},
      {"ThreadStartRejected", "tandrel.agent.thread.start.rejected",
       R"({"source_message_id":"s","error":{"message":"no","code":"E1"}})"},
      {"AgentThreadStatus", "tandrel.agent.thread.status",
       R"({"thread_id":"t","status":"running","mode":"busy","started_at":"2025","turn_id":"u","pending_item_id":"i","total_bytes":10,"lines_added":2,"lines_removed":1})"},
      {"AgentThreadEvent", "tandrel.agent.thread.event", LLM(R"("event":{"kind":"x","nested":{"a":[1,2.5,null]}})")},
      {"TurnStart", "tandrel.agent.turn.start", kTurnStart},
      {"TurnSteer", "tandrel.agent.turn.steer", R"({"thread_id":"t","content":[{"type":"text","text":"more"}],"turn_id":"u"})"},
      {"TurnInterrupt", "tandrel.agent.turn.interrupt", R"({"thread_id":"t","turn_id":"u"})"},
      {"TurnStartAccepted", "tandrel.agent.turn.start.accepted",
       R"({"thread_id":"t","turn_id":"u","source_message_id":"s","content":[{"type":"text","text":"hi"}]})"},
      {"TurnStartRejected", "tandrel.agent.turn.start.rejected",
       R"({"thread_id":"t","source_message_id":"s","error":{"message":"busy"}})"},
      {"TurnInterruptAccepted", "tandrel.agent.turn.interrupt.accepted",
       R"({"thread_id":"t","turn_id":"u","source_message_id":"s"})"},
      {"TurnInterrupted", "tandrel.agent.turn.interrupted", R"({"thread_id":"t","turn_id":"u","source_message_id":"s"})"},
      {"TurnSteerAccepted", "tandrel.agent.turn.steer.accepted",
       R"({"thread_id":"t","turn_id":"u","source_message_id":"s","content":[]})"},
      {"TurnSteered", "tandrel.agent.turn.steered", R"({"thread_id":"t","turn_id":"u","source_message_id":"s"})"},
      {"TurnSteerRejected", "tandrel.agent.turn.steer.rejected",
       R"({"thread_id":"t","turn_id":"u","source_message_id":"s","error":{"message":"x"}})"},
      {"TurnStarted", "tandrel.agent.turn.started", R"({"thread_id":"t","turn_id":"u","source_message_id":"s"})"},
      {"TurnEnded", "tandrel.agent.turn.ended", R"({"thread_id":"t","turn_id":"u","error":{"message":"boom","code":"c"}})"},
      {"ParticipantConnect", "tandrel.agent.participant.connect", R"({"participant_id":"p1"})"},
      {"ParticipantDisconnect", "tandrel.agent.participant.disconnect", R"({"participant_id":"p1"})"},
      {"CapabilitiesRequest", "tandrel.agent.capabilities_request", R"({"thread_id":"t"})"},
      {"CapabilitiesResponse", "tandrel.agent.capabilities_response",
       R"({"thread_id":"t","source_message_id":"s","version":"1","toolkits":[{"name":"k","title":"K","description":"D","rules":["r"],"client_options":{"a":1},"hidden":true,"tools":[{"name":"x","title":"X","description":"Y"}]}]})"},
      {"ModelsRequest", "tandrel.agent.models.request", "{}"},
      {"ModelsResponse", "tandrel.agent.models.response", models},
      {"ChangeModel", "tandrel.agent.model.change", R"({"thread_id":"t","backend":"b","provider":"p","model":"m","voice":"v"})"},
      {"AgentModelChanged", "tandrel.agent.model.changed",
       R"({"thread_id":"t","source_message_id":"s","backend":"b","provider":"p","model":"m","voice":"v",)"
       R"("input_format":{"type":"audio/pcm","sample_rate":16000},"output_format":{"type":"audio/pcm"},"turn_detection":"none",)"
       R"("output_modalities":["audio"],"realtime_protocols":["webrtc"],"supports_attachments":true,"accepts":["text/plain"]})"},
      {"AgentConnectionStatus", "tandrel.agent.connection.status",
       R"({"status":"reconnecting","message":"m","reason":"r","retry_in_seconds":2.5})"},
      {"AgentReasoningContentStarted", "tandrel.agent.reasoning_content.started", LLM(R"("turn_id":"u","item_id":"i")")},
      {"AgentReasoningContentDelta", "tandrel.agent.reasoning_content.delta",
       LLM(R"("turn_id":"u","item_id":"i","text":"th")")},
      {"AgentReasoningContentEnded", "tandrel.agent.reasoning_content.ended", LLM(R"("turn_id":"u","item_id":"i")")},
      {"AgentTextContentStarted", "tandrel.agent.text_content.started",
       LLM(R"("turn_id":"u","item_id":"i","phase":"final_answer")")},
      {"AgentTextContentDelta", "tandrel.agent.text_content.delta",
       LLM(R"("turn_id":"u","item_id":"i","phase":"commentary","text":"Hel")")},
      {"AgentTextContentEnded", "tandrel.agent.text_content.ended",
       LLM(R"("turn_id":"u","item_id":"i","phase":"final_answer")")},
      {"AgentFileContentStarted", "tandrel.agent.file_content.started", LLM(R"("turn_id":"u","item_id":"i")")},
      {"AgentFileContentDelta", "tandrel.agent.file_content.delta",
       LLM(R"("turn_id":"u","item_id":"i","url":"https://f/x")")},
      {"AgentFileContentEnded", "tandrel.agent.file_content.ended", LLM(R"("turn_id":"u","item_id":"i")")},
      {"AgentToolCallPending", "tandrel.agent.tool_call.pending", LLM(kToolCallState + R"(,"argument_bytes":12)")},
      {"AgentToolCallInProgress", "tandrel.agent.tool_call.in_progress", LLM(kToolCallState + R"(,"argument_bytes":12)")},
      {"AgentToolCallStarted", "tandrel.agent.tool_call.started", LLM(kToolCallState + R"(,"argument_bytes":12)")},
      {"AgentToolCallArgumentsDelta", "tandrel.agent.tool_call.arguments_delta",
       LLM(R"("turn_id":"u","item_id":"i","namespace":"tandrel","call_id":"c","delta":"{\"a\"")")},
      {"AgentToolCallLogDelta", "tandrel.agent.tool_call.log_delta",
       LLM(R"("turn_id":"u","item_id":"i","namespace":"tandrel","lines":[{"source":"stdout","text":"ok"}])")},
      {"AgentToolCallEnded", "tandrel.agent.tool_call.ended",
       LLM(R"("turn_id":"u","item_id":"i","namespace":"tandrel","call_id":"c","toolkit":"k","tool":"x","result":{"type":"json","json":{"a":1}},"error":{"message":"e"})")},
      {"AgentToolCallApprovalRequested", "tandrel.agent.tool_call.approval_requested", LLM(kToolCallState)},
      {"ApproveAgentToolCall", "tandrel.agent.tool_call.approve", R"({"thread_id":"t","turn_id":"u","item_id":"i"})"},
      {"RejectAgentToolCall", "tandrel.agent.tool_call.reject", R"({"thread_id":"t","turn_id":"u","item_id":"i"})"},
      {"AgentClientToolCallRequested", "tandrel.agent.client_tool_call.requested",
       LLM(R"("turn_id":"u","request_id":"r","toolkit":"k","tool":"x","arguments":{"path":"/"})")},
      {"AgentClientToolCallCancelled", "tandrel.agent.client_tool_call.cancelled",
       LLM(R"("turn_id":"u","request_id":"r","toolkit":"k","tool":"x","reason":"user")")},
      {"AgentClientToolCallResponse", "tandrel.agent.client_tool_call.response",
       R"({"thread_id":"t","turn_id":"u","request_id":"r","response":{"type":"text","text":"done"}})"},
      {"AgentSecretRequested", "tandrel.agent.secret.requested",
       LLM(R"("turn_id":"u","request_id":"r","secret_name":"GH","prompt":"Token?","oauth":{"client_id":"c"},"challenge":"ch")")},
      {"AgentSecretResponse", "tandrel.agent.secret.response",
       R"({"thread_id":"t","turn_id":"u","request_id":"r","value":"v","authorization_code":"a","redirect_uri":"https://cb","error":"e"})"},
      {"AgentImageGenerationStarted", "tandrel.agent.image_generation.started", LLM(kImage)},
      {"AgentImageGenerationPartial", "tandrel.agent.image_generation.partial",
       LLM(kImage + R"(,"image":{"uri":"u","mime_type":"image/png","created_at":"c","created_by":"b","width":512,"height":256.5,"status":"partial"},"partial_index":1)")},
      {"AgentImageGenerationCompleted", "tandrel.agent.image_generation.completed",
       LLM(kImage + R"(,"images":[{"uri":"u"},{}])")},
      {"AgentImageGenerationFailed", "tandrel.agent.image_generation.failed", LLM(kImage + R"(,"error":{"message":"x"})")},
      {"AgentAudioGenerationStarted", "tandrel.agent.audio_generation.started", LLM(kAudio)},
      {"AgentAudioGenerationDelta", "tandrel.agent.audio_generation.delta",
       LLM(kAudio + R"(,"data":"AQID","mime_type":"audio/pcm","output_format":{"type":"audio/pcm","sample_rate":24000})")},
      {"AgentAudioGenerationCompleted", "tandrel.agent.audio_generation.completed",
       LLM(kAudio + R"(,"audio":{"uri":"u","mime_type":"audio/wav","created_at":"c","created_by":"b","status":"done","transcript":"hi"},"output_format":{"type":"audio/wav"})")},
      {"AgentAudioGenerationFailed", "tandrel.agent.audio_generation.failed", LLM(kAudio + R"(,"error":{"message":"x"})")},
      {"AgentAudioTranscriptionStarted", "tandrel.agent.audio_transcription.started", LLM(kAudio + R"(,"role":"user")")},
      {"AgentAudioTranscriptionDelta", "tandrel.agent.audio_transcription.delta",
       LLM(kAudio + R"(,"role":"user","text":"he")")},
      {"AgentAudioTranscriptionCompleted", "tandrel.agent.audio_transcription.completed",
       LLM(kAudio + R"(,"role":"assistant","text":"hello")")},
      {"AgentAudioTranscriptionFailed", "tandrel.agent.audio_transcription.failed",
       LLM(kAudio + R"(,"role":"user","error":{"message":"x","code":"c"})")},
      {"AgentAudioInputSpeechStarted", "tandrel.agent.audio_input.speech_started",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","audio_start_ms":120})"},
      {"AgentAudioInputSpeechEnded", "tandrel.agent.audio_input.speech_ended",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","audio_end_ms":900})"},
      {"AgentRealtimeAudioChunk", "tandrel.agent.realtime_audio.chunk",
       R"({"thread_id":"t","data":"AQID","format":{"type":"audio/pcm","sample_rate":24000,"bitrate":1}})"},
      {"AgentRealtimeAudioCommit", "tandrel.agent.realtime_audio.commit",
       R"({"thread_id":"t","turn_id":"u","text":"hi","status":"completed","transcription_item_id":"x"})"},
      {"AgentContextCompacted", "tandrel.agent.context.compacted",
       R"({"thread_id":"t","checkpoint_id":"c","path":"/p","through_sequence":42,"created_at":"2025-01-01T00:00:00Z","messages":[{"a":1}]})"},
      {"AgentUsageUpdated", "tandrel.agent.usage.updated",
       R"({"thread_id":"t","turn_id":"u","usage":{"input_tokens":10.0,"output_tokens":0.5},"context_window":{"used_tokens":100,"total_tokens":1000,"compaction_mode":"auto","compaction_threshold":800}})"},
  };
}

#undef LLM

// Puts the envelope in front of a row's body and returns the complete message. Json keeps keys in
// insertion order, so the order of the assignments is the order toJson() has to reproduce. For
// CloseThread the result starts with type, message_id "m-CloseThread", created_at, metadata and
// sender_name, and ends with thread_id. A body that repeated an envelope key would overwrite that
// value in place, so rows leave those keys out.
Json withEnvelope(const Row& row) {
  Json full = Json::object();
  full["type"] = row.type;
  // Derived from the class name so that ids differ from row to row; the test rebuilds the same
  // string to check messageId().
  full["message_id"] = "m-" + row.className;
  // Six fractional digits with a leading zero: cutting to milliseconds would give .089, and
  // printing the fraction without padding would give .89123, and either would show up as a
  // difference.
  full["created_at"] = "2025-03-04T05:06:07.089123Z";
  // A list of pairs whose first items are strings becomes a JSON object, here
  // {"trace":"abc","n":1}. The mixed value types check that metadata is not turned into strings.
  full["metadata"] = Json{{"trace", "abc"}, {"n", 1}};
  full["sender_name"] = "Ann";
  // Needs a name of its own: items() refers to the object it walks, and a temporary parsed inside
  // the loop header could be gone before the first pass.
  const Json body = Json::parse(row.body);
  // Assigning to a new key appends it, so the body's keys follow the envelope in the order the row
  // lists them.
  for (const auto& [key, value] : body.items()) full[key] = value;
  return full;
}

// Decodes each row through the common entry point, which has to find the class from "type" alone,
// and then encodes it again. The checks are EXPECT and not ASSERT, so one wrong kind does not hide
// the others; an exception, however, ends the whole test at that row.
TEST(AgentMessageKinds, EveryKindWritesBackWhatItRead) {
  const auto all = kindRows();
  for (const auto& row : all) {
    // Adds the class name to each failure below, which otherwise would not tell which row of the
    // loop it belongs to.
    SCOPED_TRACE(row.className);
    const Json input = withEnvelope(row);
    AgentMessagePtr message = AgentMessage::fromJson(input);
    EXPECT_EQ(message->kindName(), row.className);
    EXPECT_EQ(message->type(), row.type);
    EXPECT_EQ(message->messageId(), "m-" + row.className);
    EXPECT_EQ(message->senderName(), "Ann");
    const Json output = message->toJson();
    // Compares text, so a change in key order fails just as a changed value does. A key the class
    // does not know how to write is caught here too.
    EXPECT_EQ(json::dump(output), json::dump(input));
    // Reading what was written changes nothing.
    EXPECT_EQ(json::dump(AgentMessage::fromJson(output)->toJson()), json::dump(input));
  }
}

// Ties the registered kinds to the rows above. The total is written out, so adding or removing a
// kind takes a deliberate change here.
TEST(AgentMessageKinds, TheTableHasEightyOneKindsEachCoveredOnce) {
  const auto& kinds = AgentKind::all();
  EXPECT_EQ(kinds.size(), 81u);
  std::set<std::string> types;
  for (const auto* kind : kinds) {
    // insert() returns false in second when the type is already present, so two kinds registered
    // under one type string fail here.
    EXPECT_TRUE(types.insert(kind->type()).second) << kind->type();
    // A starts-with test: with position 0, rfind can match at index 0 alone. A type with the
    // prefix further along, such as "x.tandrel.agent.y", gives npos and not 2.
    EXPECT_EQ(kind->type().rfind("tandrel.agent.", 0), 0u) << kind->type();
  }
  std::set<std::string> covered;
  // A copied row whose type was not changed would fail here, not merely shrink the set.
  for (const auto& row : kindRows()) EXPECT_TRUE(covered.insert(row.type).second) << row.type;
  // Works in both directions: a kind without a row and a row without a registered kind both make
  // the sets differ.
  EXPECT_EQ(covered, types);
}

// is<T>() also holds for the classes a message derives from, and some concrete kinds derive from
// other concrete kinds. Code that branches on is<T>() therefore has to ask for the more derived
// kind first, or compare type().
TEST(AgentMessageKinds, ClassTreeFollowsTheKinds) {
  // The texts below carry no message_id, created_at or other envelope key but "type", so decoding
  // must also accept messages without them.
  auto decode = [](const char* text) { return AgentMessage::fromJson(Json::parse(text)); };
  auto started = decode(R"({"type":"tandrel.agent.turn.started","thread_id":"t","turn_id":"u","source_message_id":"s"})");
  // A started turn counts as TurnInterruptAccepted as well; in the rows above both have the same
  // keys: thread_id, turn_id and source_message_id.
  EXPECT_TRUE(started->is<TurnInterruptAccepted>());
  EXPECT_TRUE(started->is<AgentThreadMessage>());
  EXPECT_FALSE(started->is<AgentLLMMessage>());
  EXPECT_EQ(started->as<TurnStarted>()->turnId(), "u");

  auto steerAccepted = decode(
      R"({"type":"tandrel.agent.turn.steer.accepted","thread_id":"t","turn_id":"u","source_message_id":"s"})");
  // Holds although this text leaves out "content": the class follows from the type, not from which
  // keys are present.
  EXPECT_TRUE(steerAccepted->is<TurnStartAccepted>());

  auto delta = decode(
      R"({"type":"tandrel.agent.audio_transcription.delta","thread_id":"t","turn_id":"u","item_id":"i","text":"x"})");
  // Transcription kinds sit below the audio generation base, so a handler for that base receives
  // them too. The next two checks follow the same chain upwards, through content parts to the LLM
  // messages.
  EXPECT_TRUE(delta->is<AgentAudioGenerationMessage>());
  EXPECT_TRUE(delta->is<AgentContentPartMessage>());
  EXPECT_TRUE(delta->is<AgentLLMMessage>());

  auto started2 = decode(R"({"type":"tandrel.agent.thread.started","source_message_id":"s","thread_id":"t"})");
  // Having a thread_id key does not make a message an AgentThreadMessage. ThreadStarted offers
  // threadId() itself, as the next check shows, so a handler for the thread base class does not
  // see it.
  EXPECT_FALSE(started2->is<AgentThreadMessage>());
  EXPECT_EQ(started2->as<ThreadStarted>()->threadId(), "t");

  auto reject =
      decode(R"({"type":"tandrel.agent.tool_call.reject","thread_id":"t","turn_id":"u","item_id":"i"})");
  // is<ApproveAgentToolCall>() is true for a rejection as well. Code that must tell the two
  // answers apart has to test for RejectAgentToolCall first or look at type().
  EXPECT_TRUE(reject->is<ApproveAgentToolCall>());
  EXPECT_FALSE(reject->is<AgentLLMMessage>());
}

}  // namespace
}  // namespace tandrel
