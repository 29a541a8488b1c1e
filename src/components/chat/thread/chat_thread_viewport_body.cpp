// The thread's virtualised, reversed viewport.

#include "components/chat/thread/chat_thread_viewport_body.h"

#include "async/uncaught.h"
#include "components/chat/feed/thread_row_source.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/kit/tap_region.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_set>

namespace tandrel::chat {

namespace {

constexpr async::milliseconds kAnimationFrame{16};
constexpr double kWheelPixelsPerNotch = 60;

}  // namespace

// The clipped area the row widgets live in.
class ChatThreadViewportBody::List final : public QWidget {
public:
  explicit List(QWidget* parent) : QWidget(parent) {}
};

// What the thread's scroll controller moves.
class ChatThreadViewportBody::Position final : public ScrollPosition {
public:
  explicit Position(ChatThreadViewportBody& body) : body_(body) {}
  [[nodiscard]] double minScrollExtent() const override { return 0; }
  [[nodiscard]] double pixels() const override { return body_.offset_; }
  void jumpTo(double pixels) override {
    animation_.cancel();
    body_.jumpTo(pixels);
  }
  void animateTo(double pixels, async::Duration duration, ScrollCurve curve) override {
    animation_.cancel();
    if (duration.count() <= 0) {
      body_.jumpTo(pixels);
      return;
    }
    const double from = body_.offset_;
    const Timestamp start = async::now();
    const QEasingCurve easing(curve == ScrollCurve::easeOut ? QEasingCurve::OutCubic : QEasingCurve::Linear);
    animation_ = async::Timer::periodic(kAnimationFrame, [this, from, pixels, start, duration, easing] {
      const double t =
          std::clamp(double(async::now().micros() - start.micros()) / double(duration.count()), 0.0, 1.0);
      body_.setOffset(from + (pixels - from) * easing.valueForProgress(t));
      if (t >= 1) animation_.cancel();
    });
  }

private:
  ChatThreadViewportBody& body_;
  async::Timer animation_;
};

ChatThreadViewportBody::ChatThreadViewportBody(Params params, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      frames_(params_.frames ? *params_.frames : async::FrameScheduler::instance()),
      list_(new List(this)),
      spacer_(new QWidget(this)),
      scrollBar_(new QScrollBar(Qt::Vertical, this)),
      position_(std::make_unique<Position>(*this)) {
  setObjectName(QStringLiteral("chat-thread-viewport"));
  spacerFrom_ = spacerTo_ = params_.bottomSpacerHeight;
  spacer_->setObjectName(params_.bottomSpacerKey);
  addToTapRegionGroup(list_, params_.tapRegionGroupId);
  scrollBar_->setFixedWidth(8);
  QObject::connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (!layingOut_) setOffset(maxScrollExtent() - value);
  });
  if (params_.scrollController) attached_ = params_.scrollController->attach(*position_);
  if (params_.rows) listening_ = params_.rows->addListener([this] { rowsChanged(); });
  rebuildExtents();
}

ChatThreadViewportBody::~ChatThreadViewportBody() {
  attached_ = {};
  listening_ = {};
}

void ChatThreadViewportBody::setBottomSpacerHeight(double height) {
  if (height == spacerTo_) return;
  spacerFrom_ = spacerHeightNow();
  spacerTo_ = height;
  spacerStartedAt_ = async::now();
  if (params_.bottomSpacerDuration.count() <= 0) {
    spacerFrames_.cancel();
    spacerFrom_ = height;
    relayout();
    return;
  }
  spacerFrames_ = async::Timer::periodic(kAnimationFrame, [this] {
    if (spacerHeightNow() == spacerTo_) spacerFrames_.cancel();
    relayout();
  });
  relayout();
}

double ChatThreadViewportBody::spacerHeightNow() const {
  const auto duration = params_.bottomSpacerDuration.count();
  if (duration <= 0) return spacerTo_;
  const double t = std::clamp(double(async::now().micros() - spacerStartedAt_.micros()) / double(duration), 0.0, 1.0);
  if (t >= 1) return spacerTo_;
  return spacerFrom_ + (spacerTo_ - spacerFrom_) * params_.bottomSpacerCurve.valueForProgress(t);
}

double ChatThreadViewportBody::bottomSpacerHeight() const { return spacerHeightNow(); }

void ChatThreadViewportBody::addOverlay(QWidget* overlay) {
  overlay->setParent(this);
  overlays_.push_back(overlay);
  overlay->setGeometry(rect());
  overlay->show();
  overlay->raise();
}

QRect ChatThreadViewportBody::listRect() const {
  const int spacer = int(std::lround(spacerHeightNow()));
  const int top = usesMobileContextLayout(this) ? -kNarrowTopExtension : 0;
  return QRect(0, top, width(), std::max(0, height() - spacer - top));
}

int ChatThreadViewportBody::sideInset() const {
  return width() > kThreadColumnWidth ? (width() - kThreadColumnWidth) / 2 : kSideInset;
}

double ChatThreadViewportBody::maxScrollExtent() const {
  const int topInset = usesMobileContextLayout(this) ? kNarrowTopExtension : 0;
  return std::max<double>(0, double(contentExtent_ + kBottomInset + topInset) - listRect().height());
}

QWidget* ChatThreadViewportBody::rowWidget(const QString& key) const {
  const auto it = slots_.find(key);
  return it == slots_.end() ? nullptr : it->second.widget;
}

void ChatThreadViewportBody::relayout() {
  readKeyboard();
  layoutRows();
}

void ChatThreadViewportBody::rowsChanged() {
  rebuildExtents();
  relayout();
}

void ChatThreadViewportBody::readKeyboard() {
  const double keyboard = params_.keyboardInset ? params_.keyboardInset() : 0;
  const auto previous = lastKeyboard_;
  lastKeyboard_ = keyboard;
  if (previous && usesMobileContextLayout(this) && std::fabs(keyboard - *previous) >= 0.5) {
    scheduleKeyboardOffsetAdjustment(keyboard - *previous);
  }
}

void ChatThreadViewportBody::scheduleKeyboardOffsetAdjustment(double difference) {
  if (std::fabs(difference) < 0.5) return;
  pendingCorrection_ += difference;
  if (correctionScheduled_) return;
  correctionScheduled_ = true;
  std::weak_ptr<char> alive = alive_;
  frames_.addPostFrameCallback([this, alive] {
    if (alive.expired()) return;
    applyKeyboardOffsetAdjustment();
  });
}

void ChatThreadViewportBody::applyKeyboardOffsetAdjustment() {
  correctionScheduled_ = false;
  if (!params_.scrollController || params_.scrollController->position() != position_.get()) {
    pendingCorrection_ = 0;
    return;
  }
  const double correction = pendingCorrection_;
  pendingCorrection_ = 0;
  if (std::fabs(correction) < 0.5) return;
  // At the newest end the reversed list keeps the newest message in view.
  if (offset_ <= position_->minScrollExtent() + 1) return;
  const double target = std::clamp(offset_ + correction, 0.0, maxScrollExtent());
  if (std::fabs(target - offset_) >= 0.5) jumpTo(target);
}

void ChatThreadViewportBody::jumpTo(double offset) { setOffset(offset); }

void ChatThreadViewportBody::setOffset(double offset) {
  const double max = maxScrollExtent();
  atOldestEnd_ = max > 0 && offset >= max;
  const double clamped = std::clamp(offset, 0.0, max);
  if (clamped == offset_) return;
  offset_ = clamped;
  layoutRows();
}

void ChatThreadViewportBody::rebuildExtents() {
  const int count = params_.rows ? params_.rows->rowCount() : 0;
  // The same keys in the same order (a message's text changed): the heights
  // measured stay where they are, without a lookup per row of a long thread.
  const std::uint64_t keysRevision = params_.rows ? params_.rows->keysRevision() : 0;
  bool sameKeys = int(keys_.size()) == count;
  if (sameKeys && (keysRevision == 0 || keysRevision != keysRevision_)) {
    for (int i = 0; sameKeys && i < count; ++i) sameKeys = keys_[std::size_t(i)] == params_.rows->rowKey(i);
  }
  keysRevision_ = keysRevision;
  if (!sameKeys) {
    keys_.resize(std::size_t(count));
    heights_.assign(count, 0);
    known_.assign(std::size_t(count), false);
  }
  starts_.assign(count, 0);
  std::int64_t position = 0;
  for (int i = 0; i < count; ++i) {
    if (!sameKeys) {
      keys_[std::size_t(i)] = params_.rows->rowKey(i);
      const auto it = measured_.find(keys_[std::size_t(i)]);
      // A row measured before keeps that height until it is measured again.
      if (it != measured_.end()) {
        heights_[i] = it->second.height;
        known_[std::size_t(i)] = true;
      }
    }
    if (!known_[std::size_t(i)]) heights_[i] = params_.rows->estimatedRowHeight(i);
    starts_[i] = position;
    position += heights_[i];
  }
  contentExtent_ = position;
}

int ChatThreadViewportBody::measure(QWidget* widget, const QString& key, std::uint64_t revision, int width) {
  auto& cached = measured_[key];
  if (cached.revision == revision && cached.width == width && cached.height > 0) return cached.height;
  ++measureCount_;
  cached = {revision, width, std::max(1, preferredHeightForWidth(widget, width))};
  return cached.height;
}

void ChatThreadViewportBody::measureRange(int begin, int end, int makeBegin, int makeEnd, int rowWidth,
                                          std::unordered_map<QString, Slot>& kept) {
  const int count = int(heights_.size());
  for (int i = begin; i < end; ++i) {
    const QString key = params_.rows->rowKey(i);
    if (kept.contains(key)) continue;
    auto it = slots_.find(key);
    if (it == slots_.end() && (i < makeBegin || i >= makeEnd)) {
      // A row in the margin waits for the fill after the frame, which makes
      // rows until its budget is spent.
      if (!marginFillDeadline_ || std::chrono::steady_clock::now() >= *marginFillDeadline_) {
        marginIncomplete_ = true;
        continue;
      }
    }
    const auto revision = params_.rows->rowRevision(i);
    Slot slot;
    if (it != slots_.end()) {
      slot = std::move(it->second);
      slots_.erase(it);
      if (slot.revision != revision) {
        params_.rows->updateRow(slot.widget, i);
        slot.revision = revision;
        if (params_.rowShape) slot.shape = params_.rowShape(i);
      }
    } else {
      if (params_.rowShape) slot.shape = params_.rowShape(i);
      if (auto pooled = pool_.find(slot.shape); !slot.shape.isEmpty() && pooled != pool_.end() && !pooled->second.empty()) {
        slot.widget = pooled->second.back();
        pooled->second.pop_back();
        params_.rows->updateRow(slot.widget, i);
      } else {
        slot.widget = params_.rows->createRow(i, list_);
        ++madeCount_;
      }
      slot.revision = revision;
    }
    const int height = measure(slot.widget, key, revision, rowWidth);
    known_[std::size_t(i)] = true;
    if (height != heights_[i]) {
      const int delta = height - heights_[i];
      heights_[i] = height;
      for (int j = i + 1; j < count; ++j) starts_[j] += delta;
      contentExtent_ += delta;
      // A row wholly below the view's bottom edge keeps the rows in view still.
      if (!atOldestEnd_ && starts_[i] + heights_[i] - delta <= offset_ - kBottomInset) offset_ += delta;
    }
    kept.emplace(key, slot);
  }
}

void ChatThreadViewportBody::scheduleMarginFill() {
  if (marginFillScheduled_) return;
  marginFillScheduled_ = true;
  std::weak_ptr<char> alive = alive_;
  // After the frame that shows the rows in view, outside its painting (the
  // callbacks run as the frame's paint ends).
  frames_.addPostFrameCallback([this, alive] {
    if (alive.expired()) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          marginFillScheduled_ = false;
          marginFillDeadline_ = std::chrono::steady_clock::now() + kMarginFillBudget;
          async::runGuarded([this] { layoutRows(); }, "thread viewport margin");
          marginFillDeadline_.reset();
        },
        Qt::QueuedConnection);
  });
}

void ChatThreadViewportBody::release(Slot slot) {
  auto pooled = slot.shape.isEmpty() ? pool_.end() : pool_.try_emplace(slot.shape).first;
  if (pooled == pool_.end() || pooled->second.size() >= kPooledPerShape) {
    delete slot.widget;
    return;
  }
  // Moved out of the list's area rather than hidden: showing a hidden row
  // again shows, polishes and lays out each of its children anew, which was
  // a seventh of what a scrolled frame cost.
  slot.widget->move(slot.widget->x(), -slot.widget->height() - 1);
  // Hidden, it lost the focus; kept, it would take the focus along to the
  // message it shows next.
  if (auto* focused = window()->focusWidget(); focused && slot.widget->isAncestorOf(focused)) {
    focused->clearFocus();
  }
  pooled->second.push_back(slot.widget);
}

int ChatThreadViewportBody::pooledRowCount() const {
  std::size_t count = 0;
  for (const auto& [shape, widgets] : pool_) count += widgets.size();
  return int(count);
}

void ChatThreadViewportBody::layoutRows() {
  if (layingOut_) return;
  layingOut_ = true;
  const QRect list = listRect();
  list_->setGeometry(list);
  spacer_->setGeometry(0, list.bottom() + 1, width(), height() - list.bottom() - 1);
  const int inset = sideInset();
  const int rowWidth = std::max(1, width() - 2 * inset);
  const int topInset = usesMobileContextLayout(this) ? kNarrowTopExtension : 0;
  const int count = int(heights_.size());
  const int viewHeight = list.height() - topInset;

  // Content positions grow from the newest end: [low, high) is in view
  // (with `margin` beyond both edges).
  auto visibleRange = [&](int margin = kCacheMargin) {
    const double low = offset_ - kBottomInset - margin;
    const double high = offset_ - kBottomInset + viewHeight + margin;
    const auto first =
        std::upper_bound(starts_.begin(), starts_.end(), std::int64_t(std::floor(low))) - starts_.begin() - 1;
    int begin = std::max<int>(0, int(first));
    int end = begin;
    while (end < count && starts_[end] < high) ++end;
    return std::pair{begin, end};
  };

  // Measuring rows changes the extent (estimates become heights), and so
  // which rows are in view; a list held at its oldest end stays there.
  // Measure until the rows in view are the rows measured.
  int begin = 0;
  int end = 0;
  std::unordered_map<QString, Slot> kept;
  std::tie(begin, end) = visibleRange();
  // Rows already gone from view give their widgets up before any row comes
  // in, so a row scrolled into view can take one over.
  if (params_.rowShape) {
    std::unordered_set<QString> inView;
    for (int i = begin; i < end; ++i) inView.insert(params_.rows->rowKey(i));
    for (auto it = slots_.begin(); it != slots_.end();) {
      if (inView.contains(it->first)) {
        ++it;
        continue;
      }
      release(std::move(it->second));
      it = slots_.erase(it);
    }
  }
  marginIncomplete_ = false;
  auto shown = visibleRange(0);
  for (int pass = 0; pass < 4; ++pass) {
    measureRange(begin, end, shown.first, shown.second, rowWidth, kept);
    const double max = maxScrollExtent();
    offset_ = atOldestEnd_ ? max : std::min(offset_, max);
    const auto range = visibleRange();
    shown = visibleRange(0);
    if (range == std::pair{begin, end}) break;
    std::tie(begin, end) = range;
  }
  if (marginIncomplete_) scheduleMarginFill();
  // Rows gone from view (also those an earlier pass made) lose their widgets.
  std::unordered_map<QString, Slot> inRange;
  for (int i = begin; i < end; ++i) {
    if (auto node = kept.extract(params_.rows->rowKey(i))) inRange.insert(std::move(node));
  }
  for (auto& [key, slot] : kept) release(std::move(slot));
  for (auto& [key, slot] : slots_) release(std::move(slot));
  slots_ = std::move(inRange);

  offset_ = std::clamp(offset_, 0.0, maxScrollExtent());
  const double bottom = list.height() - kBottomInset + offset_;
  for (int i = begin; i < end; ++i) {
    const auto it = slots_.find(params_.rows->rowKey(i));
    if (it == slots_.end()) continue;
    const int y = int(std::lround(bottom - starts_[i] - heights_[i]));
    it->second.widget->setGeometry(inset, y, rowWidth, heights_[i]);
    if (!it->second.widget->isVisible()) it->second.widget->show();
  }
  for (auto* overlay : overlays_) overlay->setGeometry(rect());
  syncScrollBar();
  restack();
  layingOut_ = false;
}

void ChatThreadViewportBody::restack() {
  // The overlays over the rows, the scroll bar over both. Raising a widget
  // repaints all it covers (an overlay covers the whole body): a build that
  // raised them each time drew the whole thread again for a changed row.
  std::vector<QWidget*> top(overlays_);
  top.push_back(scrollBar_);
  const QObjectList& children = this->children();
  const auto offset = children.size() - qsizetype(top.size());
  bool stacked = offset >= 0;
  for (std::size_t i = 0; stacked && i < top.size(); ++i) stacked = children[offset + qsizetype(i)] == top[i];
  if (stacked) return;
  for (auto* widget : top) widget->raise();
}

void ChatThreadViewportBody::syncScrollBar() {
  const int max = int(std::lround(maxScrollExtent()));
  scrollBar_->setVisible(max > 0);
  scrollBar_->setRange(0, max);
  scrollBar_->setPageStep(std::max(1, listRect().height()));
  scrollBar_->setValue(max - int(std::lround(offset_)));
  const QRect list = listRect();
  scrollBar_->setGeometry(width() - scrollBar_->width(), std::max(0, list.top()), scrollBar_->width(),
                          list.bottom() - std::max(0, list.top()));
}

void ChatThreadViewportBody::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void ChatThreadViewportBody::wheelEvent(QWheelEvent* event) {
  const double pixels = !event->pixelDelta().isNull() ? event->pixelDelta().y()
                                                      : event->angleDelta().y() / 120.0 * kWheelPixelsPerNotch;
  // Wheel up reads older rows, which lie at larger offsets.
  setOffset(offset_ + pixels);
  event->accept();
}

void ChatThreadViewportBody::paintEvent(QPaintEvent* event) {
  const async::FrameScheduler::FrameScope frame(frames_);
  QWidget::paintEvent(event);
}

void ChatThreadViewportBody::mousePressEvent(QMouseEvent* event) {
  pressAt_ = event->position().toPoint();
  // In the narrow layout a tap on the list while the keyboard shows hides it.
  if (usesMobileContextLayout(this) && lastKeyboard_.value_or(0) > 0) {
    if (auto* focused = QApplication::focusWidget()) focused->clearFocus();
  }
  QWidget::mousePressEvent(event);
}

void ChatThreadViewportBody::mouseMoveEvent(QMouseEvent* event) {
  // In the wide layout dragging the list takes the focus from the field.
  if (pressAt_ && !usesMobileContextLayout(this) &&
      (event->position().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
    if (auto* focused = QApplication::focusWidget()) focused->clearFocus();
    pressAt_.reset();
  }
  QWidget::mouseMoveEvent(event);
}

void ChatThreadViewportBody::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QPointer<QWidget> guard(this);
  surface_ = frames_.attachSurface([guard] {
    if (guard) guard->update();
  });
}

void ChatThreadViewportBody::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  surface_ = {};
}

}  // namespace tandrel::chat
