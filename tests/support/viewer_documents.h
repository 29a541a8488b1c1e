#pragma once

// Documents the viewer tests open: one schema that holds every element kind
// the viewers read, opened on the installed test runtime, with a helper
// that builds children from a compact JSON form.
//
//   root (title?, description?)   children: any element below
//   heading, content, body, speech (text)     step (description)
//   file (name)                   plan, group    children: any
//   item (path, description)      slide (title, background?) children: line
//   line (line)                   segment (time?, participant_name?, participant_role?, text?)
//   input (label?, description?)  select (label?, description?) children: option
//   option (value?, text?)        rating (score, visible, note?, marker: null)

#include "support/peers/test_document_runtime.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/schema.h"

#include <memory>
#include <string>
#include <vector>

namespace tandrel::testing {

inline VornSchema viewerTestSchema() {
  auto text = [](const char* name, bool required = true) {
    return std::make_shared<ValueProperty>(name, SimpleValue::string, std::nullopt, std::nullopt, required);
  };
  const std::vector<std::string> any{"heading", "content", "body", "speech", "step", "file", "plan",
                                     "group",   "item",    "slide", "segment", "input", "select", "rating"};
  auto children = [&](const char* name, std::vector<std::string> tags = {}) {
    return std::make_shared<ChildProperty>(name, tags.empty() ? any : std::move(tags));
  };
  return VornSchema(
      {
          ElementType("root", {text("title", false), text("description", false), children("children")}),
          ElementType("heading", {text("text")}),
          ElementType("content", {text("text")}),
          ElementType("body", {text("text")}),
          ElementType("speech", {text("text")}),
          ElementType("step", {text("description")}),
          ElementType("file", {text("name")}),
          ElementType("plan", {children("children")}),
          ElementType("group", {children("children")}),
          ElementType("item", {text("path"), text("description")}),
          ElementType("slide", {text("title"), text("background", false), children("lines", {"line"})}),
          ElementType("line", {text("line")}),
          ElementType("segment", {text("time", false), text("participant_name", false),
                                  text("participant_role", false), text("text", false)}),
          ElementType("input", {text("label", false), text("description", false)}),
          ElementType("select", {text("label", false), text("description", false), children("options", {"option"})}),
          ElementType("option", {text("value", false), text("text", false)}),
          ElementType("rating", {std::make_shared<ValueProperty>("score", SimpleValue::number),
                                 std::make_shared<ValueProperty>("visible", SimpleValue::boolean), text("note", false),
                                 std::make_shared<ValueProperty>("marker", SimpleValue::nullValue)}),
      },
      "root");
}

inline VornDocumentPtr openViewerDocument() { return VornDocument::create(viewerTestSchema(), {}); }

// Adds children to `parent` from [{"tag": {attributes..., "children": [...]}}, ...];
// the added elements, in order.
inline std::vector<VornElementPtr> addElements(const VornElementPtr& parent, const Json& nodes) {
  std::vector<VornElementPtr> added;
  for (const auto& node : nodes) {
    for (const auto& [tag, body] : node.items()) {
      Json attributes = Json::object();
      for (const auto& [key, value] : body.items()) {
        if (key != "children") attributes[key] = value;
      }
      auto child = parent->createChildElement(tag, attributes);
      if (body.contains("children")) addElements(child, body["children"]);
      added.push_back(child);
    }
  }
  return added;
}

}  // namespace tandrel::testing
