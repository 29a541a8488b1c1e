/*
 * Builds the widgets that show a parsed markdown document, one view per block.
 * makeMarkdownBlockView picks a view by block kind and fills it through setBlock; containers do
 * the same for their children, and keep an old child whose setBlock accepts the new block. Heights
 * are measured for a width and cached, so a changed block has to drop the cache before it is
 * arranged again. Code blocks and tables start as light shells that report their height at once,
 * and their first paint schedules realize() to build the costly inner widgets. Selection, link
 * opening and styles come from the shared context.
 */
#include "components/file_preview/markdown_block_views.h"

#include "async/uncaught.h"
#include "components/code_editor/code_highlight_theme.h"
#include "components/code_editor/highlight_code_span.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "text/code_language.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace tandrel::studio {
namespace {

constexpr int kCodePadding = 16;
constexpr int kCodeBlockMargin = 8;
constexpr int kCodeBlockRadius = 8;
// The gap lies between diff lines, the padding around each one. layOut builds lineTops_ from them,
// and painting and hit testing add the same padding again, so a change has to reach all three.
constexpr int kDiffLineGap = 2;
const QMargins kDiffLinePadding(4, 1, 4, 1);
constexpr int kDividerGap = 4;

QColor selectionColor() { return color(colors::kSelection); }

// The monospace font of a text style at its size.
QFont fontOf(const TextStyle& style, const QFont& surrounding) { return style.font(surrounding); }

// The level is clamped before it becomes an index: level 0 uses the first heading style, level 9
// the sixth.
TextStyle headingOrParagraphStyle(const MarkdownBlock& block, const MarkdownConfig& config) {
  if (block.kind == MarkdownBlockKind::heading) {
    return config.headings[std::size_t(std::clamp(block.level, 1, 6) - 1)].style;
  }
  return config.paragraph;
}

// A format that sets only what `over` sets.
QTextCharFormat overlay(const TextStyle& over) { return over.charFormat(); }

}  // namespace

// Turns the spans into formats in an order where a later one overrides an earlier one. Overlapping
// spans are not merged: bold inside a link gives two ranges, and each sets just its own
// properties.
QList<QTextLayout::FormatRange> markdownSpanFormats(const MarkdownBlock& block, const MarkdownConfig& config) {
  std::vector<MarkdownSpan> spans = block.spans;
  // Enclosing spans first, so the ones inside them win.
  std::stable_sort(spans.begin(), spans.end(), [](const MarkdownSpan& a, const MarkdownSpan& b) {
    // Spans with the same start are ordered longest first: of (0, 4) and (0, 10), the second comes
    // first and the shorter one is laid over it.
    return a.start != b.start ? a.start < b.start : a.length > b.length;
  });
  QList<QTextLayout::FormatRange> formats;
  for (const auto& span : spans) {
    TextStyle style;
    switch (span.kind) {
      case MarkdownSpanKind::emphasis: style.italic = true; break;
      case MarkdownSpanKind::strong: style.fontWeight = QFont::Bold; break;
      case MarkdownSpanKind::strikethrough: style.strikeOut = true; break;
      case MarkdownSpanKind::code:
        style = config.inlineCode;
        // Line height is given to the layout once for the whole text, so an inline code span must
        // not bring its own.
        style.height.reset();
        break;
      case MarkdownSpanKind::link:
        // This continues the loop over the spans, not the switch: a link that cannot be opened
        // gets no format and reads as plain text. rebuild() applies the same test, so what looks
        // like a link and what can be clicked agree.
        if (!isOpenableLink(span.href)) continue;
        style.color = config.link.color;
        style.underline = true;
        style.decorationColor = config.link.decorationColor;
        break;
    }
    formats.append({span.start, span.length, overlay(style)});
  }
  return formats;
}

// ---------------------------------------------------------------------------

MarkdownBlockView::MarkdownBlockView(const MarkdownViewContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  // Without the height-for-width flag a layout would use the size hint's height and not ask again
  // for the width it really gives.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Remembers the height for the last width asked only. Whatever changes a view's content or spacing
// must call invalidateHeight(), or the old height is returned as long as the width stays the same.
int MarkdownBlockView::heightForWidth(int width) const {
  if (measured_ && measured_->first == width) return measured_->second;
  const int height = measure(width);
  measured_ = {width, height};
  return height;
}

// Answers from the cache alone and gives nothing when the width was not measured, so a caller can
// ask without paying for a text layout.
std::optional<int> MarkdownBlockView::knownHeight(int width) const {
  if (measured_ && measured_->first == width) return measured_->second;
  return std::nullopt;
}

QSize MarkdownBlockView::sizeHint() const {
  // Before the view has a width, a nominal 400 gives the hint something to measure against.
  const int w = width() > 0 ? width() : 400;
  return {w, heightForWidth(w)};
}

void MarkdownBlockView::collectSelectable(std::vector<MarkdownSelectableText*>&) {}

// Drops the height of this view alone. A container drops its own in setBlock, after setChildren
// has brought the children up to date.
void MarkdownBlockView::invalidateHeight() { measured_.reset(); }

void MarkdownBlockView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  async::runGuarded([this] { arrange(); }, "markdown layout");
}

// ---------------------------------------------------------------------------

MarkdownTextView::MarkdownTextView(const MarkdownViewContext& context, QWidget* parent)
    : MarkdownBlockView(context, parent) {
  // Move events without a pressed button arrive only with tracking on, and the pointing hand over
  // links depends on them.
  setMouseTracking(true);
}

TextStyle MarkdownTextView::baseStyle() const { return headingOrParagraphStyle(block_, context_.config); }

// Returns false only for a kind this view cannot show, which tells the container to replace it. An
// equal hash skips the rebuild; the null check keeps a view that was never laid out from being
// skipped.
bool MarkdownTextView::setBlock(const MarkdownBlock& block) {
  if (block.kind != MarkdownBlockKind::paragraph && block.kind != MarkdownBlockKind::heading) return false;
  if (block.hash == block_.hash && !layout_.text().isNull()) return true;
  block_ = block;
  rebuild();
  return true;
}

// Derives the layout and the clickable links from block_, so block_ must be set first. The links
// keep the same start and length as their formats, since linkAt looks them up in the laid out
// text.
void MarkdownTextView::rebuild() {
  const TextStyle style = baseStyle();
  const QString& text = block_.text;
  QList<QTextLayout::FormatRange> formats = markdownSpanFormats(block_, context_.config);
  links_.clear();
  for (const auto& span : block_.spans) {
    if (span.kind == MarkdownSpanKind::link && isOpenableLink(span.href)) {
      links_.push_back({span.start, span.length, QUrl(span.href.trimmed())});
    }
  }
  layout_.setContent(text, fontOf(style, context_.surroundingFont), style.color.value_or(context_.config.textColor),
                     std::move(formats), style.height, true);
  // The selected offsets belonged to the old text and could point past the end of the new one.
  selected_ = {0, 0};
  invalidateHeight();
  updateGeometry();
  update();
}

void MarkdownTextView::collectSelectable(std::vector<MarkdownSelectableText*>& out) {
  if (context_.selectable) out.push_back(this);
}

// The gap and the one pixel line together, 4 + 1 = 5, under a heading whose style has a divider.
// measure() adds it and paintEvent() draws into it.
double MarkdownTextView::dividerSpace() const {
  if (block_.kind != MarkdownBlockKind::heading) return 0;
  const auto& heading = context_.config.headings[std::size_t(std::clamp(block_.level, 1, 6) - 1)];
  return heading.divider ? kDividerGap + 1 : 0;
}

// Rounds up so that the last line is not cut: a text of 23.2 with a divider gives 28.2, so 29.
int MarkdownTextView::measure(int width) const { return int(std::ceil(layout_.layOut(width) + dividerSpace())); }

void MarkdownTextView::paintEvent(QPaintEvent*) {
  async::runGuarded(
      [this] {
        QPainter painter(this);
        // The same layout serves measure(), which may have been asked about another width, so it
        // is laid out for the real width before drawing. Hit testing does the same.
        layout_.layOut(width());
        layout_.draw(painter, QPointF(0, 0), selected_.first, selected_.second, selectionColor());
        if (dividerSpace() > 0) {
          painter.fillRect(QRectF(0, layout_.height() + kDividerGap, width(), 1), color(colors::kBorder));
        }
      },
      "markdown paint");
}

// Finds the link in two steps: the nearest text position picks a candidate, then one of the
// candidate's boxes must contain the point. Without the second step, a click in the empty space
// beside a link could open it.
std::optional<QUrl> MarkdownTextView::linkAt(const QPoint& point) const {
  if (links_.empty()) return std::nullopt;
  layout_.layOut(width());
  const int position = layout_.positionAt(point);
  for (const auto& link : links_) {
    // The end position passes too, since a point on a link's last character may resolve to the
    // position after it.
    if (position < link.start || position > link.start + link.length) continue;
    for (const QRectF& box : layout_.boxesOf(link.start, link.start + link.length)) {
      if (box.contains(point)) return link.url;
    }
  }
  return std::nullopt;
}

int MarkdownTextView::selectablePositionAt(const QPoint& local) const {
  layout_.layOut(width());
  return layout_.positionAt(local);
}

void MarkdownTextView::setSelectedRange(int start, int end) {
  if (selected_ == std::pair{start, end}) return;
  selected_ = {start, end};
  update();
}

// Starts either a selection or a possible link click. Links open on release, so a press on one can
// still become a drag that selects text.
void MarkdownTextView::mousePressEvent(QMouseEvent* event) {
  pressedAt_ = event->pos();
  dragged_ = false;
  passedPressOn_ = false;
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  if (context_.selectable && context_.selection) {
    context_.selection->press(this, event->globalPosition().toPoint());
    if (context_.focusTarget) context_.focusTarget->setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  // Text that cannot be selected passes presses on, except on its links.
  if (linkAt(event->pos())) {
    event->accept();
  } else {
    // Remembered so that the matching release is passed on as well; the parent then sees a whole
    // click and not just its first half.
    passedPressOn_ = true;
    event->ignore();
  }
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    // Small jitter still counts as a click: a move by (2, 1) gives 3 and stays one, (2, 2) gives 4
    // and is a drag. The flag holds until the next press, even if the pointer returns.
    if ((event->pos() - pressedAt_).manhattanLength() > 3) dragged_ = true;
    if (context_.selectable && context_.selection) context_.selection->drag(event->globalPosition().toPoint());
    return;
  }
  setCursor(linkAt(event->pos()) ? Qt::PointingHandCursor : (context_.selectable ? Qt::IBeamCursor : Qt::ArrowCursor));
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent* event) {
  // The exchange clears the flag while reading it, so it covers one release only.
  if (event->button() == Qt::LeftButton && std::exchange(passedPressOn_, false)) {
    event->ignore();
    return;
  }
  if (event->button() != Qt::LeftButton || dragged_) return;
  // The press may have begun a selection, so it is cleared before the link opens.
  if (const auto link = linkAt(event->pos()); link && context_.openLink) {
    if (context_.selection) context_.selection->clear();
    const QUrl url = *link;
    async::runGuarded([&] { context_.openLink(url); }, "markdown link");
  }
}

// ---------------------------------------------------------------------------

MarkdownCodeText::MarkdownCodeText(const MarkdownViewContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  if (context_.selectable) setCursor(Qt::IBeamCursor);
}

// Tints added and removed lines at about half opacity, so the card shows through. The file header
// lines "+++ b/x" and "--- a/x" also start with a sign but stay untinted.
std::optional<QColor> MarkdownCodeText::diffLineBackground(const QString& line) {
  if (line.startsWith('+') && !line.startsWith("+++")) return QColor(20, 110, 50, 128);
  if (line.startsWith('-') && !line.startsWith("---")) return QColor(150, 30, 30, 128);
  return std::nullopt;
}

QFont MarkdownCodeText::codeFont() const { return fontOf(context_.config.codeBlock, context_.surroundingFont); }

// Takes new code, drops the selection and lays the text out at once; colours follow later. Nothing
// happens when text, fence language and diff mode are all unchanged and layouts exist.
void MarkdownCodeText::setCode(const QStringList& lines, const QString& fenceLanguage, const QString& languageId) {
  const QString copyText = lines.join('\n');
  const bool diff = languageId == "diff";
  if (copyText == copyText_ && fenceLanguage == fenceLanguage_ && diff == diff_ && !layouts_.empty()) return;
  // The first code a view gets is highlighted without delay; once text is being replaced,
  // highlighting waits for the context's delay.
  if (!copyText_.isEmpty()) changing_ = true;
  lines_ = lines;
  copyText_ = copyText;
  fenceLanguage_ = fenceLanguage;
  diff_ = diff;
  selected_ = {0, 0};
  layOut();
  // Streamed code is highlighted once it stays unchanged for a moment.
  if (highlightTimer_.isActive()) scheduleHighlight();
  update();
}

// Builds one layout per line for a diff, as each line has its own background, and a single layout
// for other code. Also sets lineTops_ (one entry per layout) and the widget's fixed size.
void MarkdownCodeText::layOut() {
  const TextStyle& style = context_.config.codeBlock;
  const QFont font = codeFont();
  const QColor colour = style.color.value_or(context_.config.textColor);
  // The highlighting of the code as it was keeps colouring what is still
  // the same until the new highlighting arrives.
  std::vector<std::pair<QString, QList<QTextLayout::FormatRange>>> previous;
  for (const auto& layout : layouts_) previous.emplace_back(layout->text(), layout->formats());
  layouts_.clear();
  lineTops_.clear();
  const std::vector<QString> pieces = diff_ ? std::vector<QString>(lines_.begin(), lines_.end())
                                            : std::vector<QString>{copyText_};
  double y = 0;
  double width = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto layout = std::make_unique<StyledTextLayout>();
    QList<QTextLayout::FormatRange> kept;
    // Old and new layouts are matched by index, so a diff line inserted in the middle compares the
    // lines after it with their former neighbours and may lose their colours until the next
    // highlighting.
    if (i < previous.size()) {
      QString text = pieces[i];
      // The old text comes back from its layout with line separators in place of newlines. Without
      // the same replacement here, the shared part would end at the first line break. Both are one
      // character, so offsets do not move.
      text.replace(QChar('\n'), QChar(QChar::LineSeparator));
      const auto& [before, formats] = previous[i];
      // Counts the characters both texts share from the start. When "int a" grows to "int ab" that
      // is 5, so a format on the first three characters stays, while one reaching past 5 is
      // dropped.
      const auto shared = std::mismatch(before.begin(), before.end(), text.begin(), text.end()).first - before.begin();
      for (const auto& format : formats) {
        if (format.start + format.length <= shared) kept.append(format);
      }
    }
    layout->setContent(pieces[i], font, colour, std::move(kept), style.height, false);
    const double height = layout->layOut(0);
    if (diff_) {
      lineTops_.push_back(y);
      y += height + kDiffLinePadding.top() + kDiffLinePadding.bottom();
      if (i + 1 < pieces.size()) y += kDiffLineGap;
      width = std::max(width, layout->naturalWidth() + kDiffLinePadding.left() + kDiffLinePadding.right());
    } else {
      lineTops_.push_back(0);
      y = height;
      width = layout->naturalWidth();
    }
    layouts_.push_back(std::move(layout));
  }
  // The body's padding scrolls with the code.
  contentSize_ = QSize(int(std::ceil(width)) + 1 + 2 * kCodePadding, int(std::ceil(y)) + 2 * kCodePadding);
  // The scroll area does not resize its widget, so this size decides how far the code scrolls. The
  // block view's measure() reads the same value.
  setFixedSize(contentSize_);
}

QSize MarkdownCodeText::contentSize() const { return contentSize_; }

// Replaces the pending timer, so each change during streaming pushes the highlighting back. The
// weak pointer covers a widget deleted before the timer fires.
void MarkdownCodeText::scheduleHighlight() {
  const async::Duration delay = changing_ ? context_.rehighlightDelay : async::Duration(0);
  QPointer<MarkdownCodeText> self(this);
  highlightTimer_ = async::Timer::singleShot(delay, [self] {
    if (self) async::runGuarded([&] { self->highlightNow(); }, "markdown highlight");
  });
}

// Colours the current text and remembers it in highlightedFor_, so repeated calls for the same
// text do no work. Only the formats of existing layouts change; the layouts themselves stay.
void MarkdownCodeText::highlightNow() {
  highlightTimer_.cancel();
  if (copyText_.isEmpty() || highlightedFor_ == copyText_) return;
  // The base style is left empty because setContent already gave the layouts their font and
  // colour.
  const TextStyle base;
  const HighlightStyleMap& theme = monokaiSublimeHighlightStyles();
  const std::string hint = fenceLanguage_.toStdString();
  if (diff_) {
    for (qsizetype i = 0; i < lines_.size() && std::size_t(i) < layouts_.size(); ++i) {
      // Each line is highlighted separately, so its ranges count from 0 as its own layout expects.
      const TextSpan span = highlightCodeSpan(lines_[i], "diff", base, "diff", &theme);
      layouts_[std::size_t(i)]->setFormats(span.formatRanges());
      layouts_[std::size_t(i)]->layOut(0);
    }
  } else if (!layouts_.empty()) {
    const TextSpan span = highlightCodeSpan(copyText_, hint, base, "plaintext", &theme);
    layouts_.front()->setFormats(span.formatRanges());
    layouts_.front()->layOut(0);
  }
  highlightedFor_ = copyText_;
  update();
}

void MarkdownCodeText::paintEvent(QPaintEvent*) {
  async::runGuarded(
      [this] {
        // Highlighting is asked for from painting, so code that is never painted costs none. The
        // timer check keeps repeated paints from starting the wait again.
        if (!isHighlighted() && !highlightTimer_.isActive() && !copyText_.isEmpty()) scheduleHighlight();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(kCodePadding, kCodePadding);
        // Selection offsets count through the whole copied text, so each layout gets its own
        // share. With the lines "ab" and "cde" and a selection from 1 to 5, the first draws 1 to
        // 2; the second starts at offset 3 and draws 0 to 2.
        int offset = 0;
        for (std::size_t i = 0; i < layouts_.size(); ++i) {
          const auto& layout = *layouts_[i];
          const int length = int(layout.text().size());
          const int start = std::clamp(selected_.first - offset, 0, length);
          const int end = std::clamp(selected_.second - offset, 0, length);
          if (diff_) {
            const QRectF box(0, lineTops_[i],
                             layout.naturalWidth() + kDiffLinePadding.left() + kDiffLinePadding.right(),
                             layout.height() + kDiffLinePadding.top() + kDiffLinePadding.bottom());
            if (const auto background = diffLineBackground(lines_[qsizetype(i)])) {
              QPainterPath path;
              path.addRoundedRect(box, 4, 4);
              painter.fillPath(path, *background);
            }
            layout.draw(painter, QPointF(kDiffLinePadding.left(), lineTops_[i] + kDiffLinePadding.top()), start, end,
                        selectionColor());
          } else {
            layout.draw(painter, QPointF(0, 0), start, end, selectionColor());
          }
          // The extra one stands for the newline that joins the lines in copyText_.
          offset += length + 1;
        }
      },
      "markdown paint");
}

// The reverse of the painting: removes the padding, finds the row, and adds the offset of the text
// before it. A point above the code falls to the first row, one in a gap to the row beneath, one
// below the code to the last row.
int MarkdownCodeText::selectablePositionAt(const QPoint& point) const {
  const QPoint local = point - QPoint(kCodePadding, kCodePadding);
  int offset = 0;
  for (std::size_t i = 0; i < layouts_.size(); ++i) {
    const auto& layout = *layouts_[i];
    const double top = lineTops_[i];
    const double bottom = top + layout.height() + (diff_ ? kDiffLinePadding.top() + kDiffLinePadding.bottom() : 0);
    if (local.y() < bottom || i + 1 == layouts_.size()) {
      const QPointF inside = diff_ ? QPointF(local) - QPointF(kDiffLinePadding.left(), top + kDiffLinePadding.top())
                                   : QPointF(local);
      return offset + layout.positionAt(inside);
    }
    offset += int(layout.text().size()) + 1;
  }
  // Reached only when there are no layouts, since the last row takes whatever is left.
  return 0;
}

void MarkdownCodeText::setSelectedRange(int start, int end) {
  if (selected_ == std::pair{start, end}) return;
  selected_ = {start, end};
  update();
}

void MarkdownCodeText::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && context_.selectable && context_.selection) {
    context_.selection->press(this, event->globalPosition().toPoint());
    if (context_.focusTarget) context_.focusTarget->setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  event->ignore();
}

void MarkdownCodeText::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && context_.selectable && context_.selection) {
    context_.selection->drag(event->globalPosition().toPoint());
  }
}

// ---------------------------------------------------------------------------

MarkdownCodeBlockView::MarkdownCodeBlockView(const MarkdownViewContext& context, QWidget* parent)
    : MarkdownBlockView(context, parent), code_(new MarkdownCodeText(context, this)) {
  // The code widget exists from the start, though hidden, because measure() needs its content size
  // and the selection its text before realize() has run.
  code_->hide();
}

// Builds the copy button and scroll area on first need. scroll_ marks the work as done, so the
// timer, the container and copyButton() may all call this.
void MarkdownCodeBlockView::realize() {
  realizeTimer_.cancel();
  if (scroll_) return;
  copyButton_ = glyphButton(icons::kCopy, 14, "icon-sm", QStringLiteral("Copy code"), color(colors::kMuted));
  copyButton_->setParent(this);
  copyButton_->setFixedSize(24, 24);
  QObject::connect(copyButton_, &QPushButton::clicked, this, [this] {
    async::runGuarded([this] { QGuiApplication::clipboard()->setText(copyText_); }, "copy code");
  });
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  // The scroll area takes ownership of the code widget and turns its background filling on, so the
  // filling can only be turned off after this call.
  scroll_->setWidget(code_);
  // The scroll area fills its widget; the code sits on the block's card.
  code_->setAutoFillBackground(false);
  // The constructor hid the widget explicitly, and showing the scroll area alone would not bring
  // it back.
  code_->show();
  // Needs scroll_ to be set, and comes before the children are shown so that they appear in their
  // final place.
  arrange();
  copyButton_->show();
  scroll_->show();
}

QPushButton* MarkdownCodeBlockView::copyButton() {
  realize();
  return copyButton_;
}

// Splits on both kinds of line end and drops one empty last line, the one a closing newline
// leaves: "a\nb\n" gives two lines, "a\n\n" gives "a" and an empty one. Empty code gives no lines.
QStringList MarkdownCodeBlockView::codeLines(const QString& code) {
  static const QRegularExpression lineEnd(QStringLiteral("\r?\n"));
  QStringList lines = code.split(lineEnd);
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// A fence word that resolves to a language shows that language's id, an unknown one shows as
// written but in lower case. Without a fence word the block's language id is used, with
// "plaintext" shortened to "text".
QString MarkdownCodeBlockView::codeBlockLanguageLabel(const QString& fenceLanguage, const QString& languageId) {
  if (!fenceLanguage.trimmed().isEmpty()) {
    const auto resolved = resolveLanguageIdForFilename(fenceLanguage.toStdString());
    return resolved ? QString::fromStdString(*resolved).toLower() : fenceLanguage.toLower();
  }
  return languageId == "plaintext" ? QStringLiteral("text") : languageId;
}

bool MarkdownCodeBlockView::setBlock(const MarkdownBlock& block) {
  if (block.kind != MarkdownBlockKind::code) return false;
  if (block.hash == block_.hash && !copyText_.isNull()) return true;
  block_ = block;
  languageId_ = QString::fromStdString(
      resolveLanguageIdForFilename(block.fenceLanguage.toStdString()).value_or("plaintext"));
  const QStringList lines = codeLines(block.text);
  // Joined again from the split lines, so the copied text has plain newlines even if the source
  // used "\r\n". setCode joins the same list, which keeps the copy button and the selection in
  // step.
  copyText_ = lines.join('\n');
  label_ = codeBlockLanguageLabel(block.fenceLanguage, languageId_);
  code_->setCode(lines, block.fenceLanguage, languageId_);
  invalidateHeight();
  updateGeometry();
  // Called directly because a new block of the same height brings no resize event.
  arrange();
  update();
  return true;
}

void MarkdownCodeBlockView::collectSelectable(std::vector<MarkdownSelectableText*>& out) {
  if (context_.selectable) out.push_back(code_);
}

QFont MarkdownCodeBlockView::labelFont() const {
  QFont font = context_.surroundingFont;
  font.setFamilies({QString::fromLatin1(kCodeFontFamily)});
  font.setPixelSize(chatBubbleMarkdownUsesMobileTypography(this) ? 13 : 11);
  return font;
}

// At least the 24 of the copy button, plus 4 above and 4 below: 32 unless the label font is
// taller.
int MarkdownCodeBlockView::headerHeight() const {
  return std::max(24, QFontMetrics(labelFont()).height()) + 4 + 4;
}

// The height of a horizontal scroll bar in the application's style.
int scrollBarHeight() {
  // Asks a real scroll bar once and keeps the answer, as measure() needs it before the block has a
  // scroll area of its own.
  static const int height = [] {
    QScrollBar probe(Qt::Horizontal);
    probe.ensurePolished();
    return probe.sizeHint().height();
  }();
  return height;
}

// Adds up margin, border, header, code, scroll bar, border and margin. With a header of 32, code
// 74 high and too wide, and a scroll bar of 12: 8 + 1 + 32 + 74 + 12 + 1 + 8 = 136. The vertical
// bar is switched off, so without room for the horizontal one the last line would be covered.
int MarkdownCodeBlockView::measure(int width) const {
  const int inner = std::max(0, width - 2);
  const bool overflows = code_->contentSize().width() > inner;
  const int scrollbar = overflows ? scrollBarHeight() : 0;
  return kCodeBlockMargin + 1 + headerHeight() + code_->contentSize().height() + scrollbar + 1 + kCodeBlockMargin;
}

// Counts from the right: 1 for the border, 6 of space, 24 for the button. A view 600 wide puts it
// at 569; the label's width is derived from this too.
int MarkdownCodeBlockView::copyButtonLeft() const { return width() - 1 - 6 - 24; }

// Undoes the sum in measure(): of a height of 136 the body gets 136 - 41 - 1 - 8 = 86, the code's
// 74 plus the scroll bar's 12. The two must change together. Before realize() there is nothing to
// place.
void MarkdownCodeBlockView::arrange() {
  if (!scroll_) return;
  const int top = kCodeBlockMargin + 1;
  const int header = headerHeight();
  copyButton_->move(copyButtonLeft(), top + (header - copyButton_->height()) / 2);
  const int bodyTop = top + header;
  const int bodyHeight = std::max(0, height() - bodyTop - 1 - kCodeBlockMargin);
  scroll_->setGeometry(1, bodyTop, std::max(0, width() - 2), bodyHeight);
}

void MarkdownCodeBlockView::paintEvent(QPaintEvent*) {
  async::runGuarded(
      [this] {
        // The inner widgets are built right after this paint, not during it, so blocks that are
        // never painted stay cheap. Until then the card, header and label are drawn without the
        // code.
        if (!scroll_ && !realizeTimer_.isActive()) {
          QPointer<MarkdownCodeBlockView> self(this);
          realizeTimer_ = async::Timer::singleShot(async::Duration(0), [self] {
            if (self) async::runGuarded([&] { self->realize(); }, "markdown realize");
          });
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixel puts the one pixel border on whole pixels, where it stays sharp.
        const QRectF box = QRectF(rect()).adjusted(0.5, kCodeBlockMargin + 0.5, -0.5, -kCodeBlockMargin - 0.5);
        QPainterPath outline;
        outline.addRoundedRect(box, kCodeBlockRadius, kCodeBlockRadius);
        painter.fillPath(outline, color(colors::kCard));
        painter.save();
        // The clip keeps the header's square corners inside the rounded card. It is removed again
        // before the border is drawn, or the outer half of the line would be cut away.
        painter.setClipPath(outline);
        QColor headerColour = color(colors::kBackground);
        headerColour.setAlpha(150);
        painter.fillRect(QRectF(box.left(), box.top(), box.width(), headerHeight() + 0.5), headerColour);
        painter.restore();
        painter.setPen(QPen(color(colors::kBorder), 1));
        painter.drawPath(outline);

        painter.setFont(labelFont());
        painter.setPen(color(colors::kMuted));
        // Ends 4 before the copy button: at a width of 600 it runs from 12 to 565. A longer label
        // is elided.
        const QRect labelBox(12, kCodeBlockMargin + 1 + 4, std::max(0, copyButtonLeft() - 12 - 4), headerHeight() - 8);
        painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(labelFont()).elidedText(label_, Qt::ElideRight, labelBox.width()));
      },
      "markdown paint");
}

// ---------------------------------------------------------------------------

MarkdownContainerView::MarkdownContainerView(const MarkdownViewContext& context, QWidget* parent)
    : MarkdownBlockView(context, parent) {}

void MarkdownContainerView::collectSelectable(std::vector<MarkdownSelectableText*>& out) {
  for (auto* child : children_) child->collectSelectable(out);
}

void MarkdownContainerView::realize() {
  for (auto* child : children_) child->realize();
}

// Keeps what the container itself needs for painting, spacing and comparing, but not the child
// blocks, which the child views hold themselves. A field that a container starts to use must be
// copied here too.
void MarkdownContainerView::keepBlock(const MarkdownBlock& block) {
  MarkdownBlock own;
  own.kind = block.kind;
  own.tight = block.tight;
  own.start = block.start;
  own.task = block.task;
  own.continuesAbove = block.continuesAbove;
  own.continuesBelow = block.continuesBelow;
  own.hash = block.hash;
  block_ = std::move(own);
}

// When a list inside a quote is cut between two items, the quote's last child goes on below, so
// the quote adds nothing and the list adds its spacing. The space is thus counted once.
int MarkdownContainerView::seamBelow(int spacing) const {
  // The piece below starts with no space of its own: the space between the
  // two children the cut parted is left here, by the deepest of the pieces
  // that go on.
  if (!block_.continuesBelow) return 0;
  return !children_.empty() && children_.back()->block().continuesBelow ? 0 : spacing;
}

bool MarkdownContainerView::continuesFirstChild() const {
  return !children_.empty() && children_.front()->block().continuesAbove;
}

// Updates the children by position, so streamed text that grows at the end leaves the earlier
// views in place. A view whose setBlock refuses the new kind is replaced.
void MarkdownContainerView::setChildren(const std::vector<MarkdownBlock>& blocks) {
  std::vector<MarkdownBlockView*> next;
  next.reserve(blocks.size());
  bool structureChanged = blocks.size() != children_.size();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    MarkdownBlockView* view = i < children_.size() ? children_[i] : nullptr;
    if (view && view->setBlock(blocks[i])) {
      next.push_back(view);
      // Marks the view as taken over; the loop below then deletes only those that were not.
      children_[i] = nullptr;
      continue;
    }
    structureChanged = true;
    view = makeMarkdownBlockView(blocks[i], context_, this);
    // A child created under a parent that is already visible stays hidden until it is shown.
    view->show();
    next.push_back(view);
  }
  for (auto* left : children_) delete left;
  children_ = std::move(next);
  // The selection is told only after children_ holds the new views, so that it does not go on with
  // a set of texts that has changed.
  if (structureChanged && context_.selection) context_.selection->invalidate();
}

// Spacing goes between children only: three of 20 with a spacing of 8 take 76.
int MarkdownContainerView::stackHeight(int width, int spacing) const {
  int height = 0;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (i > 0) height += spacing;
    height += children_[i]->heightForWidth(width);
  }
  return height;
}

// The width and spacing must be the ones measure() passed to stackHeight, or the children will not
// fit the height this view was given. The children's cached heights make the second pass cheap.
void MarkdownContainerView::stackChildren(int left, int top, int width, int spacing) {
  int y = top;
  for (auto* child : children_) {
    const int h = child->heightForWidth(width);
    child->setGeometry(left, y, width, h);
    y += h + spacing;
  }
}

// ---------------------------------------------------------------------------

MarkdownQuoteView::MarkdownQuoteView(const MarkdownViewContext& context, QWidget* parent)
    : MarkdownContainerView(context, parent) {}

bool MarkdownQuoteView::setBlock(const MarkdownBlock& block) {
  if (block.kind != MarkdownBlockKind::quote) return false;
  if (block.hash == block_.hash && !children_.empty()) return true;
  keepBlock(block);
  setChildren(block.children);
  invalidateHeight();
  updateGeometry();
  arrange();
  return true;
}

// A piece that goes on from above starts without margin or padding, so a cut quote reads as one.
int MarkdownQuoteView::topSpace() const {
  const auto& quote = context_.config.blockquote;
  return block_.continuesAbove ? 0 : int(quote.marginAbove + quote.padding.top());
}

int MarkdownQuoteView::bottomSpace() const {
  const auto& quote = context_.config.blockquote;
  return block_.continuesBelow ? seamBelow(int(kMarkdownBlockMargin)) : int(quote.padding.bottom() + quote.marginBelow);
}

// The inner width has to equal the one arrange() computes from the view's real width.
int MarkdownQuoteView::measure(int width) const {
  const auto& quote = context_.config.blockquote;
  const int inner = std::max(0, width - int(quote.sideWidth) - quote.padding.left() - quote.padding.right());
  return topSpace() + stackHeight(inner, int(kMarkdownBlockMargin)) + bottomSpace();
}

void MarkdownQuoteView::arrange() {
  const auto& quote = context_.config.blockquote;
  const int left = int(quote.sideWidth) + quote.padding.left();
  stackChildren(left, topSpace(), std::max(0, width() - left - quote.padding.right()), int(kMarkdownBlockMargin));
}

void MarkdownQuoteView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto& quote = context_.config.blockquote;
  // The side bar runs on through the pieces of a cut quote.
  const double top = block_.continuesAbove ? 0 : quote.marginAbove;
  const double bottom = block_.continuesBelow ? 0 : quote.marginBelow;
  painter.fillRect(QRectF(0, top, quote.sideWidth, height() - top - bottom), quote.sideColor);
}

// ---------------------------------------------------------------------------

MarkdownListView::MarkdownListView(const MarkdownViewContext& context, QWidget* parent)
    : MarkdownContainerView(context, parent) {}

bool MarkdownListView::setBlock(const MarkdownBlock& block) {
  const bool list = block.kind == MarkdownBlockKind::bulletList || block.kind == MarkdownBlockKind::orderedList;
  if (!list && block.kind != MarkdownBlockKind::listItem) return false;
  // A hash of 0 is taken as "not filled yet", when the kind in block_ means nothing. After that a
  // list view may change between bullets and numbers, but not into an item, which is laid out
  // without indent.
  if (block_.hash != 0) {
    // A list stays a list and an item an item.
    const bool wasItem = isItem();
    if (wasItem != (block.kind == MarkdownBlockKind::listItem)) return false;
  }
  if (block.hash == block_.hash && block_.hash != 0) return true;
  keepBlock(block);
  setChildren(block.children);
  invalidateHeight();
  updateGeometry();
  arrange();
  update();
  return true;
}

// Counts the lists around this one and skips the item views between them, as both are the same
// class. An outermost list has depth 0.
int MarkdownListView::depth() const {
  int depth = 0;
  for (const QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (const auto* list = dynamic_cast<const MarkdownListView*>(up); list && !list->isItem()) ++depth;
  }
  return depth;
}

// In a piece that starts at 4 and whose first item goes on from above, index 1 gives 4 + 1 - 1 =
// "4." and index 2 gives "5.".
QString MarkdownListView::markerOf(std::size_t index) const {
  if (block_.kind == MarkdownBlockKind::orderedList) {
    // A piece's first item may go on from the piece above: it has no number
    // here, and the piece's start is that of the next item.
    return QString::number(block_.start + int(index) - (continuesFirstChild() ? 1 : 0)) + ".";
  }
  // The bullets repeat every three levels: a list at depth 3 uses the first one again.
  static const QString bullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
  return bullets[std::size_t(depth()) % 3];
}

// An item stacks its blocks over the full width, as its list has already taken off the indent: in
// a list 300 wide with an indent of 24 each item gets 276. arrange() makes the same split.
int MarkdownListView::measure(int width) const {
  const auto& list = context_.config.list;
  if (isItem()) return stackHeight(width, int(kMarkdownBlockMargin)) + seamBelow(int(kMarkdownBlockMargin));
  return stackHeight(std::max(0, width - int(list.indent)), int(list.spacing)) + seamBelow(int(list.spacing));
}

void MarkdownListView::arrange() {
  const auto& list = context_.config.list;
  if (isItem()) {
    stackChildren(0, 0, width(), int(kMarkdownBlockMargin));
  } else {
    stackChildren(int(list.indent), 0, std::max(0, width() - int(list.indent)), int(list.spacing));
  }
}

void MarkdownListView::paintEvent(QPaintEvent*) {
  if (isItem()) return;
  async::runGuarded(
      [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& config = context_.config;
        const QFont font = config.paragraph.font(context_.surroundingFont);
        painter.setFont(font);
        painter.setPen(config.paragraph.color.value_or(config.textColor));
        const QFontMetricsF metrics(font);
        // The first line's box of a paragraph style, for the marker's baseline.
        const double lineBox = std::max(metrics.height(), config.paragraph.height.value_or(0) * font.pixelSize());
        // A first item that goes on from the piece above had its marker drawn there.
        for (std::size_t i = continuesFirstChild() ? 1 : 0; i < children_.size(); ++i) {
          const QRect item = children_[i]->geometry();
          const MarkdownBlock& itemBlock = children_[i]->block();
          // Centres the marker in the first line's box: text 20 high in a line of 24 starts 2
          // lower, level with the item's first line.
          const double top = item.top() + (lineBox - metrics.height()) / 2;
          // Markers are aligned to the right edge of this box, so the dots of "9." and "10." stand
          // under each other.
          QRectF markerBox(0, top, config.list.indent - config.list.markerGap, metrics.height());
          if (block_.kind == MarkdownBlockKind::orderedList) {
            painter.drawText(markerBox, Qt::AlignRight | Qt::AlignTop, markerOf(i));
          } else if (itemBlock.task) {
            const double side = std::min(14.0, metrics.height() - 2);
            const QRectF box(config.list.indent - config.list.markerGap - side, top + (metrics.height() - side) / 2,
                             side, side);
            painter.setPen(QPen(color(colors::kMuted), 1));
            painter.setBrush(*itemBlock.task ? color(colors::kForeground) : Qt::transparent);
            painter.drawRoundedRect(box, 3, 3);
            if (*itemBlock.task) paintGlyph(painter, box, icons::kCheck, int(side - 2), color(colors::kPrimaryForeground));
            // The box changed the pen, and the markers after it need the text colour again.
            painter.setPen(config.paragraph.color.value_or(config.textColor));
          } else {
            painter.drawText(markerBox.adjusted(0, 0, 0, 0), Qt::AlignRight | Qt::AlignTop, markerOf(i));
          }
        }
      },
      "markdown paint");
}

// ---------------------------------------------------------------------------

MarkdownTableView::MarkdownTableView(const MarkdownViewContext& context, QWidget* parent)
    : MarkdownBlockView(context, parent) {}

namespace {

data_grid::InMemoryTableOptions tableOptions(const MarkdownBlock& block) {
  data_grid::InMemoryTableOptions options;
  options.columns = block.header;
  options.rows = block.rows;
  // measure() returns the same 420, so the block keeps its height when the real table replaces the
  // empty shell.
  options.height = 420;
  options.lockScroll = false;
  options.lockEnclosingScroll = true;
  options.autoSizeRows = true;
  options.maxColumnWidth = 300;
  options.maxRowHeight = 300;
  options.showRowNumbers = false;
  return options;
}

}  // namespace

// A table that is not built yet needs nothing here, since realize() reads block_ when it runs. A
// built one gets new options and is kept.
bool MarkdownTableView::setBlock(const MarkdownBlock& block) {
  if (block.kind != MarkdownBlockKind::table) return false;
  if (block.hash == block_.hash && block_.hash != 0) return true;
  block_ = block;
  // Without columns there is no table and the height is 0. Both pointers are cleared so that a
  // later block with a header can build a new one.
  if (block.header.isEmpty()) {
    delete barrier_;
    barrier_ = nullptr;
    table_ = nullptr;
  } else if (table_) {
    table_->setOptions(tableOptions(block));
  }
  invalidateHeight();
  updateGeometry();
  arrange();
  return true;
}

// Does nothing when the table exists or has no columns, so table() can return null for a block
// without a header.
void MarkdownTableView::realize() {
  realizeTimer_.cancel();
  if (table_ || block_.header.isEmpty()) return;
  table_ = new data_grid::InMemoryTable(tableOptions(block_));
  barrier_ = new CoordinatedSecondaryTapBarrier(table_, this);
  arrange();
  barrier_->show();
}

data_grid::InMemoryTable* MarkdownTableView::table() {
  realize();
  return table_;
}

int MarkdownTableView::measure(int) const { return block_.header.isEmpty() ? 0 : 420; }

void MarkdownTableView::arrange() {
  if (barrier_) barrier_->setGeometry(0, 0, width(), height());
}

// Draws nothing itself; being painted is the sign that the table is needed, and it is built right
// after this event.
void MarkdownTableView::paintEvent(QPaintEvent*) {
  if (table_ || block_.header.isEmpty() || realizeTimer_.isActive()) return;
  QPointer<MarkdownTableView> self(this);
  realizeTimer_ = async::Timer::singleShot(async::Duration(0), [self] {
    if (self) async::runGuarded([&] { self->realize(); }, "markdown realize");
  });
}

// ---------------------------------------------------------------------------

MarkdownRuleView::MarkdownRuleView(const MarkdownViewContext& context, QWidget* parent)
    : MarkdownBlockView(context, parent) {}

// A rule looks the same whatever the block says, so neither its height nor its painting has to be
// renewed.
bool MarkdownRuleView::setBlock(const MarkdownBlock& block) {
  if (block.kind != MarkdownBlockKind::rule) return false;
  block_ = block;
  return true;
}

int MarkdownRuleView::measure(int) const { return int(std::ceil(context_.config.rule.height)); }

void MarkdownRuleView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), context_.config.rule.color);
}

// ---------------------------------------------------------------------------

MarkdownBlockView* makeMarkdownBlockView(const MarkdownBlock& block, const MarkdownViewContext& context,
                                         QWidget* parent) {
  // The cases must match the kinds each view's setBlock accepts, because its result is not checked
  // below. A new block kind needs a case here as well. The view belongs to the parent, and the
  // caller has to show it.
  MarkdownBlockView* view = nullptr;
  switch (block.kind) {
    case MarkdownBlockKind::paragraph:
    case MarkdownBlockKind::heading: view = new MarkdownTextView(context, parent); break;
    case MarkdownBlockKind::code: view = new MarkdownCodeBlockView(context, parent); break;
    case MarkdownBlockKind::quote: view = new MarkdownQuoteView(context, parent); break;
    case MarkdownBlockKind::bulletList:
    case MarkdownBlockKind::orderedList:
    case MarkdownBlockKind::listItem: view = new MarkdownListView(context, parent); break;
    case MarkdownBlockKind::table: view = new MarkdownTableView(context, parent); break;
    case MarkdownBlockKind::rule: view = new MarkdownRuleView(context, parent); break;
  }
  view->setBlock(block);
  return view;
}

}  // namespace tandrel::studio
