/*
 * Builds two schemas and a payload for the second one. Both schemas use optional string properties
 * throughout, so a fixture may leave out any attribute. Element types refer to each other by name,
 * and the last constructor argument names the root type, so renaming an element means changing its
 * own entry, each child list that mentions it and, for a root, that argument.
 */
#include "support/peers/thread_document_schema.h"

#include "support/peers/test_document_runtime.h"

namespace tandrel::testing {

VornSchema threadDocumentSchema() {
  // Makes the property list of one element: a string property per name, then one "children"
  // property if child types are given. Leaf elements such as "file" get no child property at all.
  auto attributes = [](std::initializer_list<const char*> names, std::vector<std::string> children = {}) {
    std::vector<ElementPropertyPtr> properties;
    for (const char* name : names) {
      properties.push_back(std::make_shared<ValueProperty>(name, SimpleValue::string, std::nullopt, std::nullopt,
                                                           /*required=*/false));
    }
    if (!children.empty()) properties.push_back(std::make_shared<ChildProperty>("children", std::move(children)));
    return properties;
  };
  // A new element needs its own entry here and its name in the child list of its parent, as "log"
  // has under "event".
  return VornSchema(
      {
          ElementType("thread", attributes({}, {"messages", "members"})),
          ElementType("messages", attributes({}, {"message", "reasoning", "exec", "event"})),
          ElementType("message", attributes({"id", "text", "created_at", "author_name", "author_ref", "role"},
                                            {"file", "image", "reaction"})),
          ElementType("file", attributes({"path"})),
          ElementType("image", attributes({"id", "path", "mime_type", "status", "status_detail", "width", "height"})),
          ElementType("reaction", attributes({"user_name", "value", "target", "attachment_ref", "created_at"})),
          ElementType("reasoning", attributes({"summary"})),
          ElementType("exec", attributes({"command", "result", "stdout", "stderr"})),
          ElementType("event", attributes({"kind", "method", "name", "event_type", "state", "item_type", "summary",
                                           "headline", "details", "item_id", "approval_id", "path", "preview", "data"},
                                          {"log"})),
          ElementType("log", attributes({"source", "text"})),
          ElementType("members", attributes({}, {"member"})),
          ElementType("member", attributes({"name"})),
      },
      "thread");
}

// The "thread" here is a flat entry with a path and a name, unrelated to the root of the other
// schema. The root's child property is called "threads", not "children".
VornSchema threadListSchema() {
  auto text = [](const char* name) {
    return std::make_shared<ValueProperty>(name, SimpleValue::string, std::nullopt, std::nullopt, /*required=*/false);
  };
  return VornSchema({ElementType("threads", {std::make_shared<ChildProperty>("threads", std::vector<std::string>{"thread"})}),
                     ElementType("thread", {text("path"), text("name")})},
                    "threads");
}

// Puts all the nodes into a single insert at index 0, in the order given: two pairs make one delta
// with two nodes, and an empty list still makes a delta, with no nodes.
std::string threadListPayload(const std::vector<std::pair<std::string, std::string>>& threads) {
  Json nodes = Json::array();
  for (const auto& [path, name] : threads) {
    nodes.push_back(TestDocumentRuntime::elementNode("thread", {{"path", path}, {"name", name}}));
  }
  return TestDocumentRuntime::payloadOf({TestDocumentRuntime::insertDelta(std::nullopt, 0, nodes)});
}

}  // namespace tandrel::testing
