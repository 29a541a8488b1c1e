// The node details sheet's state against the test room server's memory
// toolkit over real sockets: the reload's statements, the rows it shows,
// and the upserts and deletes of its changes, with their callbacks. A
// retype writes the new relationship before it deletes the old one, and a
// failed delete keeps both listed until a retry succeeds.

#include "tandrel_studio/rooms/memory/memory_node_details_state.h"

#include "support/peers/test_memory_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_colors.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_records.h"
#include "tandrel_studio/rooms/memory/memory_graph_statements.h"

namespace tandrel::studio {
namespace {

using testing::waitFor;

// Drives one details state through load, edit, retype, delete and failure, and checks each outcome
// from up to three sides: the rows the state lists, the rows left in the store, and the callbacks
// recorded here. SetUp fills the store, open builds a state that has loaded nothing yet, and a
// test then refreshes it before acting on its rows. Relationships are compared as keys such as
// "e1->e2:WORKS_AT", so rows, store and callbacks can be matched directly. A failure is staged by
// putting an error into the toolkit's answers under the tool's name, where it stays until erased.
struct NodeDetailsCalls {
  std::vector<std::string> deleted;
  // Holds keys in the same source->target:TYPE form as rowKeys and storedKeys.
  std::vector<std::string> relationshipsDeleted;
  // A refresh that finds the entity adds one record and a saved context adds another, so the size
  // tells which steps reported.
  std::vector<Json> records;
};

class MemoryNodeDetailsStateTest : public testing::RoomClientFixture {
protected:
  void SetUp() override {
    // The client has to exist before open, which dereferences it.
    startClient();
    auto& store = memory.store("notes");
    // Clears the store first, so the rows below are its whole content and indexes such as [0] and
    // [1] are predictable.
    store = {};
    store.entities.push_back({"e1", "Ada", "PERSON", "Counts.", 0.8});
    store.entities.push_back({"e2", "Analytical Works", "ORGANIZATION", "", std::nullopt});
    // The id holds a backslash, a quote and text that reads like a condition, to exercise the
    // quoting of literals.
    store.entities.push_back({R"(x\' OR 1=1 //)", "Hostile", "PERSON", "", std::nullopt});
    // The type is stored in lower case on purpose: it is listed as WORKS_AT, so the tests also
    // cover matching the shown form to the stored one.
    store.relationships.push_back({"e1", "e2", "works_at", "Ada works there", 0.9});
    // Runs the other way with a blank type, so both rows touch both entities, and e1 is once a
    // source and once a target.
    store.relationships.push_back({"e2", "e1", "", "", std::nullopt});
  }
  // Does not load anything; a test calls refresh itself, which lets it set failing answers first.
  // A second call would replace the state and leave the earlier reference dangling.
  MemoryNodeDetailsState& open(const std::string& id, std::vector<Json> initial = {}) {
    MemoryNodeDetailsCallbacks callbacks;
    callbacks.onNodeDeleted = [this](const std::string& deleted) { calls.deleted.push_back(deleted); };
    // The callback passes the type first, while the key function takes it last, so the arguments
    // are reordered here.
    callbacks.onRelationshipDeleted = [this](const std::string& type, const std::string& source,
                                             const std::string& target) {
      calls.relationshipsDeleted.push_back(knowledgeGraphRelationshipKey(source, target, type));
    };
    callbacks.onNodeRecordUpdated = [this](const Json& record) { calls.records.push_back(record); };
    // The node starts with its id as name and UNKNOWN as type, so "Ada" and "PERSON" can only come
    // from the store. The 1.5 is the score, which a refresh leaves alone.
    MemoryGraphNode node{id, id, "UNKNOWN", {}, {}, 1.5};
    state = std::make_unique<MemoryNodeDetailsState>(*client, "notes", std::nullopt, node,
                                                     knowledgeGraphRecordFromNode(node), std::move(initial),
                                                     std::move(callbacks));
    return *state;
  }
  // Keeps the order of the state's list, which the tests compare too. Types are normalized first:
  // "works_at" becomes WORKS_AT and a blank one RELATED_TO.
  [[nodiscard]] std::vector<std::string> rowKeys() const {
    std::vector<std::string> keys;
    for (const auto& row : state->relationships()) {
      keys.push_back(knowledgeGraphRelationshipKey(row.value("source_entity_id", ""), row.value("target_entity_id", ""),
                                                   normalizedRelationshipType(row.value("relationship_type", Json()))));
    }
    return keys;
  }
  // Normalizes like rowKeys, so a stored "works_at" equals a listed WORKS_AT; the raw spelling in
  // the store cannot be told from these keys.
  [[nodiscard]] std::vector<std::string> storedKeys() {
    std::vector<std::string> keys;
    for (const auto& r : memory.store("notes").relationships) {
      keys.push_back(knowledgeGraphRelationshipKey(r.source, r.target, normalizedRelationshipType(r.type)));
    }
    return keys;
  }

  testing::TestMemoryToolkit memory{host};
  NodeDetailsCalls calls;
  // Declared after calls and therefore destroyed before it, because the state's callbacks write
  // into calls.
  std::unique_ptr<MemoryNodeDetailsState> state;
};

TEST_F(MemoryNodeDetailsStateTest, ReloadSendsItsThreeStatementsAndShowsTheRows) {
  auto& details = open("e1");
  waitFor(details.refresh());
  // The order is forced by the data: the third statement needs the entity ids found in the rows of
  // the second.
  ASSERT_EQ(memory.statements().size(), 3u);
  const std::string columns =
      " RETURN e.entity_id as entity_id, e.name as name, e.entity_type as entity_type, e.context as context, "
      "e.confidence as confidence";
  EXPECT_EQ(memory.statements()[0], "MATCH (e:Entity) WHERE e.entity_id = 'e1'" + columns + " LIMIT 1");
  EXPECT_EQ(memory.statements()[1], memoryRelationshipsOfEntityStatement("e1"));
  // Both rows join the same two entities, so four endpoints (e1, e2, e2, e1) shrink to two
  // conditions. No LIMIT here, as several entities are wanted.
  EXPECT_EQ(memory.statements()[2],
            "MATCH (e:Entity) WHERE e.entity_id = 'e1' OR e.entity_id = 'e2'" + columns);
  EXPECT_FALSE(details.isBusy());
  EXPECT_EQ(details.name(), "Ada");
  EXPECT_EQ(details.entityType(), "PERSON");
  EXPECT_EQ(details.context(), "Counts.");
  EXPECT_EQ(details.confidence(), 0.8);
  // The score belongs to the node handed to open, not to the store, and survives the reload.
  EXPECT_EQ(details.score(), 1.5);
  // The third statement asks for e1 again, yet its record is reported once.
  ASSERT_EQ(calls.records.size(), 1u);
  EXPECT_EQ(calls.records[0]["name"], "Ada");
  const auto resolved = details.resolvedRelationships();
  ASSERT_EQ(resolved.size(), 2u);
  EXPECT_EQ(resolved[0].target.name, "Analytical Works");
  EXPECT_EQ(resolved[0].target.entityType, "ORGANIZATION");
  EXPECT_EQ(resolved[0].confidence, 0.9);
  // "WORKS_AT" turns into "Works At", and 0.9 is padded to two decimals.
  EXPECT_EQ(formatKnowledgeGraphRelationshipLabel(QString::fromStdString(resolved[0].relationshipType), resolved[0].confidence), "Works At (0.90)");
  // A blank stored type is shown as RELATED_TO.
  EXPECT_EQ(resolved[1].relationshipType, "RELATED_TO");
  // Without a confidence the label has no bracket at all.
  EXPECT_EQ(formatKnowledgeGraphRelationshipLabel(QString::fromStdString(resolved[1].relationshipType), resolved[1].confidence), "Related To");
}

TEST_F(MemoryNodeDetailsStateTest, AHostileIdStaysInsideItsLiteral) {
  auto& details = open(R"(x\' OR 1=1 //)");
  waitFor(details.refresh());
  ASSERT_FALSE(memory.statements().empty());
  // Backslash and quote are both doubled: x\' goes out as x\\''. With only the quote doubled, a
  // reader that takes the backslash as an escape would end the literal at the second quote and
  // treat the rest as a condition.
  EXPECT_NE(memory.statements()[0].find(R"(WHERE e.entity_id = 'x\\'' OR 1=1 //' RETURN)"), std::string::npos);
  // The store read the whole id back out of the literal: one entity, not all.
  EXPECT_EQ(details.name(), "Hostile");
  EXPECT_EQ(calls.records.size(), 1u);
}

TEST_F(MemoryNodeDetailsStateTest, RowsKnownFromTheGraphStayWhenTheStoreHasNone) {
  // Stands for rows the graph already holds about an entity the store has no record of.
  const std::vector<Json> initial{
      Json{{"source_entity_id", "lost"}, {"target_entity_id", "e1"}, {"relationship_type", "KNOWS"}},
      Json{{"source_entity_id", "lost"}, {"target_entity_id", ""}, {"relationship_type", "KNOWS"}}};
  auto& details = open("lost", initial);
  waitFor(details.refresh());
  // An entity that is not found is no error; it merely brings no record, so the callback stays
  // silent.
  EXPECT_FALSE(details.error());
  EXPECT_TRUE(calls.records.empty());
  // Both rows are counted; the one without a target is not listed.
  EXPECT_EQ(details.relationships().size(), 2u);
  ASSERT_EQ(details.resolvedRelationships().size(), 1u);
  // With no stored entity to resolve it, the endpoint falls back to the UNKNOWN type.
  EXPECT_EQ(details.resolvedRelationships()[0].source.entityType, "UNKNOWN");
}

TEST_F(MemoryNodeDetailsStateTest, EditingOnlyTheDescriptionSendsNoDelete) {
  auto& details = open("e1");
  waitFor(details.refresh());
  const auto first = details.resolvedRelationships()[0];
  // WORKS_AT is already the normalized form of the stored "works_at", so the key does not change
  // and there is no old relationship to remove.
  waitFor(details.saveRelationship(first, {"WORKS_AT", std::string("Ada runs it"), 0.95}));
  EXPECT_EQ(host.callsOf("memory", "delete_relationships").size(), 0u);
  EXPECT_TRUE(calls.relationshipsDeleted.empty());
  // The saved row moves behind the others: e1->e2 was first after the refresh and is now last. The
  // brackets round the vector keep its commas from splitting the macro's arguments.
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"e2->e1:RELATED_TO", "e1->e2:WORKS_AT"}));
  // records_json is a string holding JSON, hence the parse. The whole record is sent, not just the
  // change: endpoint names come from the resolved entities and unset fields go out as null.
  EXPECT_EQ(Json::parse(memory.lastArguments("upsert_relationships")["records_json"].get<std::string>()).dump(),
            R"([{"source_entity_id":"e1","target_entity_id":"e2","relationship_type":"WORKS_AT",)"
            R"("description":"Ada runs it","confidence":0.95,"created_at":null,"valid_at":null,"expired_at":null,)"
            R"("invalid_at":null,"source_entity_name":"Ada","target_entity_name":"Analytical Works","metadata":null}])");
}

TEST_F(MemoryNodeDetailsStateTest, ARetypeWritesTheNewTypeBeforeDeletingTheOld) {
  auto& details = open("e1");
  waitFor(details.refresh());
  // Marks where the refresh ended, so the loop below collects the tools called by the save alone.
  const auto calledBefore = host.calls().size();
  waitFor(details.saveRelationship(details.resolvedRelationships()[0], {"WORKS_FOR", std::nullopt, std::nullopt}));
  std::vector<std::string> order;
  for (std::size_t i = calledBefore; i < host.calls().size(); ++i) order.push_back(host.calls()[i]->tool());
  EXPECT_EQ(order, (std::vector<std::string>{"upsert_relationships", "delete_relationships"}));
  // The delete names the old type as WORKS_AT although the store holds "works_at"; the stored keys
  // below show that it still found the row.
  EXPECT_EQ(memory.lastArguments("delete_relationships")["relationships"].dump(),
            R"([{"source_entity_id":"e1","target_entity_id":"e2","relationship_type":"WORKS_AT"}])");
  EXPECT_EQ(calls.relationshipsDeleted, std::vector<std::string>{"e1->e2:WORKS_AT"});
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"e2->e1:RELATED_TO", "e1->e2:WORKS_FOR"}));
  EXPECT_EQ(storedKeys(), (std::vector<std::string>{"e2->e1:RELATED_TO", "e1->e2:WORKS_FOR"}));
  EXPECT_FALSE(details.hasPendingDelete());
}

TEST_F(MemoryNodeDetailsStateTest, AFailedDeleteOfARetypeKeepsBothUntilARetry) {
  auto& details = open("e1");
  waitFor(details.refresh());
  // Stays in force for every later call of this tool until it is erased, so the retry below needs
  // the erase first.
  memory.answers["delete_relationships"] = std::make_shared<ErrorContent>("relationships are locked");
  waitFor(details.saveRelationship(details.resolvedRelationships()[0], {"WORKS_FOR", std::nullopt, std::nullopt}));
  // Stops the test here if there is no error, because the next line dereferences it.
  ASSERT_TRUE(details.error());
  EXPECT_NE(details.error()->indexOf("relationships are locked"), -1);
  EXPECT_TRUE(details.hasPendingDelete());
  // The failure must end the busy state.
  EXPECT_FALSE(details.isBusy());
  EXPECT_TRUE(calls.relationshipsDeleted.empty());
  // The old row keeps its place and the new one is appended, in the sheet and in the store alike,
  // so neither side has lost the relationship.
  const std::vector<std::string> both{"e1->e2:WORKS_AT", "e2->e1:RELATED_TO", "e1->e2:WORKS_FOR"};
  EXPECT_EQ(rowKeys(), both);
  EXPECT_EQ(storedKeys(), both);
  memory.answers.erase("delete_relationships");
  // Finishes the delete left over from the save; the callback for the old key arrives now and not
  // at the time of the failed attempt.
  waitFor(details.retryPendingDelete());
  EXPECT_FALSE(details.error());
  EXPECT_FALSE(details.hasPendingDelete());
  EXPECT_EQ(calls.relationshipsDeleted, std::vector<std::string>{"e1->e2:WORKS_AT"});
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"e2->e1:RELATED_TO", "e1->e2:WORKS_FOR"}));
}

TEST_F(MemoryNodeDetailsStateTest, AFailedUpsertChangesNothing) {
  auto& details = open("e1");
  waitFor(details.refresh());
  memory.answers["upsert_relationships"] = std::make_shared<ErrorContent>("upsert refused");
  waitFor(details.saveRelationship(details.resolvedRelationships()[0], {"WORKS_FOR", std::nullopt, std::nullopt}));
  EXPECT_TRUE(details.error());
  // Had the delete gone out after a refused upsert, the relationship would be gone under both
  // types.
  EXPECT_EQ(host.callsOf("memory", "delete_relationships").size(), 0u);
  // Even the order is untouched, whereas a save that succeeds moves the row to the end.
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"e1->e2:WORKS_AT", "e2->e1:RELATED_TO"}));
  EXPECT_EQ(storedKeys(), (std::vector<std::string>{"e1->e2:WORKS_AT", "e2->e1:RELATED_TO"}));
}

TEST_F(MemoryNodeDetailsStateTest, ABlankTypeIsDeletedAsRelatedTo) {
  auto& details = open("e1");
  waitFor(details.refresh());
  waitFor(details.deleteRelationship(details.resolvedRelationships()[1]));
  // The stored type is an empty string, but the delete sends the shown form, and the store's keys
  // below confirm that the blank row was the one removed.
  EXPECT_EQ(memory.lastArguments("delete_relationships")["relationships"].dump(),
            R"([{"source_entity_id":"e2","target_entity_id":"e1","relationship_type":"RELATED_TO"}])");
  EXPECT_EQ(calls.relationshipsDeleted, std::vector<std::string>{"e2->e1:RELATED_TO"});
  EXPECT_EQ(rowKeys(), std::vector<std::string>{"e1->e2:WORKS_AT"});
  EXPECT_EQ(storedKeys(), std::vector<std::string>{"e1->e2:WORKS_AT"});
}

TEST_F(MemoryNodeDetailsStateTest, AnEmptyContextIsSavedAsNull) {
  auto& details = open("e1");
  waitFor(details.refresh());
  // Text of nothing but spaces counts as empty and is written as null rather than as three spaces.
  waitFor(details.saveContext("   "));
  // Name, type and confidence are sent along as loaded, so the record written is complete and not
  // just the context.
  EXPECT_EQ(Json::parse(memory.lastArguments("upsert_nodes")["records_json"].get<std::string>()).dump(),
            R"([{"entity_id":"e1","name":"Ada","entity_type":"PERSON","context":null,"confidence":0.8,"created_at":null,)"
            R"("valid_at":null,"metadata":null}])");
  EXPECT_FALSE(details.context());
  // One record from the refresh and one from the save.
  ASSERT_EQ(calls.records.size(), 2u);
  EXPECT_TRUE(calls.records[1]["context"].is_null());
}

TEST_F(MemoryNodeDetailsStateTest, WalkingToARelatedEntityThenDeletingIt) {
  auto& details = open("e1");
  waitFor(details.refresh());
  // Gives back nothing to wait on, so the test pumps until the state is idle. The old rows vanish
  // at once, which keeps e1's relationships from showing under e2 during the load.
  details.openRelated(details.resolvedRelationships()[0].target);
  EXPECT_TRUE(details.isBusy());
  EXPECT_TRUE(details.relationships().empty());
  ASSERT_TRUE(testing::pumpUntil([&] { return !details.isBusy(); }));
  EXPECT_EQ(details.entityId(), "e2");
  EXPECT_EQ(details.name(), "Analytical Works");
  // Both stored rows have e2 at one end, so the count is again two.
  EXPECT_EQ(details.relationships().size(), 2u);
  EXPECT_TRUE(waitFor(details.deleteEntity()));
  EXPECT_EQ(memory.lastArguments("delete_entities")["entity_ids"].dump(), R"(["e2"])");
  // The callback names the entity walked to, not the one the sheet was opened with.
  EXPECT_EQ(calls.deleted, std::vector<std::string>{"e2"});
}

TEST_F(MemoryNodeDetailsStateTest, AFailedEntityReloadShowsItsError) {
  // Set before the refresh, so that the very first statement fails.
  memory.answers["query"] = std::make_shared<ErrorContent>("query failed: offline");
  auto& details = open("e1");
  waitFor(details.refresh());
  ASSERT_TRUE(details.error());
  EXPECT_NE(details.error()->indexOf("query failed: offline"), -1);
  EXPECT_FALSE(details.isBusy());
  memory.answers["delete_entities"] = std::make_shared<ErrorContent>("delete refused");
  // The delete is tried although nothing was loaded. It reports its failure as a false result and
  // as the state's error, and the callback is not run.
  EXPECT_FALSE(waitFor(details.deleteEntity()));
  EXPECT_TRUE(calls.deleted.empty());
  EXPECT_NE(details.error()->indexOf("delete refused"), -1);
}

}  // namespace
}  // namespace tandrel::studio
