/*
 * Answers the "memory" tools of a test room from graphs of entities and relationships held in
 * memory, grouped by namespace and then by store name. A call first meets the canned `answers`,
 * then the held tools, whose calls wait for `release`, and otherwise goes to `answer`, which picks
 * the work by tool name. Statements of the query tool are matched against a few fixed regular
 * expressions, with `lookup` parsing the WHERE form by hand. Tests reach the same stores directly
 * through `store` and `putSeededStore`, so both sides must build the namespace key alike.
 */
#include "support/peers/test_memory_toolkit.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace tandrel::testing {
namespace {

// Joins the call's namespace into the key of `namespaces_`: ["a", "b"] gives "a/b". A missing
// namespace, one that is not a list and an empty list all give the empty key, the root namespace.
// Segments that are not strings are written as JSON, so 7 becomes "7".
std::string memoryNamespaceKey(const Json& arguments) {
  const Json& value = arguments.contains("namespace") ? arguments["namespace"] : Json();
  std::string key;
  if (!value.is_array()) return key;
  for (const auto& segment : value) {
    if (!key.empty()) key += '/';
    key += segment.is_string() ? segment.get<std::string>() : segment.dump();
  }
  return key;
}

// Must join just as `memoryNamespaceKey` does, or a store that a test puts in a namespace would
// not be found by calls naming that namespace.
std::string memoryKeyOf(const std::vector<std::string>& segments) {
  std::string key;
  for (const auto& segment : segments) {
    if (!key.empty()) key += '/';
    key += segment;
  }
  return key;
}

// A missing value and one that is not a string both read as empty text, so callers that must tell
// them apart check the type themselves.
std::string textArgument(const Json& arguments, const char* key) {
  return arguments.contains(key) && arguments[key].is_string() ? arguments[key].get<std::string>() : std::string();
}

std::string lowerMemoryText(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
  // char can hold, such as the bytes of UTF-8 text.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A relationship type as the store compares it: trimmed, upper-cased, and
// RELATED_TO when blank.
std::string normalisedMemoryType(const std::string& type) {
  const auto first = type.find_first_not_of(" \t\n\r");
  if (first == std::string::npos) return "RELATED_TO";
  // For "  depends_on " the first kept character is at 2 and the last at 11, so 11 - 2 + 1 = 10
  // characters remain.
  std::string trimmed = type.substr(first, type.find_last_not_of(" \t\n\r") - first + 1);
  for (char& c : trimmed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return trimmed;
}

ContentPtr memoryError(const std::string& text) { return std::make_shared<ErrorContent>(text); }
ContentPtr memoryJson(Json json) { return std::make_shared<JsonContent>(std::move(json)); }

Json entityRow(const TestMemoryToolkit::Entity& entity) {
  return Json{{"entity_id", entity.id}, {"name", entity.name}, {"entity_type", entity.type}, {"context", entity.context}};
}

Json memoryOptionalNumber(const std::optional<double>& value) { return value ? Json(*value) : Json(); }

// The row that `lookup` filters and returns. An empty context becomes null here, unlike in
// `entityRow`, so a term such as `e.context = ''` matches no entity: terms hold for strings only.
Json fullEntityRow(const TestMemoryToolkit::Entity& entity) {
  Json row = entityRow(entity);
  if (entity.context.empty()) row["context"] = nullptr;
  row["confidence"] = memoryOptionalNumber(entity.confidence);
  return row;
}

// Callers pass the size of the list as the fallback, so a statement without LIMIT returns every
// row, while LIMIT 0 returns none.
std::size_t limitOf(const std::smatch& match, std::size_t group, std::size_t fallback) {
  return match[group].matched ? std::size_t(std::stoul(match[group].str())) : fallback;
}

// The text of a single-quoted literal starting at `from` ("''" is a quote,
// "\\" a backslash); none when it does not end.
std::optional<std::pair<std::string, std::size_t>> readMemoryLiteral(const std::string& statement, std::size_t from) {
  std::string value;
  for (std::size_t i = from; i < statement.size(); ++i) {
    const char c = statement[i];
    // Tested before the quote, so an escaped quote does not end the literal. The next character is
    // taken as it stands: a backslash and n give the letter n, not a line feed.
    if (c == '\\' && i + 1 < statement.size()) {
      value += statement[++i];
    } else if (c == '\'') {
      // A doubled quote is one quote of the text; a single one ends it. Reading `O''Brien' OR`
      // from 0 gives "O'Brien" and 9, the position just after the closing quote, where the caller
      // goes on parsing.
      if (i + 1 < statement.size() && statement[i + 1] == '\'') {
        value += '\'';
        ++i;
      } else {
        return std::make_pair(value, i + 1);
      }
    } else {
      value += c;
    }
  }
  return std::nullopt;
}

}  // namespace

// Starts with two seeded stores in the root namespace. Each handler keeps `this` and its own copy
// of the tool's name, so the toolkit must outlive the calls the host passes to it.
TestMemoryToolkit::TestMemoryToolkit(RoomToolHost& host) : host_(host) {
  putSeededStore("notes");
  putSeededStore("research");
  for (const char* tool : kTools) {
    host_.addTool("memory", tool,
                  HostedTool{[this, name = std::string(tool)](HostedToolCall& call) -> std::optional<ContentPtr> {
                    const auto* content = contentAs<JsonContent>(call.input());
                    const Json arguments = content ? content->json() : Json::object();
                    // A canned answer wins over everything below: the store is not touched, the
                    // statement is not recorded and the call is not held.
                    if (const auto it = answers.find(name); it != answers.end()) return it->second;
                    // Recorded before the hold is checked, so a test can read the statement of a
                    // query that is still waiting.
                    if (name == "query") statements_.push_back(textArgument(arguments, "statement"));
                    if (held_.count(name)) {
                      // Only the id and the arguments are kept, not the call itself; `release`
                      // asks the host for the call again by that id.
                      waiting_.push_back({name, call.toolCallId(), arguments});
                      return std::nullopt;
                    }
                    return answer(name, arguments);
                  }});
  }
}

// Creates the namespace and an empty store when they are not there yet, so a mistyped name gives a
// new store rather than an error.
TestMemoryToolkit::Store& TestMemoryToolkit::store(const std::string& name,
                                                   const std::vector<std::string>& namespacePath) {
  return namespaces_[memoryKeyOf(namespacePath)][name];
}

void TestMemoryToolkit::putSeededStore(const std::string& name, const std::vector<std::string>& namespacePath) {
  // Replaces the whole store: whatever it held before is gone.
  store(name, namespacePath) = seededGraph();
}

std::vector<std::string> TestMemoryToolkit::storeNames(const std::vector<std::string>& namespacePath) const {
  std::vector<std::string> names;
  // Uses find rather than the index operator, so that asking for the names does not create the
  // namespace. An unknown namespace and an empty one both give an empty list.
  const auto it = namespaces_.find(memoryKeyOf(namespacePath));
  if (it == namespaces_.end()) return names;
  for (const auto& [name, store] : it->second) names.push_back(name);
  return names;
}

TestMemoryToolkit::Store TestMemoryToolkit::seededGraph() {
  Store seeded;
  const char* people[] = {"Ada Lovelace", "Grace Hopper", "Alan Turing",   "Katherine Johnson",
                          "Edsger Dijkstra", "Barbara Liskov", "Donald Knuth", "Margaret Hamilton",
                          "John Backus",  "Frances Allen", "Ken Thompson",  "Radia Perlman"};
  const char* projects[] = {"Analytical Engine", "Compiler", "Codebreaking", "Orbital Mechanics",
                            "Shortest Paths",    "Abstraction", "Typesetting", "Flight Software"};
  const char* teams[] = {"Foundations", "Languages", "Systems", "Navigation", "Networks", "Theory"};
  const char* places[] = {"London", "Cambridge", "Houston", "Zurich"};
  // The order of these four loops fixes the positions the relationships below rely on: people 0 to
  // 11, projects 12 to 19, teams 20 to 25 and places 26 to 29. Adding or moving a name means
  // changing those offsets too.
  for (const char* person : people) {
    // The id takes the first name only, "person-ada" for Ada Lovelace, so the first names in the
    // list must stay distinct for the ids to be unique.
    seeded.entities.push_back({"person-" + lowerMemoryText(person).substr(0, lowerMemoryText(person).find(' ')), person,
                               "PERSON", std::string(person) + " works on computing."});
  }
  for (const char* project : projects) {
    std::string id = "project-" + lowerMemoryText(project);
    std::replace(id.begin(), id.end(), ' ', '-');
    seeded.entities.push_back({id, project, "PROJECT", std::string("The ") + project + " project."});
  }
  for (const char* team : teams) {
    seeded.entities.push_back({"team-" + lowerMemoryText(team), team, "TEAM", std::string(team) + " team."});
  }
  for (const char* place : places) {
    seeded.entities.push_back({"place-" + lowerMemoryText(place), place, "PLACE", std::string("The city of ") + place + "."});
  }
  const auto& e = seeded.entities;
  // 12 people × 2 projects, 12 memberships, 6 team sites, 8 dependencies.
  for (std::size_t i = 0; i < 12; ++i) {
    // The remainders wrap the twelve people around eight projects and six teams. Person 9 works on
    // entity 12 + 1 = 13, reviews 12 + 12 % 8 = 16 and belongs to team 20 + 3 = 23.
    seeded.relationships.push_back({e[i].id, e[12 + i % 8].id, "WORKS_ON", e[i].name + " works on " + e[12 + i % 8].name});
    seeded.relationships.push_back(
        {e[i].id, e[12 + (i + 3) % 8].id, "WORKS_ON", e[i].name + " reviews " + e[12 + (i + 3) % 8].name});
    seeded.relationships.push_back({e[i].id, e[20 + i % 6].id, "MEMBER_OF", e[i].name + " is in " + e[20 + i % 6].name});
  }
  for (std::size_t i = 0; i < 6; ++i) {
    seeded.relationships.push_back({e[20 + i].id, e[26 + i % 4].id, "BASED_IN", e[20 + i].name + " sits in " + e[26 + i % 4].name});
  }
  // Makes a ring: each project depends on the next, and the last one, 19, on the first, 12. The
  // empty description is deliberate data for the rows of `lookup` and `recall`, which report it as
  // null.
  for (std::size_t i = 0; i < 8; ++i) {
    seeded.relationships.push_back({e[12 + i].id, e[12 + (i + 1) % 8].id, "DEPENDS_ON", std::string()});
  }
  return seeded;
}

// Ends the hold and answers the tool's waiting calls in the order they came. The hold is lifted
// first, so later calls of the tool are answered at once.
void TestMemoryToolkit::release(const std::string& tool) {
  held_.erase(tool);
  // The list is moved out and cleared before the walk because calls of other tools go back into
  // `waiting_` during it; they keep their order. Pushing into the vector being walked could
  // invalidate the loop's iterators.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& call : waiting) {
    if (call.tool != tool) {
      waiting_.push_back(std::move(call));
      continue;
    }
    // The answer is worked out now, not when the call came, so it sees the store as it is at
    // release. A call the host no longer finds is dropped without running its tool, and so changes
    // nothing.
    if (auto hosted = host_.findCall(call.toolCallId)) hosted->respond(*answer(call.tool, call.arguments));
  }
}

// Null stands both for a tool that was not called and for a last call whose input was not JSON.
Json TestMemoryToolkit::lastArguments(const std::string& tool) const {
  const auto calls = host_.callsOf("memory", tool);
  if (calls.empty()) return nullptr;
  const auto* content = contentAs<JsonContent>(calls.back()->input());
  return content ? content->json() : Json(nullptr);
}

// Runs one tool on the store named by the arguments. The order of the checks matters: list needs
// no store and create may make one, while everything after them works on a store that exists.
ContentPtr TestMemoryToolkit::answer(const std::string& tool, const Json& arguments) {
  const std::string name = textArgument(arguments, "name");
  // The index operator creates the namespace on first use, so even a list of an unknown namespace
  // succeeds, with no names.
  auto& stores = namespaces_[memoryNamespaceKey(arguments)];
  if (tool == "list") {
    Json names = Json::array();
    for (const auto& [stored, store] : stores) names.push_back(stored);
    return memoryJson({{"memories", names}});
  }
  const bool exists = stores.count(name) != 0;
  if (tool == "create") {
    const bool overwrite = arguments.value("overwrite", false);
    if (exists && !overwrite && !arguments.value("ignore_exists", false)) {
      return memoryError("memory already exists: " + name);
    }
    // An existing store is emptied with overwrite and left as it is with ignore_exists; when both
    // are set, overwrite wins. Without either, the error above has already been returned.
    if (!exists || overwrite) stores[name] = Store{};
    return std::make_shared<EmptyContent>();
  }
  // From here on the store must exist. Dropping a missing one succeeds only with ignore_missing;
  // any other tool gets the error, even one whose name is unknown.
  if (!exists) {
    if (tool == "drop" && arguments.value("ignore_missing", false)) return std::make_shared<EmptyContent>();
    return memoryError("memory not found: " + name);
  }
  Store& store = stores[name];
  const Json namespaceValue = arguments.contains("namespace") ? arguments["namespace"] : Json();
  if (tool == "drop") {
    // Ends the life of what `store` refers to, so nothing may use that reference after this line.
    stores.erase(name);
    return std::make_shared<EmptyContent>();
  }
  if (tool == "inspect") {
    // The key adds its own slash only when it is not empty: store "notes" has the path
    // "/memory/notes" in the root and "/memory/a/b/notes" in the namespace ["a", "b"].
    const std::string key = memoryNamespaceKey(arguments);
    return memoryJson({{"name", name},
                       {"namespace", namespaceValue},
                       {"path", "/memory/" + (key.empty() ? std::string() : key + "/") + name},
                       {"datasets",
                        {{{"name", "entities"},
                          {"rows", store.entities.size()},
                          {"columns", {"entity_id", "name", "entity_type", "context"}}},
                         {{"name", "relationships"},
                          {"rows", store.relationships.size()},
                          {"columns", {"source_entity_id", "target_entity_id", "relationship_type", "description"}}}}}});
  }
  if (tool == "optimize") {
    // Fixed figures: the store is not changed, and a second call reports the same.
    return memoryJson({{"name", name},
                       {"datasets",
                        {{{"dataset", "entities"}, {"fragments_added", 1}, {"fragments_removed", 3}, {"files_added", 1},
                          {"files_removed", 3}, {"old_versions_removed", 2}, {"bytes_removed", 4096}}}}});
  }
  if (tool == "query") return query(store, textArgument(arguments, "statement"));
  if (tool == "recall") return memoryJson(recall(name, store, textArgument(arguments, "query")));
  if (tool == "ingest_text") {
    // Capitalised words become entities, each related to the one before.
    static const std::regex word("[A-Z][a-z]+");
    const std::string text = textArgument(arguments, "text");
    Json ids = Json::array();
    std::size_t relationships = 0;
    std::string previous;
    // "Ada met Grace" adds "ingested-ada" and "ingested-grace" and one relationship from the first
    // to the second. A word needs a capital followed by a small letter, so "USA" is passed over.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
      const std::string found = it->str();
      const std::string id = "ingested-" + lowerMemoryText(found);
      // A word already known by its id adds no second entity, and the stored one keeps its first
      // context. Its id is still listed below, so the "entities" figure counts mentions: "Ada met
      // Ada" reports 2, stores one entity and relates it to itself.
      if (std::none_of(store.entities.begin(), store.entities.end(), [&](const Entity& e) { return e.id == id; })) {
        store.entities.push_back({id, found, "CONCEPT", text});
      }
      ids.push_back(id);
      if (!previous.empty()) {
        store.relationships.push_back({previous, id, "MENTIONED_WITH", text});
        ++relationships;
      }
      previous = id;
    }
    return memoryJson({{"name", name},
                       {"stats", {{"entities", ids.size()}, {"relationships", relationships}, {"sources", 1}}},
                       {"entity_ids", ids}});
  }
  if (tool == "delete_entities") {
    // Ids that are not strings are skipped, and ids with no entity do no harm to the counts, which
    // come from the sizes before and after.
    std::set<std::string> ids;
    for (const auto& id : arguments.value("entity_ids", Json::array())) {
      if (id.is_string()) ids.insert(id.get<std::string>());
    }
    const auto before = store.entities.size();
    const auto relationshipsBefore = store.relationships.size();
    // Relationships go with the entity at either end, so this deletion leaves none pointing at an
    // entity it removed. They are matched by id, so those naming a listed id are removed even when
    // no such entity was stored.
    std::erase_if(store.entities, [&](const Entity& e) { return ids.count(e.id) != 0; });
    std::erase_if(store.relationships,
                  [&](const Relationship& r) { return ids.count(r.source) != 0 || ids.count(r.target) != 0; });
    return memoryJson({{"name", name},
                       {"deleted_entities", before - store.entities.size()},
                       {"deleted_relationships", relationshipsBefore - store.relationships.size()}});
  }
  if (tool == "delete_relationships") {
    const auto before = store.relationships.size();
    // The selectors run one after another on the same list, and the total is taken once at the
    // end, so a selector given twice counts nothing twice.
    for (const auto& selector : arguments.value("relationships", Json::array())) {
      const std::string source = textArgument(selector, "source_entity_id");
      const std::string target = textArgument(selector, "target_entity_id");
      const Json type = selector.value("relationship_type", Json());
      // Direction matters: a selector from A to B leaves B to A alone. Without a type, all
      // relationships from A to B go; with one, "works_on" also removes "WORKS_ON", and a blank
      // type stands for RELATED_TO.
      std::erase_if(store.relationships, [&](const Relationship& r) {
        return r.source == source && r.target == target &&
               (!type.is_string() || normalisedMemoryType(r.type) == normalisedMemoryType(type.get<std::string>()));
      });
    }
    return memoryJson({{"name", name}, {"deleted_relationships", before - store.relationships.size()}});
  }
  if (tool == "upsert_nodes" || tool == "upsert_relationships") {
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // array. Bad JSON, a missing argument and JSON of another kind thus all end in the same error,
    // before any record is written.
    const Json records = Json::parse(textArgument(arguments, "records_json"), nullptr, false);
    if (!records.is_array()) return memoryError("records_json is not a JSON list");
    // Records are applied in order, so of two with the same identity in one call the later one
    // stays.
    for (const auto& record : records) {
      if (tool == "upsert_nodes") {
        // A record without a text id gets one made from its name, so writing {"name": "Ada"} twice
        // updates "node-Ada" instead of adding a second entity.
        const std::string id = record.value("entity_id", Json()).is_string() ? textArgument(record, "entity_id")
                                                                             : "node-" + textArgument(record, "name");
        Entity written{id, textArgument(record, "name"),
                       record.value("entity_type", Json()).is_string() ? textArgument(record, "entity_type")
                                                                       : "UNKNOWN",
                       textArgument(record, "context"),
                       record.value("confidence", Json()).is_number()
                           ? std::optional<double>(record["confidence"].get<double>())
                           : std::nullopt};
        // The stored entity keeps its place.
        const auto found =
            std::find_if(store.entities.begin(), store.entities.end(), [&](const Entity& e) { return e.id == id; });
        // The new record replaces the old as a whole, with no merging: a context or confidence it
        // leaves out is lost. Keeping the place matters because LIMIT and `recall` take entities
        // in stored order.
        if (found != store.entities.end()) {
          *found = std::move(written);
        } else {
          store.entities.push_back(std::move(written));
        }
      } else {
        // The type is stored as written; it is normalised only for comparing, so rows show the
        // spelling of the latest write.
        Relationship written{textArgument(record, "source_entity_id"), textArgument(record, "target_entity_id"),
                             textArgument(record, "relationship_type"), textArgument(record, "description"),
                             record.value("confidence", Json()).is_number()
                                 ? std::optional<double>(record["confidence"].get<double>())
                                 : std::nullopt};
        // One relationship per source, target and type.
        std::erase_if(store.relationships, [&](const Relationship& r) {
          return r.source == written.source && r.target == written.target &&
                 normalisedMemoryType(r.type) == normalisedMemoryType(written.type);
        });
        // Unlike an entity, a rewritten relationship moves to the end of the list, and can thereby
        // fall outside a LIMIT it was within before.
        store.relationships.push_back(std::move(written));
      }
    }
    return std::make_shared<EmptyContent>();
  }
  return memoryError("unknown memory tool " + tool);
}

// Tries three fixed statement shapes, each of which must match the whole statement, then `lookup`,
// and reports an error when none fits. Keywords may be in either case, and a closing semicolon is
// accepted.
ContentPtr TestMemoryToolkit::query(Store& store, const std::string& statement) {
  static const std::regex entities(
      R"(^\s*MATCH\s*\(e:Entity\)\s*RETURN\s+e\.name\s+as\s+name\s*,\s*e\.entity_type\s+as\s+type(?:\s+LIMIT\s+(\d+))?\s*;?\s*$)",
      std::regex::icase);
  static const std::regex relationships(
      R"(^\s*MATCH\s*\(a:Entity\)\s*-\s*\[r\]\s*->\s*\(b:Entity\)\s*RETURN\s+a\.name\s+as\s+source\s*,\s*r\.relationship_type\s+as\s+relationship_type\s*,\s*b\.name\s+as\s+target(?:\s+LIMIT\s+(\d+))?\s*;?\s*$)",
      std::regex::icase);
  // The back reference makes RETURN name the variable that MATCH bound: `MATCH (n) RETURN n LIMIT
  // 5` gives the first five entities, while returning another variable does not match. The label
  // is optional.
  static const std::regex whole(R"(^\s*MATCH\s*\((\w+)(?::Entity)?\)\s*RETURN\s+\1(?:\s+LIMIT\s+(\d+))?\s*;?\s*$)",
                                std::regex::icase);
  std::smatch match;
  Json rows = Json::array();
  if (std::regex_match(statement, match, entities)) {
    const std::size_t limit = limitOf(match, 1, store.entities.size());
    for (std::size_t i = 0; i < store.entities.size() && i < limit; ++i) {
      rows.push_back({{"name", store.entities[i].name}, {"type", store.entities[i].type}});
    }
    return memoryJson({{"results", rows}});
  }
  if (std::regex_match(statement, match, whole)) {
    const std::size_t limit = limitOf(match, 2, store.entities.size());
    for (std::size_t i = 0; i < store.entities.size() && i < limit; ++i) rows.push_back(entityRow(store.entities[i]));
    return memoryJson({{"results", rows}});
  }
  if (std::regex_match(statement, match, relationships)) {
    const std::size_t limit = limitOf(match, 1, store.relationships.size());
    // Falls back to the id, since an upserted relationship may name an entity that was not stored.
    // The function of the same name in `lookup` gives null instead.
    const auto nameOf = [&](const std::string& id) {
      for (const auto& entity : store.entities) {
        if (entity.id == id) return entity.name;
      }
      return id;
    };
    for (std::size_t i = 0; i < store.relationships.size() && i < limit; ++i) {
      const auto& r = store.relationships[i];
      rows.push_back({{"source", nameOf(r.source)}, {"relationship_type", r.type}, {"target", nameOf(r.target)}});
    }
    return memoryJson({{"results", rows}});
  }
  if (auto found = lookup(store, statement)) return memoryJson({{"results", *found}});
  return memoryError("query failed: cannot parse statement near \"" + statement.substr(0, 24) + "\"");
}

// "MATCH (<alias>:Entity|RELATIONSHIP) WHERE <alias>.<column> = '<text>' [OR …]
// RETURN <alias> | <alias>.<column> as <name>, … [LIMIT n]": the entities or
// relationships any of whose terms holds; none for any other statement.
std::optional<Json> TestMemoryToolkit::lookup(const Store& store, const std::string& statement) {
  // The patterns are used in turn on what is left of the statement, with `at` as the position
  // reached. In `MATCH (e:Entity) WHERE e.name = 'Ada Lovelace' RETURN e` the head ends at 23, the
  // term with its opening quote at 33 and the literal at 46, where the tail begins.
  static const std::regex head(R"(^\s*MATCH\s*\((\w+):(Entity|RELATIONSHIP)\)\s*WHERE\s+)", std::regex::icase);
  static const std::regex term(R"(^(\w+)\.(\w+)\s*=\s*')");
  static const std::regex joiner(R"(^\s+OR\s+)", std::regex::icase);
  static const std::regex tail(R"(^\s*RETURN\s+(.+?)(?:\s+LIMIT\s+(\d+))?\s*;?\s*$)", std::regex::icase);
  static const std::regex column(R"(^\s*(\w+)\.(\w+)\s+as\s+(\w+)\s*$)", std::regex::icase);
  std::smatch match;
  if (!std::regex_search(statement, match, head)) return std::nullopt;
  // Copied now, because `match` is used again for every later piece.
  const std::string alias = match[1].str();
  const bool entities = lowerMemoryText(match[2].str()) == "entity";
  std::size_t at = std::size_t(match.length(0));
  std::vector<std::pair<std::string, std::string>> terms;
  while (true) {
    // A named copy, so that ^ anchors at the position reached and because `match` holds iterators
    // into the string it searched: this must live until the column has been read from it.
    const std::string rest = statement.substr(at);
    if (!std::regex_search(rest, match, term) || match[1].str() != alias) return std::nullopt;
    // The literal is read by hand because it may contain escaped quotes, or words such as OR and
    // RETURN, that must not be taken for the end of the term.
    const auto literal = readMemoryLiteral(statement, at + std::size_t(match.length(0)));
    if (!literal) return std::nullopt;
    terms.emplace_back(match[2].str(), literal->first);
    at = literal->second;
    const std::string after = statement.substr(at);
    // No OR means the terms are over, and the tail must match from here. At least one term is
    // needed, and an AND is refused because the tail does not match it.
    if (!std::regex_search(after, match, joiner)) break;
    at += std::size_t(match.length(0));
  }
  const std::string rest = statement.substr(at);
  if (!std::regex_match(rest, match, tail)) return std::nullopt;
  const std::string columns = match[1].str();
  // Without LIMIT the bound is the largest std::size_t, which the row count does not reach.
  const std::size_t limit = match[2].matched ? std::size_t(std::stoul(match[2].str())) : std::size_t(-1);
  std::vector<std::pair<std::string, std::string>> projection;
  // Returning the bare alias leaves the projection empty, which below means whole rows.
  if (columns != alias) {
    std::size_t from = 0;
    // The bound includes the size itself, so a trailing comma yields one last empty piece; that
    // piece fails the column pattern and the statement is refused.
    while (from <= columns.size()) {
      const std::size_t comma = columns.find(',', from);
      const std::string piece = columns.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      std::smatch part;
      if (!std::regex_match(piece, part, column) || part[1].str() != alias) return std::nullopt;
      projection.emplace_back(part[2].str(), part[3].str());
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  const auto nameOf = [&](const std::string& id) -> Json {
    for (const auto& entity : store.entities) {
      if (entity.id == id) return entity.name;
    }
    return nullptr;
  };
  // Both kinds are turned into JSON rows first, so the terms and the projection below can look
  // columns up by name without knowing which kind they have.
  std::vector<Json> candidates;
  if (entities) {
    for (const auto& entity : store.entities) candidates.push_back(fullEntityRow(entity));
  } else {
    for (const auto& r : store.relationships) {
      candidates.push_back({{"source_entity_id", r.source},
                            {"target_entity_id", r.target},
                            {"relationship_type", r.type},
                            {"description", r.description.empty() ? Json() : Json(r.description)},
                            {"source_entity_name", nameOf(r.source)},
                            {"target_entity_name", nameOf(r.target)},
                            {"confidence", memoryOptionalNumber(r.confidence)}});
    }
  }
  Json rows = Json::array();
  for (const auto& candidate : candidates) {
    // The limit counts rows that hold, not candidates looked at.
    if (rows.size() >= limit) break;
    // One true term is enough. An unknown column, a null and a number such as the confidence do
    // not equal any literal, so they make the term false rather than failing the query.
    const bool holds = std::any_of(terms.begin(), terms.end(), [&](const auto& t) {
      return candidate.contains(t.first) && candidate[t.first].is_string() &&
             candidate[t.first].template get<std::string>() == t.second;
    });
    if (!holds) continue;
    if (projection.empty()) {
      rows.push_back(candidate);
      continue;
    }
    Json row = Json::object();
    // Columns appear under the name given after "as"; one the row lacks comes back as null.
    for (const auto& [key, name] : projection) row[name] = candidate.contains(key) ? candidate[key] : Json();
    rows.push_back(std::move(row));
  }
  return rows;
}

Json TestMemoryToolkit::recall(const std::string& name, Store& store, const std::string& query) const {
  // Entities whose name, type or context holds a word of the query.
  std::vector<std::string> words;
  // Words shorter than three letters are dropped, and digits split words.
  static const std::regex word("[A-Za-z]{3,}");
  for (auto it = std::sregex_iterator(query.begin(), query.end(), word); it != std::sregex_iterator(); ++it) {
    words.push_back(lowerMemoryText(it->str()));
  }
  // Question words that would match by accident, as "the" does in "theory". A query made only of
  // these finds nothing.
  static const std::set<std::string> ignored{"who", "what", "the", "and", "does", "with", "about", "for", "works"};
  Json items = Json::array();
  for (const auto& entity : store.entities) {
    // At most ten items, taken in stored order and not by how well they match: "person" fits all
    // twelve seeded people, and the last two are left out.
    if (items.size() >= 10) break;
    const std::string haystack = lowerMemoryText(entity.name + " " + entity.type);
    const bool matches = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      // Looks for the word anywhere in the lower-cased name and type, so "comp" finds "Compiler".
      return !ignored.count(w) && haystack.find(w) != std::string::npos;
    });
    if (!matches) continue;
    Json relationships = Json::array();
    for (const auto& r : store.relationships) {
      // Relationships are included from either end, so one between two found entities is listed
      // under both.
      if (r.source != entity.id && r.target != entity.id) continue;
      relationships.push_back({{"source_entity_id", r.source},
                               {"target_entity_id", r.target},
                               {"relationship_type", r.type},
                               {"description", r.description.empty() ? Json() : Json(r.description)},
                               {"created_at", "2026-01-05T10:00:00Z"},
                               {"valid_at", nullptr},
                               {"expired_at", nullptr},
                               {"invalid_at", nullptr}});
    }
    // The score falls with the position in the list, as size() is read before the item is added:
    // 1.0 for the first, 0.95 for the second, 0.55 for the tenth. Confidence and creation time are
    // constants, so the same store and query give the same answer.
    items.push_back({{"entity_id", entity.id},
                     {"name", entity.name},
                     {"entity_type", entity.type},
                     {"context", entity.context},
                     {"confidence", 0.9},
                     {"created_at", "2026-01-05T10:00:00Z"},
                     {"valid_at", nullptr},
                     {"score", 1.0 - 0.05 * double(items.size())},
                     {"relationships", relationships}});
  }
  return {{"name", name}, {"query", query}, {"items", items}};
}

}  // namespace tandrel::testing
