#pragma once

// Trees of documents in the form the node peer (yjs_peer.mjs) prints, so
// that a client's mirror and a yjs document can be compared: the root is
// {"attributes", "children"}, an element {"tag", "attributes", "children"},
// text {"text": runs}. `canonicalTree` makes two trees with the same content
// equal: keys sorted, adjacent runs of equal formatting joined, formatting
// set to null dropped (yjs forgets it, the mirror keeps the null).

#include "core/json.h"
#include "support/node_process.h"
#include "support/test_support.h"
#include "tandrel/documents/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::testing {

inline Json documentTree(const VornElement& element, bool root = true) {
  Json children = Json::array();
  for (const auto& child : element.children()) {
    if (const auto* text = child->asText()) {
      children.push_back(Json{{"text", text->runsJson()}});
    } else if (const auto* node = child->asElement()) {
      children.push_back(documentTree(*node, false));
    }
  }
  Json tree{{"attributes", element.attributes()}, {"children", children}};
  if (!root) tree["tag"] = element.tagName();
  return tree;
}

inline nlohmann::json canonicalRuns(const nlohmann::json& runs) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& run : runs) {
    const auto insert = run.value("insert", std::string());
    if (insert.empty()) continue;
    nlohmann::json attributes = nlohmann::json::object();
    if (run.contains("attributes")) {
      for (const auto& [name, value] : run["attributes"].items()) {
        if (!value.is_null()) attributes[name] = value;
      }
    }
    if (!out.empty() && out.back()["attributes"] == attributes) {
      out.back()["insert"] = out.back()["insert"].get<std::string>() + insert;
    } else {
      out.push_back({{"insert", insert}, {"attributes", attributes}});
    }
  }
  return out;
}

inline nlohmann::json canonicalTree(const nlohmann::json& tree) {
  if (tree.contains("text")) return {{"text", canonicalRuns(tree["text"])}};
  nlohmann::json out = tree;
  out["children"] = nlohmann::json::array();
  for (const auto& child : tree["children"]) out["children"].push_back(canonicalTree(child));
  return out;
}

inline nlohmann::json canonicalTree(const Json& tree) { return canonicalTree(nlohmann::json::parse(tree.dump())); }

// The node peer's tree of a document made of these updates, in order.
inline Json nodeTreeOf(const std::vector<std::string>& updates) {
  Json list = Json::array();
  for (const auto& update : updates) list.push_back(update);
  const auto peer = QString::fromStdString(sourceDir() + "/tests/session/documents/yjs_peer.mjs");
  const auto result = runNode({peer, QStringLiteral("tree")}, QByteArray::fromStdString(list.dump()));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return json::parse(result.out);
}

}  // namespace tandrel::testing
