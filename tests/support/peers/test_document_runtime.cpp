#include "support/peers/test_document_runtime.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "core/uuid.h"
#include "tandrel/documents/document.h"

namespace tandrel::testing {

namespace {

Json emptyAttributeDelta() { return Json{{"set", Json::array()}, {"delete", Json::array()}}; }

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
  if (!node.contains("element")) return node;
  const auto& element = node.at("element");
  Json children = Json::array();
  if (auto* list = json::optArray(element, "children")) {
    for (const auto& child : *list) children.push_back(reportedNode(child));
  }
  return TestDocumentRuntime::elementNode(json::reqString(element, "name"),
                                          element.value("attributes", Json::object()), children);
}

std::shared_ptr<RuntimeDocument> lockDocument(const std::weak_ptr<RuntimeDocument>& weak, const std::string& id) {
  auto document = weak.lock();
  if (!document) throw StateError("test runtime: document " + id + " is gone");
  return document;
}

}  // namespace

std::vector<TestDocumentRuntime::Call> TestDocumentRuntime::callsOf(std::string_view operation) const {
  std::vector<Call> out;
  for (const auto& call : calls_) {
    if (call.operation == operation) out.push_back(call);
  }
  return out;
}

std::vector<std::string> TestDocumentRuntime::operationIds(const std::string& documentId) const {
  std::vector<std::string> ids;
  auto it = documents_.find(documentId);
  if (it == documents_.end()) return ids;
  for (const auto& operation : it->second.operations) ids.push_back(operation.at("id").get<std::string>());
  return ids;
}

TestDocumentRuntime::Document& TestDocumentRuntime::documentOf(const std::string& documentId) {
  auto it = documents_.find(documentId);
  if (it == documents_.end()) throw Error("Document is not registered " + documentId);
  return it->second;
}

void TestDocumentRuntime::registerDocument(const std::shared_ptr<RuntimeDocument>& document) {
  calls_.push_back({"registerDocument", document->documentID(), {}});
  documents_[document->documentID()].document = document;
}

void TestDocumentRuntime::unregisterDocument(RuntimeDocument& document) {
  calls_.push_back({"unregisterDocument", document.documentID(), {}});
  documents_.erase(document.documentID());
}

bool TestDocumentRuntime::applyOperation(Document& entry, const Json& operation) {
  const auto id = json::reqString(operation, "id");
  if (!entry.known.insert(id).second) return false;
  entry.operations.push_back(operation);
  auto document = entry.document.lock();
  if (!document) return true;
  try {
    document->receiveChanges(operation.at("delta"));
  } catch (const std::exception& e) {
    rootLogger().warning(std::string("error: ") + e.what() + " ");
  }
  return true;
}

Json TestDocumentRuntime::deltaOf(RuntimeDocument& document, const Json& change) const {
  const auto& root = document.root();
  auto nodeId = json::optString(change, "nodeID");
  auto element = nodeId ? root->getNodeByID(*nodeId) : root;
  if (!element) throw Error("test runtime: no node " + nodeId.value_or("null"));

  if (const auto* insert = json::optObject(change, "insertChildren")) {
    Json nodes = Json::array();
    for (const auto& node : json::reqArray(*insert, "children")) nodes.push_back(reportedNode(node));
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
  calls_.push_back({"sendChanges", documentId, json::dump(message)});
  auto& entry = documentOf(documentId);
  auto document = lockDocument(entry.document, documentId);
  Json operations = Json::array();
  for (const auto& change : json::reqArray(message, "changes")) {
    Json operation{{"id", newUuidV4()}, {"delta", deltaOf(*document, change)}};
    applyOperation(entry, operation);
    operations.push_back(std::move(operation));
  }
  if (reportPayloads_) document->onDocumentSync(json::dump(Json{{"ops", operations}}));
}

void TestDocumentRuntime::applyBackendChanges(const std::string& payload, const std::string& documentId) {
  calls_.push_back({"applyBackendChanges", documentId, payload});
  if (failNextApply_) throw Error(*std::exchange(failNextApply_, std::nullopt));
  auto& entry = documentOf(documentId);
  if (payload.empty()) return;
  const auto parsed = json::parse(payload);
  for (const auto& operation : json::reqArray(parsed, "ops")) applyOperation(entry, operation);
}

QByteArray TestDocumentRuntime::getStateVector(const std::string& documentId) {
  calls_.push_back({"getStateVector", documentId, {}});
  Json ids = Json::array();
  for (const auto& id : operationIds(documentId)) ids.push_back(id);
  (void)documentOf(documentId);
  return toBytes(json::dump(ids));
}

std::string TestDocumentRuntime::getState(const std::string& documentId, const std::string& vectorBase64) {
  calls_.push_back({"getState", documentId, vectorBase64});
  auto& entry = documentOf(documentId);
  std::set<std::string> seen;
  for (const auto& id : json::parse(base64Decode(vectorBase64).toStdString())) seen.insert(id.get<std::string>());
  Json missing = Json::array();
  for (const auto& operation : entry.operations) {
    if (!seen.contains(operation.at("id").get<std::string>())) missing.push_back(operation);
  }
  return json::dump(Json{{"ops", missing}});
}

std::string TestDocumentRuntime::payloadOf(const std::vector<Json>& deltas) {
  Json operations = Json::array();
  for (const auto& delta : deltas) operations.push_back(Json{{"id", newUuidV4()}, {"delta", delta}});
  return json::dump(Json{{"ops", operations}});
}

std::vector<Json> TestDocumentRuntime::deltasOf(const std::string& payload) {
  std::vector<Json> deltas;
  if (payload.empty()) return deltas;
  const auto parsed = json::parse(payload);
  for (const auto& operation : json::reqArray(parsed, "ops")) deltas.push_back(operation.at("delta"));
  return deltas;
}

Json TestDocumentRuntime::insertDelta(const std::optional<std::string>& parentId, std::size_t at, const Json& nodes) {
  Json delta = deltaFor(parentId);
  Json elements = Json::array();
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
  delta["text"] = text;
  return delta;
}

Json TestDocumentRuntime::elementNode(const std::string& tagName, const Json& attributes, const Json& children) {
  return Json{{"element", Json{{"tagName", tagName}, {"attributes", attributes}, {"children", children}}}};
}

ScopedDocumentRuntime::ScopedDocumentRuntime()
    : runtime_(std::make_shared<TestDocumentRuntime>()), previous_(installDocumentRuntime(runtime_)) {}

ScopedDocumentRuntime::~ScopedDocumentRuntime() { installDocumentRuntime(previous_); }

}  // namespace tandrel::testing
