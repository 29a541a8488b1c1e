/*
 * Digs text out of JSON arguments by key, in two ways. One reader walks the whole value with its
 * own stack and hands back a view into that JSON, which must therefore outlive the result. The
 * other looks at the top level alone and returns a copy.
 */
#include "conversation/tool_calls/tool_call_summary_arguments.h"

#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>
#include <vector>

namespace tandrel::chat {

namespace {

bool isWantedKey(std::string_view key, ArgumentKeys keys) {
  const std::string name = lowercaseName(key);
  return std::find(keys.begin(), keys.end(), name) != keys.end();
}

struct Pending {
  const Json* value = nullptr;
  // Whether the value sits at or below a wanted entry. Children inherit it, so with "diff" wanted,
  // the "x" in {"diff": {"text": "x"}} counts.
  bool insideWanted = false;
};

}  // namespace

std::optional<std::string_view> nestedStringArgument(const Json& value, ArgumentKeys keys) {
  // Depth first in the order the rules give: a stack whose top is the next
  // value, so children are pushed last-first.
  std::vector<Pending> stack{{&value, value.is_string()}};
  std::vector<Pending> children;
  while (!stack.empty()) {
    const Pending current = stack.back();
    stack.pop_back();
    const Json& node = *current.value;
    if (node.is_string()) {
      const auto& text = node.get_ref<const std::string&>();
      if (current.insideWanted && !isBlank(text)) return std::string_view(text);
      continue;
    }
    children.clear();
    if (node.is_object()) {
      for (auto it = node.begin(); it != node.end(); ++it) {
        if (isWantedKey(it.key(), keys)) children.push_back({&it.value(), true});
      }
      for (auto it = node.begin(); it != node.end(); ++it) {
        if (!isWantedKey(it.key(), keys)) children.push_back({&it.value(), current.insideWanted});
      }
    } else if (node.is_array()) {
      for (const Json& element : node) children.push_back({&element, current.insideWanted});
    }
    // Reversed, so that the first child ends on top: a and b go on as b, a and a is popped next.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return std::nullopt;
}

std::optional<std::string> stringArgument(const Json& arguments, ArgumentKeys keys) {
  if (!arguments.is_object()) return std::nullopt;
  for (const std::string_view key : keys) {
    // Finds the key as spelled, without the lowercasing that nestedStringArgument applies to the
    // JSON's keys.
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string()) continue;
    const auto& text = it->get_ref<const std::string&>();
    if (!isBlank(text)) return collapseWhiteSpace(text);
  }
  return std::nullopt;
}

}  // namespace tandrel::chat
