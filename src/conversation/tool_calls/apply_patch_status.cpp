/*
 * Works out the path and line counts for a status row. Arguments are searched with an explicit
 * stack instead of recursion, so deep nesting cannot exhaust the call stack; texts are scanned
 * line by line for counts and for the first header path. Each side is reduced to a facts struct,
 * and applyPatchStatusInfo merges the two without reading any text again, so a caller can keep the
 * facts of unchanged arguments while a text grows.
 */
#include "conversation/tool_calls/apply_patch_status.h"

#include "conversation/tool_calls/diff_file_sections.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <array>
#include <vector>

namespace tandrel::chat {

namespace {

constexpr std::string_view kBeginPatch = "*** Begin Patch";
constexpr std::string_view kHunk = "@@";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Pushes the map's values, last first, so that a stack pops them in map
// order; keys already searched are left out (they would give nothing again,
// and searching them twice per level would double the work at every depth).
void pushValues(std::vector<const Json*>& stack, const Json& map, std::initializer_list<std::string_view> skipped) {
  for (auto it = map.end(); it != map.begin();) {
    --it;
    const std::string& key = it.key();
    bool skip = false;
    for (const std::string_view s : skipped) skip = skip || key == s;
    if (!skip) stack.push_back(&it.value());
  }
}

}  // namespace

std::optional<PatchLineCounts> diffLineCountsFromText(std::string_view text) {
  const DiffLineCounts counts = diffLineCounts(text);
  if (counts.isZero()) return std::nullopt;
  return counts;
}

std::optional<PatchLineCounts> applyPatchLineCountsFromText(std::string_view text) {
  // Without this test ordinary prose would be counted: the counter takes a list item such as "-
  // one" for a removed line.
  if (!containsPatchEnvelopeMarker(text) && !contains(text, kHunk)) return std::nullopt;
  return diffLineCountsFromText(text);
}

std::optional<std::string> patchPathOfLine(std::string_view line) {
  std::optional<std::string_view> path = envelopeFileHeaderPath(line);
  if (!path) {
    // The side letter is required here, so "--- /dev/null" gives no path and an added file is
    // named by its "+++ b/" line.
    for (const std::string_view prefix : {std::string_view("+++ b/"), std::string_view("--- a/")}) {
      if (!line.starts_with(prefix)) continue;
      const std::string_view rest = line.substr(prefix.size());
      if (!rest.empty() && hasNoLineTerminator(rest)) path = rest;
      break;
    }
  }
  if (!path) return std::nullopt;
  const std::string_view trimmed = trimWhiteSpace(*path);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> applyPatchPathFromText(std::string_view text) {
  std::optional<std::string> path;
  forEachLine(text, [&](std::string_view line) {
    // The walk goes on to the last line, so this test is what keeps later headers from replacing
    // the first path.
    if (!path) path = patchPathOfLine(line);
  });
  return path;
}

std::optional<std::string> applyPatchPathFromArguments(const Json& value) {
  std::vector<const Json*> stack{&value};
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    if (node.is_array()) {
      // Pushed from the back, so item 0 is popped first and all it holds is searched before item
      // 1.
      for (auto it = node.rbegin(); it != node.rend(); ++it) stack.push_back(&*it);
    } else if (node.is_object()) {
      if (const Json* path = json::field(node, "path").value; path && path->is_string()) {
        const std::string_view trimmed = trimWhiteSpace(path->get_ref<const std::string&>());
        if (!trimmed.empty()) return std::string(trimmed);
      }
      // "path" is not skipped, since a value that is no text may be a map or list with a path
      // inside. "operation" is pushed after the others and so popped before them: {"a": {"path":
      // "x"}, "operation": {"path": "y"}} gives "y".
      pushValues(stack, node, {"operation"});
      if (const Json* operation = json::field(node, "operation").value) stack.push_back(operation);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> applyPatchTextFromArguments(const Json& value) {
  static constexpr std::array<std::string_view, 3> kKeys{"patch", "input", "diff"};
  std::vector<const Json*> stack{&value};
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    if (node.is_string()) {
      const std::string& text = node.get_ref<const std::string&>();
      // The view points into the arguments, which must stay alive and unchanged while it is used.
      if (!isBlank(text)) return std::string_view(text);
    } else if (node.is_array()) {
      for (auto it = node.rbegin(); it != node.rend(); ++it) stack.push_back(&*it);
    } else if (node.is_object()) {
      // The three keys go on top of the other values, "patch" last. {"note": "n", "diff": "d",
      // "patch": "p"} leaves note, diff, patch from bottom to top, and "p" is returned.
      pushValues(stack, node, {kKeys[0], kKeys[1], kKeys[2]});
      for (auto key = kKeys.rbegin(); key != kKeys.rend(); ++key) {
        if (const Json* found = json::field(node, *key).value) stack.push_back(found);
      }
    }
  }
  return std::nullopt;
}

PatchTextFacts patchTextFacts(std::string_view text) {
  PatchTextFacts facts;
  facts.blank = isBlank(text);
  // Narrower than the test that lets lines be counted: a text with "*** Update File: a" as its
  // only marker can have counts while this stays false.
  facts.hasPatchOrHunkMarker = contains(text, kBeginPatch) || contains(text, kHunk);
  facts.lineCounts = applyPatchLineCountsFromText(text);
  facts.path = applyPatchPathFromText(text);
  return facts;
}

PatchArgumentsFacts patchArgumentsFacts(const Json* arguments) {
  PatchArgumentsFacts facts;
  if (!arguments) return facts;
  facts.path = applyPatchPathFromArguments(*arguments);
  if (const auto patch = applyPatchTextFromArguments(*arguments)) {
    facts.hasPatchText = true;
    facts.patchLineCounts = applyPatchLineCountsFromText(*patch);
    facts.patchPath = applyPatchPathFromText(*patch);
  }
  if (arguments->is_object()) {
    // Searched on its own because the patch text found above may have come from "patch" or
    // "input", which says nothing about "diff".
    const Json* diff = json::field(*arguments, "diff").value;
    facts.diffValueHasText = diff && applyPatchTextFromArguments(*diff).has_value();
  }
  return facts;
}

std::optional<ApplyPatchStatusInfo> applyPatchStatusInfo(const PatchArgumentsFacts& arguments,
                                                         const PatchTextFacts& text) {
  ApplyPatchStatusInfo info;
  info.path = arguments.path;
  // The two patches are never mixed. Once the streamed text is more than white space, its missing
  // counts or path stay missing even if the arguments hold a full patch.
  if (!text.blank) {
    info.lineCounts = text.lineCounts;
    if (!info.path) info.path = text.path;
  } else if (arguments.hasPatchText) {
    info.lineCounts = arguments.patchLineCounts;
    if (!info.path) info.path = arguments.patchPath;
  }
  if (!info.path && !info.lineCounts) return std::nullopt;
  return info;
}

std::optional<ApplyPatchStatusInfo> applyPatchStatusInfo(const Json* arguments,
                                                         std::optional<std::string_view> text) {
  // An absent text becomes default facts, whose blank is true, so the arguments' patch is used.
  return applyPatchStatusInfo(patchArgumentsFacts(arguments), text ? patchTextFacts(*text) : PatchTextFacts{});
}

}  // namespace tandrel::chat
