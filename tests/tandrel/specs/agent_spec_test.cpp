/*
 * Pins the JSON form of an agent's specification and of the channels nested in it. Inputs are read
 * into typed specs, written back and compared as text, which fixes key order, defaults and which
 * empty values survive. The failing inputs then show that a fault in a nested part makes reading
 * the whole agent fail.
 */
#include "tandrel/specs/agent_spec.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// The agent's annotations are written even when empty, and an empty "channels" object stays
// distinct from an absent one. A fractional 2.9 minutes is cut to 2, an empty prompt list is
// dropped, and an email without "public" gets false.
TEST(AgentSpec, ReadsAndWritesByItsTables) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name": "bot"})", R"({"name":"bot","annotations":{}})"},
      // An agent's annotations take any JSON value.
      {R"({"annotations": {"n": 1, "l": [1, "a"], "o": {"k": null}}, "description": "d", "name": "bot"})",
       R"({"name":"bot","description":"d","annotations":{"n":1,"l":[1,"a"],"o":{"k":null}}})"},
      {R"({"name": "bot", "channels": {}, "email": {"address": "a@x"},
           "heartbeat": {"queue": "q", "minutes": 2.9, "prompt": []}})",
       R"({"name":"bot","annotations":{},"channels":{},"email":{"address":"a@x","public":false},)"
       R"("heartbeat":{"queue":"q","minutes":2}})"},
      {R"({"name": "bot", "heartbeat": {"minutes": 15, "prompt": [{"type": "text", "text": "ping"}],
           "thread_id": "t", "queue": "q"}})",
       R"({"name":"bot","annotations":{},"heartbeat":{"queue":"q","thread_id":"t",)"
       R"("prompt":[{"type":"text","text":"ping"}],"minutes":15}})"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(json::dump(AgentSpec::fromJson(Json::parse(in)).toJson()), out) << in;
  }
  // Absent optional parts must stay unset in the typed form as well, not become objects filled
  // with defaults.
  const auto agent = AgentSpec::fromJson(Json::parse(R"({"name": "bot"})"));
  EXPECT_EQ(agent.channels, std::nullopt);
  EXPECT_EQ(agent.email, std::nullopt);
  EXPECT_EQ(agent.heartbeat, std::nullopt);
}

// Unlike the agent's own annotations, empty ones on a channel are left out, as are empty or null
// channel lists. Defaults are written out: a messaging channel without a protocol gets
// "tandrel.agent-message.v1", and an email channel is private unless told otherwise, whereas the
// agent's own email defaults to not public.
TEST(ChannelsSpec, EachKindWritesItsKeysBeforeItsAnnotations) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "{}"},
      {R"({"email": [], "messaging": null})", "{}"},
      {R"({"messaging": [{}]})", R"({"messaging":[{"protocol":"tandrel.agent-message.v1"}]})"},
      {R"({"toolkit": [{"annotations": {"k": "v"}, "name": "t"}]})",
       R"({"toolkit":[{"name":"t","annotations":{"k":"v"}}]})"},
      {R"({"email": [{"address": "a@x"}, {"annotations": {}, "private": false, "address": "b@x"}]})",
       R"({"email":[{"address":"a@x","private":true},{"address":"b@x","private":false}]})"},
      {R"({"queue": [{"message_schema": {"type": "object"}, "threading_mode": "m", "queue": "q",
                      "annotations": {"a": "b"}}]})",
       R"({"queue":[{"queue":"q","threading_mode":"m","message_schema":{"type":"object"},"annotations":{"a":"b"}}]})"},
      {R"({"messaging": [{"annotations": {"tandrel.prompt.file.matches.regex": ".*\\.md"}, "protocol": "p",
                          "prompts": [{"prompt": "Summarise", "name": "sum", "annotations": {"x": "y"},
                                       "description": null}]}]})",
       R"({"messaging":[{"protocol":"p","prompts":[{"name":"sum","prompt":"Summarise","annotations":{"x":"y"}}],)"
       R"("annotations":{"tandrel.prompt.file.matches.regex":".*\\.md"}}]})"},
      // Lists come out in the fixed order.
      {R"({"toolkit": [{"name": "t"}], "queue": [{"queue": "q"}], "messaging": [{"protocol": "p"}],
           "email": [{"address": "a"}]})",
       R"({"email":[{"address":"a","private":true}],"messaging":[{"protocol":"p"}],"queue":[{"queue":"q"}],)"
       R"("toolkit":[{"name":"t"}]})"},
  };
  for (const auto& [in, out] : cases) {
    // Text comparison makes the order count, so a reordered key or list fails even where the JSON
    // values are equal.
    EXPECT_EQ(json::dump(ChannelsSpec::fromJson(Json::parse(in)).toJson()), out) << in;
  }
}

// Most inputs hold a valid name, so the fault lies in the nested part. Channel annotations accept
// only strings, so {"k": 1} fails there though an agent's own annotations would take it. A
// heartbeat needs both its queue and numeric minutes, and "5" is not converted.
TEST(AgentSpec, FailsOnMissingRequiredValuesAndWrongTypes) {
  const char* failing[] = {
      "{}",
      R"({"name": 1})",
      R"({"name": "b", "annotations": []})",
      R"({"name": "b", "description": 2})",
      R"({"name": "b", "channels": []})",
      R"({"name": "b", "channels": {"toolkit": [{}]}})",
      R"({"name": "b", "channels": {"toolkit": [{"name": "t", "annotations": {"k": 1}}]}})",
      R"({"name": "b", "channels": {"queue": [{"threading_mode": "m"}]}})",
      R"({"name": "b", "channels": {"queue": [{"queue": "q", "message_schema": "s"}]}})",
      R"({"name": "b", "channels": {"email": [{}]}})",
      R"({"name": "b", "channels": {"email": [{"address": "a", "private": "no"}]}})",
      R"({"name": "b", "channels": {"messaging": [{"prompts": [{"name": "n"}]}]}})",
      R"({"name": "b", "channels": {"messaging": [{"prompts": [{"prompt": "p"}]}]}})",
      R"({"name": "b", "channels": {"messaging": {}}})",
      R"({"name": "b", "email": {}})",
      R"({"name": "b", "email": {"address": "a", "public": 1}})",
      R"({"name": "b", "heartbeat": {"queue": "q"}})",
      R"({"name": "b", "heartbeat": {"queue": "q", "minutes": "5"}})",
      R"({"name": "b", "heartbeat": {"minutes": 5}})",
      R"({"name": "b", "heartbeat": {"queue": "q", "minutes": 5, "prompt": [{"type": "text"}]}})",
  };
  for (const char* in : failing) {
    EXPECT_THROW((void)AgentSpec::fromJson(Json::parse(in)), TypeError) << in;
  }
  // A prompt part of an unknown kind fails with the content reader's error.
  EXPECT_THROW((void)AgentSpec::fromJson(Json::parse(
                   R"({"name": "b", "heartbeat": {"queue": "q", "minutes": 5, "prompt": [{"type": "x"}]}})")),
               ArgumentError);
}

}  // namespace
}  // namespace tandrel
