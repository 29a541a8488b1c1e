/*
 * Turns a tool call into a short headline of verb and label. The entry point lowercases the tool
 * and toolkit names and puts an empty map in place of arguments that are not a map. Patches,
 * diffs, storage tools and web searches are then tried before the sentence tables, where the
 * toolkit picks the table and the first matching row picks the words. Table sentences are put
 * together as one text and split by headlineFromText, while headlines with a highlighted path or
 * line counts are built field by field. A failed call wraps the headline it would have had.
 */
#include "conversation/tool_calls/tool_call_summary_builtin.h"

#include "conversation/tool_calls/tool_call_summary_arguments.h"
#include "conversation/tool_calls/tool_call_summary_patch_stats.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>
#include <array>
#include <span>

namespace tandrel::chat {

namespace {

// ---- Tables ---------------------------------------------------------------

// A tool name, or every name with this prefix and suffix (the empty text
// matching any).
struct ToolPattern {
  std::string_view exact;
  std::string_view prefix;
  std::string_view suffix;

  [[nodiscard]] bool matches(std::string_view tool) const {
    // An exact name settles the match, and prefix and suffix are then not looked at.
    if (!exact.empty()) return tool == exact;
    // A pattern with all three parts empty matches nothing, so an unused second slot in a row's
    // tools never picks that row. Prefix and suffix may overlap: "insert_rows" matches "insert_"
    // with "_rows" because both claim the same "_", and datasetTable has to rule that out.
    return !prefix.empty() && tool.starts_with(prefix) && tool.ends_with(suffix);
  }
};

constexpr ToolPattern named(std::string_view tool) { return {tool, {}, {}}; }
constexpr ToolPattern framed(std::string_view prefix, std::string_view suffix = {}) { return {{}, prefix, suffix}; }

enum class Suffix {
  none,
  // ": " and the first of the argument keys that holds a text.
  argument,
  // ": " and the table named in the tool's name ("insert_users_rows").
  datasetTable,
};

// A sentence for tools matching either pattern, completed or not.
struct SentenceRow {
  std::array<ToolPattern, 2> tools;
  std::string_view completed;
  std::string_view ongoing;
  Suffix suffix = Suffix::none;
  // In order of preference and read for Suffix::argument; an empty second key means there is just
  // one.
  std::array<std::string_view, 2> keys{};
};

constexpr SentenceRow sentence(ToolPattern tool, std::string_view completed, std::string_view ongoing) {
  return {{tool, {}}, completed, ongoing};
}
constexpr SentenceRow withArgument(ToolPattern tool, std::string_view completed, std::string_view ongoing,
                                   std::string_view key, std::string_view otherKey = {}) {
  return {{tool, {}}, completed, ongoing, Suffix::argument, {key, otherKey}};
}
constexpr SentenceRow withTable(std::array<ToolPattern, 2> tools, std::string_view completed,
                                std::string_view ongoing) {
  return {tools, completed, ongoing, Suffix::datasetTable, {}};
}

// The first matching row wins. A prefix must stand at the start of the name, so "delete_" and
// "search_" do not catch the "advanced_" tools, which is why those rows carry a second pattern.
constexpr std::array kDatasetRows{
    sentence(named("list_tables"), "Listed dataset tables", "Listing dataset tables"),
    withArgument(named("execute_sql"), "Ran SQL", "Running SQL", "query"),
    withTable({framed("insert_", "_rows"), {}}, "Inserted dataset rows", "Inserting dataset rows"),
    withTable({framed("update_", "_rows"), {}}, "Updated dataset rows", "Updating dataset rows"),
    withTable({framed("delete_", "_rows"), framed("advanced_delete_")}, "Deleted dataset rows",
              "Deleting dataset rows"),
    withTable({framed("search_"), framed("advanced_search_")}, "Searched dataset", "Searching dataset"),
    withTable({framed("count_"), {}}, "Counted dataset rows", "Counting dataset rows"),
    withTable({framed("spawn_task_for_each_", "_row"), {}}, "Queued tasks for dataset rows",
              "Queueing tasks for dataset rows"),
};

// Where the table of a dataset tool's name stands, tried in this order.
constexpr std::array kDatasetTableNames{
    framed("insert_", "_rows"), framed("update_", "_rows"), framed("delete_", "_rows"),
    framed("advanced_delete_"), framed("advanced_search_"), framed("search_"),
    framed("count_"),           framed("spawn_task_for_each_", "_row"),
};

// When both time zone keys hold a text, "tz" wins over "assume_tz". A finished "now" with tz
// "Europe/Paris" becomes "Checked current time: Europe/Paris".
constexpr std::array kDateTimeRows{
    withArgument(named("now"), "Checked current time", "Checking current time", "tz", "assume_tz"),
    withArgument(named("today_range"), "Checked today", "Checking today", "tz", "assume_tz"),
    withArgument(named("week_range"), "Checked week range", "Checking week range", "tz", "assume_tz"),
    withArgument(named("month_range"), "Checked month range", "Checking month range", "tz", "assume_tz"),
    sentence(named("add_duration"), "Added duration", "Adding duration"),
    sentence(named("diff"), "Compared datetimes", "Comparing datetimes"),
    sentence(named("parse_iso"), "Parsed datetime", "Parsing datetime"),
    sentence(named("format_dt"), "Formatted datetime", "Formatting datetime"),
    sentence(named("to_utc_z"), "Converted datetime to UTC", "Converting datetime to UTC"),
};

// The toolkit's "web_grep" has no row here, as builtinHeadline hands it to webGrepHeadline before
// it gets to the tables.
constexpr std::array kWebRows{
    withArgument(named("web_fetch"), "Fetched URL", "Fetching URL", "url"),
};

constexpr std::array kContainerRows{
    sentence(named("list_managed_containers"), "Listed containers", "Listing containers"),
    sentence(named("start_container"), "Started container", "Starting container"),
    sentence(named("stop_managed_container"), "Stopped container", "Stopping container"),
};

// A tool such as "run_build_task" falls under the last row, which shows the prompt and not the
// part of the name between prefix and suffix.
constexpr std::array kChatRows{
    sentence(named("new_thread"), "Started chat thread", "Starting chat thread"),
    withArgument(named("attach_file"), "Attached file", "Attaching file", "path"),
    sentence(named("list_threads"), "Listed chat threads", "Listing chat threads"),
    withArgument(named("grep_thread_list"), "Searched chat threads", "Searching chat threads", "pattern"),
    withArgument(framed("run_", "_task"), "Sent task", "Sending task", "prompt"),
};

// The attach tool goes by two spellings, so its row is written out in full: withArgument takes a
// single pattern.
constexpr std::array kMailRows{
    withArgument(named("new_email_thread"), "Started email thread", "Starting email thread", "subject"),
    SentenceRow{{named("attach_file"), named("attach file")}, "Attached file", "Attaching file", Suffix::argument,
                {"path", {}}},
};

struct ToolkitSentences {
  // Must be lower case, since the toolkit name is lowercased before it is compared.
  std::array<std::string_view, 3> toolkits;
  std::span<const SentenceRow> rows;
};

constexpr std::array kToolkitSentences{
    ToolkitSentences{{"dataset"}, kDatasetRows},
    ToolkitSentences{{"datetime", "time"}, kDateTimeRows},
    ToolkitSentences{{"web_fetch"}, kWebRows},
    ToolkitSentences{{"container"}, kContainerRows},
    ToolkitSentences{{"chat"}, kChatRows},
    ToolkitSentences{{"mail", "email", "emails"}, kMailRows},
};

// Room storage tools whose headline is the verb, ":" and the path: «Read
// file: docs/a.md», or the verb alone without a path.
struct StorageRow {
  std::string_view tool;
  std::string_view completed;
  std::string_view ongoing;
  std::string_view pending;  // empty: as ongoing
  bool highlightsPath = false;
};

constexpr std::array kStorageRows{
    StorageRow{"read_file", "Read file", "Reading file", "Preparing to read file", true},
    StorageRow{"write_file", "Wrote file", "Writing file", "Preparing to write file", true},
    StorageRow{"get_file_download_url", "Prepared download", "Preparing download", {}},
    StorageRow{"list_files_in_room", "Listed files", "Listing files", {}},
};

// ---- Headlines --------------------------------------------------------------

const Json& emptyMap() {
  // One map for the life of the program, so the reference stays valid after the call.
  static const Json kEmpty = Json::object();
  return kEmpty;
}

// Cuts the table out from between prefix and suffix: "insert_users_rows" has 17 characters, and
// taking off 7 and 5 leaves the 5 of "users".
std::optional<std::string> datasetTable(std::string_view tool) {
  for (const ToolPattern& pattern : kDatasetTableNames) {
    // The length test demands at least one character for the table and must come before the
    // subtraction. For "insert_rows", 11 - 7 - 5 would wrap around to a huge length and substr
    // would return "rows" as the table.
    if (!pattern.matches(tool) || tool.size() <= pattern.prefix.size() + pattern.suffix.size()) continue;
    const std::string_view table =
        tool.substr(pattern.prefix.size(), tool.size() - pattern.prefix.size() - pattern.suffix.size());
    if (hasNoLineTerminator(table)) return std::string(table);
  }
  return std::nullopt;
}

std::optional<ToolCallHeadline> sentenceHeadline(std::span<const SentenceRow> rows, const Json& arguments,
                                                 std::string_view tool, bool completed) {
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const SentenceRow& r) {
    return std::any_of(r.tools.begin(), r.tools.end(), [&](const ToolPattern& p) { return p.matches(tool); });
  });
  if (row == rows.end()) return std::nullopt;
  std::string text(completed ? row->completed : row->ongoing);
  std::optional<std::string> suffix;
  if (row->suffix == Suffix::argument) {
    // Leaves an empty second key out of the span, so that it is not looked up as an argument named
    // "".
    const std::size_t keyCount = row->keys[1].empty() ? 1 : 2;
    suffix = stringArgument(arguments, std::span(row->keys.data(), keyCount));
  } else if (row->suffix == Suffix::datasetTable) {
    suffix = datasetTable(tool);
  }
  if (suffix) text += ": " + *suffix;
  // The length of the sentence decides the split. "Updated dataset rows: users" has 20 characters
  // before the colon and splits there; "Queued tasks for dataset rows: users" has 29 and splits
  // after "Queued".
  return headlineFromText(text);
}

std::optional<ToolCallHeadline> storageHeadline(const Json& arguments, std::string_view tool,
                                                ToolCallProgress progress) {
  const auto path = stringArgument(arguments, {"path"});
  // This tool and "save_file_from_url" draw on two arguments, which a StorageRow cannot express,
  // so they come before the table. A pattern without a path is left out: the headline is then just
  // "Searched file".
  if (tool == "grep_file") {
    const auto pattern = stringArgument(arguments, {"pattern"});
    const std::string_view verb = progress.completed ? "Searched" : "Searching";
    if (path && pattern) return ToolCallHeadline{std::string(verb), *path + " for " + *pattern};
    if (path) return ToolCallHeadline{std::string(verb) + " file:", *path};
    return ToolCallHeadline{std::string(verb) + " file"};
  }
  if (tool == "save_file_from_url") {
    const std::string_view verb = progress.completed ? "Saved file" : "Saving file";
    // The path goes in twice, as the label and as the path to highlight. Without it the URL is the
    // label, and without a URL the label stays empty.
    if (path) return ToolCallHeadline{std::string(verb) + " to", *path, *path};
    return ToolCallHeadline{std::string(verb) + " from URL:", stringArgument(arguments, {"url"}).value_or("")};
  }
  const auto row = std::find_if(kStorageRows.begin(), kStorageRows.end(),
                                [&](const StorageRow& r) { return r.tool == tool; });
  if (row == kStorageRows.end()) return std::nullopt;
  // Completed outranks pending, and a row without pending words falls back to the ongoing ones: a
  // pending "list_files_in_room" reads "Listing files".
  std::string verb(progress.completed ? row->completed
                   : progress.pending && !row->pending.empty() ? row->pending
                                                               : row->ongoing);
  if (!path) return ToolCallHeadline{std::move(verb)};
  verb += ':';
  return ToolCallHeadline{std::move(verb), *path, row->highlightsPath ? path : std::nullopt};
}

std::optional<ToolCallHeadline> webGrepHeadline(const Json& arguments, bool completed) {
  const auto url = stringArgument(arguments, {"url"});
  const auto pattern = stringArgument(arguments, {"pattern"});
  // Filled in directly, because headlineFromText would split at the colon inside the address:
  // "Searched https:" has 14 characters before its colon, so the scheme would end up in the verb.
  if (url && pattern) return ToolCallHeadline{completed ? "Searched" : "Searching", *url + " for " + *pattern};
  std::string text = completed ? "Searched URL" : "Searching URL";
  // Here the sentence's own colon comes before any in the address, so the split falls in the right
  // place. A pattern without a URL is not shown.
  if (url) text += ": " + *url;
  return headlineFromText(text);
}

std::string_view editVerb(ToolCallProgress progress) {
  return progress.completed ? "Edited" : progress.pending ? "Preparing" : "Editing";
}

ToolCallHeadline editHeadline(ApplyPatchStats stats, ToolCallProgress progress) {
  ToolCallHeadline edit;
  edit.verb = std::string(editVerb(progress));
  if (stats.files.size() == 1) {
    // The label has to be copied before the next line moves the name out of the list.
    edit.label = stats.files.front();
    edit.highlightPath = std::move(stats.files.front());
  } else {
    // Used for any count but one, such as "3 files"; no path is highlighted then.
    edit.label = std::to_string(stats.files.size()) + " files";
  }
  edit.linesAdded = stats.linesAdded;
  edit.linesRemoved = stats.linesRemoved;
  return edit;
}

std::optional<ToolCallHeadline> builtinHeadline(const Json& arguments, std::string_view tool,
                                                std::string_view toolkit, ToolCallProgress progress) {
  // Recognised under any toolkit. Without stats there is no built-in headline at all, whereas a
  // diff that gives no stats below still gets a plain sentence.
  if (tool == "apply_patch") {
    auto stats = applyPatchStatsFromArguments(arguments);
    if (!stats) return std::nullopt;
    return editHeadline(std::move(*stats), progress);
  }
  if (toolkit == "codex" && tool.starts_with("diff")) {
    // The view points into the arguments, not into the key list, so it stays valid in the body.
    if (const auto diff = nestedStringArgument(arguments, {"diff"})) {
      if (auto stats = unifiedDiffStats(*diff)) return editHeadline(std::move(*stats), progress);
    }
    return headlineFromText(progress.completed ? "Updated diff" : progress.pending ? "Preparing diff" : "Updating diff");
  }
  if (toolkit == "storage") return storageHeadline(arguments, tool, progress);
  if (toolkit == "web_fetch" && tool == "web_grep") return webGrepHeadline(arguments, progress.completed);
  // The first group that lists the toolkit decides: when none of its rows match the tool, the
  // result is none and later groups are not tried.
  for (const ToolkitSentences& group : kToolkitSentences) {
    if (std::find(group.toolkits.begin(), group.toolkits.end(), toolkit) != group.toolkits.end()) {
      return sentenceHeadline(group.rows, arguments, tool, progress.completed);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ToolCallHeadline> friendlyBuiltinHeadline(const Json& arguments, std::string_view tool,
                                                        std::string_view toolkit, ToolCallProgress progress) {
  const std::string toolName = lowercaseName(tool);
  const std::string toolkitName = lowercaseName(toolkit);
  // Arguments that are a list or a text count as an empty map, so the tool still gets its
  // sentence, only without a suffix.
  auto found = builtinHeadline(arguments.is_object() ? arguments : emptyMap(), toolName, toolkitName, progress);
  if (!found || !progress.failed) return found;
  // Values in braces are evaluated from left to right, so text() reads the headline before its
  // path is moved out.
  return ToolCallHeadline{"Failed:", found->text(), std::move(found->highlightPath)};
}

std::optional<ToolCallHeadline> headlineFromText(std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t colon = trimmed.find(':');
  // Measured in UTF-16 units, not bytes, so a letter that takes two bytes in UTF-8 counts once. A
  // colon with exactly 28 units before it still ends the verb.
  if (colon != std::string_view::npos && utf16Length(trimmed.substr(0, colon)) <= 28) {
    return ToolCallHeadline{std::string(trimmed.substr(0, colon + 1)), std::string(trimWhiteSpace(trimmed.substr(colon + 1)))};
  }
  // Stops at the first byte where white space begins. The text is trimmed and not empty, so the
  // word has at least one byte; a text of one word leaves the label empty.
  std::size_t wordEnd = 0;
  while (wordEnd < trimmed.size() && whiteSpaceLength(trimmed, wordEnd) == 0) ++wordEnd;
  return ToolCallHeadline{std::string(trimmed.substr(0, wordEnd)), std::string(trimWhiteSpace(trimmed.substr(wordEnd)))};
}

}  // namespace tandrel::chat
