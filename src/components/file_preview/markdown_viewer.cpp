#include "components/file_preview/markdown_viewer.h"

#include "async/uncaught.h"
#include "components/file_preview/url_launch.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace tandrel::studio {

MarkdownViewer::MarkdownViewer(QWidget* parent) : MarkdownViewer(QString(), QMargins(), false, false, std::nullopt, parent) {}

MarkdownViewer::MarkdownViewer(const QString& data, QMargins padding, bool selectable, bool chatBubble,
                               std::optional<QColor> textColor, QWidget* parent)
    : QWidget(parent), padding_(padding), chatBubble_(chatBubble), textColor_(std::move(textColor)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setFocusPolicy(Qt::ClickFocus);
  selection_ = std::make_unique<MarkdownSelection>([this] { return selectablePieces(); });
  context_.selectable = selectable;
  context_.selection = selection_.get();
  context_.focusTarget = this;
  context_.openLink = [](const QUrl& url) { launchUrl(url, /*allowMailto=*/true); };
  rebuildConfig();
  setData(data);
}

MarkdownViewer::~MarkdownViewer() {
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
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
    if (i < views_.size() && views_[i]->setBlock(blocks[i])) {
      firstLaidOut = std::min(firstLaidOut, i);
      continue;
    }
    auto* view = makeMarkdownBlockView(blocks[i], context_, this);
    if (i < views_.size()) {
      delete views_[i];
      views_[i] = view;
    } else {
      views_.push_back(view);
    }
    view->show();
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
}

void MarkdownViewer::rebuildViews() {
  selection_->invalidate();
  for (auto* view : views_) delete view;
  views_.clear();
  tops_.clear();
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
  textColor_ = std::move(textColor);
  rebuildConfig();
  rebuildViews();
}

void MarkdownViewer::setLinkOpener(std::function<void(const QUrl&)> open) { context_.openLink = std::move(open); }

void MarkdownViewer::setRehighlightDelay(async::Duration delay) { context_.rehighlightDelay = delay; }

void MarkdownViewer::selectAll() { selection_->selectAll(); }

std::vector<MarkdownSelectableText*> MarkdownViewer::selectablePieces() {
  std::vector<MarkdownSelectableText*> pieces;
  for (auto* view : views_) view->collectSelectable(pieces);
  return pieces;
}

int MarkdownViewer::innerWidth(int width) const { return std::max(0, width - padding_.left() - padding_.right()); }

int MarkdownViewer::contentHeight(int width) const {
  const int inner = innerWidth(width);
  int height = padding_.top() + padding_.bottom();
  for (const auto* view : views_) height += int(2 * kMarkdownBlockMargin) + view->heightForWidth(inner);
  return height;
}

void MarkdownViewer::layOutFrom(std::size_t from) {
  const int width = this->width();
  if (width != laidOutWidth_) from = 0;
  const int inner = innerWidth(width);
  tops_.resize(views_.size());
  int y = from == 0 || tops_.empty() || from > views_.size() ? padding_.top() : 0;
  if (from > 0 && from <= views_.size()) {
    const MarkdownBlockView* previous = views_[from - 1];
    y = tops_[from - 1] + previous->heightForWidth(inner) + int(kMarkdownBlockMargin);
  }
  for (std::size_t i = from; i < views_.size(); ++i) {
    y += int(kMarkdownBlockMargin);
    const int h = views_[i]->heightForWidth(inner);
    tops_[i] = y;
    views_[i]->setGeometry(padding_.left(), y, inner, h);
    y += h + int(kMarkdownBlockMargin);
  }
  if (views_.empty()) y = padding_.top();
  const int height = y + padding_.bottom();
  laidOutWidth_ = width;
  if (height != laidOutHeight_) {
    laidOutHeight_ = height;
    updateGeometry();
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
