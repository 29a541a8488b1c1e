/*
 * Writes the events of a YAML parser as text, one line per event, so that a parse can be compared
 * with an expected tree as plain strings. eventTree runs the parser to its end and builds the
 * lines; normalizeTree brings an expected tree into the same shape by dropping indentation and
 * blank lines. Both leave out the tag "!" on scalars that are not plain, so a change to that rule
 * has to be made in both.
 */
#include "event_tree.h"

#include "yaml/parser.h"

#include <sstream>

namespace tandrel::testing {
namespace {

// Keeps a scalar on one line. The backslash is escaped as well, so a line break and a written
// backslash followed by "n" stay distinct.
std::string escape(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Each part brings its own leading space, and the anchor precedes the tag: anchor "a" with tag
// "!t" gives " &a <!t>".
std::string properties(const yaml::Event& event) {
  std::string out;
  if (event.anchor) out.append(" &").append(*event.anchor);
  if (event.tag) out.append(" <").append(*event.tag).append(">");
  return out;
}

}  // namespace

std::string eventTree(std::string_view yaml) {
  using yaml::EventType;
  yaml::Parser parser(std::make_shared<SourceFile>(std::string(yaml)));
  std::string out;
  while (!parser.isDone()) {
    const auto event = parser.parse();
    switch (event.type) {
      case EventType::streamStart: out += "+STR"; break;
      case EventType::streamEnd: out += "-STR"; break;
      case EventType::documentStart: out += event.isImplicit ? "+DOC" : "+DOC ---"; break;
      case EventType::documentEnd: out += event.isImplicit ? "-DOC" : "-DOC ..."; break;
      case EventType::alias: out.append("=ALI *").append(event.value); break;
      case EventType::sequenceStart:
        out += "+SEQ";
        if (event.collectionStyle == yaml::CollectionStyle::FLOW) out += " []";
        out += properties(event);
        break;
      case EventType::mappingStart:
        out += "+MAP";
        if (event.collectionStyle == yaml::CollectionStyle::FLOW) out += " {}";
        out += properties(event);
        break;
      case EventType::sequenceEnd: out += "-SEQ"; break;
      case EventType::mappingEnd: out += "-MAP"; break;
      case EventType::scalar: {
        auto copy = event;
        // The parser gives quoted and block scalars the tag "!"; the notation
        // shows it only when written, so it is left out on both sides.
        if (copy.style != yaml::ScalarStyle::PLAIN && copy.tag == "!") copy.tag.reset();
        out += "=VAL" + properties(copy) + " ";
        switch (event.style) {
          case yaml::ScalarStyle::SINGLE_QUOTED: out += "'"; break;
          case yaml::ScalarStyle::DOUBLE_QUOTED: out += "\""; break;
          case yaml::ScalarStyle::LITERAL: out += "|"; break;
          case yaml::ScalarStyle::FOLDED: out += ">"; break;
          default: out += ":"; break;
        }
        out += escape(event.value);
        break;
      }
    }
    out += "\n";
  }
  return out;
}

std::string normalizeTree(std::string_view tree) {
  std::istringstream in{std::string(tree)};
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    // Only leading spaces go; trailing ones may belong to a scalar's value.
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first);
    // See eventTree: a written "!" on a non-plain scalar is not compared.
    if (line.rfind("=VAL", 0) == 0) {
      // In "=VAL <!> 'a" the match is at 4 and the style mark at 9; erasing four characters leaves
      // "=VAL 'a". A ":" there marks a plain scalar, whose tag stays.
      const auto bang = line.find(" <!> ");
      if (bang != std::string::npos && bang + 5 < line.size() && line[bang + 5] != ':') {
        line.erase(bang, 4);
      }
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace tandrel::testing
