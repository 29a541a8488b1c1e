/*
 * Draws a growing log of tool input, output and system text as framed rows of varying height,
 * painting only those in view. The model announces new rows; the view lets them gather until a
 * timer fires, measures them and extends a list of running row tops. Hit testing, painting and the
 * scroll range all read that list. Simple text is measured by counting characters, other text by
 * laying it out. One read-only text field is moved over the entry under the mouse so that its text
 * can be selected. A change of width or font measures every row again.
 */
#include "tandrel_studio/rooms/tools/tool_activity_log.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/studio_theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStaticText>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {
namespace {

constexpr int kActivityPadding = 10;
constexpr int kActivityGap = 8;
constexpr int kActivityLabelGap = 4;

QFont activityLabelFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  return font;
}

// The text box of an entry inside its frame, for painting and for the
// selectable text laid over the hovered entry.
QRect activityTextRect(const QRect& itemRect, int labelHeight) {
  // Undoes the sum in activityEntryHeight() step by step, so both have to change together. An
  // entry 77 high with a label of 14 leaves a box of 69, an inner area of 49 and 31 for the text.
  const QRect box = itemRect.adjusted(0, 0, 0, -kActivityGap);
  const QRect inner = box.adjusted(kActivityPadding, kActivityPadding, -kActivityPadding, -kActivityPadding);
  return inner.adjusted(0, labelHeight + kActivityLabelGap, 0, 0);
}

// Includes the gap below the frame, so rows can be stacked without adding one. Text of 30.2 with a
// label of 14 gives 20 + 14 + 4 + 31 + 8 = 77. An empty entry still gets one line.
int activityEntryHeight(qreal textHeight, int lineHeight, int labelHeight) {
  return 2 * kActivityPadding + labelHeight + kActivityLabelGap + std::max(int(std::ceil(textHeight)), lineHeight) +
         kActivityGap;
}

constexpr int kActivityRadius = 6;
// Rows whose laid-out text is kept; about a few screens of a tall log.
constexpr std::size_t kLaidOutRows = 256;

// The rounded frame drawn once, small: rows copy its corners.
QPixmap activityFramePixmap(qreal ratio) {
  // Two corners of 7 px and one pixel between them: 15 px.
  constexpr int side = 2 * (kActivityRadius + 1) + 1;
  QPixmap pixmap(QSize(side, side) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  // The half pixel centres the one-pixel outline on whole pixels, which keeps the straight edges
  // sharp.
  frame.addRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), kActivityRadius, kActivityRadius);
  painter.fillPath(frame, color(colors::kCard));
  painter.setPen(color(colors::kBorder));
  painter.drawPath(frame);
  return pixmap;
}

// At most one frame in this time, however fast entries come.
constexpr qint64 kActivityFrameMs = 16;

}  // namespace

QFont activityTextFont() {
  QFont font(kCodeEditorFontFamily);
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(13);
  return font;
}

QStaticText activityLaidOutText(QString text, int width, const QFont& font) {
  // A static text breaks lines only at line separators.
  text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
  // Runs after the "\r\n" replacement; the other way round, a stray "\r" would stay in front of
  // each separator.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QStaticText laidOut(text);
  laidOut.setTextFormat(Qt::PlainText);
  laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
  QTextOption option(Qt::AlignLeft);
  // The selectable text field wraps the same way, so lines break at the same places when it covers
  // a row.
  option.setWrapMode(QTextOption::WrapAnywhere);
  laidOut.setTextOption(option);
  laidOut.setTextWidth(width);
  laidOut.prepare(QTransform(), font);
  return laidOut;
}

// The face's own line heights, read from laid-out text, so that n lines
// measure what the layout makes of them (its last line rounds up).
ActivityPlainTextMeasure::ActivityPlainTextMeasure(const QFont& font) {
  const QFontMetricsF metrics(font);
  advance_ = metrics.horizontalAdvance(QLatin1Char('x'));
  monospaced_ = advance_ > 0;
  // Counting works only if every printable ASCII character is in the font and has exactly the same
  // advance. The overhang is the furthest that any of these glyphs reaches beyond its advance.
  for (char16_t c = 0x20; c <= 0x7e && monospaced_; ++c) {
    const QChar ch(c);
    monospaced_ = metrics.inFont(ch) && metrics.horizontalAdvance(ch) == advance_;
    overhang_ = std::max(overhang_, -metrics.rightBearing(ch));
  }
  // Wide enough that the short samples can't wrap.
  constexpr int wide = 1 << 20;
  firstLine_ = activityLaidOutText(QStringLiteral("x"), wide, font).size().height();
  // The difference between two lines and one is what each further line adds.
  lineStep_ = activityLaidOutText(QStringLiteral("x\nx"), wide, font).size().height() - firstLine_;
  monospaced_ = monospaced_ && firstLine_ > 0 && lineStep_ > 0;
}

// Gives a height only when counting is sure to match the layout. A proportional font, empty text,
// a character outside printable ASCII or a line that would wrap gives none, and the caller lays
// the text out instead.
std::optional<qreal> ActivityPlainTextMeasure::height(const QString& text, int width) const {
  if (!monospaced_ || text.isEmpty()) return std::nullopt;
  // The longest line that stays on one line, its last glyph included.
  const qreal room = width - overhang_;
  if (room < advance_) return std::nullopt;
  // The loops after the division correct its rounding. With an advance of 7.8 and 300 px of room,
  // 38 characters fit (296.4) and 39 do not (304.2).
  auto fitting = qsizetype(room / advance_);
  while (qreal(fitting + 1) * advance_ <= room) ++fitting;
  while (fitting > 0 && qreal(fitting) * advance_ > room) --fitting;
  const QChar* chars = text.constData();
  const qsizetype size = text.size();
  qsizetype lines = 1;
  qsizetype column = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t c = chars[i].unicode();
    if (c == u'\n') {
      ++lines;
      column = 0;
    } else if (c == u'\r' && i + 1 < size && chars[i + 1] == QLatin1Char('\n')) {
      // The pair counts as one break, as in the laid-out text. A "\r" on its own falls through to
      // the next branch and ends the count.
      continue;
    } else if (c < 0x20 || c > 0x7e || ++column > fitting) {
      return std::nullopt;
    }
  }
  // Three lines with a first height of 15.5 and a step of 15 make 45.5. A newline at the end
  // counts as one more, empty line.
  return firstLine_ + qreal(lines - 1) * lineStep_;
}

QString activityLabel(_ToolActivityKind kind) {
  switch (kind) {
    case _ToolActivityKind::input: return QStringLiteral("Input");
    case _ToolActivityKind::output: return QStringLiteral("Output");
    case _ToolActivityKind::system: return QStringLiteral("System");
  }
  return {};
}

void ToolActivityModel::appendEntry(const QString& text, _ToolActivityKind kind) {
  const int row = int(entries_.size());
  // The row has to be announced before the entry is added and confirmed afterwards, as Qt's models
  // require. The view reacts to the confirmation by scheduling a frame.
  beginInsertRows({}, row, row);
  entries_.push_back({kind, text});
  endInsertRows();
}

void ToolActivityModel::clear() {
  if (entries_.empty()) return;
  beginResetModel();
  entries_.clear();
  endResetModel();
}

// The list is flat, so an entry has no rows below it.
int ToolActivityModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant ToolActivityModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(entries_.size())) return {};
  const auto& entry = entries_[std::size_t(index.row())];
  if (role == Qt::DisplayRole) return entry.text;
  if (role == kLabelRole) return activityLabel(entry.kind);
  if (role == kKindRole) return int(entry.kind);
  return {};
}

ToolActivityView::ToolActivityView(ToolActivityModel* model, bool reverseFeed, QWidget* parent)
    : QAbstractScrollArea(parent),
      model_(model),
      reverseFeed_(reverseFeed),
      textFont_(activityTextFont()),
      textMetrics_(textFont_),
      plainText_(textFont_) {
  setObjectName("toolActivityLog");
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setStyleSheet("#toolActivityLog { background: transparent; }");
  viewport()->setAutoFillBackground(false);
  // Promises Qt that each paint covers its whole area, so paintEvent() has to fill the background
  // itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves arrive only while a button is held, and the text field would not
  // follow the pointer.
  viewport()->setMouseTracking(true);
  // Sets the label height, which every row measurement needs, so it has to come before any row is
  // measured.
  takeFaces();
  verticalScrollBar()->setSingleStep(20);
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, [this] { frame(); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    // Comes first because the covered row is about to lose its meaning. The layouts go too, since
    // they are stored by row number.
    showSelectableText(-1, false);
    laidOut_.clear();
    tops_.assign(1, 0);
    updateScrollRange();
    viewport()->update();
    scheduleFrame();
  });
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { appendRows(first, last); });
  // Picks up entries that were in the model before the view was connected.
  appendRows(0, model->rowCount() - 1);
}

// In viewport coordinates. With tops of 0, 77 and 154 and a scroll offset of 50, row 1 starts at
// 27 and is 77 high. A row not yet measured gives an empty rectangle.
QRect ToolActivityView::entryRect(int row) const {
  if (row < 0 || row + 1 >= int(tops_.size())) return {};
  const int offset = verticalScrollBar()->value();
  return {0, tops_[std::size_t(row)] - offset, viewport()->width(),
          tops_[std::size_t(row) + 1] - tops_[std::size_t(row)]};
}

int ToolActivityView::rowAt(QPoint point) const {
  if (!viewport()->rect().contains(point)) return -1;
  const int y = point.y() + verticalScrollBar()->value();
  // Finds the first top below the point; the row before it holds the point. With tops of 0, 77 and
  // 154, y = 77 belongs to row 1, and 154 or more lies past the last row and gives -1.
  const auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
  if (after == tops_.begin() || after == tops_.end()) return -1;
  return int(after - tops_.begin()) - 1;
}

// Plain text is counted, anything else laid out once for its height and
// kept for painting the row.
int ToolActivityView::measure(int row) {
  // Matches the width of the painted text box; the lower bound keeps at least 20 px for text in a
  // very narrow view.
  const int width = std::max(40, viewport()->width()) - 2 * kActivityPadding;
  const auto plain = plainText_.height(model_->entries()[std::size_t(row)].text, width);
  const qreal height = plain ? *plain : laidOutRow(row, width).size().height();
  return activityEntryHeight(height, textMetrics_.height(), labelHeight_);
}

// tops_ holds one value more than there are measured rows, the last being the bottom of the log.
int ToolActivityView::pendingRows() const { return model_->rowCount() - (int(tops_.size()) - 1); }

// Returns the kept layout if it was made for this width and makes a new one otherwise. When the
// store is full it is emptied completely, so the reference must not be used after asking for
// another row.
const QStaticText& ToolActivityView::laidOutRow(int row, int width) {
  auto found = laidOut_.find(row);
  if (found != laidOut_.end() && found->second.textWidth() == width) return found->second;
  // emplace() leaves an existing key alone, so the layout for the old width has to go first.
  if (found != laidOut_.end()) laidOut_.erase(found);
  if (laidOut_.size() >= kLaidOutRows) laidOut_.clear();
  return laidOut_.emplace(row, activityLaidOutText(model_->entries()[std::size_t(row)].text, width, textFont_))
      .first->second;
}

void ToolActivityView::takeFaces() {
  labelFont_ = activityLabelFont(font());
  labelHeight_ = QFontMetrics(labelFont_).height();
  for (auto kind : {_ToolActivityKind::input, _ToolActivityKind::output, _ToolActivityKind::system}) {
    QStaticText& label = labels_[std::size_t(kind)];
    label.setText(activityLabel(kind));
    label.setTextFormat(Qt::PlainText);
    label.prepare(QTransform(), labelFont_);
  }
}

void ToolActivityView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The order matters: the label height goes into the row heights, and these decide where the
    // text field lies.
    takeFaces();
    measureAll();
    placeSelectableText();
  }
}

void ToolActivityView::appendRows(int first, int last) {
  if (last < first) return;
  // Rows only come at the end; anything else is read again whole.
  if (first < int(tops_.size()) - 1) {
    measureAll();
    return;
  }
  scheduleFrame();
}

// Several insertions share one frame. If the last frame was 5 ms ago, the timer waits 11 ms; after
// 40 ms, or before the first frame, it fires as soon as the event loop allows.
void ToolActivityView::scheduleFrame() {
  if (frameTimer_.isActive()) return;
  const qint64 since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : kActivityFrameMs;
  frameTimer_.start(int(std::max<qint64>(0, kActivityFrameMs - since)));
}

void ToolActivityView::frame() {
  sinceFrame_.start();
  const int first = int(tops_.size()) - 1;
  const int last = model_->rowCount() - 1;
  // measureAll() may have measured the waiting rows in the meantime.
  if (last < first) return;
  // Follows the newest entry unless the user scrolled up to read.
  const bool follow = reverseFeed_ && isAtEnd();
  for (int row = first; row <= last; ++row) tops_.push_back(tops_.back() + measure(row));
  // The range has to grow before the bar is moved, because a value beyond the old maximum would be
  // cut back to it.
  updateScrollRange();
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  const QRect added(0, tops_[std::size_t(first)] - verticalScrollBar()->value(), viewport()->width(),
                    tops_.back() - tops_[std::size_t(first)]);
  if (added.intersects(viewport()->rect())) viewport()->update(added);
}

// Rows waiting for a frame are measured too; a view that showed its newest
// entry still does.
void ToolActivityView::measureAll() {
  const bool follow = reverseFeed_ && isAtEnd();
  // Remembered so that resizeEvent() can tell whether the row heights still hold.
  measuredWidth_ = viewport()->width();
  laidOut_.clear();
  const int rows = model_->rowCount();
  tops_.assign(1, 0);
  tops_.reserve(std::size_t(rows) + 1);
  for (int row = 0; row < rows; ++row) tops_.push_back(tops_.back() + measure(row));
  updateScrollRange();
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  viewport()->update();
}

void ToolActivityView::updateScrollRange() {
  auto* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
  // A log of 1000 px in a viewport of 300 scrolls from 0 to 700; a shorter log does not scroll.
  bar->setRange(0, std::max(0, tops_.back() - viewport()->height()));
}

// A few pixels short of the end still count as the end. A log that fits the viewport is always
// there.
bool ToolActivityView::isAtEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 4; }

// The straight parts are filled, the four corners copied from the frame
// drawn once: no curve and no scaled copy per row.
void ToolActivityView::paintFrame(QPainter& painter, const QRect& box) {
  const int corner = kActivityRadius + 1;
  if (box.width() < 2 * corner || box.height() < 2 * corner) return;
  const QColor card = color(colors::kCard);
  const QColor border = color(colors::kBorder);
  // This fill and the next form a cross that leaves out only the four corner squares, which come
  // from the pixmap.
  painter.fillRect(box.adjusted(1, corner, -1, -corner), card);
  painter.fillRect(box.adjusted(corner, 1, -corner, -1), card);
  painter.fillRect(QRect(box.left() + corner, box.top(), box.width() - 2 * corner, 1), border);
  painter.fillRect(QRect(box.left() + corner, box.bottom(), box.width() - 2 * corner, 1), border);
  painter.fillRect(QRect(box.left(), box.top() + corner, 1, box.height() - 2 * corner), border);
  painter.fillRect(QRect(box.right(), box.top() + corner, 1, box.height() - 2 * corner), border);
  const int side = frame_.width() / int(frame_.devicePixelRatio());
  const int far = side - corner;
  painter.drawPixmap(QRect(box.left(), box.top(), corner, corner), frame_, sourceRect(0, 0, corner));
  // QRect::right() is the last pixel inside the box, hence the added 1.
  painter.drawPixmap(QRect(box.right() - corner + 1, box.top(), corner, corner), frame_, sourceRect(far, 0, corner));
  painter.drawPixmap(QRect(box.left(), box.bottom() - corner + 1, corner, corner), frame_, sourceRect(0, far, corner));
  painter.drawPixmap(QRect(box.right() - corner + 1, box.bottom() - corner + 1, corner, corner), frame_,
                     sourceRect(far, far, corner));
}

// Converts to the pixmap's device pixels: at a ratio of 2, the corner at (8, 0) with side 7 is
// read from (16, 0) with side 14.
QRect ToolActivityView::sourceRect(int x, int y, int side) const {
  const qreal ratio = frame_.devicePixelRatio();
  return {int(x * ratio), int(y * ratio), int(side * ratio), int(side * ratio)};
}

// The frame, its label, and its text unless the selectable text lies over it.
void ToolActivityView::paintEntry(QPainter& painter, int row) {
  const QRect itemRect = entryRect(row);
  const qreal ratio = viewport()->devicePixelRatioF();
  // Drawn again when the view moves to a screen with another pixel ratio.
  if (frame_.isNull() || frame_.devicePixelRatio() != ratio) frame_ = activityFramePixmap(ratio);
  const QRect box = itemRect.adjusted(0, 0, 0, -kActivityGap);
  paintFrame(painter, box);
  const QRect inner = box.adjusted(kActivityPadding, kActivityPadding, -kActivityPadding, -kActivityPadding);
  const auto& entry = model_->entries()[std::size_t(row)];
  painter.setFont(labelFont_);
  painter.setPen(color(colors::kMuted));
  const QStaticText& label = labels_[std::size_t(entry.kind)];
  painter.drawStaticText(QPointF(inner.left(), inner.top() + (labelHeight_ - label.size().height()) / 2), label);
  if (selectableTextRow() == row) return;
  const QRect textRect = activityTextRect(itemRect, labelHeight_);
  const QStaticText& text = laidOutRow(row, textRect.width());
  painter.setFont(textFont_);
  painter.setPen(color(colors::kForeground));
  painter.save();
  painter.setClipRect(textRect, Qt::IntersectClip);
  painter.drawStaticText(textRect.topLeft(), text);
  painter.restore();
}

void ToolActivityView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect dirty = event->rect();
  // The viewport is opaque so that scrolling moves what is drawn already.
  painter.fillRect(dirty, color(colors::kBackground));
  const int offset = verticalScrollBar()->value();
  // Starts at the last row whose top is at or above the area to paint, so a row that is only
  // partly inside is drawn as well.
  const auto firstAfter = std::upper_bound(tops_.begin(), tops_.end(), dirty.top() + offset);
  int row = firstAfter == tops_.begin() ? 0 : int(firstAfter - tops_.begin()) - 1;
  for (; row + 1 < int(tops_.size()) && tops_[std::size_t(row)] - offset <= dirty.bottom(); ++row) {
    paintEntry(painter, row);
  }
}

void ToolActivityView::resizeEvent(QResizeEvent* event) {
  // Read before the base class and the new range can move the bar.
  const bool atEnd = reverseFeed_ && isAtEnd();
  QAbstractScrollArea::resizeEvent(event);
  if (viewport()->width() != measuredWidth_) {
    measureAll();
  } else {
    // With the width unchanged, the row heights still hold and only the range depends on the new
    // height.
    updateScrollRange();
  }
  if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  placeSelectableText();
}

void ToolActivityView::scrollContentsBy(int dx, int dy) {
  // Moves the drawn rows; only the strip that comes into view is painted.
  viewport()->scroll(dx, dy);
  placeSelectableText();
}

QPlainTextEdit* ToolActivityView::selectableText(int row) const {
  return text_ && textRow_ >= 0 && textRow_ == row ? text_.data() : nullptr;
}

int ToolActivityView::selectableTextRow() const { return text_ ? textRow_ : -1; }

// The selectable text is a child of the viewport laid over one entry.
void ToolActivityView::showSelectableText(int row, bool keepSelection) {
  // Moves the one text field to another row, or hides it for a negative row. A hover passes
  // keepSelection, so it cannot take away text the user has selected; a mouse press does not.
  if (row == textRow_ && text_) return;
  if (keepSelection && text_ && text_->textCursor().hasSelection()) return;
  // The row being left was painted without its text, so it has to be drawn again. This needs the
  // old row number and therefore comes before the assignment.
  if (textRow_ >= 0) viewport()->update(entryRect(textRow_));
  textRow_ = row;
  if (row < 0) {
    if (text_) text_->hide();
    return;
  }
  if (!text_) {
    text_ = new QPlainTextEdit(viewport());
    text_->setObjectName("toolActivityText");
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setWordWrapMode(QTextOption::WrapAnywhere);
    text_->setFont(textFont_);
    // With the default margin, the text would shift against the painted text it covers.
    text_->document()->setDocumentMargin(0);
    // The kit's style sheet gives text fields its own face and size.
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; padding: 0;"
                                        " font-family: \"%3\"; font-size: 13px; }")
                             .arg(colors::kCard, colors::kForeground, kCodeEditorFontFamily));
  }
  text_->setPlainText(model_->entries()[std::size_t(row)].text);
  placeSelectableText();
  text_->show();
  // Repaints the row, now without the text that the field shows in its place.
  viewport()->update(entryRect(row));
}

void ToolActivityView::placeSelectableText() {
  if (!text_ || textRow_ < 0) return;
  text_->setGeometry(activityTextRect(entryRect(textRow_), labelHeight_));
}

void ToolActivityView::mouseMoveEvent(QMouseEvent* event) {
  // Over no entry, the field stays where it is.
  if (const int row = rowAt(event->position().toPoint()); row >= 0) showSelectableText(row, true);
  QAbstractScrollArea::mouseMoveEvent(event);
}

void ToolActivityView::mousePressEvent(QMouseEvent* event) {
  // A press outside the text that holds a selection lets it go.
  showSelectableText(rowAt(event->position().toPoint()), false);
  QAbstractScrollArea::mousePressEvent(event);
}

}  // namespace tandrel::studio
