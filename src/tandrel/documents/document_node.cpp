/*
 * Reads the mirror tree and turns local edits into change messages. An edit leaves the element's
 * own fields alone: it builds a change that names the element by id, sendChange adds the
 * document's id, and the document's sender takes it from there. createChildElement depends on the
 * new child being in the tree when that send returns, because it then looks the child up by id.
 * Lookups use the document's index while the element is attached and otherwise walk the subtree.
 */
#include "tandrel/documents/document_node.h"

#include "core/errors.h"
#include "core/uuid.h"
#include "tandrel/documents/document.h"

namespace tandrel {

namespace {

// A new text element is sent with one text node whose delta is empty, because textNode() looks
// only at the first child; other tags start without children.
Json defaultChildren(const std::string& tagName) {
  if (tagName == "text") return Json::array({Json{{"text", Json{{"delta", Json::array()}}}}});
  return Json::array();
}

}  // namespace

// ---- VornNode

VornNode::VornNode(std::weak_ptr<VornElement> parent, std::weak_ptr<RuntimeDocument> document)
    : parent_(std::move(parent)), document_(std::move(document)) {}

VornNode::~VornNode() = default;

// ---- TextElement

TextElement::TextElement(std::weak_ptr<VornElement> parent, std::weak_ptr<RuntimeDocument> document,
                         std::vector<TextRun> runs)
    : VornNode(std::move(parent), std::move(document)), runs_(std::move(runs)) {}

Json TextElement::runsJson() const {
  Json out = Json::array();
  for (const auto& run : runs_) out.push_back(run.toJson());
  return out;
}

// ---- VornElement

VornElement::VornElement(std::string tagName, ElementTypePtr type, Json attributes,
                         std::weak_ptr<VornElement> parent, std::weak_ptr<RuntimeDocument> document)
    : VornNode(std::move(parent), std::move(document)),
      tagName_(std::move(tagName)),
      type_(std::move(type)),
      attributes_(std::move(attributes)) {
  // The lookups and loops below treat attributes_ as an object, so anything else, JSON null
  // included, is refused at construction.
  if (!attributes_.is_object()) throw TypeError("Element attributes must be a map");
}

// A "$id" that is not a string counts as no id. The pointer refers into attributes_ and must not
// be kept across a change to them.
const std::string* VornElement::idText() const {
  auto it = attributes_.find(kIdKey);
  if (it == attributes_.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::optional<std::string> VornElement::id() const {
  if (const auto* text = idText()) return *text;
  return std::nullopt;
}

// An element without a text id, such as the root, goes into a change message as a JSON null
// nodeID.
Json VornElement::idJson() const {
  if (const auto* text = idText()) return *text;
  return nullptr;
}

const Json* VornElement::getAttribute(std::string_view name) const {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? nullptr : &*it;
}

// The element holds its document weakly; the returned pointer keeps it alive while the caller uses
// it.
std::shared_ptr<RuntimeDocument> VornElement::requireDocument() const {
  auto document = this->document();
  if (!document) throw StateError("The element's document is closed");
  return document;
}

void VornElement::sendChange(Json change) const {
  auto document = requireDocument();
  Json message = Json::object();
  message["documentID"] = document->documentID();
  message["changes"] = Json::array({std::move(change)});
  document->sendChanges(message);
}

void VornElement::setAttribute(const std::string& name, const Json& value) {
  Json change = Json::object();
  change["nodeID"] = idJson();
  // The inner pair starts with a string, so the JSON library builds an object, not an array: title
  // and x give {"title": "x"}.
  change["setAttributes"] = Json{{name, value}};
  sendChange(std::move(change));
}

void VornElement::deleteElement() {
  Json change = Json::object();
  change["nodeID"] = idJson();
  change["delete"] = Json::object();
  sendChange(std::move(change));
}

// The parent's rules are checked before the schema lookup, so a disallowed tag fails with "Cannot
// add" whether or not the schema knows it.
const ElementType& VornElement::ensureChildValid(const RuntimeDocument& document, const std::string& tagName) const {
  const auto* child = type_->childProperty();
  if (!child) throw Error("Children are not allowed on this element: " + tagName_);
  if (!child->isTagAllowed(tagName)) throw Error("Cannot add " + tagName + " to " + tagName_);
  return document.schema().element(tagName);
}

std::shared_ptr<VornElement> VornElement::createChildElement(const std::string& tagName, const Json& attributes) {
  if (!attributes.is_object()) throw TypeError("Element attributes must be a map");
  auto document = requireDocument();
  const auto& childType = ensureChildValid(*document, tagName);
  // The lookup is made only for its error on an unknown name; the values are not checked here.
  for (auto it = attributes.begin(); it != attributes.end(); ++it) (void)childType.property(it.key());

  const std::string newId = newUuidV4();
  Json childAttributes = Json::object();
  childAttributes[std::string(kIdKey)] = newId;
  for (auto it = attributes.begin(); it != attributes.end(); ++it) childAttributes[it.key()] = it.value();
  Json element = Json::object();
  // Outgoing elements carry their tag under "name", while reported deltas use "tagName".
  element["name"] = tagName;
  element["attributes"] = std::move(childAttributes);
  element["children"] = defaultChildren(tagName);

  Json change = Json::object();
  change["nodeID"] = idJson();
  change["insertChildren"] = Json{{"children", Json::array({Json{{"element", std::move(element)}}})}};
  sendChange(std::move(change));

  // The runtime reports the insertion before sendChanges returns.
  auto created = getNodeByID(newId);
  // The change has already been sent here, so this error does not undo it.
  if (!created) throw StateError("The document runtime did not report the new element " + newId);
  return created;
}

// Climbs from the parent, so an element is not its own ancestor and the cost follows depth, not
// subtree size.
bool VornElement::isAncestorOf(const VornElement& element) const {
  for (auto current = element.parent(); current; current = current->parent()) {
    if (current.get() == this) return true;
  }
  return false;
}

// Walks depth first in document order, so among elements sharing an id the first one wins.
std::shared_ptr<VornElement> VornElement::findInSubtree(std::string_view id) {
  if (const auto* own = idText(); own && *own == id) {
    return std::static_pointer_cast<VornElement>(shared_from_this());
  }
  for (const auto& child : children_) {
    if (auto* element = child->asElement()) {
      if (auto found = element->findInSubtree(id)) return found;
    }
  }
  return nullptr;
}

std::shared_ptr<VornElement> VornElement::getNodeByID(std::string_view id) {
  if (const auto* own = idText(); own && *own == id) {
    return std::static_pointer_cast<VornElement>(shared_from_this());
  }
  auto document = attached_ ? this->document() : nullptr;
  if (!document) return findInSubtree(id);
  bool ambiguous = false;
  auto* found = document->lookup(id, ambiguous);
  // The index keeps no element for a shared id, so only a walk can tell which holder lies in this
  // subtree.
  if (ambiguous) return findInSubtree(id);
  if (!found) return nullptr;
  // The index spans the whole document, so a hit outside this subtree is dropped; the root skips
  // the climb.
  if (this != document->root().get() && !isAncestorOf(*found)) return nullptr;
  return std::static_pointer_cast<VornElement>(found->shared_from_this());
}

std::vector<std::shared_ptr<VornElement>> VornElement::getElementsByTagName(std::string_view tagName) const {
  std::vector<std::shared_ptr<VornElement>> out;
  for (const auto& child : children_) {
    if (auto* element = child->asElement(); element && element->tagName() == tagName) {
      out.push_back(std::static_pointer_cast<VornElement>(child));
    }
  }
  return out;
}

TextElement* VornElement::textNode() const {
  if (children_.empty()) return nullptr;
  return children_.front()->asText();
}

Json VornElement::toJson(bool includeIds) const {
  Json body = Json::object();
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
    if (!includeIds && it.key() == kIdKey) continue;
    body[it.key()] = it.value();
  }
  // A type with a child property gets its list even when empty, and text nodes are skipped, so an
  // element holding only text writes [].
  if (const auto& childName = type_->childPropertyName()) {
    Json list = Json::array();
    for (const auto& child : children_) {
      if (const auto* element = child->asElement()) list.push_back(element->toJson(includeIds));
    }
    body[*childName] = std::move(list);
  }
  Json out = Json::object();
  out[tagName_] = std::move(body);
  return out;
}

}  // namespace tandrel
