#include "components/file_preview/markdown_viewer.h"

#include "async/uncaught.h"
#include "components/file_preview/url_launch.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {
namespace {

// A message of at most this many blocks, and no taller than the margin
// around what is shown, keeps all its views in place, in view or not.
constexpr std::size_t kMarkdownViewerShortBlocks = 8;

}  // namespace

MarkdownViewer::MarkdownViewer(QWidget* parent) : MarkdownViewer(QString(), QMargins(), false, false, std::nullopt, parent) {}

MarkdownViewer::MarkdownViewer(const QString& data, QMargins padding, bool selectable, bool chatBubble,
                               std::optional<QColor> textColor, QWidget* parent)
    : QWidget(parent), padding_(padding), chatBubble_(chatBubble), textColor_(std::move(textColor)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setFocusPolicy(Qt::ClickFocus);
  holder_ = new QWidget(this);
  holder_->hide();
  selection_ = std::make_unique<MarkdownSelection>([this] { return selectablePieces(); });
  context_.selectable = selectable;
  context_.selection = selection_.get();
  context_.focusTarget = this;
  context_.openLink = [](const QUrl& url) { launchCheckedUrl(url, /*allowMailto=*/true); };
  rebuildConfig();
  setData(data);
}

MarkdownViewer::~MarkdownViewer() {
  measureTimer_.cancel();
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  for (const auto& ancestor : watchedAncestors_) {
    if (ancestor) ancestor->removeEventFilter(this);
  }
  // The views refer to the context and the selection: they go first.
  for (auto* view : views_) delete view;
  views_.clear();
}

void MarkdownViewer::setData(const QString& data) {
  if (data == document_.text() && !views_.empty()) return;
  const std::size_t changed = document_.setText(data);
  syncViews(changed);
}

bool MarkdownViewer::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Move && isVisible()) async::runGuarded([this] { syncShown(); }, "markdown layout");
  if (event->type() == QEvent::Polish && !polished_) {
    polished_ = true;
    viewsPending_ = false;
    async::runGuarded(
        [this] {
          rebuildConfig();
          rebuildViews();
        },
        "markdown views");
  }
  return handled;
}

void MarkdownViewer::syncViews(std::size_t from) {
  if (!polished_) {
    viewsPending_ = true;
    return;
  }
  const auto& blocks = document_.blocks();
  bool structureChanged = false;
  std::size_t firstLaidOut = blocks.size();
  for (std::size_t i = from; i < blocks.size(); ++i) {
    if (i < views_.size() && views_[i] && views_[i]->setBlock(blocks[i])) {
      firstLaidOut = std::min(firstLaidOut, i);
      continue;
    }
    // The new view is made when layout reaches the block.
    if (i < views_.size()) {
      delete views_[i];
      views_[i] = nullptr;
    } else {
      views_.push_back(nullptr);
    }
    structureChanged = true;
    firstLaidOut = std::min(firstLaidOut, i);
  }
  while (views_.size() > blocks.size()) {
    delete views_.back();
    views_.pop_back();
    structureChanged = true;
    firstLaidOut = std::min(firstLaidOut, views_.size());
  }
  if (structureChanged) selection_->invalidate();
  lastLayoutStart_ = firstLaidOut;
  layOutFrom(firstLaidOut);
}

void MarkdownViewer::rebuildConfig() {
  context_.config = buildChatBubbleMarkdownConfig(this, textColor_, chatBubble_);
  context_.surroundingFont = font();
  configWindowText_ = palette().color(QPalette::WindowText);
}

void MarkdownViewer::rebuildViews() {
  selection_->invalidate();
  for (auto* view : views_) delete view;
  views_.clear();
  tops_.clear();
  shownFirst_ = shownLast_ = 0;
  laidOutWidth_ = -1;
  syncViews(0);
}

void MarkdownViewer::setPadding(QMargins padding) {
  padding_ = padding;
  laidOutWidth_ = -1;
  layOutFrom(0);
}

void MarkdownViewer::setSelectable(bool selectable) {
  if (context_.selectable == selectable) return;
  context_.selectable = selectable;
  rebuildViews();
}

void MarkdownViewer::setChatBubble(bool chatBubble) {
  if (chatBubble_ == chatBubble) return;
  chatBubble_ = chatBubble;
  rebuildConfig();
  rebuildViews();
}

void MarkdownViewer::setTextColor(std::optional<QColor> textColor) {
  // Every view is made again for a new colour: the same one costs nothing
  // (a bubble passes its colour on with each streamed piece of text).
  if (textColor == textColor_) return;
  textColor_ = std::move(textColor);
  rebuildConfig();
  rebuildViews();
}

void MarkdownViewer::setLinkOpener(std::function<void(const QUrl&)> open) { context_.openLink = std::move(open); }

void MarkdownViewer::setRehighlightDelay(async::Duration delay) { context_.rehighlightDelay = delay; }

void MarkdownViewer::selectAll() { selection_->selectAll(); }

const std::vector<MarkdownBlockView*>& MarkdownViewer::blockViews() const {
  if (viewsPending_) ensurePolished();
  const_cast<MarkdownViewer*>(this)->makeAllViews();
  return views_;
}

std::size_t MarkdownViewer::madeBlockViewCount() const {
  return std::size_t(std::count_if(views_.begin(), views_.end(), [](const MarkdownBlockView* view) { return view; }));
}

MarkdownBlockView& MarkdownViewer::viewAt(std::size_t index) {
  if (!views_[index]) {
    const bool near = index >= shownFirst_ && index < shownLast_;
    views_[index] = makeMarkdownBlockView(document_.blocks()[index], context_, near ? this : holder_);
    // Hidden until laid out, even when the viewer is shown later.
    views_[index]->hide();
  }
  return *views_[index];
}

void MarkdownViewer::makeAllViews() {
  for (std::size_t i = 0; i < views_.size(); ++i) (void)viewAt(i);
}

std::vector<MarkdownSelectableText*> MarkdownViewer::selectablePieces() {
  // A selection spans the whole message, so every view is made first; once
  // collected, later slices thus never add views behind its back.
  makeAllViews();
  std::vector<MarkdownSelectableText*> pieces;
  for (auto* view : views_) view->collectSelectable(pieces);
  return pieces;
}

int MarkdownViewer::innerWidth(int width) const { return std::max(0, width - padding_.left() - padding_.right()); }

int MarkdownViewer::blockHeight(std::size_t index, int width) const {
  if (const auto* view = views_[index]) {
    if (auto known = view->knownHeight(width)) return *known;
  }
  return estimatedHeight(document_.blocks()[index], width);
}

int MarkdownViewer::estimatedHeight(const MarkdownBlock& block, int width) const {
  // About a line per width's worth of characters; corrected when measured.
  const double size = context_.config.baseFontSize;
  const double line = size * 1.5;
  const auto linesOf = [&](const QString& text) {
    const double perLine = std::max(1.0, width / (size * 0.55));
    return std::max(1.0, std::ceil(text.size() / perLine));
  };
  switch (block.kind) {
    case MarkdownBlockKind::paragraph:
    case MarkdownBlockKind::heading:
      return int(linesOf(block.text) * line * (block.kind == MarkdownBlockKind::heading ? 1.4 : 1.0));
    case MarkdownBlockKind::code:
      return int((block.text.count(QLatin1Char('\n')) + 1) * line + 3 * line);
    case MarkdownBlockKind::table:
      return int((block.rows.size() + 1) * line * 1.6);
    case MarkdownBlockKind::rule:
      return int(line);
    default: {
      int height = 0;
      for (const auto& child : block.children) height += estimatedHeight(child, width) + int(kMarkdownBlockMargin);
      return std::max(height, int(line));
    }
  }
}

// The pieces of a cut quote or list meet without a margin: the space
// between them is the container's own, inside the upper piece.
int MarkdownViewer::marginAbove(std::size_t index) const {
  return document_.blocks()[index].continuesAbove ? 0 : int(kMarkdownBlockMargin);
}

int MarkdownViewer::marginBelow(std::size_t index) const {
  return document_.blocks()[index].continuesBelow ? 0 : int(kMarkdownBlockMargin);
}

int MarkdownViewer::contentHeight(int width) const {
  const int inner = innerWidth(width);
  int height = padding_.top() + padding_.bottom();
  for (std::size_t i = 0; i < views_.size(); ++i) height += marginAbove(i) + blockHeight(i, inner) + marginBelow(i);
  return height;
}

std::size_t MarkdownViewer::measuredBlockCount() const {
  const int inner = innerWidth(width());
  return std::size_t(std::count_if(views_.begin(), views_.end(),
                                   [inner](const MarkdownBlockView* view) { return view && view->knownHeight(inner).has_value(); }));
}

QRect MarkdownViewer::shownRect() const {
  // The part of the viewer inside its ancestors (a scroll area's viewport),
  // without asking for the visible region: that walks every block view.
  if (!isVisible()) return {};
  QRect shown = rect();
  QPoint offset = pos();
  for (const QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    shown &= ancestor->rect().translated(-offset);
    if (ancestor->isWindow()) break;
    offset += ancestor->pos();
  }
  return shown;
}

int MarkdownViewer::shownBottom() const {
  const QRect shown = shownRect();
  return shown.isEmpty() ? 0 : shown.bottom();
}

void MarkdownViewer::placeView(std::size_t index, bool shown) {
  MarkdownBlockView* view = views_[index];
  QWidget* parent = shown ? static_cast<QWidget*>(this) : holder_;
  if (!view || view->parentWidget() == parent) return;
  // A new parent hides a widget; the view keeps its place and whether it
  // was hidden.
  const bool hidden = view->isHidden();
  const QRect geometry = view->geometry();
  view->setParent(parent);
  view->setGeometry(geometry);
  if (!hidden) view->show();
}

void MarkdownViewer::syncShown() {
  std::size_t first = 0;
  std::size_t last = 0;
  const int margin = std::max(800, window() ? window()->height() : 0);
  const QRect shown = shownRect();
  if (views_.size() <= kMarkdownViewerShortBlocks && height() <= margin) {
    // A short message keeps its views wherever it is: each move to the
    // holder and back applied the style sheet to them again, which cost
    // more than a scrolled frame's walk over its few blocks.
    last = views_.size();
  } else if (!shown.isEmpty() && !tops_.empty()) {
    const std::size_t count = std::min(tops_.size(), views_.size());
    const auto begin = tops_.begin();
    const auto end = begin + std::ptrdiff_t(count);
    // The block holding the span's top (the one starting above it), down
    // to the last starting above its bottom.
    const auto top = std::upper_bound(begin, end, shown.top() - margin);
    first = std::size_t(std::max<std::ptrdiff_t>(0, (top - begin) - 1));
    last = std::size_t(std::upper_bound(begin, end, shown.bottom() + margin) - begin);
  }
  for (std::size_t i = shownFirst_; i < std::min(shownLast_, views_.size()); ++i) {
    if (i < first || i >= last) placeView(i, false);
  }
  for (std::size_t i = first; i < last; ++i) placeView(i, true);
  shownFirst_ = first;
  shownLast_ = last;
}

void MarkdownViewer::layOutFrom(std::size_t from, int measureAhead) {
  const int width = this->width();
  if (width != laidOutWidth_) from = 0;
  const int inner = innerWidth(width);
  tops_.resize(views_.size());
  from = std::min(from, views_.size());
  int y = padding_.top();
  if (from > 0) y = tops_[from - 1] + blockHeight(from - 1, inner) + marginBelow(from - 1);
  if (measureAhead < 0) measureAhead = std::max(800, window() ? window()->height() : 0);
  const int measureUntil = std::max(shownBottom(), y) + measureAhead;
  bool estimated = false;
  for (std::size_t i = from; i < views_.size(); ++i) {
    y += marginAbove(i);
    tops_[i] = y;
    std::optional<int> h;
    if (views_[i]) h = views_[i]->knownHeight(inner);
    if (!h && y < measureUntil) h = viewAt(i).heightForWidth(inner);
    if (h) {
      MarkdownBlockView& view = *views_[i];
      view.setGeometry(padding_.left(), y, inner, *h);
      if (view.isHidden()) view.show();
      y += *h;
    } else {
      if (views_[i]) views_[i]->hide();
      estimated = true;
      y += estimatedHeight(document_.blocks()[i], inner);
    }
    y += marginBelow(i);
  }
  if (views_.empty()) y = padding_.top();
  const int height = y + padding_.bottom();
  laidOutWidth_ = width;
  if (estimated && !measureTimer_.isActive()) {
    // Not a zero delay: a slice then waits behind the input and the paints
    // that came in meanwhile, instead of chaining straight into the next.
    measureTimer_ = async::Timer::singleShot(std::chrono::milliseconds(1), [this] {
      async::runGuarded([this] { measureSlice(); }, "markdown layout");
    });
  }
  syncShown();
  if (height != laidOutHeight_) {
    laidOutHeight_ = height;
    updateGeometry();
  }
}

void MarkdownViewer::measureSlice() {
  const int inner = innerWidth(width());
  if (width() != laidOutWidth_) return;  // a resize lays everything out again
  for (std::size_t i = 0; i < views_.size(); ++i) {
    if (!views_[i] || !views_[i]->knownHeight(inner)) {
      // A few screens a turn: the blocks above are measured, so what moves
      // is below them.
      layOutFrom(i, 4 * std::max(800, window() ? window()->height() : 0));
      return;
    }
  }
}

int MarkdownViewer::heightForWidth(int width) const {
  if (viewsPending_) ensurePolished();
  if (width == laidOutWidth_) return laidOutHeight_;
  return contentHeight(width);
}

QSize MarkdownViewer::sizeHint() const {
  const int w = width() > 0 ? width() : 600;
  return {w, heightForWidth(w)};
}

QSize MarkdownViewer::minimumSizeHint() const { return {0, 0}; }

void MarkdownViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  holder_->setGeometry(rect());
  // The blocks' places follow the width alone: a new height (the viewer's
  // owner taking the height it asked for, with every streamed piece) only
  // changes which of them are near what is shown.
  if (event->size().width() == laidOutWidth_) {
    async::runGuarded([this] { syncShown(); }, "markdown layout");
    return;
  }
  async::runGuarded([this] { layOutFrom(0); }, "markdown layout");
}

void MarkdownViewer::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) && selection_->hasSelection()) {
    QGuiApplication::clipboard()->setText(selection_->selectedText());
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::SelectAll) && context_.selectable) {
    selectAll();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MarkdownViewer::mousePressEvent(QMouseEvent* event) {
  selection_->clear();
  QWidget::mousePressEvent(event);
}

void MarkdownViewer::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if ((event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) && !viewsPending_) {
    // Polishing reports changes of what stays the same: the typography is
    // made from the font, the text colour and the window's size, and a
    // feed row coming into view is polished many times over.
    if (font() == context_.surroundingFont && palette().color(QPalette::WindowText) == configWindowText_ &&
        (!chatBubble_ || chatBubbleMarkdownUsesMobileTypography(this) == context_.config.mobileTypography)) {
      return;
    }
    const MarkdownConfig before = context_.config;
    const QFont fontBefore = context_.surroundingFont;
    rebuildConfig();
    // Polishing a view reports a font change even when the font stays: only
    // a real change makes the views again (for a long message, the one
    // costly step of showing it).
    if (context_.config.baseFontSize != before.baseFontSize || context_.config.textColor != before.textColor ||
        context_.surroundingFont != fontBefore) {
      rebuildViews();
    }
  }
}

void MarkdownViewer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchWindow();
  watchAncestors();
  async::runGuarded([this] { syncShown(); }, "markdown layout");
}

void MarkdownViewer::watchAncestors() {
  std::vector<QPointer<QWidget>> ancestors;
  for (QWidget* ancestor = parentWidget(); ancestor && !ancestor->isWindow(); ancestor = ancestor->parentWidget()) {
    ancestors.emplace_back(ancestor);
  }
  if (ancestors == watchedAncestors_) return;
  for (const auto& ancestor : watchedAncestors_) {
    if (ancestor) ancestor->removeEventFilter(this);
  }
  watchedAncestors_ = std::move(ancestors);
  for (const auto& ancestor : watchedAncestors_) ancestor->installEventFilter(this);
}

void MarkdownViewer::watchWindow() {
  QWidget* current = window();
  if (current == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = current;
  if (current && current != this) current->installEventFilter(this);
  // The typography follows the window's size.
  const bool mobile = context_.config.mobileTypography;
  rebuildConfig();
  if (mobile != context_.config.mobileTypography) rebuildViews();
}

bool MarkdownViewer::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched != watchedWindow_ &&
      isVisible()) {
    async::runGuarded([this] { syncShown(); }, "markdown layout");
  }
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    async::runGuarded(
        [this] {
          const bool mobile = context_.config.mobileTypography;
          const double base = context_.config.baseFontSize;
          rebuildConfig();
          if (mobile != context_.config.mobileTypography || base != context_.config.baseFontSize) rebuildViews();
        },
        "markdown typography");
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel::studio
