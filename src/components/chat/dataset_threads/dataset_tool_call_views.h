#pragma once

// The tool-call rows of a dataset thread: the summary (the bold verb and
// label, the "+"/"-" line counters, the detail lines with their gutter
// mark, highlighted as the detail file's language) and, under it, one diff
// panel per changed file.

#include "conversation/tool_calls/diff_preview_blocks.h"
#include "conversation/tool_calls/tool_call_summary_entry.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

namespace tandrel::chat {

class SpanTextView;

inline const QColor kToolCallAddedColor{0x4C, 0xAF, 0x50};
inline const QColor kToolCallRemovedColor{0xF4, 0x43, 0x36};
inline const QColor kDiffAddedLineBackground{0x1B, 0x5E, 0x20, 128};
inline const QColor kDiffRemovedLineBackground{0x7F, 0x1D, 0x1D, 128};
inline const QColor kDiffPanelBackground{0x05, 0x05, 0x05};
inline const QColor kDiffPanelHeaderBackground{0x11, 0x11, 0x11};
inline const QColor kDiffLineColor{0xE5, 0xE7, 0xEB};
inline constexpr int kToolCallGutterWidth = 18;

// The first line as the verb (empty label), the other lines as details.
[[nodiscard]] ToolCallEntryDisplay toolCallEntryFromText(std::string_view text);
// The mark before detail line `index`: "└" on the first, "…" there when
// older lines were left out; none on later lines.
[[nodiscard]] QString toolCallDetailGutterMark(const ToolCallEntryDisplay& entry, std::size_t index);
// The diff's line backgrounds: added and removed lines only, never the
// "+++"/"---" file headers.
[[nodiscard]] std::vector<std::optional<QColor>> diffLineBackgrounds(const QStringList& lines);
// The diff as drawn: "\r\n" as "\n", trailing white space cut.
[[nodiscard]] QString normalizedDiffText(std::string_view diff);

class DatasetToolCallSummary final : public QWidget {
public:
  // `onToggle` is called by the headline and by "…" when `canExpand`.
  DatasetToolCallSummary(ToolCallEntryDisplay entry, bool canExpand, std::function<void()> onToggle,
                         QWidget* parent = nullptr);

  [[nodiscard]] const ToolCallEntryDisplay& entry() const { return entry_; }
  [[nodiscard]] bool canExpand() const { return canExpand_; }
  [[nodiscard]] QWidget* headline() const { return headline_; }
  // The gutter of each detail line, and the views of the lines.
  [[nodiscard]] const std::vector<QWidget*>& gutters() const { return gutters_; }
  [[nodiscard]] const std::vector<SpanTextView*>& detailViews() const { return details_; }
  // The counters, or null.
  [[nodiscard]] QWidget* addedCounter() const { return added_; }
  [[nodiscard]] QWidget* removedCounter() const { return removed_; }

private:
  ToolCallEntryDisplay entry_;
  bool canExpand_;
  QWidget* headline_ = nullptr;
  QWidget* added_ = nullptr;
  QWidget* removed_ = nullptr;
  std::vector<QWidget*> gutters_;
  std::vector<SpanTextView*> details_;
};

// The panel of one file's diff; an empty box for a diff of only white space.
class DatasetDiffPreviewPanel final : public QWidget {
public:
  explicit DatasetDiffPreviewPanel(const DatasetDiffPreviewBlock& block, QWidget* parent = nullptr);

  [[nodiscard]] bool isEmpty() const { return body_ == nullptr; }
  [[nodiscard]] SpanTextView* body() const { return body_; }
  [[nodiscard]] QWidget* addedCounter() const { return added_; }
  [[nodiscard]] QWidget* removedCounter() const { return removed_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  SpanTextView* body_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* added_ = nullptr;
  QWidget* removed_ = nullptr;
};

}  // namespace tandrel::chat
