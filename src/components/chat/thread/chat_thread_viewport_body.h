#pragma once

// The scrolling body of a thread: a reversed list whose offset 0 is its
// newest end (the first row sits at the bottom), centred in the thread
// column, with an animated spacer under it for the status row and overlays
// above it. It is virtualised: only the rows in view, plus a margin, have
// widgets, reused by key and measured again only when their key, content or
// width changes. A frame makes the rows it shows; the margin's are made
// after it. Given row shapes, a row coming into view takes over the widget
// of a row of its shape gone from view.
//
// Every layout pass is a "build": it reads the keyboard height (the window's
// bottom inset; always 0 on the desktop, injectable for tests) and, in the
// narrow layout, corrects the offset after the next frame by the height's
// change unless the list is at its newest end.

#include "async/clock.h"
#include "async/frame_scheduler.h"
#include "conversation/threads/thread_scroll_controller.h"

#include <QEasingCurve>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QScrollBar;

namespace tandrel::chat {

class ThreadRowSource;

class ChatThreadViewportBody final : public QWidget {
public:
  static constexpr int kSideInset = 16;
  static constexpr int kBottomInset = 16;
  static constexpr int kNarrowTopExtension = 40;
  // Rows this far beyond either edge keep their widgets. Those of them not
  // made yet are made after the frame, a few milliseconds' worth at a time,
  // so that a frame makes only the rows it shows.
  static constexpr int kCacheMargin = 250;
  static constexpr async::milliseconds kMarginFillBudget{4};
  // Widgets of rows gone from view kept, out of the list's area, for rows of
  // their shape.
  static constexpr std::size_t kPooledPerShape = 12;

  struct Params {
    ThreadRowSource* rows = nullptr;  // must outlive the body
    ThreadScrollController* scrollController = nullptr;
    double bottomSpacerHeight = 0;
    QString bottomSpacerKey;
    async::Duration bottomSpacerDuration{0};
    QEasingCurve bottomSpacerCurve{QEasingCurve::Linear};
    const void* tapRegionGroupId = nullptr;
    // The on-screen keyboard's height; none: 0.
    std::function<double()> keyboardInset;
    async::FrameScheduler* frames = nullptr;  // none: the process's
    // The shape of row `index`: a row coming into view takes over the widget
    // of a row of the same shape gone from view (the source's `updateRow`
    // binds it), instead of a widget made anew. Empty or none: never.
    std::function<QString(int index)> rowShape;
  };

  explicit ChatThreadViewportBody(Params params, QWidget* parent = nullptr);
  ~ChatThreadViewportBody() override;

  // Animates the spacer to `height` over the duration with the curve.
  void setBottomSpacerHeight(double height);
  [[nodiscard]] double bottomSpacerHeight() const;
  // The spacer's view under the list, named by `bottomSpacerKey`.
  [[nodiscard]] QWidget* bottomSpacer() const { return spacer_; }
  // Drawn above the list over the whole body (owned by the body).
  void addOverlay(QWidget* overlay);

  // Lays out again (a build).
  void relayout();

  [[nodiscard]] double scrollOffset() const { return offset_; }
  [[nodiscard]] double maxScrollExtent() const;
  void jumpTo(double offset);
  // The list's rectangle in the body (above the spacer; extended upwards in
  // the narrow layout) and the column the rows take.
  [[nodiscard]] QRect listRect() const;
  [[nodiscard]] int sideInset() const;
  // Widgets alive, and the one made for a key (or null).
  [[nodiscard]] int liveRowCount() const { return int(slots_.size()); }
  // Widgets kept for rows of their shape, and those made since the body was.
  [[nodiscard]] int pooledRowCount() const;
  [[nodiscard]] std::uint64_t madeRowCount() const { return madeCount_; }
  [[nodiscard]] QWidget* rowWidget(const QString& key) const;
  // How many times rows were measured since the body was made.
  [[nodiscard]] std::uint64_t measureCount() const { return measureCount_; }
  [[nodiscard]] double pendingKeyboardCorrection() const { return pendingCorrection_; }

protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  class List;
  class Position;
  struct Slot {
    QWidget* widget = nullptr;
    std::uint64_t revision = 0;
    QString shape;
  };
  struct Measured {
    std::uint64_t revision = 0;
    int width = 0;
    int height = 0;
  };

  void rowsChanged();
  void readKeyboard();
  void scheduleKeyboardOffsetAdjustment(double difference);
  void applyKeyboardOffsetAdjustment();
  void layoutRows();
  // Updates and measures the rows [begin, end) into `kept`, making those
  // without a widget in [makeBegin, makeEnd) (all of them while filling the
  // margin, within its budget).
  void measureRange(int begin, int end, int makeBegin, int makeEnd, int rowWidth,
                    std::unordered_map<QString, Slot>& kept);
  void scheduleMarginFill();
  void rebuildExtents();
  // The widget of a row gone from view: hidden into the pool, or deleted.
  void release(Slot slot);
  [[nodiscard]] int measure(QWidget* widget, const QString& key, std::uint64_t revision, int width);
  [[nodiscard]] double spacerHeightNow() const;
  void syncScrollBar();
  void restack();
  void setOffset(double offset);

  Params params_;
  async::FrameScheduler& frames_;
  List* list_;
  QWidget* spacer_;
  QScrollBar* scrollBar_;
  std::vector<QWidget*> overlays_;
  std::unique_ptr<Position> position_;
  Subscription attached_;
  Subscription listening_;
  Subscription surface_;

  double offset_ = 0;
  // The rows' keys at the last count, and whether each row's height was
  // measured (else it is the source's estimate).
  std::vector<QString> keys_;
  std::uint64_t keysRevision_ = 0;
  std::vector<bool> known_;
  std::vector<int> heights_;
  std::vector<std::int64_t> starts_;  // content position of each row from the newest end
  std::int64_t contentExtent_ = 0;
  std::unordered_map<QString, Slot> slots_;
  std::unordered_map<QString, Measured> measured_;
  std::unordered_map<QString, std::vector<QWidget*>> pool_;
  std::uint64_t madeCount_ = 0;
  std::uint64_t measureCount_ = 0;
  bool layingOut_ = false;
  // Rows in the margin still without widgets, and the pass that makes them.
  bool marginIncomplete_ = false;
  bool marginFillScheduled_ = false;
  std::optional<std::chrono::steady_clock::time_point> marginFillDeadline_;
  // Scrolled to the oldest end: it stays there as rows are measured.
  bool atOldestEnd_ = false;

  // The spacer's animation.
  double spacerFrom_ = 0;
  double spacerTo_ = 0;
  Timestamp spacerStartedAt_;
  async::Timer spacerFrames_;

  std::optional<double> lastKeyboard_;
  double pendingCorrection_ = 0;
  bool correctionScheduled_ = false;
  std::optional<QPoint> pressAt_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
