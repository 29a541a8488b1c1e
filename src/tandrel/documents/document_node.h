#pragma once

// The nodes of a synchronized document's mirror tree: elements (a tag name
// from the schema, attributes, children) and text nodes (formatted runs).
// The mirror changes only when the document runtime reports a change delta
// (RuntimeDocument::receiveChanges); local edits on an element are sent to
// the runtime as change messages and show up once it reports them back,
// which it does before the edit returns.
//
// Nodes are shared: a view may keep an element after a delta removed it
// from the tree. A removed node has no parent and is no longer found by id;
// its edits are still sent (whether the runtime accepts them is its
// business). Each node has its own listeners, notified when one of its
// attributes changes; changes to children and text notify the document's
// listeners only.

#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/documents/document_text_delta.h"
#include "tandrel/documents/schema.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// The attribute that holds a node's id.
inline constexpr std::string_view kIdKey = "$id";

class RuntimeDocument;
class VornElement;
class TextElement;

class VornNode : public ChangeEmitter, public std::enable_shared_from_this<VornNode> {
public:
  ~VornNode() override;

  // None for the root and for nodes removed from the tree.
  [[nodiscard]] std::shared_ptr<VornElement> parent() const { return parent_.lock(); }
  // None once the document is gone.
  [[nodiscard]] std::shared_ptr<RuntimeDocument> document() const { return document_.lock(); }

  // This node as an element or text node, or null.
  [[nodiscard]] virtual VornElement* asElement() { return nullptr; }
  [[nodiscard]] virtual const VornElement* asElement() const { return nullptr; }
  [[nodiscard]] virtual TextElement* asText() { return nullptr; }
  [[nodiscard]] virtual const TextElement* asText() const { return nullptr; }

protected:
  VornNode(std::weak_ptr<VornElement> parent, std::weak_ptr<RuntimeDocument> document);

private:
  friend class RuntimeDocument;
  std::weak_ptr<VornElement> parent_;
  std::weak_ptr<RuntimeDocument> document_;
};

using VornNodePtr = std::shared_ptr<VornNode>;

class TextElement final : public VornNode {
public:
  TextElement(std::weak_ptr<VornElement> parent, std::weak_ptr<RuntimeDocument> document,
              std::vector<TextRun> runs = {});

  [[nodiscard]] const std::vector<TextRun>& runs() const { return runs_; }
  // The runs' texts joined.
  [[nodiscard]] QString text() const { return plainText(runs_); }
  // The runs as a JSON list of {"insert", "attributes"?}.
  [[nodiscard]] Json runsJson() const;

  [[nodiscard]] TextElement* asText() override { return this; }
  [[nodiscard]] const TextElement* asText() const override { return this; }

private:
  friend class RuntimeDocument;
  std::vector<TextRun> runs_;
};

class VornElement final : public VornNode {
public:
  VornElement(std::string tagName, ElementTypePtr type, Json attributes, std::weak_ptr<VornElement> parent,
              std::weak_ptr<RuntimeDocument> document);

  [[nodiscard]] const std::string& tagName() const { return tagName_; }
  [[nodiscard]] const ElementType& type() const { return *type_; }
  // A JSON object; "$id" holds the element's id.
  [[nodiscard]] const Json& attributes() const { return attributes_; }
  // Element and text nodes, in document order.
  [[nodiscard]] const std::vector<VornNodePtr>& children() const { return children_; }

  // The "$id" attribute when it is text.
  [[nodiscard]] std::optional<std::string> id() const;
  // The attribute's value, or null when it is absent (a JSON null is a
  // value).
  [[nodiscard]] const Json* getAttribute(std::string_view name) const;

  // Sends {"nodeID", "setAttributes": {name: value}}; no schema check.
  void setAttribute(const std::string& name, const Json& value);
  // Checks the tag and attributes against the schema, sends the add-child
  // change and returns the child the runtime reported. Fails, before
  // sending, with "Children are not allowed on this element: <tag>",
  // "Cannot add <tag> to <tag>" or "Property is not in schema: <name>".
  std::shared_ptr<VornElement> createChildElement(const std::string& tagName,
                                                  const Json& attributes = Json::object());
  // Sends {"nodeID", "delete": {}}: the element and its subtree leave the
  // document once the runtime reports it.
  void deleteElement();

  // The element with that id in this element's subtree (this one included),
  // or none. Uses the document's id index while this element is in the tree.
  [[nodiscard]] std::shared_ptr<VornElement> getNodeByID(std::string_view id);
  // The direct child elements with that tag name, in order.
  [[nodiscard]] std::vector<std::shared_ptr<VornElement>> getElementsByTagName(std::string_view tagName) const;
  // The first child when it is a text node (the text of a "text" element).
  [[nodiscard]] TextElement* textNode() const;

  // {tagName: {attributes in order ("$id" only with includeIds), then the
  // child property's name: [child elements' JSON]}}; text is not written.
  [[nodiscard]] Json toJson(bool includeIds = false) const;

  [[nodiscard]] VornElement* asElement() override { return this; }
  [[nodiscard]] const VornElement* asElement() const override { return this; }

private:
  friend class RuntimeDocument;

  [[nodiscard]] const std::string* idText() const;
  [[nodiscard]] Json idJson() const;
  [[nodiscard]] std::shared_ptr<RuntimeDocument> requireDocument() const;
  [[nodiscard]] const ElementType& ensureChildValid(const RuntimeDocument& document,
                                                    const std::string& tagName) const;
  [[nodiscard]] std::shared_ptr<VornElement> findInSubtree(std::string_view id);
  [[nodiscard]] bool isAncestorOf(const VornElement& element) const;
  void sendChange(Json change) const;

  std::string tagName_;
  ElementTypePtr type_;
  Json attributes_;
  std::vector<VornNodePtr> children_;
  // In its document's tree, and so in its id index.
  bool attached_ = false;
};

using VornElementPtr = std::shared_ptr<VornElement>;

}  // namespace tandrel
