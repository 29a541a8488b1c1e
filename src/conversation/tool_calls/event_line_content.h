#pragma once

// What an event line shows for an `event` entry of a thread document: its
// headline and the headline's colour, the command, diff and logs blocks,
// the detail lines, the approval buttons. Worked out here from the entry
// alone (and the feed's inputs), so the row only lays it out.

#include "conversation/elements/thread_elements.h"
#include "core/json.h"
#include "tandrel/documents/document_node.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel::chat {

// A changed file's block: its title and its diff lines.
struct DiffPreviewBlock {
  QString path;
  QString diff;
  friend bool operator==(const DiffPreviewBlock&, const DiffPreviewBlock&) = default;
};

// A block's text: line ends as line feeds, trailing white space gone.
[[nodiscard]] QString normalizedPreviewText(QString text);

// Each "." / "_" / "-" run a blank, every word capitalised: "web_search"
// reads "Web Search".
[[nodiscard]] QString humanize(const QString& text);
[[nodiscard]] QString defaultHeadline(const QString& name, const QString& kind, const QString& state);
// A summary that only repeats the method or the name is no headline.
[[nodiscard]] bool useSummaryAsHeadline(const QString& name, const QString& method, const QString& summary);

// The last ten `log` children with a text source and text (source trimmed
// and not blank), in document order; read from the end.
[[nodiscard]] std::vector<ThreadEventLog> eventLogs(const VornElement& element);

// "path (+a -r)", or the path alone when both are 0.
[[nodiscard]] QString diffPreviewHeader(int added, int removed, const QString& path);
// "path -> target" for a move, else whichever of the two is given.
[[nodiscard]] std::optional<QString> diffPreviewPathForChange(const Json& change);
// One block per file of a patch envelope; an envelope without file headers
// is one block of the whole text titled by the event path or the headline.
[[nodiscard]] std::vector<DiffPreviewBlock> extractApplyPatchPreviewBlocks(const QString& text,
                                                                           const std::optional<QString>& eventPath,
                                                                           const QString& headline);
// A patch envelope, else the JSON `changes` of the map, its `item` or its
// `msg.item`.
[[nodiscard]] std::vector<DiffPreviewBlock> extractDiffPreviewBlocksFromEncoded(
    const QString& text, const std::optional<QString>& eventPath, const QString& headline);
// From `preview`, else from `data`.
[[nodiscard]] std::vector<DiffPreviewBlock> extractDiffPreviewBlocks(const VornElement& element,
                                                                     const QString& headline);

// The feed's inputs an event line reads.
struct EventLineInputs {
  std::optional<bool> showToolCalls;
  QString threadPath;
  bool canOpenFiles = false;
  std::optional<QString> pendingItemId;
};

struct EventLineContent {
  enum class Tone { normal, muted, primary };

  QString headline;
  Tone tone = Tone::normal;
  QString kind;
  // Hover text of a failed or cancelled tool call: its detail lines.
  QString tooltip;
  // Tapping the headline opens this path.
  std::optional<QString> openPath;
  // The command of an "exec" or "file" event (the logs go with it).
  std::optional<QString> command;
  std::vector<DiffPreviewBlock> diffBlocks;
  std::vector<ThreadEventLog> logs;
  // Shown below the blocks in the headline's colour.
  QString detailText;
  // Approve and Reject, for an open approval with a decision id.
  std::optional<QString> decisionId;
  // The command and diff blocks sweep while the agent works on the item.
  bool processing = false;

  // The logs have a block of their own (no command block took them).
  [[nodiscard]] bool hasLogsBlock() const { return !logs.empty() && !command; }
};

// Active: in progress, running or queued.
[[nodiscard]] bool isActiveEventState(const QString& state);

// None: the entry takes no space (a kind not drawn, a hidden tool call, no
// headline).
[[nodiscard]] std::optional<EventLineContent> eventLineContent(const VornElement& element,
                                                               const EventLineInputs& inputs);

}  // namespace tandrel::chat
