/*
 * Builds the widgets for a tool call in a thread: a summary of headline and detail lines, and a
 * framed panel for a file's diff. Both turn UTF-8 text into QString, pick a font, and fill text
 * views whose colour runs come from one shared highlight cache. Both also use the same helper to
 * append line counters to a row. The widgets are built once in the constructors, and only the
 * panel paints anything itself. Its layout margins and its painted frame depend on each other and
 * have to change together.
 */
#include "components/chat/dataset_threads/dataset_tool_call_views.h"

#include "components/chat/dataset_threads/dataset_thread_tap_target.h"
#include "components/chat/feed/span_text_view.h"
#include "components/chat/thread/status_counters.h"
#include "components/code_editor/code_highlight_theme.h"
#include "components/code_editor/highlight_code_span.h"
#include "components/file_preview/markdown_config.h"
#include "components/ui/studio_theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tandrel::chat {
namespace {

// The view need not end in a null character, so the size is passed along with the pointer.
QString toolCallQText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

constexpr int kToolSummaryTextPixels = 13;
constexpr int kDiffPathPixels = 11;
constexpr int kDiffLinePixels = 12;

// Highlighting runs a script: a text drawn again (each rebuild, each row
// scrolled back into view) reuses its runs.
const QList<QTextLayout::FormatRange>& toolCallHighlight(const QString& code, const QString& hint,
                                                         const char* fallback, bool darkDiffTheme) {
  // The cache is shared by all callers and has no lock, so calls must stay on one thread. The
  // returned reference points into it: use or copy the runs before the next call, which may clear
  // or grow the table.
  static QHash<QString, QList<QTextLayout::FormatRange>> cache;
  constexpr qsizetype kCachedTexts = 1024;
  // The null characters keep hint, theme letter and code apart. The theme letter stops runs
  // coloured for the diff panel from being reused in a summary. The fallback is not part of the
  // key, so it has to stay tied to darkDiffTheme, as it is in both calls below.
  const QString key = hint + QChar(0) + QChar(darkDiffTheme ? 'd' : 'p') + QChar(0) + code;
  if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  // With 1024 texts stored, the next new one empties the whole table and starts again. That bounds
  // memory without tracking which entry is oldest.
  if (cache.size() >= kCachedTexts) cache.clear();
  const studio::HighlightStyleMap* theme = darkDiffTheme ? &studio::codeHighlightStylesFor(true) : nullptr;
  const auto span = studio::highlightCodeSpan(code, hint.toStdString(), studio::TextStyle{}, fallback, theme);
  return *cache.insert(key, span.formatRanges());
}

QFont toolSummaryFont(const QWidget* context, bool bold) {
  QFont font = context ? context->font() : QFont();
  font.setPixelSize(kToolSummaryTextPixels);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}

QFont toolCodeFont(const QWidget* context, double pixels, bool bold = false) {
  const auto style = studio::threadTypographyCodeTextStyle(context, std::nullopt, pixels);
  QFont font = style.font(context ? context->font() : QFont());
  font.setPixelSize(int(pixels));
  if (bold) font.setWeight(QFont::Bold);
  return font;
}

// Both out pointers must be null on entry: a side without a count is left untouched, and the
// return value reads them. A count of 0 still makes a counter here; only an absent one is skipped.
QWidget* toolCounterRow(QHBoxLayout* row, const QFont& font, std::optional<std::int64_t> added,
                    std::optional<std::int64_t> removed, QWidget** addedOut, QWidget** removedOut) {
  if (!added && !removed) return nullptr;
  row->addSpacing(8);
  QFont bold = font;
  bold.setWeight(QFont::Bold);
  if (added) {
    *addedOut = new StatusSignedCounter(*added, QStringLiteral("+"), bold, kToolCallAddedColor);
    row->addWidget(*addedOut);
  }
  if (added && removed) row->addSpacing(6);
  if (removed) {
    *removedOut = new StatusSignedCounter(*removed, QStringLiteral("-"), bold, kToolCallRemovedColor);
    row->addWidget(*removedOut);
  }
  return *addedOut ? *addedOut : *removedOut;
}

}  // namespace

ToolCallEntryDisplay toolCallEntryFromText(std::string_view text) {
  ToolCallEntryDisplay entry;
  std::size_t start = 0;
  bool first = true;
  // The "<=" lets a final newline yield one last empty line: "a\n" gives the verb "a" and one
  // empty detail. Empty text gives an empty verb and no details.
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    const auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (first) {
      entry.headline.verb = std::string(line);
      first = false;
    } else {
      entry.detailLines.emplace_back(line);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return entry;
}

QString toolCallDetailGutterMark(const ToolCallEntryDisplay& entry, std::size_t index) {
  if (index != 0) return {};
  return entry.truncated ? QStringLiteral("…") : QStringLiteral("└");
}

// The result has one entry per line, with nullopt for lines left plain, so an index here is also
// the line's index in the text view. "+x" gets the added colour, while "+++ b/x" gets none.
std::vector<std::optional<QColor>> diffLineBackgrounds(const QStringList& lines) {
  std::vector<std::optional<QColor>> backgrounds;
  backgrounds.reserve(std::size_t(lines.size()));
  for (const auto& line : lines) {
    if (line.startsWith(QLatin1Char('+')) && !line.startsWith(QStringLiteral("+++"))) {
      backgrounds.emplace_back(kDiffAddedLineBackground);
    } else if (line.startsWith(QLatin1Char('-')) && !line.startsWith(QStringLiteral("---"))) {
      backgrounds.emplace_back(kDiffRemovedLineBackground);
    } else {
      backgrounds.emplace_back(std::nullopt);
    }
  }
  return backgrounds;
}

QString normalizedDiffText(std::string_view diff) {
  QString text = toolCallQText(diff);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Only the end is trimmed, because a leading space marks a context line in a diff. "a\n \n"
  // becomes "a", and a diff of white space alone becomes empty, which the panel tests for.
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  text.truncate(end);
  return text;
}

// ---- The summary

DatasetToolCallSummary::DatasetToolCallSummary(ToolCallEntryDisplay entry, bool canExpand,
                                               std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), canExpand_(canExpand) {
  // From here on an empty toggle stands for "cannot expand": the headline's selection, its hand
  // cursor and the first gutter's tap all follow from it.
  auto toggle = canExpand_ ? onToggle : std::function<void()>();
  const QColor muted(studio::colors::kMuted);
  const QColor foreground(studio::colors::kForeground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);

  auto* headlineBox = new QWidget;
  auto* row = new QHBoxLayout(headlineBox);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* text = new SpanTextView;
  const QString verb = toolCallQText(entry_.headline.verb);
  const QString label = toolCallQText(entry_.headline.label);
  QString shown = verb;
  QList<QTextLayout::FormatRange> formats;
  QTextCharFormat verbFormat;
  verbFormat.setFontWeight(QFont::Bold);
  verbFormat.setForeground(foreground);
  // The bold run covers the verb only, so the label keeps the muted base colour. The verb "Ran"
  // with the label "tests" shows "Ran tests" with the run over the first 3 characters.
  formats.push_back({0, int(verb.size()), verbFormat});
  if (!label.trimmed().isEmpty()) shown += QLatin1Char(' ') + label;
  text->setContent(shown, toolSummaryFont(this, false), muted, formats, std::nullopt, false);
  // A headline that toggles is a click target; its text is then not selected.
  text->setSelectable(!toggle);
  row->addWidget(text, 0);
  toolCounterRow(row, toolSummaryFont(this, false), entry_.headline.linesAdded, entry_.headline.linesRemoved, &added_,
                 &removed_);
  row->addStretch(1);
  headline_ = new DatasetThreadTapTarget(headlineBox, toggle);
  column->addWidget(headline_);

  const QString hint = entry_.headline.highlightPath ? toolCallQText(*entry_.headline.highlightPath) : QString();
  for (std::size_t i = 0; i < entry_.detailLines.size(); ++i) {
    auto* line = new QWidget;
    auto* lineRow = new QHBoxLayout(line);
    lineRow->setContentsMargins(0, 0, 0, 0);
    lineRow->setSpacing(0);
    const QString mark = toolCallDetailGutterMark(entry_, i);
    auto* gutterLabel = new QLabel(mark);
    gutterLabel->setFont(toolSummaryFont(this, false));
    gutterLabel->setStyleSheet(QStringLiteral("color: %1;").arg(studio::colors::kMuted));
    gutterLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only the first gutter of a truncated entry can be tapped. The others get the same box
    // without an action, so that each line starts at the same offset.
    QWidget* gutter = new DatasetThreadTapTarget(gutterLabel, i == 0 && entry_.truncated ? toggle : nullptr);
    gutter->setFixedWidth(kToolCallGutterWidth);
    gutters_.push_back(gutter);
    lineRow->addWidget(gutter, 0, Qt::AlignTop);
    auto* detail = new SpanTextView;
    const QString code = toolCallQText(entry_.detailLines[i]);
    // Each detail line is highlighted on its own, so a construct that spans lines is not seen as
    // one. Without a path to take the language from, the line is drawn in the summary font instead
    // of the code font.
    if (!hint.isEmpty()) {
      detail->setContent(code, toolCodeFont(this, kToolSummaryTextPixels), muted,
                         toolCallHighlight(code, hint, "plaintext", false));
    } else {
      detail->setContent(code, toolSummaryFont(this, false), muted);
    }
    detail->setSelectable(true);
    details_.push_back(detail);
    lineRow->addWidget(detail, 1);
    column->addWidget(line);
  }
}

// ---- The diff panel

DatasetDiffPreviewPanel::DatasetDiffPreviewPanel(const DatasetDiffPreviewBlock& block, QWidget* parent)
    : QWidget(parent) {
  const QString diff = normalizedDiffText(block.diff);
  auto* column = new QVBoxLayout(this);
  // Returning here leaves header_ and body_ null, which is what paintEvent() and isEmpty() test.
  if (diff.isEmpty()) {
    column->setContentsMargins(0, 0, 0, 0);
    setFixedHeight(0);
    return;
  }
  // The frame's border takes one pixel on each side; the other 6 at the top are a gap above the
  // panel. paintEvent() uses the same numbers.
  column->setContentsMargins(1, 7, 1, 1);
  column->setSpacing(0);
  header_ = new QWidget;
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(16, 6, 16, 6);
  headerRow->setSpacing(0);
  auto* path = new SpanTextView;
  const QFont pathFont = toolCodeFont(this, kDiffPathPixels);
  path->setContent(toolCallQText(block.path), pathFont, QColor(studio::colors::kMuted), {}, std::nullopt, false);
  path->setMaxLines(1);
  path->setSelectable(true);
  headerRow->addWidget(path, 1);
  // The block's counts are always known here; zero is no change to count.
  const auto added = block.linesAdded > 0 ? std::optional(block.linesAdded) : std::nullopt;
  const auto removed = block.linesRemoved > 0 ? std::optional(block.linesRemoved) : std::nullopt;
  toolCounterRow(headerRow, pathFont, added, removed, &added_, &removed_);
  column->addWidget(header_);

  auto* bodyBox = new QWidget;
  auto* bodyLayout = new QVBoxLayout(bodyBox);
  bodyLayout->setContentsMargins(16, 8, 16, 8);
  body_ = new SpanTextView;
  // The text, its runs and the line backgrounds must all come from the same normalized diff, or
  // offsets and line indexes would no longer match.
  body_->setContent(diff, toolCodeFont(this, kDiffLinePixels), kDiffLineColor,
                    toolCallHighlight(diff, QStringLiteral("diff"), "diff", true), 1.3, false);
  body_->setLineBackgrounds(diffLineBackgrounds(diff.split(QLatin1Char('\n'))));
  body_->setSelectable(true);
  bodyLayout->addWidget(body_);
  column->addWidget(bodyBox);
}

void DatasetDiffPreviewPanel::paintEvent(QPaintEvent*) {
  if (!header_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixels centre the 1-pixel border on whole pixels: a line at 6.5 covers row 6 to 7,
  // just above the header, which starts at 7.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 6.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(frame, 8, 8);
  painter.fillPath(outline, kDiffPanelBackground);
  painter.save();
  // The clip gives the square header fill the panel's rounded top corners. It is dropped again
  // before the border is drawn, as it would cut off the outer half of the line.
  painter.setClipPath(outline);
  // QRect::bottom() is the last row inside, hence the + 1. A header at 7 with a height of 30 has
  // its bottom at 36, so the fill is 30.5 high and ends at 37.
  painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), header_->geometry().bottom() + 1 - frame.top()),
                   kDiffPanelHeaderBackground);
  painter.restore();
  painter.setPen(QPen(QColor(studio::colors::kBorder), 1));
  painter.drawPath(outline);
}

}  // namespace tandrel::chat
