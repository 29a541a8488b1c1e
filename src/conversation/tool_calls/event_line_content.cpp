/*
 * Turns one `event` element of a thread document into the content an event line draws.
 * eventLineContent reads the event, drops kinds that are not drawn and hidden tool calls, then
 * settles the headline first, since an empty one ends the work and diff blocks may take it as
 * their title. For a diff event the element's text goes through the patch envelope reader and,
 * failing that, a JSON reader, and the first source that yields blocks wins. The functions share
 * no state, so they may be called in any order.
 */
#include "conversation/tool_calls/event_line_content.h"

#include "conversation/tool_calls/tool_or_shell_call_event.h"
#include "core/json_try_parse.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace tandrel::chat {

namespace {

constexpr std::size_t kShownLogs = 10;

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// None means the key is missing or no string; a blank string gives an empty text instead, a
// difference diffPreviewPathForChange relies on.
std::optional<QString> trimmedJsonText(const Json& map, const char* key) {
  const auto found = map.find(key);
  if (found == map.end() || !found->is_string()) return std::nullopt;
  return QString::fromStdString(found->get<std::string>()).trimmed();
}

// Writes `path` only when it returns true. The name may still trim to nothing, and the lines below
// such a header are then dropped.
bool isFileHeader(const QString& line, QString& path) {
  static const std::array<QString, 3> kHeaders = {QStringLiteral("*** Update File: "), QStringLiteral("*** Add File: "),
                                                  QStringLiteral("*** Delete File: ")};
  for (const auto& header : kHeaders) {
    if (line.startsWith(header) && line.size() > header.size() && !line.contains(u'\r')) {
      path = line.mid(header.size()).trimmed();
      return true;
    }
  }
  return false;
}

// The "+++" and "---" lines name files in a unified diff, so they stay out of the counts.
bool isAddedLine(const QString& line) { return line.startsWith(u'+') && !line.startsWith(u"+++"); }
bool isRemovedLine(const QString& line) { return line.startsWith(u'-') && !line.startsWith(u"---"); }

// The caller must have checked that "changes" is an array. Entries without a diff text are passed
// over one by one, so one bad change does not cost the others their blocks.
std::vector<DiffPreviewBlock> changesBlocks(const Json& candidate, const std::optional<QString>& eventPath,
                                            const QString& headline) {
  std::vector<DiffPreviewBlock> blocks;
  for (const auto& change : candidate.at("changes")) {
    if (!change.is_object()) continue;
    const auto diff = change.find("diff");
    if (diff == change.end() || !diff->is_string()) continue;
    QString text = normalizedPreviewText(QString::fromStdString(diff->get<std::string>()));
    if (text.isEmpty()) continue;
    // The title falls back from the change's own path to the event's path, then to the headline.
    QString path = diffPreviewPathForChange(change).value_or(eventPath.value_or(headline));
    blocks.push_back({std::move(path), std::move(text)});
  }
  return blocks;
}

}  // namespace

// Leading white space stays, because the first column of a diff line carries meaning. A carriage
// return without a line feed is also kept, unless it stands at the end.
QString normalizedPreviewText(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  text.truncate(end);
  return text;
}

QString humanize(const QString& text) {
  if (text.trimmed().isEmpty()) return {};
  QString spaced;
  spaced.reserve(text.size());
  bool inRun = false;
  // Only the first separator of a run adds a blank: "web__search-call" becomes "web search call",
  // then "Web Search Call".
  for (const QChar c : text) {
    const bool separator = c == u'.' || c == u'_' || c == u'-';
    if (separator && !inRun) spaced.append(u' ');
    if (!separator) spaced.append(c);
    inRun = separator;
  }
  QStringList words = spaced.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  // Taking word[0] needs words that are not empty, which SkipEmptyParts and the blank check at the
  // top ensure.
  for (auto& word : words) word[0] = word[0].toUpper();
  return words.join(u' ');
}

// The kind decides before the name, so a plan, diff or exec event has a headline even without a
// name. For these kinds every state but "completed" reads as still running.
QString defaultHeadline(const QString& name, const QString& kind, const QString& state) {
  const bool completed = state == u"completed";
  if (kind == u"plan") return completed ? QStringLiteral("Plan Ready") : QStringLiteral("Planning");
  if (kind == u"diff") return completed ? QStringLiteral("Diff Ready") : QStringLiteral("Preparing Diff");
  if (kind == u"exec") return completed ? QStringLiteral("Command Complete") : QStringLiteral("Running Command");
  if (name.trimmed().isEmpty()) return {};
  // Only the part after the last dot counts: "tools.web_search" gives "Web Search". A name ending
  // in a dot gives an empty headline.
  return humanize(name.section(u'.', -1));
}

bool useSummaryAsHeadline(const QString& name, const QString& method, const QString& summary) {
  if (summary.trimmed().isEmpty()) return false;
  const QString lowered = summary.toLower();
  if (lowered == method.toLower() || lowered == name.toLower()) return false;
  // A blank method must be let through first, since every text starts with an empty one. With
  // method "read", the summary "Read file" is turned down.
  return method.trimmed().isEmpty() || !lowered.startsWith(method.toLower());
}

std::vector<ThreadEventLog> eventLogs(const VornElement& element) {
  std::vector<ThreadEventLog> logs;
  const auto& children = element.children();
  // Children that do not qualify use up none of the ten places, so the walk goes further back
  // until ten are found or the children run out.
  for (auto it = children.rbegin(); it != children.rend() && logs.size() < kShownLogs; ++it) {
    const auto* child = (*it)->asElement();
    if (!child || child->tagName() != "log") continue;
    const auto source = threadRawTextAttribute(*child, "source");
    const auto text = threadRawTextAttribute(*child, "text");
    if (!source || !text || source->trimmed().isEmpty()) continue;
    logs.push_back({source->trimmed(), *text});
  }
  // The logs were gathered newest first; this restores document order.
  std::reverse(logs.begin(), logs.end());
  return logs;
}

QString diffPreviewHeader(int added, int removed, const QString& path) {
  if (added == 0 && removed == 0) return path;
  return path + QStringLiteral(" (+%1 -%2)").arg(added).arg(removed);
}

std::optional<QString> diffPreviewPathForChange(const Json& change) {
  if (!change.is_object()) return std::nullopt;
  const QString path = trimmedJsonText(change, "path").value_or(QString());
  const auto moveOf = [](const Json& map) {
    auto target = trimmedJsonText(map, "move_path");
    return target ? target : trimmedJsonText(map, "movePath");
  };
  // A target on the change itself goes before one inside its "kind" map. Even a blank "move_path"
  // counts as found, so neither "movePath" nor "kind" is then asked, and the plain path is used.
  auto target = moveOf(change);
  if (!target) {
    const auto kind = change.find("kind");
    if (kind != change.end() && kind->is_object()) target = moveOf(*kind);
  }
  const QString move = target.value_or(QString());
  if (!path.isEmpty() && !move.isEmpty() && path != move) return path + QStringLiteral(" -> ") + move;
  if (!move.isEmpty()) return move;
  if (!path.isEmpty()) return path;
  return std::nullopt;
}

std::vector<DiffPreviewBlock> extractApplyPatchPreviewBlocks(const QString& input,
                                                             const std::optional<QString>& eventPath,
                                                             const QString& headline) {
  const QString text = normalizedPreviewText(input);
  static const std::array<QString, 4> kMarkers = {QStringLiteral("*** Begin Patch"), QStringLiteral("*** Update File:"),
                                                  QStringLiteral("*** Add File:"), QStringLiteral("*** Delete File:")};
  // Text without a marker gives no blocks, which tells the caller to try another reading. Text
  // with one gives at least one block, through the fallback at the end.
  if (std::none_of(kMarkers.begin(), kMarkers.end(), [&](const QString& m) { return text.contains(m); })) return {};
  std::vector<DiffPreviewBlock> blocks;
  QString path;
  QStringList lines;
  int added = 0;
  int removed = 0;
  // Ends the current file's block. It must run before `path` takes the next header, and once more
  // after the loop for the last file. With two added lines and one removed, "a.txt" is titled
  // "a.txt (+2 -1)".
  const auto close = [&] {
    if (!path.isEmpty() && !lines.isEmpty()) {
      blocks.push_back({diffPreviewHeader(added, removed, path), normalizedPreviewText(lines.join(u'\n'))});
    }
    lines.clear();
    added = removed = 0;
  };
  for (const auto& line : text.split(u'\n')) {
    QString header;
    if (isFileHeader(line, header)) {
      close();
      path = header;
    } else if (!path.isEmpty() && !line.startsWith(u"*** ")) {
      // Lines before the first header and other "*** " lines, such as the begin and end markers,
      // never get here, so they are neither shown nor counted.
      lines.append(line);
      if (isAddedLine(line)) ++added;
      if (isRemovedLine(line)) ++removed;
    }
  }
  close();
  // This also covers headers without lines below them, such as a patch that only deletes files:
  // the reader then sees the raw text.
  if (blocks.empty()) blocks.push_back({eventPath.value_or(headline), text});
  return blocks;
}

std::vector<DiffPreviewBlock> extractDiffPreviewBlocksFromEncoded(const QString& text,
                                                                  const std::optional<QString>& eventPath,
                                                                  const QString& headline) {
  if (text.trimmed().isEmpty()) return {};
  // A marker anywhere in the text settles it here, even inside a JSON string; the JSON is parsed
  // only when there is none.
  if (auto blocks = extractApplyPatchPreviewBlocks(text, eventPath, headline); !blocks.empty()) return blocks;
  const auto decoded = json::tryParse(text.toStdString());
  if (!decoded || !decoded->is_object()) return {};
  // The pointers refer into `decoded`, which has to outlive the loop. The nested items come before
  // the map itself, and a candidate whose changes give no blocks leaves the turn to the next.
  std::vector<const Json*> candidates;
  if (const auto item = decoded->find("item"); item != decoded->end()) candidates.push_back(&*item);
  if (const auto msg = decoded->find("msg"); msg != decoded->end() && msg->is_object()) {
    if (const auto item = msg->find("item"); item != msg->end()) candidates.push_back(&*item);
  }
  candidates.push_back(&*decoded);
  for (const Json* candidate : candidates) {
    if (!candidate->is_object()) continue;
    const auto changes = candidate->find("changes");
    if (changes == candidate->end() || !changes->is_array()) continue;
    if (auto blocks = changesBlocks(*candidate, eventPath, headline); !blocks.empty()) return blocks;
  }
  return {};
}

std::vector<DiffPreviewBlock> extractDiffPreviewBlocks(const VornElement& element, const QString& headline) {
  const QString path = threadTextAttribute(element, "path");
  const std::optional<QString> eventPath = path.isEmpty() ? std::nullopt : std::optional(path);
  // "data" is read when "preview" is missing, blank or without blocks; the two are never merged.
  for (const char* source : {"preview", "data"}) {
    const auto text = threadRawTextAttribute(element, source);
    if (isBlank(text)) continue;
    if (auto blocks = extractDiffPreviewBlocksFromEncoded(*text, eventPath, headline); !blocks.empty()) return blocks;
  }
  return {};
}

bool isActiveEventState(const QString& state) {
  return state == u"in_progress" || state == u"running" || state == u"queued";
}

std::optional<EventLineContent> eventLineContent(const VornElement& element, const EventLineInputs& inputs) {
  const ThreadEventElement event = readThreadEvent(element);
  if (!event.hasDrawnKind()) return std::nullopt;
  if (shouldHideToolOrShellCallEvent(element, inputs.showToolCalls.value_or(false))) return std::nullopt;

  EventLineContent content;
  content.kind = event.kind;
  content.headline = event.headline;
  // The event's own headline wins, then a summary that says something new, then the default for
  // its kind or name.
  if (content.headline.isEmpty()) {
    content.headline = useSummaryAsHeadline(event.name, event.method, event.summary)
                           ? event.summary
                           : defaultHeadline(event.name, event.kind, event.state);
  }
  content.headline = content.headline.trimmed();
  if (content.headline.isEmpty()) return std::nullopt;

  const bool failedToolCall =
      event.itemType == u"tool_call" && (event.state == u"failed" || event.state == u"cancelled");
  if (failedToolCall && !event.details.isEmpty()) content.tooltip = event.details.join(u'\n');

  // Completed and failed events both keep the normal tone.
  if (event.state == u"cancelled") {
    content.tone = EventLineContent::Tone::muted;
  } else if (isActiveEventState(event.state)) {
    content.tone = EventLineContent::Tone::primary;
  }

  // A thread event links only to a thread other than the one on show.
  const bool opensFiles = event.kind == u"file" || (event.kind == u"thread" && event.path != inputs.threadPath);
  if (!event.path.isEmpty() && inputs.canOpenFiles && opensFiles) content.openPath = event.path;

  if (event.kind == u"exec" || event.kind == u"file") {
    const auto preview = threadRawTextAttribute(element, "preview");
    if (preview && !preview->isEmpty()) content.command = normalizedPreviewText(*preview);
  }
  // Runs after the headline is trimmed and known not to be empty, as it can title a block without
  // a path.
  if (event.kind == u"diff") content.diffBlocks = extractDiffPreviewBlocks(element, content.headline);
  content.logs = eventLogs(element);

  // The details show in one place at most: in the tooltip, or below the blocks. A diff event shows
  // them only when no diff block could be read.
  if (content.tooltip.isEmpty() && !event.details.isEmpty() &&
      (event.kind != u"diff" || content.diffBlocks.empty())) {
    content.detailText = event.details.join(u'\n');
  }

  // `item_id` decides whenever it is there, even blank.
  const QString decisionId =
      threadRawTextAttribute(element, "item_id") ? event.itemId : event.approvalId;
  if (event.kind == u"approval" && isActiveEventState(event.state) && !decisionId.isEmpty()) {
    content.decisionId = decisionId;
  }

  // Without the check for an empty item id, a blank pending id would trim to nothing and match an
  // event that has no id.
  if (!event.itemId.isEmpty() && inputs.pendingItemId && inputs.pendingItemId->trimmed() == event.itemId) {
    content.processing = true;
  }
  return content;
}

}  // namespace tandrel::chat
