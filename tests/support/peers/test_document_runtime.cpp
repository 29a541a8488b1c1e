/*
 * Keeps an ordered list of operations in memory for each registered document and passes their
 * deltas on to that document. Local changes are first turned into deltas under fresh ids, while
 * backend payloads bring their own ids; both then go through applyOperation, which drops an id it
 * has already seen. A state vector is the list of known ids, and a state is the operations missing
 * from such a list. Attribute deltas that later ones overwrite completely are cut down to their
 * ids, here and in the log keeper. Calls are recorded as they arrive, with their arguments kept up
 * to a byte limit.
 */
#include "support/peers/test_document_runtime.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "core/uuid.h"
#include "tandrel/documents/document.h"

namespace tandrel::testing {

namespace {

Json emptyAttributeDelta() { return Json{{"set", Json::array()}, {"delete", Json::array()}}; }

// Every part of the delta is present but empty, so a caller replaces just the part it changes.
// Without a target id the delta addresses the root: "target" is null and "root" is true.
Json deltaFor(const std::optional<std::string>& targetId) {
  Json delta = Json::object();
  if (targetId) {
    delta["target"] = *targetId;
    delta["root"] = false;
  } else {
    delta["target"] = nullptr;
    delta["root"] = true;
  }
  delta["elements"] = Json::array();
  delta["text"] = nullptr;
  delta["attributes"] = emptyAttributeDelta();
  return delta;
}

// Outgoing element JSON names the tag "name"; reported node JSON "tagName".
Json reportedNode(const Json& node) {
  // A node that is not an element passes through unchanged; elements are rebuilt at every depth,
  // because their children need the same renaming.
  if (!node.contains("element")) return node;
  const auto& element = node.at("element");
  Json children = Json::array();
  if (auto* list = json::optArray(element, "children")) {
    for (const auto& child : *list) children.push_back(reportedNode(child));
  }
  return TestDocumentRuntime::elementNode(json::reqString(element, "name"),
                                          element.value("attributes", Json::object()), children);
}

// The (target, name) pairs an attribute-only delta writes; none for a delta
// that also moves elements or text (it never becomes superseded).
std::optional<std::vector<std::pair<std::string, std::string>>> runtimeWrittenAttributes(const Json& delta) {
  const auto* elements = json::optArray(delta, "elements");
  const auto text = json::field(delta, "text");
  const auto* attributes = json::optObject(delta, "attributes");
  // Overwriting attributes cannot undo an insert, a delete or a text change, so a delta with one
  // of these must keep its content for good.
  if ((elements && !elements->empty()) || (text.isPresent() && !text.value->is_null()) || !attributes) {
    return std::nullopt;
  }
  const auto target = json::field(delta, "target");
  // The control character in front keeps the root's key apart from a node whose id is "root".
  const std::string key = target.isPresent() && target.value->is_string() ? target.value->get<std::string>() : "\x01root";
  // A set, so that a name both set and deleted in one delta counts once. The live counts rely on
  // distinct pairs: a pair counted twice but overwritten once would never let its operation reach
  // zero.
  std::set<std::pair<std::string, std::string>> pairs;
  if (const auto* set = json::optArray(*attributes, "set")) {
    for (const auto& entry : *set) {
      if (auto name = json::optString(entry, "name")) pairs.emplace(key, *name);
    }
  }
  if (const auto* deleted = json::optArray(*attributes, "delete")) {
    for (const auto& name : *deleted) {
      if (name.is_string()) pairs.emplace(key, name.get<std::string>());
    }
  }
  // A delta that writes no attribute has nothing a later one could overwrite, so it is left out of
  // the counting.
  if (pairs.empty()) return std::nullopt;
  return std::vector<std::pair<std::string, std::string>>(pairs.begin(), pairs.end());
}

// Marks what an operation writes as superseding what earlier ones wrote:
// `setters` maps each pair to the index of the one that wrote it last,
// `live` counts, per operation, the pairs it still writes last; `onDead`
// gets the index of an operation left with none.
template <typename OnDead>
std::size_t runtimeSupersede(std::map<std::pair<std::string, std::string>, std::size_t>& setters,
                      const std::vector<std::pair<std::string, std::string>>& pairs, std::size_t index,
                      const std::function<std::size_t&(std::size_t)>& live, OnDead&& onDead) {
  // For example, operation 0 writes a and b on one node and starts with 2 live pairs. Operation 1
  // writes a, which leaves operation 0 with 1; operation 2 writes b, which leaves it with 0, and
  // onDead(0) runs. The caller stores the returned count as the live count of `index`.
  for (const auto& pair : pairs) {
    auto [it, fresh] = setters.try_emplace(pair, index);
    if (fresh) continue;
    const std::size_t before = std::exchange(it->second, index);
    if (before != index && --live(before) == 0) onDead(before);
  }
  return pairs.size();
}

// The runtime holds documents weakly; the returned pointer keeps this one alive while the caller
// works on it.
std::shared_ptr<RuntimeDocument> lockDocument(const std::weak_ptr<RuntimeDocument>& weak, const std::string& id) {
  auto document = weak.lock();
  if (!document) throw StateError("test runtime: document " + id + " is gone");
  return document;
}

}  // namespace

std::vector<TestDocumentRuntime::Call> TestDocumentRuntime::callsOf(std::string_view operation) const {
  std::vector<Call> out;
  for (const auto& call : calls()) {
    if (call.operation == operation) out.push_back(call);
  }
  return out;
}

std::vector<std::string> TestDocumentRuntime::operationIds(const std::string& documentId) const {
  std::vector<std::string> ids;
  auto it = documents_.find(documentId);
  if (it == documents_.end()) return ids;
  for (const auto& operation : it->second.operations) ids.push_back(operation.id);
  return ids;
}

namespace {

// About the length of a JSON text, without writing it.
std::size_t runtimeArgumentSize(const Json& value) {
  // Escapes are not counted, and a number, boolean or null is taken as 10 bytes. The object
  // {"a":1} gives 2 + (1 + 4 + 10) = 17, which is close enough for a memory limit.
  if (value.is_string()) return value.get_ref<const std::string&>().size() + 2;
  std::size_t size = 2;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) size += key.size() + 4 + runtimeArgumentSize(item);
  } else if (value.is_array()) {
    for (const auto& item : value) size += 1 + runtimeArgumentSize(item);
  } else {
    size += 8;
  }
  return size;
}

}  // namespace

void TestDocumentRuntime::record(std::string operation, std::string documentId, std::string argument) {
  argumentBytes_ += argument.size();
  argumentSizes_.push_back(argument.size());
  calls_.push_back({std::move(operation), std::move(documentId), std::move(argument)});
  forgetOldArguments();
}

void TestDocumentRuntime::recordMessage(std::string operation, std::string documentId, const Json& message) {
  const std::size_t size = runtimeArgumentSize(message);
  argumentBytes_ += size;
  argumentSizes_.push_back(size);
  // The message is kept as JSON under the index its call is about to get, and turned into text
  // when calls() is first read. This must come before the push_back, which changes that index.
  unwritten_.emplace(calls_.size(), message);
  calls_.push_back({std::move(operation), std::move(documentId), {}});
  forgetOldArguments();
}

void TestDocumentRuntime::forgetOldArguments() {
  // Drops the oldest arguments first and spares the newest even if it alone exceeds the limit.
  // With a limit of 100 and arguments of 60, 50 and 40 bytes, the second call brings the sum to
  // 110 and drops the first; the third then fits at 90. The calls themselves stay in the list, so
  // their order and number remain right.
  while (argumentBytes_ > kKeptArgumentBytes && firstArgued_ + 1 < calls_.size()) {
    const std::size_t index = firstArgued_++;
    argumentBytes_ -= argumentSizes_[index];
    unwritten_.erase(index);
    // Swapping with an empty string gives the memory back, where clear() may keep the capacity.
    std::string().swap(calls_[index].argument);
  }
}

void TestDocumentRuntime::writeArguments() const {
  // Runs from a const reader, so it fills in cached text only. The recorded sizes stay the
  // estimates, so that forgetting subtracts exactly what was added.
  for (auto& [index, message] : unwritten_) calls_[index].argument = json::dump(message);
  unwritten_.clear();
}

const std::vector<TestDocumentRuntime::Call>& TestDocumentRuntime::calls() const {
  writeArguments();
  return calls_;
}

TestDocumentRuntime::Document& TestDocumentRuntime::documentOf(const std::string& documentId) {
  auto it = documents_.find(documentId);
  if (it == documents_.end()) throw Error("Document is not registered " + documentId);
  return it->second;
}

void TestDocumentRuntime::registerDocument(const std::shared_ptr<RuntimeDocument>& document) {
  record("registerDocument", document->documentID());
  // Registering an id that is still present replaces the document but keeps the operations and
  // known ids; unregistering discards them all.
  documents_[document->documentID()].document = document;
}

void TestDocumentRuntime::unregisterDocument(RuntimeDocument& document) {
  record("unregisterDocument", document.documentID());
  documents_.erase(document.documentID());
}

bool TestDocumentRuntime::applyOperation(Document& entry, const Json& operation) {
  auto id = json::reqString(operation, "id");
  // Payloads may overlap or arrive twice, so a known id changes nothing. An operation without a
  // delta still makes its id known, which is how superseded operations travel.
  if (!entry.known.insert(id).second) return false;
  const auto delta = json::field(operation, "delta");
  const std::size_t index = entry.operations.size();
  entry.operations.push_back({std::move(id), delta.isPresent() ? std::optional<Json>(*delta.value) : std::nullopt, 0});
  if (!delta.isPresent()) return true;
  if (const auto pairs = runtimeWrittenAttributes(*delta.value)) {
    auto& operations = entry.operations;
    // A superseded operation loses its stored delta but keeps its place and id. The delta
    // delivered below is read from the caller's JSON, so this does not affect it.
    operations[index].liveAttributes = runtimeSupersede(
        entry.setters, *pairs, index, [&](std::size_t i) -> std::size_t& { return operations[i].liveAttributes; },
        [&](std::size_t dead) { operations[dead].delta.reset(); });
  }
  auto document = entry.document.lock();
  if (!document) return true;
  // A delta the document refuses is logged and stays recorded, and the remaining operations of the
  // payload still get applied.
  try {
    document->receiveChanges(*delta.value);
  } catch (const std::exception& e) {
    rootLogger().warning(std::string("error: ") + e.what() + " ");
  }
  return true;
}

Json TestDocumentRuntime::deltaOf(RuntimeDocument& document, const Json& change) const {
  const auto& root = document.root();
  auto nodeId = json::optString(change, "nodeID");
  // A change without a node id is meant for the root.
  auto element = nodeId ? root->getNodeByID(*nodeId) : root;
  if (!element) throw Error("test runtime: no node " + nodeId.value_or("null"));

  if (const auto* insert = json::optObject(change, "insertChildren")) {
    Json nodes = Json::array();
    for (const auto& node : json::reqArray(*insert, "children")) nodes.push_back(reportedNode(node));
    // New children go after the existing ones: under a parent with 3 children the delta retains 3
    // and then inserts.
    return insertDelta(element->id(), element->children().size(), nodes);
  }
  if (const auto* set = json::optObject(change, "setAttributes")) {
    Json entries = Json::array();
    for (auto it = set->begin(); it != set->end(); ++it) {
      entries.push_back(Json{{"name", it.key()}, {"value", it.value()}});
    }
    return attributeDelta(element->id(), entries);
  }
  if (change.contains("delete")) {
    auto parent = element->parent();
    // A deletion is expressed on the parent, by position: for the third child, retain 2 and delete
    // 1. The root has no parent to express it on.
    if (!parent) throw Error("test runtime: cannot delete the root");
    const auto& siblings = parent->children();
    std::size_t at = 0;
    while (at < siblings.size() && siblings[at].get() != element.get()) ++at;
    Json delta = deltaFor(parent == root ? std::nullopt : parent->id());
    delta["elements"] = Json::array({Json{{"retain", at}}, Json{{"delete", 1}}});
    return delta;
  }
  throw Error("test runtime: unknown change " + json::dump(change));
}

void TestDocumentRuntime::sendChanges(const Json& message) {
  const auto documentId = json::reqString(message, "documentID");
  recordMessage("sendChanges", documentId, message);
  auto& entry = documentOf(documentId);
  auto document = lockDocument(entry.document, documentId);
  Json operations = Json::array();
  for (const auto& change : json::reqArray(message, "changes")) {
    Json operation{{"id", newUuidV4()}, {"delta", deltaOf(*document, change)}};
    // Each change is applied before the next one is converted, because deltaOf reads positions
    // from the document's current tree.
    applyOperation(entry, operation);
    operations.push_back(std::move(operation));
  }
  if (reportPayloads_) document->onDocumentSync(json::dump(Json{{"ops", std::move(operations)}}));
}

void TestDocumentRuntime::applyBackendChanges(const std::string& payload, const std::string& documentId) {
  record("applyBackendChanges", documentId, payload);
  // The exchange clears the prepared failure, so one call fails and the next goes through. The
  // call is recorded by then, but nothing has been applied.
  if (failNextApply_) throw Error(*std::exchange(failNextApply_, std::nullopt));
  auto& entry = documentOf(documentId);
  if (payload.empty()) return;
  const auto parsed = json::parse(payload);
  for (const auto& operation : json::reqArray(parsed, "ops")) applyOperation(entry, operation);
}

// The vector is a JSON array of ids in the order they were applied. operationIds answers an
// unknown document with an empty list, so the separate lookup is what makes this call throw for
// one.
QByteArray TestDocumentRuntime::getStateVector(const std::string& documentId) {
  record("getStateVector", documentId);
  Json ids = Json::array();
  for (const auto& id : operationIds(documentId)) ids.push_back(id);
  (void)documentOf(documentId);
  return toBytes(json::dump(ids));
}

std::string TestDocumentRuntime::getState(const std::string& documentId, const std::string& vectorBase64) {
  record("getState", documentId, vectorBase64);
  auto& entry = documentOf(documentId);
  std::set<std::string> seen;
  // Expects the bytes of getStateVector in base64. If the document holds a, b and c and the vector
  // lists a, the answer carries b and c in their stored order.
  for (const auto& id : json::parse(base64Decode(vectorBase64).toStdString())) seen.insert(id.get<std::string>());
  Json missing = Json::array();
  for (const auto& operation : entry.operations) {
    if (seen.contains(operation.id)) continue;
    Json sent{{"id", operation.id}};
    // A superseded operation is sent as its id alone, so the receiver learns the id without
    // getting the overwritten values.
    if (operation.delta) sent["delta"] = *operation.delta;
    missing.push_back(std::move(sent));
  }
  return json::dump(Json{{"ops", std::move(missing)}});
}

std::string TestDocumentRuntime::payloadOf(const std::vector<Json>& deltas) {
  Json operations = Json::array();
  // Fresh ids make each payload new to a document, while applying the same payload twice has no
  // second effect.
  for (const auto& delta : deltas) operations.push_back(Json{{"id", newUuidV4()}, {"delta", delta}});
  return json::dump(Json{{"ops", operations}});
}

std::vector<Json> TestDocumentRuntime::deltasOf(const std::string& payload) {
  std::vector<Json> deltas;
  if (payload.empty()) return deltas;
  const auto parsed = json::parse(payload);
  for (const auto& operation : json::reqArray(parsed, "ops")) {
    if (operation.contains("delta")) deltas.push_back(operation.at("delta"));
  }
  return deltas;
}

// Returns a function that appends payloads to a log and shortens earlier ones once all their
// operations are superseded. Its state is shared between copies and matches log entries by
// position, so use one keeper per log and do not remove or reorder entries.
TestDocumentRuntime::LogKeeper TestDocumentRuntime::compactingLog() {
  struct Entry {
    std::vector<std::string> ids;
    std::size_t liveOperations = 0;
  };
  struct State {
    std::vector<Entry> entries;  // one per logged payload
    // Per operation (in log order): its entry and its live attribute count.
    std::vector<std::pair<std::size_t, std::size_t>> operations;
    std::map<std::pair<std::string, std::string>, std::size_t> setters;
  };
  auto state = std::make_shared<State>();
  return [state](std::vector<std::string>& log, std::string payload) {
    // A log that is not all ours (given whole beforehand) is kept as it is.
    while (state->entries.size() < log.size()) state->entries.push_back({{}, 1});
    const std::size_t logged = log.size();
    Entry entry;
    // Superseding waits until the new entry is in both lists, since an operation may overwrite one
    // from the same payload and then needs that entry to exist.
    std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::size_t>> written;
    if (!payload.empty()) {
      try {
        const auto parsed = json::parse(payload);
        for (const auto& operation : json::reqArray(parsed, "ops")) {
          entry.ids.push_back(json::reqString(operation, "id"));
          const auto delta = json::field(operation, "delta");
          const auto pairs = delta.isPresent() ? runtimeWrittenAttributes(*delta.value) : std::nullopt;
          // The count of 1 stands for an operation that is never overwritten; one that writes only
          // attributes gets its real count below.
          state->operations.emplace_back(logged, 1);
          if (pairs) written.emplace_back(*pairs, state->operations.size() - 1);
        }
      } catch (const std::exception&) {
        entry.ids.clear();  // not a payload of ours: never compacted
      }
    }
    entry.liveOperations = entry.ids.empty() ? 1 : entry.ids.size();
    state->entries.push_back(std::move(entry));
    log.push_back(std::move(payload));
    for (const auto& [pairs, index] : written) {
      state->operations[index].second = runtimeSupersede(
          state->setters, pairs, index,
          [&](std::size_t i) -> std::size_t& { return state->operations[i].second; },
          [&](std::size_t dead) {
            const std::size_t at = state->operations[dead].first;
            auto& superseded = state->entries[at];
            // One live operation keeps the whole payload. A payload of two operations is rewritten
            // only when the second of them is dead too.
            if (--superseded.liveOperations > 0) return;
            Json ops = Json::array();
            // The ids stay, so that a document replaying the log still recognises these operations
            // as known.
            for (const auto& id : superseded.ids) ops.push_back(Json{{"id", id}});
            log[at] = json::dump(Json{{"ops", std::move(ops)}});
          });
    }
  };
}

Json TestDocumentRuntime::insertDelta(const std::optional<std::string>& parentId, std::size_t at, const Json& nodes) {
  Json delta = deltaFor(parentId);
  Json elements = Json::array();
  // An insert at the front needs no retain; at 2, the elements are a retain of 2 followed by the
  // insert.
  if (at > 0) elements.push_back(Json{{"retain", at}});
  elements.push_back(Json{{"insert", nodes}});
  delta["elements"] = std::move(elements);
  return delta;
}

Json TestDocumentRuntime::attributeDelta(const std::optional<std::string>& targetId, const Json& set,
                                         const Json& deleted) {
  Json delta = deltaFor(targetId);
  delta["attributes"] = Json{{"set", set}, {"delete", deleted}};
  return delta;
}

Json TestDocumentRuntime::textDelta(const std::string& targetId, const Json& text) {
  Json delta = deltaFor(targetId);
  // A text other than null also exempts the delta from superseding.
  delta["text"] = text;
  return delta;
}

Json TestDocumentRuntime::elementNode(const std::string& tagName, const Json& attributes, const Json& children) {
  return Json{{"element", Json{{"tagName", tagName}, {"attributes", attributes}, {"children", children}}}};
}

// Installing hands back the runtime that was active before, which is kept for the destructor.
ScopedDocumentRuntime::ScopedDocumentRuntime()
    : runtime_(std::make_shared<TestDocumentRuntime>()), previous_(installDocumentRuntime(runtime_)) {}

// Nested scopes must end in reverse order, or an outer runtime would be replaced too early and an
// inner scope would later reinstall it.
ScopedDocumentRuntime::~ScopedDocumentRuntime() { installDocumentRuntime(previous_); }

}  // namespace tandrel::testing
