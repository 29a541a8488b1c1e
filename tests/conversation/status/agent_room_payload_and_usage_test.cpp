// Reading agent messages out of "agent-message" room bodies (under
// "payload", and the older tool-call forms without "turn_id", "toolkit" or
// "tool"), and the usage snapshot agents report.

#include "conversation/status/agent_room_payload.h"
#include "conversation/status/agent_usage_snapshot.h"

#include "tandrel_agents/messages/agent_message_kinds.h"

#include <gtest/gtest.h>

#include <limits>

namespace tandrel::chat {
namespace {

// Each row gives a room body and the type of the message read from it, or nullptr when it has to
// be refused. A body with a text type is read as it stands; otherwise the map under "payload" is
// tried.
TEST(AgentRoomPayloadTest, BodiesAndTheOlderToolCallForms) {
  const Json status = {{"type", "tandrel.agent.thread.status"}, {"thread_id", "t"}, {"status", "Thinking"}};
  // Lacks "turn_id", "toolkit" and "tool", which the reader has to fill in for the older tool call
  // forms.
  const Json started = {{"type", "tandrel.agent.tool_call.started"}, {"thread_id", "t"}, {"item_id", "i"}};
  struct Case {
    const char* name;
    Json body;
    const char* type;  // nullptr: no message
  };
  const std::vector<Case> cases = {
      {"the body itself", status, "tandrel.agent.thread.status"},
      {"under payload", Json{{"payload", status}}, "tandrel.agent.thread.status"},
      {"a type that is not text: the payload is read", Json{{"type", 3}, {"payload", status}},
       "tandrel.agent.thread.status"},
      {"a body with a type is not looked into", Json{{"type", "x"}, {"payload", status}}, nullptr},
      {"a payload that is no map", Json{{"payload", "text"}}, nullptr},
      {"no map at all", Json::array({status}), nullptr},
      {"a started tool call without turn, toolkit and tool", started, "tandrel.agent.tool_call.started"},
      {"the same under payload", Json{{"payload", started}}, "tandrel.agent.tool_call.started"},
      {"an arguments delta without turn",
       Json{{"type", "tandrel.agent.tool_call.arguments_delta"}, {"thread_id", "t"}, {"item_id", "i"}, {"delta", "x"}},
       "tandrel.agent.tool_call.arguments_delta"},
      {"an end without turn", Json{{"type", "tandrel.agent.tool_call.ended"}, {"thread_id", "t"}, {"item_id", "i"}},
       "tandrel.agent.tool_call.ended"},
      {"the older form still needs its thread",
       Json{{"type", "tandrel.agent.tool_call.pending"}, {"item_id", "i"}}, nullptr},
      {"other kinds get no filling", Json{{"type", "tandrel.agent.turn.ended"}, {"thread_id", "t"}}, nullptr},
      {"an unknown type", Json{{"type", "tandrel.agent.nothing"}, {"thread_id", "t"}}, nullptr},
      {"a count that is no number is left out",
       Json{{"type", "tandrel.agent.thread.status"}, {"thread_id", "t"}, {"total_bytes", "many"}},
       "tandrel.agent.thread.status"},
  };
  for (const Case& c : cases) {
    const AgentMessagePtr message = agentMessageFromRoomPayload(c.body);
    // A null type marks a row that must yield no message; the loop goes on so that the remaining
    // rows still run.
    if (!c.type) {
      EXPECT_EQ(message, nullptr) << c.name;
      continue;
    }
    // Stops the test here, since the next line dereferences the message.
    ASSERT_NE(message, nullptr) << c.name;
    EXPECT_EQ(message->type(), c.type) << c.name;
  }
  // The table compares types only, so this reads one older form again to see what the missing
  // fields were filled with: empty strings.
  const auto read = agentMessageFromRoomPayload(started);
  const auto* call = read->as<AgentToolCallStarted>();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->tool(), "");
  EXPECT_EQ(call->toolkit(), "");
  EXPECT_EQ(call->turnId(), "");
  // The legacy reader gives nothing for a type that is not text, nor for a thread status that the
  // regular reader already understands.
  EXPECT_EQ(legacyAgentStatusMessageFromPayload(Json{{"type", 1}}), nullptr);
  EXPECT_EQ(legacyAgentStatusMessageFromPayload(status), nullptr);
}

// Covers which payloads give a snapshot and how the numbers in it are converted. A usable
// "used_tokens" and a thread id that is not blank are required; the other fields may be missing or
// unusable without losing the snapshot.
TEST(AgentUsageSnapshotTest, ReadsUsageUpdates) {
  // Builds a valid update around the given window. Entries in `more` are written last, so a row
  // can replace "thread_id" or "type" with a bad value.
  const auto payload = [](Json window, Json more = Json::object()) {
    Json p = {{"type", "tandrel.agent.usage.updated"}, {"thread_id", " t-1 "}, {"context_window", std::move(window)}};
    for (auto& [key, value] : more.items()) p[key] = value;
    return p;
  };
  // After trimming, " input_tokens " and "input_tokens" are the same counter, and the later value,
  // 1001, replaces 1000. The blank key and the text value under "label" are dropped, which leaves
  // two of the five entries.
  const auto snapshot =
      AgentUsageSnapshot::fromPayload(payload({{"used_tokens", 1200},
                                               {"total_tokens", 128000.9},
                                               {"compaction_mode", " auto "},
                                               {"compaction_threshold", "9000"}},
                                              {{"usage",
                                                {{" input_tokens ", 1000},
                                                 {"output_tokens", 200.5},
                                                 {"  ", 4},
                                                 {"label", "x"},
                                                 {"input_tokens", 1001}}}}));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->threadId, "t-1");
  EXPECT_EQ(snapshot->usedTokens, 1200);
  // 128000.9 loses its fraction; rounding would have given 128001.
  EXPECT_EQ(snapshot->totalTokens, 128000);
  EXPECT_EQ(snapshot->compactionMode, "auto");
  EXPECT_EQ(snapshot->compactionThreshold, std::nullopt);  // text is not a number here
  // Counters stay doubles, so 200.5 keeps its fraction, unlike the token counts. The comparison is
  // of a vector of pairs, so the order counts as well.
  const std::vector<std::pair<std::string, double>> values = {{"input_tokens", 1001}, {"output_tokens", 200.5}};
  EXPECT_EQ(snapshot->usageValues, values);

  struct Case {
    const char* name;
    Json payload;
    std::optional<std::int64_t> used;  // none: no snapshot
  };
  // Reals are cut toward zero, so 12.9 gives 12 and -3.7 gives -3. A number that does not fit a
  // signed 64-bit integer is refused rather than clamped or wrapped, while the largest one that
  // fits is kept exactly.
  const std::vector<Case> cases = {
      {"a real is truncated", payload({{"used_tokens", 12.9}}), 12},
      {"toward zero", payload({{"used_tokens", -3.7}}), -3},
      {"text is no number", payload({{"used_tokens", "12"}}), std::nullopt},
      {"beyond 64 bits as a real", payload({{"used_tokens", 1e30}}), std::nullopt},
      {"beyond 64 bits as an integer", payload({{"used_tokens", std::numeric_limits<std::uint64_t>::max()}}),
       std::nullopt},
      {"the largest integer", payload({{"used_tokens", std::numeric_limits<std::int64_t>::max()}}),
       std::numeric_limits<std::int64_t>::max()},
      {"a flag is no number", payload({{"used_tokens", true}}), std::nullopt},
      {"no used tokens", payload(Json::object()), std::nullopt},
      {"a window that is no map", payload(Json::array({1})), std::nullopt},
      {"a blank thread", payload({{"used_tokens", 1}}, {{"thread_id", "  "}}), std::nullopt},
      {"a thread that is no text", payload({{"used_tokens", 1}}, {{"thread_id", 5}}), std::nullopt},
      {"another type", payload({{"used_tokens", 1}}, {{"type", "tandrel.agent.thread.status"}}), std::nullopt},
      {"no map", Json("usage"), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = AgentUsageSnapshot::fromPayload(c.payload);
    // Maps a missing snapshot to an empty optional, so that one comparison covers both refused
    // rows and rows with a value.
    EXPECT_EQ(read ? std::optional(read->usedTokens) : std::nullopt, c.used) << c.name;
  }
  // A blank mode reads as no mode, but it does not cost the snapshot.
  const auto blankMode = AgentUsageSnapshot::fromPayload(payload({{"used_tokens", 1}, {"compaction_mode", " "}}));
  ASSERT_TRUE(blankMode);
  EXPECT_EQ(blankMode->compactionMode, std::nullopt);
  EXPECT_TRUE(blankMode->usageValues.empty());
}

// Guards the last useful figures: an update that reports zero tokens and no counters must not wipe
// out a snapshot that has tokens.
TEST(AgentUsageSnapshotTest, AnUpdateWithoutTokensOrCountersKeepsOneWithTokens) {
  const auto usage = [](std::int64_t used, bool values) {
    AgentUsageSnapshot snapshot;
    snapshot.threadId = "t";
    snapshot.usedTokens = used;
    // One counter is enough, as the rows differ just in whether there are counters at all.
    if (values) snapshot.usageValues = {{"input_tokens", 1}};
    return snapshot;
  };
  struct Case {
    std::optional<AgentUsageSnapshot> current;
    AgentUsageSnapshot next;
    bool replace;
  };
  // Only the last row is refused: 100 tokens are held and the update brings 0 and no counters. A
  // drop from 100 to 5 goes through, as do -5, and 0 with a counter. With nothing held, or a held
  // count of 0 or -1, the empty update is taken.
  const std::vector<Case> cases = {
      {std::nullopt, usage(0, false), true},
      {usage(0, false), usage(0, false), true},
      {usage(-1, false), usage(0, false), true},
      {usage(100, false), usage(5, false), true},
      {usage(100, false), usage(-5, false), true},
      {usage(100, false), usage(0, true), true},
      {usage(100, true), usage(0, false), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The rows have no names, so the index, counted from 0, tells which one failed.
    EXPECT_EQ(shouldReplaceAgentUsageSnapshot(cases[i].current, cases[i].next), cases[i].replace) << "case " << i;
  }
}

}  // namespace
}  // namespace tandrel::chat
