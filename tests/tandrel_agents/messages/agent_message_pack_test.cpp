// Agent messages as MessagePack frames, checked against an independent
// implementation (npm @msgpack/msgpack, run with node) in both directions,
// and the decoder's limits.

#include "tandrel_agents/messages/agent_message_pack.h"

#include "agent_test_support.h"
#include "support/test_support.h"

#include "tandrel_agents/messages/agent_field_readers.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include "core/text_codec.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <bit>
#include <cstdint>

namespace tandrel {
namespace {

using testing::decode;
using testing::errorText;

// Runs the peer script with one request; fails the test when node does.
Json runPeer(const Json& request) {
  // Blocks until node has finished, with no event loop needed. Failures are recorded with
  // ADD_FAILURE because the ASSERT macros return void and cannot be used in a function that
  // returns Json; callers then receive an empty object and must check it before indexing.
  QProcess node;
  node.start("node", {QString::fromStdString(testing::sourceDir() + "/tests/tandrel_agents/messages/msgpack_peer.js")});
  if (!node.waitForStarted(30000)) {
    ADD_FAILURE() << "node did not start";
    return Json::object();
  }
  node.write(QByteArray::fromStdString(json::dump(request)));
  // Signals end of input once the request is written. A script that reads its input to the end
  // would otherwise wait until the timeout below.
  node.closeWriteChannel();
  if (!node.waitForFinished(60000) || node.exitCode() != 0) {
    ADD_FAILURE() << "node failed: " << node.readAllStandardError().toStdString();
    return Json::object();
  }
  return json::parse(node.readAllStandardOutput().toStdString());
}

// Frames travel to and from the peer as base64, since JSON text cannot hold raw bytes. A value
// that is not a string makes get() throw.
QByteArray fromBase64(const Json& text) { return base64Decode(text.get<std::string>()); }

// Messages whose numbers are integers or non-whole doubles, so that both
// encoders must produce the same bytes (JavaScript has no whole doubles).
std::vector<AgentMessagePtr> sampleMessages() {
  // Longer than 65535 bytes, so its length no longer fits 16 bits and the string needs the str32
  // header with a four-byte length.
  const std::string longText(70000, 'x');
  // The metadata numbers each need another width: -1 fits the marker byte, -200 takes int16, 70000
  // uint32, 4294967296 (2^32) uint64, -4294967296 int64 and 1.5 float64. The sender name mixes
  // two-, three- and four-byte UTF-8 characters, where a length counted in characters would be
  // wrong.
  return {
      decode(R"({"type":"tandrel.agent.turn.start","message_id":"m1","created_at":"2025-03-04T05:06:07.089123Z",)"
             R"("metadata":{"k":[-1,-200,70000,4294967296,-4294967296,1.5]},"sender_name":"héllo ✓ 😀",)"
             R"("thread_id":"t","content":[{"type":"text","text":"hi"}],"mcp":{"servers":[{"server_label":"s"}]},)"
             R"("client_toolkits":[{"name":"n","input_schema":{"type":"object","properties":{}}}],"tool_choice":{"toolkit_name":"k","tool_name":"x"}})"),
      decode(R"({"type":"tandrel.agent.models.response","message_id":"m2","created_at":"2025-03-04T05:06:07Z",)"
             R"("source_message_id":"s","providers":[{"name":"p","friendly_name":"P","default_model":"m",)"
             R"("models":[{"name":"m","context_window":128000,"pricing":{"in":0.25},"supports_attachments":true}]}]})"),
      decode(R"({"type":"tandrel.agent.tool_call.ended","message_id":"m3","created_at":"2025-03-04T05:06:07Z",)"
             R"("thread_id":"t","turn_id":"u","item_id":"i","result":{"type":"json","json":{"a":null,"b":[true,false]}}})"),
      decode(R"({"type":"tandrel.agent.usage.updated","message_id":"m4","created_at":"2025-03-04T05:06:07Z",)"
             R"("thread_id":"t","usage":{"input_tokens":10.5},"context_window":{"used_tokens":300}})"),
      decode(std::string(R"({"type":"tandrel.agent.text_content.delta","message_id":"m5","created_at":"2025-03-04T05:06:07Z",)"
                         R"("thread_id":"t","turn_id":"u","item_id":"i","text":")") +
             longText + R"("})"),
  };
}

TEST(AgentMessagePack, EncodingMatchesAnIndependentEncoderAndDecodesThere) {
  const auto messages = sampleMessages();
  // One request carries both directions, so node starts once: "encode" holds messages as JSON for
  // the peer to pack, "decode" holds our frames for it to unpack.
  Json request{{"encode", Json::array()}, {"decode", Json::array()}};
  for (const auto& m : messages) {
    request["encode"].push_back(m->toJson());
    request["decode"].push_back(base64Encode(agentMessageToMessagePack(*m)));
  }
  const Json reply = runPeer(request);
  // Must be an ASSERT: after a failed run the reply is an empty object, value() gives an empty
  // array, and the loop would index entries that do not exist.
  ASSERT_EQ(reply.value("encoded", Json::array()).size(), messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(messages[i]->kindName());
    const QByteArray ours = agentMessageToMessagePack(*messages[i]);
    // Compared as hex so that a mismatch can be read in the failure output.
    EXPECT_EQ(ours.toHex().toStdString(), fromBase64(reply["encoded"][i]).toHex().toStdString());
    // Each decoded entry is itself JSON text inside a string, hence the second parse.
    EXPECT_EQ(json::parse(reply["decoded"][i].get<std::string>()), messages[i]->toJson());
    // And back: the peer's bytes decode to the same message.
    auto again = agentMessageFromMessagePack(fromBase64(reply["encoded"][i]));
    EXPECT_EQ(json::dump(again->toJson()), json::dump(messages[i]->toJson()));
  }
}

TEST(AgentMessagePack, DecodesWhatOtherEncodersSend) {
  // With nothing to encode or decode, the request is just a way to obtain the peer's prepared
  // frames. If the run failed, the lookup yields null and the next line stops the test.
  const Json fixtures = runPeer(Json::object())["fixtures"];
  ASSERT_TRUE(fixtures.is_object());

  // Keys that are not strings take their text form, at any depth; bin
  // inside free-form objects stays bytes.
  auto event = agentMessageFromMessagePack(fromBase64(fixtures["oddKeys"]));
  ASSERT_TRUE(event->is<AgentThreadEvent>());
  const Json& body = event->as<AgentThreadEvent>()->event();
  EXPECT_EQ(body["5"], "five");
  EXPECT_EQ(body["true"], "yes");
  EXPECT_EQ(body["1.5"], Json::parse("[null,-1,4294967296]"));
  EXPECT_EQ(body["nested"]["7"], Json::binary({9}));

  for (const char* name : {"audioBin", "chunkList"}) {
    SCOPED_TRACE(name);
    auto m = agentMessageFromMessagePack(fromBase64(fixtures[name]));
    EXPECT_EQ(lenient::agent::bytesOrEmpty(m->field("data")), QByteArray("\x01\x02\xff", 3));
    // In JSON the bytes appear as base64: 01 02 ff splits into the six-bit groups 0, 16, 11 and
    // 63, which are A, Q, L and /.
    EXPECT_EQ(m->toJson()["data"], "AQL/");
  }

  auto status = agentMessageFromMessagePack(fromBase64(fixtures["float32"]));
  // Exact equality is fine because 2.5 has an exact float32 form; a value such as 2.4 would change
  // when widened to double.
  EXPECT_EQ(status->as<AgentConnectionStatus>()->retryInSeconds(), 2.5);

  // An array is valid MessagePack, so the refusal comes from the message layer as a StateError,
  // not from the decoder as a FormatError.
  EXPECT_EQ(errorText([&] { (void)agentMessageFromMessagePack(fromBase64(fixtures["array"])); }),
            "StateError: chat websocket received a non-object message");
}

// fromHex() skips characters that are not hex digits, so a typo in a frame shortens it without an
// error.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(AgentMessagePack, RefusesMalformedFramesAndFramesBeyondTheLimits) {
  struct Case {
    QByteArray frame;
    const char* error;
  };
  QByteArray deep(70, char(0x91));  // 70 nested one-element arrays
  deep.append(char(0x01));
  // dc announces an array with a 16-bit count, and 0100 is 256. The 256 zero bytes added next are
  // each the integer 0, so the frame is 3 + 256 = 259 bytes long.
  QByteArray wide = hex("dc0100");  // an array of 256 values
  wide.append(QByteArray(256, char(0x00)));
  // Each frame breaks one rule. 82a161 promises two entries and stops after the key "a";
  // dd7fffffff claims 2147483647 elements with no data behind it; 8001 has a byte left after an
  // empty map; d40100 is an ext value; in c328 the byte 28 cannot continue the sequence c3 begins.
  const Case cases[] = {
      {hex(""), "FormatError: invalid MessagePack: empty frame"},
      {hex("82a161"), "FormatError: invalid MessagePack: the frame ends inside a value"},
      {hex("dd7fffffff"), "FormatError: invalid MessagePack: the frame ends inside a value"},
      {hex("8001"), "FormatError: invalid MessagePack: bytes after the value"},
      {hex("c1"), "FormatError: invalid MessagePack: malformed data at byte 0"},
      {hex("81a161d40100"), "FormatError: invalid MessagePack: ext values are not supported"},
      {hex("81a161a2c328"), "FormatError: invalid MessagePack: invalid UTF-8 in a string"},
      {deep, "FormatError: invalid MessagePack: nesting deeper than 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.toHex().toStdString());
    EXPECT_EQ(errorText([&] { (void)messagePackToJson(c.frame); }), c.error);
  }
  MessagePackLimits small;
  small.maxValues = 100;
  EXPECT_EQ(errorText([&] { (void)messagePackToJson(wide, small); }),
            "FormatError: invalid MessagePack: more than 100 values");
  // The same frame passes under the default limits, so the refusal above is due to maxValues
  // alone.
  EXPECT_EQ(messagePackToJson(wide).size(), 256u);
  // maxValues is still 100, so the frame now breaks both limits. The expected error names the
  // size, which means the size is checked before values are counted.
  small.maxFrameBytes = 10;
  EXPECT_EQ(errorText([&] { (void)messagePackToJson(wide, small); }),
            "FormatError: MessagePack frame larger than 10 bytes");

  // A map key that is itself a map or array is refused, at any depth; maps
  // as keys of maps as keys (49 bytes here) once took seconds and gigabytes.
  QByteArray keyedByMaps;
  for (int i = 0; i < 24; ++i) keyedByMaps.append(char(0x81));  // a map of one entry, keyed by ...
  keyedByMaps.append(char(0xc0));                                  // ... and at the bottom nil
  for (int i = 0; i < 24; ++i) keyedByMaps.append(char(0xc0));     // each entry's value: nil
  // The first frame is a map keyed by the array [1,2]; the second hides a map keyed by an empty
  // map under "a", so the check must also run below the top level.
  for (const auto& frame : {hex("81920102a178"), hex("81a161818001"), keyedByMaps}) {
    SCOPED_TRACE(frame.toHex().toStdString());
    EXPECT_EQ(errorText([&] { (void)messagePackToJson(frame); }),
              "FormatError: invalid MessagePack: a map key is an array or a map");
  }
  // Unsigned values beyond 63 bits stay unsigned.
  EXPECT_EQ(json::dump(messagePackToJson(hex("cfffffffffffffffff"))), "18446744073709551615");
}

TEST(AgentMessagePack, EncodesEveryJsonValue) {
  const Json value = Json::parse(R"({"n":null,"t":true,"f":false,"i":-33,"u":200,"d":0.5,"s":"é","a":[],"o":{}})");
  Json withBytes = value;
  // Added after parsing because JSON text has no byte type. It becomes the tenth and last key,
  // which is why the frame starts with 8a and ends with c40200ff.
  withBytes["b"] = Json::binary({0, 255});
  const QByteArray frame = jsonToMessagePack(withBytes);
  // The numbers sit just past the one-byte forms: -33 is below -32 and takes d0 df, 200 is above
  // 127 and takes cc c8. The string "é" has length 2, counted in bytes.
  EXPECT_EQ(frame.toHex().toStdString(),
            "8a"
            "a16ec0"
            "a174c3"
            "a166c2"
            "a169d0df"
            "a175ccc8"
            "a164cb3fe0000000000000"
            "a173a2c3a9"
            "a16190"
            "a16f80"
            "a162c40200ff");
  EXPECT_EQ(messagePackToJson(frame), withBytes);
}


TEST(AgentMessagePack, FloatsStayFloatsThroughAFrame) {
  // Whole doubles, both zeros and doubles beyond every integer type are
  // float64 too: 1.0 stays distinct from 1, -0.0 keeps its sign.
  struct Case {
    double value;
    const char* bytes;  // the float64 after its 0xcb marker
  };
  // 18446744073709551616 is 2^64, one more than the largest unsigned integer, while
  // -9223372036854775808 would fit a signed 64-bit integer exactly and must still go out as a
  // float.
  const Case cases[] = {
      {1.0, "3ff0000000000000"},
      {10.0, "4024000000000000"},
      {0.0, "0000000000000000"},
      {-0.0, "8000000000000000"},
      {-3.0, "c008000000000000"},
      {4294967296.0, "41f0000000000000"},
      {18446744073709551616.0, "43f0000000000000"},
      {-9223372036854775808.0, "c3e0000000000000"},
      {1e21, "444b1ae4d6e2ef50"},
      {1.7976931348623157e308, "7fefffffffffffff"},
      {0.1, "3fb999999999999a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Json value{{"a", c.value}};
    const QByteArray frame = jsonToMessagePack(value);
    EXPECT_EQ(frame.toHex().toStdString(), std::string("81a161cb") + c.bytes);
    const Json back = messagePackToJson(frame);
    // Checked first because get<double>() also converts integers and would hide a value that came
    // back as one.
    ASSERT_TRUE(back["a"].is_number_float());
    // Compares bit patterns, since -0.0 == 0.0 is true and a lost sign would pass an ordinary
    // comparison.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back["a"].get<double>()), std::bit_cast<std::uint64_t>(c.value));
    EXPECT_EQ(json::dump(back), json::dump(value));
  }
  // Integers stay integers in their shortest form.
  EXPECT_EQ(jsonToMessagePack(Json::parse("[1,-1,1.0]")).toHex().toStdString(), "9301ffcb3ff0000000000000");
}

}  // namespace
}  // namespace tandrel
