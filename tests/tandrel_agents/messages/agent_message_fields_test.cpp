// How kinds read their keys from what agents actually send: defaults,
// lenient forms, malformed fields, and the errors that fail a message.

#include "agent_test_support.h"

#include "tandrel_agents/messages/agent_message_kinds.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::decode;
using testing::decodeAs;
using testing::errorText;
using testing::keysAfterEnvelope;

// Both members are plain pointers, so any string they point into must outlive the case.
struct Case {
  const char* input;     // a whole message
  const char* expected;  // its keys after the envelope once written back, or the error
};

// One comparison covers success and failure: a table entry holds either the keys written back or
// the error text with its kind in front, such as "ArgumentError: ...".
void check(const Case& c) {
  SCOPED_TRACE(c.input);
  std::string got;
  // errorText gives an empty string when nothing is thrown. If decoding throws, got stays empty
  // and the error is compared instead.
  const std::string error = errorText([&] { got = keysAfterEnvelope(*decode(c.input)); });
  EXPECT_EQ(error.empty() ? got : error, c.expected);
}

// An optional field of the wrong outer type is mostly treated as absent, but one of the right type
// with bad content fails the whole message. For toolkits, [1] is dropped while {"k":5} is a type
// error; tool_choice "k" is dropped while an object without tool_name fails. Lists of threads are
// more lenient: the entries 5 and null are skipped.
TEST(AgentMessageFields, ThreadAndTurnKinds) {
  // Integers are accepted as numbers or as text. " 0x10 " is trimmed and read as hex 16, while
  // 50.7 and -7.9 are cut toward zero to 50 and -7. Text with a fraction, such as "12.5", is no
  // integer and leaves the default. In a listing, total and limit default to the number of entries
  // that were kept: one valid entry out of three gives 1 for both.
  const Case cases[] = {
      {R"({"type":"tandrel.agent.thread.list"})", R"({"limit":200,"offset":0})"},
      {R"({"type":"tandrel.agent.thread.list","limit":"50","offset":" 0x10 "})", R"({"limit":50,"offset":16})"},
      {R"({"type":"tandrel.agent.thread.list","limit":50.7,"offset":-7.9})", R"({"limit":50,"offset":-7})"},
      {R"({"type":"tandrel.agent.thread.list","limit":"12.5","offset":true})", R"({"limit":200,"offset":0})"},
      {R"({"type":"tandrel.agent.thread.listed","source_message_id":"s","threads":[{"path":"a","name":"A"},5,null]})",
       R"({"source_message_id":"s","threads":[{"path":"a","name":"A","created_at":"","modified_at":""}],"total":1,"offset":0,"limit":1})"},
      {R"({"type":"tandrel.agent.thread.listed","source_message_id":"s","threads":"x"})",
       R"({"source_message_id":"s","threads":[],"total":0,"offset":0,"limit":0})"},
      {R"({"type":"tandrel.agent.turn.start.accepted","thread_id":"t","source_message_id":"s"})",
       R"({"thread_id":"t","source_message_id":"s","content":[]})"},
      {R"({"type":"tandrel.agent.turn.steer.accepted","thread_id":"t","source_message_id":"s"})",
       "ArgumentError: missing string field 'turn_id'"},
      {R"({"type":"tandrel.agent.thread.start"})", "{}"},
      {R"({"type":"tandrel.agent.turn.start","thread_id":"t"})", R"({"thread_id":"t","content":[]})"},
      {R"({"type":"tandrel.agent.turn.steer","thread_id":"t","turn_id":"u"})",
       R"({"thread_id":"t","content":[],"turn_id":"u"})"},
      {R"({"type":"tandrel.agent.turn.start","thread_id":"t","content":[{"type":"image"}]})",
       "ArgumentError: unsupported agent input content type"},
      {R"({"type":"tandrel.agent.thread.open","thread_id":"t","load":"true"})", R"({"thread_id":"t"})"},
      {R"({"type":"tandrel.agent.thread.open","thread_id":"t","load":false})", R"({"thread_id":"t","load":false})"},
      {R"({"type":"tandrel.agent.turn.start","thread_id":"t","toolkits":{"k":{}}})",
       R"({"thread_id":"t","content":[],"toolkits":{"k":{}}})"},
      {R"({"type":"tandrel.agent.turn.start","thread_id":"t","toolkits":{"k":5}})",
       "TypeError: type 'int' is not a subtype of type 'Map<String, dynamic>' in type cast"},
      {R"({"type":"tandrel.agent.turn.start","thread_id":"t","toolkits":[1]})", R"({"thread_id":"t","content":[]})"},
      {R"({"type":"tandrel.agent.thread.start","tool_choice":{"toolkit_name":"k"}})",
       "TypeError: type 'null' is not a subtype of type 'String' for key 'tool_name'"},
      {R"({"type":"tandrel.agent.thread.start","tool_choice":"k"})", "{}"},
      {R"({"type":"tandrel.agent.thread.start","client_toolkits":[5]})",
       "TypeError: type 'int' is not a subtype of type 'Map<String, dynamic>' in type cast"},
      {R"({"type":"tandrel.agent.thread.start","client_toolkits":[{"name":"x"}]})",
       "ArgumentError: missing object field 'input_schema'"},
      {R"({"type":"tandrel.agent.thread.start","mcp":{}})", R"({"mcp":{"servers":[]}})"},
      {R"({"type":"tandrel.agent.thread.start","mcp":{"servers":[5]}})",
       "TypeError: type 'int' is not a subtype of type 'Map<String, dynamic>' in type cast"},
      {R"({"type":"tandrel.agent.thread.start","output_modalities":["text",1,1.0,0.25,true,null]})",
       R"({"output_modalities":["text","1","1.0","0.25","true","null"]})"},
      {R"({"type":"tandrel.agent.thread.started","source_message_id":"s","thread_id":"t","realtime_connection":{"protocol":"p","url":"u","headers":{"n":5}}})",
       R"({"source_message_id":"s","thread_id":"t","realtime_connection":{"protocol":"p","url":"u","headers":{"n":"5"}}})"},
      {R"({"type":"tandrel.agent.thread.started","source_message_id":"s","thread_id":"t","realtime_connection":{"url":"u"}})",
       "ArgumentError: missing string field 'protocol'"},
      {R"({"type":"tandrel.agent.connection.status","status":"s","retry_in_seconds":"2.5"})",
       R"({"status":"s","retry_in_seconds":2.5})"},
      {R"({"type":"tandrel.agent.connection.status","status":"s","retry_in_seconds":3})",
       R"({"status":"s","retry_in_seconds":3.0})"},
      {R"({"type":"tandrel.agent.turn.ended","thread_id":"t","turn_id":"u","error":"boom"})",
       R"({"thread_id":"t","turn_id":"u"})"},
      {R"({"type":"tandrel.agent.thread.event","thread_id":"t","event":[1]})", "ArgumentError: missing object field 'event'"},
      {R"({"type":"tandrel.agent.thread.status","thread_id":"t","total_bytes":"0x1F","mode":3})",
       R"({"thread_id":"t","total_bytes":31})"},
  };
  // Lists and maps of text turn scalars into text instead of rejecting them: the modality 1.0
  // becomes "1.0", null becomes "null", and the header value 5 becomes "5". Flags are strict by
  // contrast, so "load":"true" is ignored.
  for (const auto& c : cases) check(c);
}

TEST(AgentMessageFields, ModelsAndCapabilities) {
  // The message is left open inside the models list, so each case only has to supply one model
  // object.
  const std::string provider =
      R"({"type":"tandrel.agent.models.response","source_message_id":"s","providers":[{"name":"p","friendly_name":"P","default_model":"m","models":[)";
  // The suffix closes the models list, the provider, the providers list and the message, in that
  // order.
  auto models = [&](const char* model) { return provider + model + "]}]}"; };
  // These keys are written for every model here, whether or not the sender gave them, so the
  // expected texts share them.
  const std::string modelDefaults =
      R"("realtime_protocols":[],"supports_attachments":false,"accepts":[],"active":false)";
  const std::string prefix =
      R"({"source_message_id":"s","providers":[{"name":"p","friendly_name":"P","default_model":"m","models":[)";
  // "true" as text is not a boolean, so the flag stays at its default, false. The missing
  // modalities become ["text"].
  const std::string without = models(R"({"name":"m","supports_attachments":"true"})");
  // An empty list that was sent is kept as it is; the default ["text"] applies only when the key
  // is absent or not a list.
  const std::string empty = models(R"({"name":"m","modalities":[]})");
  // Prices are doubles read from numbers or numeric text: "0.5" becomes 0.5 and 2 becomes 2.0.
  const std::string pricing = models(R"({"name":"m","pricing":{"in":"0.5","out":2}})");
  // A price that cannot be read fails the whole message, here null and below a word, where a bad
  // optional flag would only fall back to its default.
  const std::string badPrice = models(R"({"name":"m","pricing":{"in":null}})");
  const std::string wordPrice = models(R"({"name":"m","pricing":{"in":"cheap"}})");
  const std::string expectedWithout = prefix + R"({"name":"m","modalities":["text"],"available_voices":[],)" +
                                      modelDefaults + "}]}]}";
  const std::string expectedEmpty =
      prefix + R"({"name":"m","modalities":[],"available_voices":[],)" + modelDefaults + "}]}]}";
  const std::string expectedPricing = prefix + R"({"name":"m","pricing":{"in":0.5,"out":2.0},"modalities":["text"],"available_voices":[],)" +
                                      modelDefaults + "}]}]}";
  // The first five cases point into the strings built above, which stay alive and unchanged until
  // the loop has finished. Further down, providers sent as an object gives an empty list,
  // "hidden":1 stays false because it is a number, and an input_format that is not an object is
  // dropped.
  const Case cases[] = {
      {without.c_str(), expectedWithout.c_str()},
      {empty.c_str(), expectedEmpty.c_str()},
      {pricing.c_str(), expectedPricing.c_str()},
      {badPrice.c_str(), "FormatError: Invalid double: null"},
      {wordPrice.c_str(), "FormatError: Invalid double: cheap"},
      {R"({"type":"tandrel.agent.models.response","source_message_id":"s","providers":[{"name":"p","friendly_name":"P"}]})",
       "ArgumentError: missing string field 'default_model'"},
      {R"({"type":"tandrel.agent.models.response","source_message_id":"s","providers":{"name":"p"}})",
       R"({"source_message_id":"s","providers":[]})"},
      {R"({"type":"tandrel.agent.capabilities_response","thread_id":"t","source_message_id":"s","version":"1","toolkits":[{"name":"k","hidden":1}]})",
       R"({"thread_id":"t","source_message_id":"s","version":"1","toolkits":[{"name":"k","rules":[],"hidden":false,"tools":[]}]})"},
      {R"({"type":"tandrel.agent.model.changed","thread_id":"t","provider":"p","model":"m","output_modalities":"audio","input_format":"pcm"})",
       R"({"thread_id":"t","provider":"p","model":"m","output_modalities":["text"],"realtime_protocols":[],"supports_attachments":false,"accepts":[]})"},
  };
  for (const auto& c : cases) check(c);

  auto response = decodeAs<ModelsResponse>(pricing);
  ASSERT_TRUE(response);
  // The entry is copied out, so it does not depend on how long the list returned by providers()
  // lives.
  const auto model = response->providers().at(0).models.at(0);
  EXPECT_EQ(model.modalities, std::vector<std::string>{"text"});
  // The price that came as text is already a number for readers of the accessor.
  EXPECT_EQ(model.pricing->at("in"), 0.5);
}

// Covers fields that look alike but follow different rules from kind to kind, so a change to a
// shared reader may affect only some of these cases.
TEST(AgentMessageFields, ContentPartsToolCallsAndSecrets) {
  // A missing or non-text namespace becomes "tandrel". argument_bytes is read when a call has
  // started or is in progress ("12" gives 12, 12.9 gives 12) but ignored on an approval request.
  // Arguments sent as a list are dropped from a tool call in progress, while a client tool call
  // request writes an empty object. A result that is not an object is dropped, yet an object with
  // an unknown type or without its text fails the message.
  const Case cases[] = {
      {R"({"type":"tandrel.agent.tool_call.pending","thread_id":"t","turn_id":"u","item_id":"i","toolkit":"k","tool":"x"})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","namespace":"tandrel","toolkit":"k","tool":"x"})"},
      {R"({"type":"tandrel.agent.tool_call.approval_requested","thread_id":"t","turn_id":"u","item_id":"i","toolkit":"k","tool":"x","argument_bytes":12})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","namespace":"tandrel","toolkit":"k","tool":"x"})"},
      {R"({"type":"tandrel.agent.tool_call.started","thread_id":"t","turn_id":"u","item_id":"i","toolkit":"k","tool":"x","argument_bytes":"12"})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","namespace":"tandrel","toolkit":"k","tool":"x","argument_bytes":12})"},
      {R"({"type":"tandrel.agent.tool_call.in_progress","thread_id":"t","turn_id":"u","item_id":"i","toolkit":"k","tool":"x","argument_bytes":12.9,"namespace":5,"arguments":[1]})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","namespace":"tandrel","toolkit":"k","tool":"x","argument_bytes":12})"},
      {R"({"type":"tandrel.agent.tool_call.pending","thread_id":"t","turn_id":"u","item_id":"i","tool":"x"})",
       "ArgumentError: missing string field 'toolkit'"},
      {R"({"type":"tandrel.agent.tool_call.ended","thread_id":"t","turn_id":"u","item_id":"i","result":{"type":"json","json":{"a":1}}})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","namespace":"tandrel","result":{"type":"json","json":{"a":1}}})"},
      {R"({"type":"tandrel.agent.tool_call.ended","thread_id":"t","turn_id":"u","item_id":"i","result":"done"})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","namespace":"tandrel"})"},
      {R"({"type":"tandrel.agent.tool_call.ended","thread_id":"t","turn_id":"u","item_id":"i","result":{"type":"file","name":"a","mime_type":"b","extra":1}})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","namespace":"tandrel","result":{"type":"file","name":"a","mime_type":"b"}})"},
      {R"({"type":"tandrel.agent.tool_call.ended","thread_id":"t","turn_id":"u","item_id":"i","result":{"type":"bogus"}})",
       "StateError: Unknown content type: bogus"},
      {R"({"type":"tandrel.agent.tool_call.ended","thread_id":"t","turn_id":"u","item_id":"i","result":{"type":"text"}})",
       "TypeError: type 'null' is not a subtype of type 'String' for key 'text'"},
      {R"({"type":"tandrel.agent.tool_call.ended","thread_id":"t","turn_id":"u","item_id":"i","error":{"code":"c"}})",
       "ArgumentError: missing string field 'message'"},
      {R"({"type":"tandrel.agent.client_tool_call.requested","thread_id":"t","turn_id":"u","request_id":"r","toolkit":"k","tool":"x"})",
       R"({"thread_id":"t","turn_id":"u","request_id":"r","toolkit":"k","tool":"x","arguments":{}})"},
      {R"({"type":"tandrel.agent.client_tool_call.requested","thread_id":"t","turn_id":"u","request_id":"r","toolkit":"k","tool":"x","arguments":[1]})",
       R"({"thread_id":"t","turn_id":"u","request_id":"r","toolkit":"k","tool":"x","arguments":{}})"},
      {R"({"type":"tandrel.agent.tool_call.log_delta","thread_id":"t","turn_id":"u","item_id":"i"})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","namespace":"tandrel","lines":[]})"},
      {R"({"type":"tandrel.agent.tool_call.log_delta","thread_id":"t","turn_id":"u","item_id":"i","lines":[5]})",
       "TypeError: type 'int' is not a subtype of type 'Map<String, dynamic>' in type cast"},
      {R"({"type":"tandrel.agent.tool_call.log_delta","thread_id":"t","turn_id":"u","item_id":"i","lines":[{"source":"s"}]})",
       "ArgumentError: missing string field 'text'"},
      {R"({"type":"tandrel.agent.text_content.ended","thread_id":"t","turn_id":"u","item_id":"i","phase":"final_answer","text":"x"})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","phase":"final_answer"})"},
      {R"({"type":"tandrel.agent.text_content.delta","thread_id":"t","turn_id":"u","item_id":"i"})",
       "ArgumentError: missing string field 'text'"},
      {R"({"type":"tandrel.agent.secret.response","thread_id":"t","turn_id":"u","request_id":"r","value":"v"})",
       R"({"thread_id":"t","turn_id":"u","request_id":"r","value":"v"})"},
      {R"({"type":"tandrel.agent.secret.requested","thread_id":"t","turn_id":"u","request_id":"r"})",
       "ArgumentError: missing string field 'secret_name'"},
  };
  // An ended text content drops the text that a sender adds, while a text delta cannot do without
  // it.
  for (const auto& c : cases) check(c);
}

// The JSON form of file content holds its type, name and MIME type but not its bytes, so whoever
// decodes it gets an empty file with the right header.
TEST(AgentMessageFields, ContentResponsesCarryOnlyTheHeader) {
  FileContent file(QByteArray("bytes"), "report.pdf", "application/pdf");
  auto response = AgentClientToolCallResponse::create("t", "u", "r", file);
  EXPECT_EQ(keysAfterEnvelope(*response),
            R"({"thread_id":"t","turn_id":"u","request_id":"r","response":{"type":"file","name":"report.pdf","mime_type":"application/pdf"}})");
  // Going through the dumped text, and not the Json value, makes sure that nothing but the written
  // form reaches the decoder.
  auto read = decodeAs<AgentClientToolCallResponse>(json::dump(response->toJson()));
  ASSERT_TRUE(read);
  // held stays in scope for as long as the plain pointer taken from it is used.
  const ContentPtr held = read->response();
  const auto* content = contentAs<FileContent>(held);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->name(), "report.pdf");
  // The five bytes given to the builder are gone after the round trip, while the name is still
  // there.
  EXPECT_TRUE(content->data().isEmpty());

  auto ended = decode(
      R"({"type":"tandrel.agent.tool_call.ended","thread_id":"t","turn_id":"u","item_id":"i","result":{"type":"error","text":"no","code":"3"}})");
  const ContentPtr result = ended->as<AgentToolCallEnded>()->result();
  const auto* error = contentAs<ErrorContent>(result);
  ASSERT_TRUE(error);
  // The code came as the text "3" and is an integer from here on, also when it is written back.
  EXPECT_EQ(error->code(), 3);
  EXPECT_EQ(ended->toJson()["result"], (Json{{"type", "error"}, {"text", "no"}, {"code", 3}}));
}

// Mixes fields that fall back quietly with fields that must be readable. Which of the two applies
// depends on the field, so the cases come in pairs where possible.
TEST(AgentMessageFields, MediaCompactionAndUsage) {
  // An audio format is filled in part by part: a lone sample_rate of 16000 keeps the default type
  // audio/pcm. Empty data counts as absent. A list of bytes holding 256 is dropped as a whole
  // since 256 does not fit in a byte, but text that is not base64 is an error; "not base64!" has
  // 11 characters, which is no multiple of four. An image width of "512" becomes 512 and " 1e3 "
  // becomes 1000.0, while the height "wide" is left out.
  const Case cases[] = {
      {R"({"type":"tandrel.agent.realtime_audio.chunk","thread_id":"t"})",
       R"({"thread_id":"t","format":{"type":"audio/pcm","sample_rate":24000}})"},
      {R"({"type":"tandrel.agent.realtime_audio.chunk","thread_id":"t","format":{"sample_rate":16000},"data":""})",
       R"({"thread_id":"t","format":{"type":"audio/pcm","sample_rate":16000}})"},
      {R"({"type":"tandrel.agent.realtime_audio.chunk","thread_id":"t","data":[1,2,3],"format":5})",
       R"({"thread_id":"t","data":"AQID","format":{"type":"audio/pcm","sample_rate":24000}})"},
      {R"({"type":"tandrel.agent.realtime_audio.chunk","thread_id":"t","data":[1,256]})",
       R"({"thread_id":"t","format":{"type":"audio/pcm","sample_rate":24000}})"},
      {R"({"type":"tandrel.agent.realtime_audio.chunk","thread_id":"t","data":"not base64!"})",
       "FormatError: Invalid length, must be multiple of four"},
      {R"({"type":"tandrel.agent.audio_generation.delta","thread_id":"t","turn_id":"u","item_id":"i","data":""})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i"})"},
      {R"({"type":"tandrel.agent.image_generation.started","thread_id":"t","turn_id":"u","item_id":"i","toolkit":5})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","toolkit":"image_generation","tool":"image_generation"})"},
      {R"({"type":"tandrel.agent.image_generation.completed","thread_id":"t","turn_id":"u","item_id":"i"})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","toolkit":"image_generation","tool":"image_generation","images":[]})"},
      {R"({"type":"tandrel.agent.image_generation.completed","thread_id":"t","turn_id":"u","item_id":"i","images":[5]})",
       "TypeError: type 'int' is not a subtype of type 'Map<String, dynamic>' in type cast"},
      {R"({"type":"tandrel.agent.image_generation.partial","thread_id":"t","turn_id":"u","item_id":"i","image":{"width":"512","height":"wide"}})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","toolkit":"image_generation","tool":"image_generation","image":{"width":512}})"},
      {R"({"type":"tandrel.agent.image_generation.partial","thread_id":"t","turn_id":"u","item_id":"i","image":{"width":" 1e3 "}})",
       R"({"thread_id":"t","turn_id":"u","item_id":"i","toolkit":"image_generation","tool":"image_generation","image":{"width":1000.0}})"},
      {R"({"type":"tandrel.agent.usage.updated","thread_id":"t","context_window":{}})",
       R"({"thread_id":"t","usage":{},"context_window":{"used_tokens":0}})"},
      {R"({"type":"tandrel.agent.usage.updated","thread_id":"t","usage":{"a":10,"b":"0.5"},"context_window":{"used_tokens":"7"}})",
       R"({"thread_id":"t","usage":{"a":10.0,"b":0.5},"context_window":{"used_tokens":7}})"},
      {R"({"type":"tandrel.agent.usage.updated","thread_id":"t","usage":{"a":"n/a"},"context_window":{}})",
       "FormatError: Invalid double: n/a"},
      {R"({"type":"tandrel.agent.usage.updated","thread_id":"t","usage":{}})",
       "ArgumentError: missing object field 'context_window'"},
      {R"({"type":"tandrel.agent.context.compacted","thread_id":"t","checkpoint_id":"c","path":"p","through_sequence":"42"})",
       R"({"thread_id":"t","checkpoint_id":"c","path":"p","through_sequence":42})"},
      {R"({"type":"tandrel.agent.context.compacted","thread_id":"t","checkpoint_id":"c","path":"p","through_sequence":"4.2"})",
       "ArgumentError: missing integer field 'through_sequence'"},
      {R"({"type":"tandrel.agent.context.compacted","thread_id":"t","checkpoint_id":"c","path":"p","through_sequence":1,"messages":[5]})",
       "TypeError: type 'int' is not a subtype of type 'Map<String, dynamic>' in type cast"},
      {R"({"type":"tandrel.agent.audio_input.speech_started","thread_id":"t","turn_id":"u"})",
       R"({"thread_id":"t","turn_id":"u"})"},
      {R"({"type":"tandrel.agent.audio_transcription.failed","thread_id":"t","turn_id":"u","item_id":"i","error":{"message":5}})",
       "ArgumentError: missing string field 'message'"},
  };
  // Required values are stricter. An empty context_window is accepted with used_tokens 0, but a
  // missing one fails the message. through_sequence takes the text "42" but reports "4.2" as
  // missing, where the optional limit of a listing would fall back to its default.
  for (const auto& c : cases) check(c);
}

// Three input forms must lead to the same bytes and to the same base64 text on the way out.
TEST(AgentMessageFields, BytesArriveAsBase64ListsOrRawBytes) {
  // The bytes 01 02 ff encode to "AQL/". 255 is the largest value a list entry can have, and the
  // slash shows that the standard alphabet is used and not the URL one.
  const QByteArray three("\x01\x02\xff", 3);
  for (const Json& data : {Json("AQL/"), Json::array({1, 2, 255}), Json::binary({1, 2, 255})}) {
    SCOPED_TRACE(json::dump(data));
    Json message{{"type", "tandrel.agent.audio_generation.delta"}, {"thread_id", "t"}, {"turn_id", "u"},
                 {"item_id", "i"}, {"data", data}};
    // The message is handed over as a Json value because raw bytes have no form in JSON text. The
    // cast gives null for any other kind, and the ASSERT below stops the test before the pointer
    // is used.
    auto delta = std::dynamic_pointer_cast<const AgentAudioGenerationDelta>(AgentMessage::fromJson(message));
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->data(), three);
    EXPECT_EQ(delta->toJson()["data"], "AQL/");
  }
}

// In this kind created_at is a field of its own as well as the envelope time. It is parsed for
// createdAt() but written back exactly as received, so +00:00 is not turned into Z as it is for
// other kinds.
TEST(AgentMessageFields, CompactionTimeReplacesTheEnvelopeTime) {
  auto m = decode(R"({"type":"tandrel.agent.context.compacted","thread_id":"t","checkpoint_id":"c","path":"p",)"
                  R"("through_sequence":1,"created_at":"2024-05-06T07:08:09+00:00"})");
  EXPECT_EQ(m->createdAt().toIso8601(), "2024-05-06T07:08:09.000Z");
  const Json out = m->toJson();
  EXPECT_EQ(out["created_at"], "2024-05-06T07:08:09+00:00");
  // Index 2 is the usual place of the time, right after type and message_id, so the kind's own
  // value takes that slot and is not added at the end.
  EXPECT_EQ(std::next(out.begin(), 2).key(), "created_at");
  EXPECT_EQ(m->as<AgentContextCompacted>()->checkpointCreatedAt(), "2024-05-06T07:08:09+00:00");
}

// The tables above look only at the JSON; here the typed accessors are read, including what they
// give for keys that were not sent.
TEST(AgentMessageFields, AccessorsGiveTypedValues) {
  auto status = decodeAs<AgentThreadStatus>(R"({"type":"tandrel.agent.thread.status","thread_id":"t","mode":"steerable","lines_added":"3"})");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->mode(), "steerable");
  // The text "3" was converted while reading, so callers get a number.
  EXPECT_EQ(status->linesAdded(), 3);
  // A count that was not sent is empty, not 0, so callers can tell unknown from none.
  EXPECT_FALSE(status->totalBytes());

  auto secret = decodeAs<AgentSecretRequested>(R"({"type":"tandrel.agent.secret.requested","thread_id":"t","turn_id":"u","request_id":"r",)"
                       R"("secret_name":"GH","oauth":{"client_id":"c","scopes":["a"]}})");
  ASSERT_TRUE(secret);
  ASSERT_TRUE(secret->oauth());
  // The oauth details are kept as a Json object, and their keys are looked up by name after
  // unwrapping the optional.
  EXPECT_EQ((*secret->oauth())["client_id"], "c");
  EXPECT_FALSE(secret->prompt());

  auto usage = decodeAs<AgentUsageUpdated>(R"({"type":"tandrel.agent.usage.updated","thread_id":"t","turn_id":"u",)"
                      R"("usage":{"input_tokens":12},"context_window":{"used_tokens":5,"total_tokens":100}})");
  ASSERT_TRUE(usage);
  // The fallback 0.0 makes a lost key show up as a failed comparison. Usage values are doubles, so
  // 12 is compared as 12.0.
  EXPECT_EQ(usage->usage().value("input_tokens", 0.0), 12.0);
  EXPECT_EQ(usage->contextWindow().totalTokens, 100);

  auto caps = decodeAs<CapabilitiesResponse>(R"({"type":"tandrel.agent.capabilities_response","thread_id":"t","source_message_id":"s",)"
                     R"("version":"2","toolkits":[{"name":"a"},{"name":"b"}]})");
  ASSERT_TRUE(caps);
  // The size is asserted first because operator[] on the next line does no bounds check.
  ASSERT_EQ(caps->toolkits().size(), 2u);
  EXPECT_EQ(caps->toolkits()[1].name, "b");

  // An approval request decodes to the same class as a pending call, so code that has to tell them
  // apart must look at type().
  auto pending = decodeAs<AgentToolCallPending>(R"({"type":"tandrel.agent.tool_call.approval_requested","thread_id":"t","turn_id":"u",)"
                        R"("item_id":"i","toolkit":"k","tool":"x","arguments":{"cmd":"ls"}})");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->tool(), "x");
  EXPECT_EQ((*pending->arguments())["cmd"], "ls");
  // argument_bytes was not sent, and the size is not worked out from the arguments that were.
  EXPECT_FALSE(pending->argumentBytes());

  auto started = decodeAs<TurnStart>(R"({"type":"tandrel.agent.turn.start","thread_id":"t","content":[{"type":"text","text":"a"},)"
                        R"({"type":"file","url":"u","name":null}]})");
  ASSERT_TRUE(started);
  // The list is held in a local so that both entries can be examined after the call has returned.
  const auto content = started->content();
  ASSERT_EQ(content.size(), 2u);
  // text() is tested before it is used, because a part can also be a file, and then it has no text
  // to give.
  ASSERT_TRUE(content[0].text());
  EXPECT_EQ(content[0].text()->text, "a");
  // A name sent as null is the same as no name, which is why the key is also gone from the JSON
  // compared below.
  EXPECT_FALSE(content[1].file()->name);
  EXPECT_EQ(started->toJson()["content"][1], (Json{{"type", "file"}, {"url", "u"}}));
}

}  // namespace
}  // namespace tandrel
