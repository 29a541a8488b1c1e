#pragma once

// The schema the document tests share: a thread whose messages hold a
// "text" element, and events without children.
//
//   thread  (title)                 children: message, event (any order)
//   message (author, state?)        children: text, image (any order)
//   text    ()                      holds a text node, no element children
//   image   (url)                   no children
//   event   (done, note?)           no children

#include "tandrel/documents/schema.h"

namespace tandrel::testing {

inline VornSchema documentTestSchema() {
  auto text = [](const char* name, bool required = true) {
    return std::make_shared<ValueProperty>(name, SimpleValue::string, std::nullopt, std::nullopt, required);
  };
  auto children = [](const char* name, std::vector<std::string> tags) {
    return std::make_shared<ChildProperty>(name, std::move(tags));
  };
  return VornSchema(
      {
          ElementType("thread", {text("title"), children("messages", {"message", "event"})}),
          ElementType("message", {text("author"), text("state", false), children("content", {"text", "image"})}),
          ElementType("text", {}),
          ElementType("image", {text("url")}),
          ElementType("event", {std::make_shared<ValueProperty>("done", SimpleValue::boolean), text("note", false)}),
      },
      "thread");
}

}  // namespace tandrel::testing
