// The memory operations against the test room server's memory toolkit over
// real sockets: the JSON forms they hand back, the conversions done before
// a call (nothing sent when one fails), and failures passed on unchanged.

#include "tandrel_studio/rooms/memory/memory_operations.h"

#include "support/peers/test_memory_toolkit.h"
#include "support/room_client_fixture.h"

namespace tandrel::studio {
namespace {

using testing::roomErrorOf;
using testing::waitFor;

// Calls each memory operation as a free function taking the client, a memory's name and its
// namespace, then waits for the result or for the error. Comparisons look at both ends: the JSON
// handed back, and the arguments the toolkit last received. The first test is one continuous story
// about a single memory, from create to drop, so its steps depend on the ones before them. The
// second goes through failures in order: input that cannot be converted, errors from the toolkit,
// and replies of the wrong shape.
class MemoryOperationsTest : public testing::RoomClientFixture {
protected:
  void SetUp() override { startClient(); }
  // Counts the calls that reached the host, so zero means that the operation failed on the
  // client's side.
  [[nodiscard]] std::size_t callsOf(const char* tool) const { return host.callsOf("memory", tool).size(); }

  testing::TestMemoryToolkit memory{host};
};

// A namespace is a list of parts; with this one the memory "plans" gets the path
// /memory/team/plans.
const MemoryNamespace kTeam = std::vector<std::string>{"team"};

TEST_F(MemoryOperationsTest, ResultsComeBackAsTheRecordsJsonForms) {
  waitFor(memoryCreate(*client, "plans", kTeam, false));
  EXPECT_EQ(waitFor(memoryList(*client, kTeam)), std::vector<std::string>{"plans"});
  // Comparing the dumped text checks the order of the fields as well as their values.
  EXPECT_EQ(waitFor(memoryInspect(*client, "plans", kTeam)).dump(),
            R"({"name":"plans","namespace":["team"],"path":"/memory/team/plans","datasets":[)"
            R"({"name":"entities","rows":0,"columns":["entity_id","name","entity_type","context"]},)"
            R"({"name":"relationships","rows":0,"columns":["source_entity_id","target_entity_id",)"
            R"("relationship_type","description"]}]})");
  // The three words give two entities and one relationship, and the ids returned here are used by
  // the steps below.
  const Json ingested = waitFor(memoryIngestText(*client, "plans", kTeam, "Ada met Grace", "heuristic"));
  EXPECT_EQ(ingested.dump(),
            R"({"name":"plans","stats":{"entities":2,"relationships":1,"sources":1},)"
            R"("entity_ids":["ingested-ada","ingested-grace"]})");
  // Model and temperature were not passed, yet they are sent as explicit nulls.
  EXPECT_EQ(memory.lastArguments("ingest_text").dump(),
            R"({"name":"plans","namespace":["team"],"text":"Ada met Grace","strategy":"heuristic",)"
            R"("llm_model":null,"llm_temperature":null})");
  const Json recall = waitFor(memoryRecall(*client, "plans", kTeam, "Grace"));
  ASSERT_EQ(recall["items"].size(), 1u);
  EXPECT_EQ(recall["items"][0].dump(),
            R"({"entity_id":"ingested-grace","name":"Grace","entity_type":"CONCEPT","context":"Ada met Grace",)"
            R"("confidence":0.9,"created_at":"2026-01-05T10:00:00Z","valid_at":null,"score":1.0,"relationships":[)"
            R"({"source_entity_id":"ingested-ada","target_entity_id":"ingested-grace",)"
            R"("relationship_type":"MENTIONED_WITH","description":"Ada met Grace",)"
            R"("created_at":"2026-01-05T10:00:00Z","valid_at":null,"expired_at":null,"invalid_at":null}]})");
  // The aliases after "as" become the keys of each row, so entity_type comes back under "type".
  const auto rows = waitFor(memoryQuery(*client, "plans", kTeam, "MATCH (e:Entity) RETURN e.name as name, e.entity_type as type LIMIT 1"));
  // The brackets round the object keep its commas from splitting the macro's arguments.
  EXPECT_EQ(rows, std::vector<Json>{(Json{{"name", "Ada"}, {"type", "CONCEPT"}})});
  EXPECT_EQ(waitFor(memoryOptimize(*client, "plans", kTeam))["datasets"][0]["bytes_removed"], 4096);

  // The fields are given name first and come out in the record's fixed order with nulls filled in,
  // so the caller's JSON is converted rather than passed through.
  waitFor(memoryUpsertNodes(*client, "plans", kTeam, {Json{{"name", "Lab"}, {"entity_id", "lab"}}}));
  EXPECT_EQ(memory.lastArguments("upsert_nodes")["records_json"].get<std::string>(),
            R"([{"entity_id":"lab","name":"Lab","entity_type":null,"context":null,"confidence":null,)"
            R"("created_at":null,"valid_at":null,"metadata":null}])");
  // Two conversions show in the result: the blank type becomes RELATED_TO and the integer 1
  // becomes 1.0.
  waitFor(memoryUpsertRelationships(*client, "plans", kTeam,
                                    {Json{{"source_entity_id", "ingested-ada"}, {"target_entity_id", "lab"},
                                          {"relationship_type", ""}, {"confidence", 1}}}));
  // The records travel as a string inside the arguments, hence the escaped quotes. The merge flag
  // is added by the operation; the call does not give it.
  EXPECT_EQ(memory.lastArguments("upsert_relationships").dump(),
            R"({"name":"plans","namespace":["team"],"records_json":"[{\"source_entity_id\":\"ingested-ada\",)"
            R"(\"target_entity_id\":\"lab\",\"relationship_type\":\"RELATED_TO\",\"description\":null,)"
            R"(\"confidence\":1.0,\"created_at\":null,\"valid_at\":null,\"expired_at\":null,\"invalid_at\":null,)"
            R"(\"source_entity_name\":null,\"target_entity_name\":null,\"metadata\":null}]","merge":true})");
  EXPECT_EQ(waitFor(memoryDeleteRelationships(*client, "plans", kTeam,
                                              {Json{{"source_entity_id", "ingested-ada"}, {"target_entity_id", "lab"}}}))
                .dump(),
            R"({"name":"plans","deleted_relationships":1})");
  // A type left out of a delete is sent as null, unlike the upsert, which turned a blank one into
  // RELATED_TO.
  EXPECT_EQ(memory.lastArguments("delete_relationships")["relationships"].dump(),
            R"([{"source_entity_id":"ingested-ada","target_entity_id":"lab","relationship_type":null}])");
  // Ada's link to the lab went in the step before, so the one relationship counted here is her
  // link to Grace, removed together with her.
  EXPECT_EQ(waitFor(memoryDeleteEntities(*client, "plans", kTeam, {"ingested-ada"})).dump(),
            R"({"name":"plans","deleted_entities":1,"deleted_relationships":1})");
  waitFor(memoryDrop(*client, "plans", kTeam));
  EXPECT_TRUE(waitFor(memoryList(*client, kTeam)).empty());
}

TEST_F(MemoryOperationsTest, BadInputFailsBeforeAnythingIsSent) {
  EXPECT_EQ(memoryIngestStrategy("llm"), MemoryIngestStrategy::llm);
  EXPECT_EQ(memoryIngestStrategy("heuristic"), MemoryIngestStrategy::heuristic);
  // Strategy names are matched by case: "llm" is accepted above and "LLM" is refused.
  const auto strategy = roomErrorOf(memoryIngestText(*client, "notes", std::nullopt, "t", "LLM"));
  EXPECT_EQ(strategy.message(), "Unsupported memory ingest strategy: LLM");
  EXPECT_FALSE(strategy.retryable());
  // The name is what this record lacks; the record with just an id and a name was accepted in the
  // test above.
  EXPECT_EQ(roomErrorOf(memoryUpsertNodes(*client, "notes", std::nullopt, {Json{{"entity_id", "x"}}})).message(),
            "Invalid return type from memory.upsert_nodes call");
  EXPECT_EQ(roomErrorOf(memoryUpsertRelationships(*client, "notes", std::nullopt, {Json{{"source_entity_id", "a"}}}))
                .message(),
            "Invalid return type from memory.upsert_relationships call");
  // Both endpoints are needed for a delete, while the type may be left out. The wording is the
  // same as for a malformed reply, so the message alone does not tell whether a call was made.
  EXPECT_EQ(roomErrorOf(memoryDeleteRelationships(*client, "notes", std::nullopt, {Json{{"target_entity_id", "a"}}}))
                .message(),
            "Invalid return type from memory.delete_relationships call");
  // Lets work that is still queued run first, so that a call sent late would be counted below.
  testing::runQueued();
  for (const char* tool : {"ingest_text", "upsert_nodes", "upsert_relationships", "delete_relationships"}) {
    EXPECT_EQ(callsOf(tool), 0u) << tool;
  }

  // The service's own failures and the client's come through unchanged.
  EXPECT_EQ(roomErrorOf(memoryDrop(*client, "missing", std::nullopt)).message(), "memory not found: missing");
  // Nothing earlier in this test creates "notes"; the toolkit holds it already.
  EXPECT_EQ(roomErrorOf(memoryCreate(*client, "notes", std::nullopt, false)).message(),
            "memory already exists: notes");
  // A reply that is plain text and not JSON turns into the client's own error.
  memory.answers["inspect"] = std::make_shared<TextContent>("not json");
  EXPECT_EQ(roomErrorOf(memoryInspect(*client, "notes", std::nullopt)).message(),
            "Invalid return type from memory.inspect call");
  // Entries that are not strings are skipped without an error: of "a", 3 and "b", two remain.
  memory.answerJson("list", {{"memories", {"a", 3, "b"}}});
  EXPECT_EQ(waitFor(memoryList(*client, std::nullopt)), (std::vector<std::string>{"a", "b"}));
  // Replaces the previous answer. A reply without "memories" counts as an empty list and not as a
  // failure.
  memory.answerJson("list", {{"other", 1}});
  EXPECT_TRUE(waitFor(memoryList(*client, std::nullopt)).empty());
}

}  // namespace
}  // namespace tandrel::studio
