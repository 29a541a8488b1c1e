/*
 * Keeps a document tree in memory and updates it from JSON change deltas. receiveChanges finds the
 * target element, applies child, text and attribute changes in that order, then calls the
 * document's listeners and the change stream's. Along the way `index_` maps ids to attached
 * elements; attachSubtree, detachSubtree and the attribute writers keep it in step with the tree,
 * guided by each element's `attached_` flag. Outgoing changes leave through a callback given at
 * construction, which VornDocument binds to the shared runtime.
 */
#include "tandrel/documents/document.h"

#include "core/errors.h"
#include "core/text_codec.h"
#include "core/uuid.h"
#include "tandrel/documents/document_delta_count.h"
#include "tandrel/documents/document_node.h"
#include "tandrel/documents/runtime.h"

#include <algorithm>

namespace tandrel {

namespace {

[[noreturn]] void notFound(std::string_view id) { throw Error("Node not found: " + std::string(id)); }

}  // namespace

// The change stream's listeners. Like ChangeEmitter: a listener may remove
// itself or others while called; one added meanwhile is first called by the
// next delta.
struct RuntimeDocument::ChangeListeners {
  struct Entry {
    std::uint64_t id;
    ChangeListener listener;
  };
  std::vector<Entry> entries;
  // Grows with each subscription and is not reused, so an id names one listener for the life of
  // the list.
  std::uint64_t nextId = 1;
};

RuntimeDocument::RuntimeDocument(std::string documentID, VornSchema schema, ChangeSender changeSender,
                                 SyncSender syncSender)
    : documentID_(std::move(documentID)),
      schema_(std::move(schema)),
      changeSender_(std::move(changeSender)),
      syncSender_(std::move(syncSender)),
      changeListeners_(std::make_shared<ChangeListeners>()) {}

RuntimeDocument::~RuntimeDocument() = default;

const VornElementPtr& RuntimeDocument::root() {
  // Built on first use, because weak_from_this() gives nothing inside the constructor. The
  // document must already be held by a shared pointer.
  if (!root_) {
    root_ = std::make_shared<VornElement>(schema_.rootTagName(), schema_.rootPtr(), Json::object(),
                                          std::weak_ptr<VornElement>(), weak_from_this());
    // The root does not arrive through a delta, so attachSubtree never marks it. Without the flag,
    // a later write of its id would not be indexed.
    root_->attached_ = true;
  }
  return root_;
}

void RuntimeDocument::onDocumentSync(const std::string& payload) const {
  if (syncSender_) syncSender_(payload);
}

void RuntimeDocument::sendChanges(const Json& message) const { changeSender_(message); }

QByteArray RuntimeDocument::getStateVector() const { return requireDocumentRuntime().getStateVector(documentID_); }

std::string RuntimeDocument::getState(const QByteArray& vector) const {
  return requireDocumentRuntime().getState(documentID_, base64Encode(vector));
}

Subscription RuntimeDocument::listenChanges(ChangeListener listener) {
  auto id = changeListeners_->nextId++;
  changeListeners_->entries.push_back({id, std::move(listener)});
  // Held weakly, so a subscription may outlive the document and cancelling it then does nothing.
  std::weak_ptr<ChangeListeners> weak = changeListeners_;
  return Subscription([weak, id] {
    if (auto listeners = weak.lock()) {
      std::erase_if(listeners->entries, [id](const ChangeListeners::Entry& e) { return e.id == id; });
    }
  });
}

void RuntimeDocument::publish(const Json& delta) {
  // Keeps the list alive even if a listener lets go of the document.
  auto listeners = changeListeners_;
  const auto lastId = listeners->nextId;
  // Ids are collected first and looked up again before each call, since listeners may change the
  // list. With listeners 1, 2 and 3, if 1 removes 2, the lookup of 2 fails, it is skipped, and 3
  // is still called.
  std::vector<std::uint64_t> ids;
  ids.reserve(listeners->entries.size());
  for (const auto& e : listeners->entries) ids.push_back(e.id);
  for (auto id : ids) {
    if (id >= lastId) break;
    auto it = std::find_if(listeners->entries.begin(), listeners->entries.end(),
                           [id](const ChangeListeners::Entry& e) { return e.id == id; });
    if (it == listeners->entries.end()) continue;
    // Copied, because the listener may add or remove entries and so move or destroy the stored
    // function while it runs.
    auto listener = it->listener;
    listener(delta);
  }
}

// ---- Applying deltas

void RuntimeDocument::receiveChanges(const Json& delta) {
  if (!delta.is_object()) throw TypeError("A change delta must be a map");
  // Keep the document alive while listeners run.
  auto self = shared_from_this();

  VornElementPtr target;
  std::string targetId;
  // A true "root" wins over "target", which is then not read.
  if (json::optBool(delta, "root").value_or(false)) {
    target = root();
  } else {
    targetId = json::reqString(delta, "target");
    // An unknown target is not an error yet; it becomes one when there is a child, text or
    // attribute change to apply to it.
    target = root()->getNodeByID(targetId);
  }

  const auto& elements = json::reqArray(delta, "elements");
  if (!elements.empty()) {
    if (!target) notFound(targetId);
    applyElementDelta(*target, elements);
  }

  auto text = json::field(delta, "text");
  if (text.isPresent()) {
    if (!text.value->is_array()) throw TypeError("A change delta's text must be a list");
    if (!text.value->empty()) {
      if (!target) notFound(targetId);
      if (target->tagName() != "text") throw Error("Node is not a text node: " + target->tagName());
      auto* node = target->textNode();
      if (!node) throw Error("Text element has no text node: " + targetId);
      applyTextDelta(node->runs_, *text.value);
    }
  }

  applyAttributeDelta(target, json::reqObject(delta, "attributes"), targetId);

  // Document listeners run after the whole delta is applied, while the target's own listeners were
  // already called after each attribute change.
  notifyListeners();
  publish(delta);
}

// Walks the children with a running `index`; an item may retain first and then insert or delete.
// For children a, b, c, the items {"retain": 1, "insert": [x]} and {"delete": 1} move the index to
// 1, put x there, step to 2 and remove b, leaving a, x, c.
void RuntimeDocument::applyElementDelta(VornElement& target, const Json& delta) {
  auto self = std::static_pointer_cast<VornElement>(target.shared_from_this());
  auto& children = target.children_;
  std::size_t index = 0;
  for (const auto& item : delta) {
    if (!item.is_object()) throw TypeError("An element delta item must be a map");
    if (auto retain = json::field(item, "retain"); retain.isPresent()) {
      const auto count = std::size_t(deltaCount(*retain.value, "retain"));
      // `index` never exceeds the number of children, so this subtraction cannot wrap, whereas
      // adding a huge count to `index` could.
      if (count > children.size() - index) throw RangeError("Element delta retains beyond the children");
      index += count;
    }
    // An item holding both "insert" and "delete" inserts; its "delete" is not read.
    if (auto insert = json::field(item, "insert"); insert.isPresent()) {
      if (!insert.value->is_array()) throw TypeError("An element delta insert must be a list");
      for (const auto& node : *insert.value) {
        if (!json::field(node, "element").isPresent() && !json::field(node, "text").isPresent()) {
          throw Error("Unsupported element delta");
        }
        auto created = createNode(self, node);
        children.insert(children.begin() + std::ptrdiff_t(index), created);
        // createNode leaves new elements unattached, so the whole subtree is indexed once, here,
        // after it has joined the tree.
        if (auto* element = created->asElement()) attachSubtree(*element);
        ++index;
      }
    } else if (auto del = json::field(item, "delete"); del.isPresent()) {
      const auto count = std::size_t(deltaCount(*del.value, "delete"));
      if (count > children.size() - index) throw RangeError("Element delta deletes beyond the children");
      const auto first = children.begin() + std::ptrdiff_t(index);
      const auto last = first + std::ptrdiff_t(count);
      // Keeps the nodes alive past the erase: detachSubtree still needs them, and the index holds
      // raw pointers that must go before the elements do. `index` stays put, as the following
      // children slide into the gap.
      std::vector<VornNodePtr> removed(first, last);
      children.erase(first, last);
      for (const auto& node : removed) detachSubtree(*node);
    }
  }
}

void RuntimeDocument::applyAttributeDelta(const VornElementPtr& target, const Json& attributes,
                                          std::string_view targetId) {
  const auto& set = json::reqArray(attributes, "set");
  const auto& deleted = json::reqArray(attributes, "delete");
  // Sets run before deletes, so a name in both lists ends up deleted.
  for (const auto& entry : set) {
    if (!target) notFound(targetId);
    const auto name = json::reqString(entry, "name");
    auto value = json::field(entry, "value");
    // A missing value is stored as null; the attribute is not removed.
    writeAttribute(*target, name, value.isPresent() ? *value.value : Json(nullptr));
    target->notifyListeners();
  }
  for (const auto& name : deleted) {
    if (!target) notFound(targetId);
    if (!name.is_string()) throw TypeError("An attribute name to delete must be text");
    eraseAttribute(*target, name.get<std::string>());
    target->notifyListeners();
  }
}

// Builds a node and its descendants without touching the index. "element" wins when a node also
// has "text".
VornNodePtr RuntimeDocument::createNode(const VornElementPtr& parent, const Json& node) {
  auto element = json::field(node, "element");
  if (!element.isPresent()) {
    auto text = json::field(node, "text");
    if (!text.isPresent()) throw Error("Unsupported node type");
    std::vector<TextRun> runs;
    if (const auto* delta = json::optArray(*text.value, "delta")) {
      runs.reserve(delta->size());
      for (const auto& run : *delta) {
        // Entries that are not objects are skipped without an error.
        if (run.is_object()) runs.push_back(TextRun::fromJson(run));
      }
    }
    return std::make_shared<TextElement>(parent, weak_from_this(), std::move(runs));
  }
  const auto& json = *element.value;
  auto tagName = json::reqString(json, "tagName");
  // Looked up before `tagName` is moved into the new element.
  const auto& type = schema_.elementPtr(tagName);
  const auto* attributes = json::optObject(json, "attributes");
  auto created = std::make_shared<VornElement>(std::move(tagName), type, attributes ? *attributes : Json::object(),
                                               parent, weak_from_this());
  if (const auto* children = json::optArray(json, "children")) {
    created->children_.reserve(children->size());
    for (const auto& child : *children) created->children_.push_back(createNode(created, child));
  }
  return created;
}

// ---- The id index

void RuntimeDocument::attachSubtree(VornElement& top) {
  // Visits elements with an explicit stack. The order does not matter, since the index ends up the
  // same either way.
  std::vector<VornElement*> pending{&top};
  while (!pending.empty()) {
    auto* element = pending.back();
    pending.pop_back();
    element->attached_ = true;
    index(*element);
    for (const auto& child : element->children_) {
      if (auto* childElement = child->asElement()) pending.push_back(childElement);
    }
  }
}

void RuntimeDocument::detachSubtree(VornNode& top) {
  // Just the top node loses its parent; links further down stay, so the removed subtree remains
  // whole.
  top.parent_.reset();
  auto* topElement = top.asElement();
  if (!topElement) return;
  std::vector<VornElement*> pending{topElement};
  while (!pending.empty()) {
    auto* element = pending.back();
    pending.pop_back();
    element->attached_ = false;
    unindex(*element);
    for (const auto& child : element->children_) {
      if (auto* childElement = child->asElement()) pending.push_back(childElement);
    }
  }
}

void RuntimeDocument::index(VornElement& element) {
  const auto* id = element.idText();
  if (!id) return;
  // The first element with an id gives {element, 1}. A second one with the same id gives {null,
  // 2}, since the id no longer names a single element.
  auto [it, inserted] = index_.try_emplace(*id, IndexEntry{&element, 1});
  if (!inserted) {
    ++it->second.count;
    it->second.element = nullptr;
  }
}

void RuntimeDocument::unindex(VornElement& element) {
  const auto* id = element.idText();
  if (!id) return;
  auto it = index_.find(*id);
  if (it == index_.end()) return;
  if (--it->second.count == 0) {
    index_.erase(it);
  } else {
    // The entry does not record which elements share the id. Going from 2 to 1 therefore leaves
    // {null, 1}, and lookup keeps reporting the id as ambiguous.
    it->second.element = nullptr;
  }
}

// Null with `ambiguous` false means the id is not indexed; null with `ambiguous` true means it is,
// but the entry cannot say which element has it.
VornElement* RuntimeDocument::lookup(std::string_view id, bool& ambiguous) const {
  ambiguous = false;
  auto it = index_.find(id);
  if (it == index_.end()) return nullptr;
  if (!it->second.element) ambiguous = true;
  return it->second.element;
}

void RuntimeDocument::writeAttribute(VornElement& element, const std::string& name, const Json& value) {
  const bool isId = name == kIdKey && element.attached_;
  // unindex reads the id from the attributes, so it must run before the old value is overwritten,
  // and index after the new one is stored. An unattached element skips both, as attachSubtree will
  // index it.
  if (isId) unindex(element);
  element.attributes_[name] = value;
  if (isId) index(element);
}

void RuntimeDocument::eraseAttribute(VornElement& element, const std::string& name) {
  const bool isId = name == kIdKey && element.attached_;
  // The entry must go while the id can still be read.
  if (isId) unindex(element);
  element.attributes_.erase(name);
}

// ---- VornDocument

VornDocument::VornDocument(VornSchema schema, SyncSender syncSender, std::shared_ptr<DocumentRuntime> runtime)
    : RuntimeDocument(
          newUuidV4(), std::move(schema),
          [runtime = std::move(runtime)](const Json& message) { runtime->sendChanges(message); },
          std::move(syncSender)) {}

std::shared_ptr<VornDocument> VornDocument::create(VornSchema schema, SyncSender syncSender) {
  auto runtime = sharedDocumentRuntime();
  if (!runtime) throw StateError("DocumentRuntime is not initialized");
  // The document's change sender holds the runtime by shared pointer, so the runtime lasts at
  // least as long as the document. Registration comes after the shared pointer exists because it
  // is what gets passed.
  std::shared_ptr<VornDocument> document(new VornDocument(std::move(schema), std::move(syncSender), runtime));
  runtime->registerDocument(document);
  return document;
}

void VornDocument::setSynced(bool synced) {
  // Done before the equality test and before listeners run, so they find the first sync completed.
  // A later false changes `synced_` and leaves this alone.
  if (synced) firstSync_.tryComplete();
  if (synced_ == synced) return;
  synced_ = synced;
  notifyListeners();
}

std::string VornDocument::encode() {
  Json out = Json::object();
  // root() creates the root if nothing has used it yet, so a fresh document can be encoded too.
  out["initial_json"] = root()->toJson();
  out["schema"] = schema().toJson();
  return json::dump(out);
}

}  // namespace tandrel
