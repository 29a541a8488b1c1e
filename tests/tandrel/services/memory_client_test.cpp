// The memory client's twelve tools against the test memory toolkit over real
// sockets, its records' reading and writing rules, and the decoding of query
// results with typed values.

#include "support/room_client_fixture.h"

#include "support/peers/test_memory_toolkit.h"
#include "tandrel/services/memory_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// Joins the room client with a toolkit that records the arguments of each tool and lets a test
// replace the answers.
class MemoryClientTest : public RoomClientFixture {
protected:
  // Starts the client on first use and hands out the same one later, so tests can call it without
  // caring about the order.
  MemoryClient& memoryClient() {
    if (!client) startClient();
    return client->memory();
  }
  TestMemoryToolkit memory{host};
};

// A namespace is an optional list of names. This one has two parts, and std::nullopt elsewhere
// stands for none.
const MemoryNamespace kNamespace = std::vector<std::string>{"team", "alpha"};

// The memory error of a failed future, by its text.
template <class T>
std::string memoryErrorOf(const async::Future<T>& future) {
  // Besides giving the text, this checks on every use that the error is marked as not retryable
  // and carries no code.
  const auto error = roomErrorOf(future);
  EXPECT_FALSE(error.retryable());
  EXPECT_FALSE(error.code());
  return error.message();
}

TEST_F(MemoryClientTest, EveryToolSendsItsArgumentsInOrder) {
  auto& api = memoryClient();
  waitFor(api.create("notes", kNamespace, true));
  // The dumped text is compared, so the order of the keys matters too. "ignore_exists" was not
  // passed and shows its default.
  EXPECT_EQ(memory.lastArguments("create").dump(),
            R"({"name":"notes","namespace":["team","alpha"],"overwrite":true,"ignore_exists":false})");
  waitFor(api.drop("notes", std::nullopt));
  // A missing namespace is written as null, not left out.
  EXPECT_EQ(memory.lastArguments("drop").dump(), R"({"name":"notes","namespace":null,"ignore_missing":false})");
  waitFor(api.create("notes", std::nullopt, false));  // the store the calls below use
  (void)waitFor(api.list(kNamespace));
  // Each check reads the arguments last seen for its own tool, so it has to follow its call before
  // the same tool is called again.
  EXPECT_EQ(memory.lastArguments("list").dump(), R"({"namespace":["team","alpha"]})");
  (void)waitFor(api.inspect("notes", kNamespace));
  EXPECT_EQ(memory.lastArguments("inspect").dump(), R"({"name":"notes","namespace":["team","alpha"]})");
  (void)waitFor(api.optimize("notes", std::nullopt));
  // Both "compact" and "cleanup" are on unless the caller says otherwise.
  EXPECT_EQ(memory.lastArguments("optimize").dump(),
            R"({"name":"notes","namespace":null,"compact":true,"cleanup":true})");
  (void)waitFor(api.query("notes", std::nullopt, "MATCH (n) RETURN n"));
  EXPECT_EQ(memory.lastArguments("query").dump(),
            R"({"name":"notes","namespace":null,"statement":"MATCH (n) RETURN n"})");
  (void)waitFor(api.ingestText("notes", std::nullopt, "Ada met Grace.", MemoryIngestStrategy::heuristic));
  // The model settings are sent as null even for the heuristic strategy, so the set of keys does
  // not depend on the strategy.
  EXPECT_EQ(memory.lastArguments("ingest_text").dump(),
            R"({"name":"notes","namespace":null,"text":"Ada met Grace.","strategy":"heuristic",)"
            R"("llm_model":null,"llm_temperature":null})");
  (void)waitFor(api.ingestText("notes", std::nullopt, "t", MemoryIngestStrategy::llm, "model-x", 0.25));
  EXPECT_EQ(memory.lastArguments("ingest_text")["strategy"], "llm");
  EXPECT_EQ(memory.lastArguments("ingest_text")["llm_model"], "model-x");
  // 0.25 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(memory.lastArguments("ingest_text")["llm_temperature"], 0.25);
  (void)waitFor(api.recall("notes", std::nullopt, "who is Ada?"));
  EXPECT_EQ(memory.lastArguments("recall").dump(),
            R"({"name":"notes","namespace":null,"query":"who is Ada?","limit":10,"include_relationships":true})");

  // Two fields are set and the other six are left to their defaults, to show how unset fields are
  // written.
  waitFor(api.upsertNodes("notes", std::nullopt, {{.name = "Ada", .metadata = TextMap{{"born", "1815"}}}}));
  const Json nodes = memory.lastArguments("upsert_nodes");
  ASSERT_TRUE(nodes["records_json"].is_string());  // a JSON text, not a nested list
  // Unset fields appear as null, so the record has the same eight keys whatever was filled in.
  EXPECT_EQ(nodes["records_json"].get<std::string>(),
            R"([{"entity_id":null,"name":"Ada","entity_type":null,"context":null,"confidence":null,)"
            R"("created_at":null,"valid_at":null,"metadata":{"born":"1815"}}])");
  EXPECT_EQ(nodes["merge"], true);
  waitFor(api.upsertRelationships("notes", std::nullopt, {{.sourceEntityId = "a", .targetEntityId = "b"}}));
  // The relationship type was not given and goes out as "RELATED_TO", while the other unset fields
  // become null.
  EXPECT_EQ(memory.lastArguments("upsert_relationships")["records_json"].get<std::string>(),
            R"([{"source_entity_id":"a","target_entity_id":"b","relationship_type":"RELATED_TO",)"
            R"("description":null,"confidence":null,"created_at":null,"valid_at":null,"expired_at":null,)"
            R"("invalid_at":null,"source_entity_name":null,"target_entity_name":null,"metadata":null}])");
  (void)waitFor(api.deleteEntities("notes", std::nullopt, {"e1", "e2"}));
  EXPECT_EQ(memory.lastArguments("delete_entities").dump(),
            R"({"name":"notes","namespace":null,"entity_ids":["e1","e2"]})");
  (void)waitFor(api.deleteRelationships("notes", std::nullopt, {{"a", "b", "KNOWS"}, {"a", "c", std::nullopt}}));
  // In a selector a missing type stays null. It does not turn into "RELATED_TO" as it does in a
  // record to be stored.
  EXPECT_EQ(memory.lastArguments("delete_relationships").dump(),
            R"({"name":"notes","namespace":null,"relationships":[)"
            R"({"source_entity_id":"a","target_entity_id":"b","relationship_type":"KNOWS"},)"
            R"({"source_entity_id":"a","target_entity_id":"c","relationship_type":null}]})");
}

TEST_F(MemoryClientTest, ResultsReadIntoRecordsThatWriteBackTheSame) {
  auto& api = memoryClient();
  // An entry that is not text is skipped: "a", 3, "b" gives "a" and "b". The next answer has no
  // list of memories at all, and that reads as an empty list, not as an error.
  memory.answerJson("list", {{"memories", {"a", 3, "b"}}});
  EXPECT_EQ(waitFor(api.list(std::nullopt)), (std::vector<std::string>{"a", "b"}));
  memory.answerJson("list", {{"other", 1}});
  EXPECT_TRUE(waitFor(api.list(std::nullopt)).empty());

  const Json details = {{"name", "notes"},
                        {"namespace", {"team"}},
                        {"path", "/m/notes"},
                        {"datasets", {{{"name", "entities"}, {"rows", 12}, {"columns", {"id", "name"}}}}}};
  memory.answerJson("inspect", details);
  // Reading and writing back must lose nothing, so the whole answer is compared and not single
  // fields.
  EXPECT_EQ(waitFor(api.inspect("notes", std::nullopt)).toJson(), details);

  // Null fields are part of the comparison: they have to be written back as null, not dropped. The
  // nested relationship has eight keys and must come back with no others, although a stored
  // relationship record has twelve.
  const Json recall = {{"name", "notes"},
                       {"query", "q"},
                       {"items",
                        {{{"entity_id", "e1"},
                          {"name", "Ada"},
                          {"entity_type", "person"},
                          {"context", nullptr},
                          {"confidence", 0.5},
                          {"created_at", "2025-01-01"},
                          {"valid_at", nullptr},
                          {"score", 0.9},
                          {"relationships",
                           {{{"source_entity_id", "e1"},
                             {"target_entity_id", "e2"},
                             {"relationship_type", "KNOWS"},
                             {"description", "colleagues"},
                             {"created_at", nullptr},
                             {"valid_at", nullptr},
                             {"expired_at", nullptr},
                             {"invalid_at", nullptr}}}}}}}};
  memory.answerJson("recall", recall);
  EXPECT_EQ(waitFor(api.recall("notes", std::nullopt, "q")).toJson(), recall);

  // The counts are read leniently: 3.7 becomes 3, the text "9" becomes 0, and a count that is
  // absent becomes 0 as well. Written back, the record has all six counts.
  memory.answerJson("optimize",
                    {{"name", "notes"}, {"datasets", {{{"dataset", "entities"}, {"files_added", 3.7}, {"bytes_removed", "9"}}}}});
  const auto optimized = waitFor(api.optimize("notes", std::nullopt));
  ASSERT_EQ(optimized.datasets.size(), 1u);
  EXPECT_EQ(optimized.datasets[0].filesAdded, 3);   // truncated
  EXPECT_EQ(optimized.datasets[0].bytesRemoved, 0);  // not a number
  EXPECT_EQ(optimized.toJson()["datasets"][0].dump(),
            R"({"dataset":"entities","fragments_added":0,"fragments_removed":0,"files_added":3,)"
            R"("files_removed":0,"old_versions_removed":0,"bytes_removed":0})");

  // A count of 1e300 fits no 64-bit integer, so it reads as 0 and does not fail the whole result.
  // The entity count beside it is unaffected.
  memory.answerJson("ingest_text",
                    {{"name", "notes"}, {"stats", {{"entities", 2}, {"sources", 1e300}}}, {"entity_ids", {"e1"}}});
  const auto ingested = waitFor(api.ingestText("notes", std::nullopt, "t", MemoryIngestStrategy::heuristic));
  EXPECT_EQ(ingested.stats.entities, 2);
  EXPECT_EQ(ingested.stats.sources, 0);  // beyond 64 bits
  EXPECT_EQ(ingested.entityIds, (std::vector<std::string>{"e1"}));

  memory.answerJson("delete_entities", {{"name", "notes"}, {"deleted_entities", 2}, {"deleted_relationships", 1}});
  EXPECT_EQ(waitFor(api.deleteEntities("notes", std::nullopt, {"e1"})).toJson().dump(),
            R"({"name":"notes","deleted_entities":2,"deleted_relationships":1})");
  // The answer has no count, which reads as 0.
  memory.answerJson("delete_relationships", {{"name", "notes"}});
  EXPECT_EQ(waitFor(api.deleteRelationships("notes", std::nullopt, {})).deletedRelationships, 0);
}

TEST_F(MemoryClientTest, WrongResultsFailWithTheToolsMemoryError) {
  auto& api = memoryClient();
  // A result of another kind, for every tool that needs JSON.
  for (const char* tool : {"list", "inspect", "optimize", "query", "ingest_text", "recall", "delete_entities",
                           "delete_relationships"}) {
    // Text content stands in for the expected JSON. The answers stay in place until a later line
    // replaces them, so one loop serves all the checks below.
    memory.answers[tool] = std::make_shared<TextContent>("not json");
  }
  EXPECT_EQ(memoryErrorOf(api.list(std::nullopt)), "Invalid return type from memory.list call");
  EXPECT_EQ(memoryErrorOf(api.inspect("n", std::nullopt)), "Invalid return type from memory.inspect call");
  EXPECT_EQ(memoryErrorOf(api.optimize("n", std::nullopt)), "Invalid return type from memory.optimize call");
  EXPECT_EQ(memoryErrorOf(api.query("n", std::nullopt, "s")), "Invalid return type from memory.query call");
  // The tool's name in the message keeps its underscore and does not follow the method's spelling.
  EXPECT_EQ(memoryErrorOf(api.ingestText("n", std::nullopt, "t", MemoryIngestStrategy::llm)),
            "Invalid return type from memory.ingest_text call");
  EXPECT_EQ(memoryErrorOf(api.recall("n", std::nullopt, "q")), "Invalid return type from memory.recall call");
  EXPECT_EQ(memoryErrorOf(api.deleteEntities("n", std::nullopt, {})),
            "Invalid return type from memory.delete_entities call");
  EXPECT_EQ(memoryErrorOf(api.deleteRelationships("n", std::nullopt, {})),
            "Invalid return type from memory.delete_relationships call");

  // Tools that return nothing accept any single content, but not a stream.
  memory.answers["create"] = std::make_shared<TextContent>("created");
  waitFor(api.create("n", std::nullopt, false));
  // A tool without a result still needs its call to finish with one content. A stream in its place
  // is refused with the same message as a wrong result.
  const HostedTool streaming = HostedTool::streamed(nullptr);
  for (const char* tool : {"create", "drop", "upsert_nodes", "upsert_relationships"}) {
    // Registering a tool again under its name replaces the toolkit's own, so from here on these
    // four no longer answer from the table of answers.
    host.addTool("memory", tool, streaming);
  }
  EXPECT_EQ(memoryErrorOf(api.create("n", std::nullopt, false)), "Invalid return type from memory.create call");
  EXPECT_EQ(memoryErrorOf(api.drop("n", std::nullopt)), "Invalid return type from memory.drop call");
  EXPECT_EQ(memoryErrorOf(api.upsertNodes("n", std::nullopt, {})), "Invalid return type from memory.upsert_nodes call");
  EXPECT_EQ(memoryErrorOf(api.upsertRelationships("n", std::nullopt, {})),
            "Invalid return type from memory.upsert_relationships call");

  // Records that break their rules.
  memory.answerJson("recall", {{"name", "n"}, {"query", "q"}, {"items", {{{"entity_id", "e"}, {"name", "x"}, {"entity_type", "t"}}}}});
  // The item lacks its score, which has no default. One bad item fails the whole recall.
  EXPECT_EQ(memoryErrorOf(api.recall("n", std::nullopt, "q")), "Invalid return type from memory.recall call");
  // Data sets may be absent, but if present they must be a list and not text.
  memory.answerJson("inspect", {{"name", "n"}, {"path", "/p"}, {"datasets", "entities"}});
  EXPECT_EQ(memoryErrorOf(api.inspect("n", std::nullopt)), "Invalid return type from memory.inspect call");
  // The number in the namespace fails the record. This is stricter than the list of memories,
  // where an entry that is not text is just skipped.
  memory.answerJson("inspect", {{"name", "n"}, {"path", "/p"}, {"namespace", {"a", 1}}});
  EXPECT_EQ(memoryErrorOf(api.inspect("n", std::nullopt)), "Invalid return type from memory.inspect call");
  // The statistics have to be an object; the leniency for single counts does not reach this far.
  memory.answerJson("ingest_text", {{"name", "n"}, {"stats", 3}});
  EXPECT_EQ(memoryErrorOf(api.ingestText("n", std::nullopt, "t", MemoryIngestStrategy::llm)),
            "Invalid return type from memory.ingest_text call");
  // The name is missing, and an empty list of data sets does not make up for it.
  memory.answerJson("optimize", {{"datasets", Json::array()}});
  EXPECT_EQ(memoryErrorOf(api.optimize("n", std::nullopt)), "Invalid return type from memory.optimize call");
  memory.answers["drop"] = std::make_shared<ErrorContent>("no such memory");
  // The drop tool was replaced by the streaming one above, so setting an answer alone would have
  // no effect. It is registered again to reply from the table.
  host.addTool("memory", "drop", HostedTool::answering([this](HostedToolCall&) { return memory.answers.at("drop"); }));
  // An error sent by the room keeps its own text and is not turned into the message for an invalid
  // result.
  EXPECT_EQ(memoryErrorOf(api.drop("n", std::nullopt)), "no such memory");
}

TEST(MemoryRecords, ReadTheirFieldsByTheirRules) {
  // Name and path are enough: the namespace stays unset and the data sets are empty.
  const auto details = MemoryDetails::fromJson(Json{{"name", "n"}, {"path", "/p"}});
  EXPECT_FALSE(details.namespace_);
  EXPECT_TRUE(details.datasets.empty());
  // The whole number 1 is accepted as a score and read as 1.0. A confidence that is not a number
  // is dropped, since that field is optional.
  const auto item = MemoryRecallItem::fromJson(
      Json{{"entity_id", "e"}, {"name", "x"}, {"entity_type", "t"}, {"score", 1}, {"confidence", "high"}});
  EXPECT_EQ(item.score, 1.0);
  EXPECT_FALSE(item.confidence);
  EXPECT_TRUE(item.relationships.empty());
  // An optional text of another type is a type error, not the memory error.
  EXPECT_THROW((void)MemoryRecallItem::fromJson(
                   Json{{"entity_id", "e"}, {"name", "x"}, {"entity_type", "t"}, {"score", 1}, {"context", 5}}),
               TypeError);

  // An empty type falls back to the default, and so does one that is not text, such as the 7
  // below. Neither is an error.
  EXPECT_EQ(MemoryRelationshipRecord::fromJson(Json{{"source_entity_id", "a"}, {"target_entity_id", "b"},
                                                    {"relationship_type", ""}})
                .relationshipType,
            "RELATED_TO");
  EXPECT_EQ(MemoryRelationshipRecord::fromJson(Json{{"source_entity_id", "a"}, {"target_entity_id", "b"},
                                                    {"relationship_type", 7}})
                .relationshipType,
            "RELATED_TO");
  // All twelve fields are present, some of them null, so the comparison below covers the complete
  // record and the order of its keys.
  const Json relationship = {{"source_entity_id", "a"}, {"target_entity_id", "b"}, {"relationship_type", "KNOWS"},
                             {"description", "d"},      {"confidence", 2},        {"created_at", nullptr},
                             {"valid_at", nullptr},     {"expired_at", nullptr},  {"invalid_at", nullptr},
                             {"source_entity_name", "A"}, {"target_entity_name", "B"}, {"metadata", {{"k", "v"}}}};
  const auto read = MemoryRelationshipRecord::fromJson(relationship);
  EXPECT_EQ(read.confidence, 2.0);
  Json written = relationship;
  // The whole number 2 would be dumped as "2" but the record writes "2.0", so the expected text
  // has to be changed before comparing.
  written["confidence"] = 2.0;  // read as floating point
  EXPECT_EQ(read.toJson().dump(), written.dump());

  // Returns the message of a memory error, or a marker text if the read succeeds, which then shows
  // up in the comparison. An exception of another type is not caught here and fails the test.
  auto errorText = [](auto read) {
    try {
      read();
    } catch (const RoomServerException& e) {
      return e.message();
    }
    return std::string("no memory error");
  };
  // An entity must have a name; the context alone is not enough. The message names the tool that
  // stores such records, although no call is made here.
  EXPECT_EQ(errorText([] { (void)MemoryEntityRecord::fromJson(Json{{"context", "c"}}); }),
            "Invalid return type from memory.upsert_nodes call");
  // Metadata maps text to text, so the number 1 fails the record.
  EXPECT_EQ(errorText([] { (void)MemoryEntityRecord::fromJson(Json{{"name", "n"}, {"metadata", {{"k", 1}}}}); }),
            "Invalid return type from memory.upsert_nodes call");
  // A relationship needs both of its ends, and here the target is missing. The selector below
  // lacks its source instead and names the deleting tool.
  EXPECT_EQ(errorText([] { (void)MemoryRelationshipRecord::fromJson(Json{{"source_entity_id", "a"}}); }),
            "Invalid return type from memory.upsert_relationships call");
  EXPECT_EQ(errorText([] { (void)MemoryRelationshipSelector::fromJson(Json{{"target_entity_id", "b"}}); }),
            "Invalid return type from memory.delete_relationships call");
  // A list in place of an object gives the same memory error.
  EXPECT_EQ(errorText([] { (void)MemoryEntityRecord::fromJson(Json::array()); }),
            "Invalid return type from memory.upsert_nodes call");
}

TEST(MemoryQueryRows, DecodeBothFormsAndEveryTypedValue) {
  // In the first form rows are plain objects under "results" and come back as they are. The second
  // form is marked by its kind and spells out typed columns. No rows at all is a valid result.
  EXPECT_EQ(decodeMemoryQueryRows(Json{{"results", {{{"a", 1}}}}}), (std::vector<Json>{{{"a", 1}}}));
  EXPECT_TRUE(decodeMemoryQueryRows(Json{{"kind", "rows"}, {"rows", Json::array()}}).empty());
  // Builds one named column. The value is itself an object holding the type and its content.
  auto column = [](const char* name, Json value) { return Json{{"name", name}, {"value", std::move(value)}}; };
  const Json rows = {
      {"kind", "rows"},
      {"rows",
       {{{"columns",
          {column("n", {{"type", "null"}}), column("b", {{"type", "bool"}, {"value", true}}),
           column("i", {{"type", "int"}, {"value", 2.9}}), column("neg", {{"type", "int"}, {"value", -2.9}}),
           column("f", {{"type", "float"}, {"value", 2}}), column("t", {{"type", "text"}, {"value", "x"}}),
           column("d", {{"type", "date"}, {"value", "2025-01-02"}}),
           column("ts", {{"type", "timestamp"}, {"value", "2025-01-02T03:04:05Z"}}),
           column("bin", {{"type", "binary"}, {"data", "AAH/"}}),
           column("l", {{"type", "list"}, {"items", {{{"type", "null"}}, {{"type", "bool"}, {"value", true}}}}}),
           column("s", {{"type", "struct"}, {"fields", {column("x", {{"type", "text"}, {"value", "y"}})}}}),
           column("t", {{"type", "text"}, {"value", "later"}})}}}}}};
  const auto decoded = decodeMemoryQueryRows(rows);
  ASSERT_EQ(decoded.size(), 1u);
  const Json& row = decoded[0];
  EXPECT_TRUE(row["n"].is_null());
  EXPECT_EQ(row["b"], true);
  // 2.9 is cut to 2 and -2.9 to -2. Both go towards zero; rounding down would give -3.
  EXPECT_EQ(row["i"], 2);
  EXPECT_TRUE(row["i"].is_number_integer());
  EXPECT_EQ(row["neg"], -2);
  // The value was sent as the whole number 2. The declared type decides, so it has to come out as
  // floating point.
  EXPECT_TRUE(row["f"].is_number_float());
  EXPECT_EQ(row["f"], 2.0);
  EXPECT_EQ(row["t"], "later");  // the later column of the same name wins
  // Dates and timestamps stay text, exactly as they were sent.
  EXPECT_EQ(row["d"], "2025-01-02");
  EXPECT_EQ(row["ts"], "2025-01-02T03:04:05Z");
  ASSERT_TRUE(row["bin"].is_binary());
  // In base64 "AAH/" stands for the values 0, 0, 7 and 63. Their 24 bits regroup into the bytes
  // 00, 01 and ff.
  EXPECT_EQ(row["bin"].get_binary(), (std::vector<std::uint8_t>{0x00, 0x01, 0xff}));
  // List items carry types of their own and are decoded by the same rules, as are the fields of a
  // struct, which become an object.
  EXPECT_EQ(row["l"], Json::parse("[null, true]"));
  EXPECT_EQ(row["s"], Json({{"x", "y"}}));

  // Wraps one value in a result with a single row and column, so that the value is the one thing
  // that can be wrong.
  auto rowOf = [&](Json value) { return Json{{"kind", "rows"}, {"rows", {{{"columns", {column("c", std::move(value))}}}}}}; };
  // The first six break the outer shape: the kind, the rows, the columns or a column's name and
  // value. The others break a single value. Nothing is converted here: 1 is no bool and "2" is no
  // number. An int of 1e300 is refused, unlike the ingest counts, where it reads as 0. Binary
  // content must sit under "data", not "value", and an unknown type inside a list fails the whole
  // result.
  const std::vector<Json> malformed = {
      Json{{"kind", "table"}},
      Json{{"results", {1}}},
      Json{{"kind", "rows"}, {"rows", {1}}},
      Json{{"kind", "rows"}, {"rows", {{{"columns", "x"}}}}},
      Json{{"kind", "rows"}, {"rows", {{{"columns", {{{"name", "c"}}}}}}}},  // a column without a value
      Json{{"kind", "rows"}, {"rows", {{{"columns", {{{"name", 1}, {"value", {{"type", "null"}}}}}}}}}},
      rowOf({{"type", "timestamp"}, {"value", 5}}),
      rowOf({{"type", "bool"}, {"value", 1}}),
      rowOf({{"type", "int"}, {"value", "2"}}),
      rowOf({{"type", "int"}, {"value", 1e300}}),
      rowOf({{"type", "float"}, {"value", "2"}}),
      rowOf({{"type", "binary"}, {"value", "AAH/"}}),
      rowOf({{"type", "list"}, {"items", {{{"type", "decimal"}}}}}),
      rowOf({{"type", "struct"}, {"fields", {{"x", 1}}}}),
      rowOf({{"type", "uuid"}, {"value", "x"}}),
      rowOf({{"value", "x"}}),
      rowOf("text"),
  };
  for (const auto& result : malformed) {
    // The exception is caught by hand because its message is checked too. The dumped input in the
    // output tells which entry of the list went wrong.
    try {
      (void)decodeMemoryQueryRows(result);
      ADD_FAILURE() << "decoded " << result.dump();
    } catch (const RoomServerException& e) {
      EXPECT_EQ(e.message(), "Invalid return type from memory.query call") << result.dump();
    }
  }
  // A value of the right shape with bad base64 fails with the decoder's own error, so callers of a
  // query can meet a second type of exception.
  EXPECT_THROW((void)decodeMemoryQueryRows(rowOf({{"type", "binary"}, {"data", "not base64!"}})), FormatError);
}

}  // namespace
}  // namespace tandrel::testing
