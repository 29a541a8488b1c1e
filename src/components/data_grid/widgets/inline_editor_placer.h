#pragma once

// Shows the inline editor while the grid's inline editor controller is open:
// a frame in the table's window over the open cell, rebuilt when the
// controller opens on another cell, removed when it closes, and closed when
// the table stops being its window's focused widget. The rectangles follow
// every layout of the table, a moment after it.

#include "async/future.h"
#include "components/data_grid/value_notifier.h"
#include "components/data_grid/widgets/inline_editor.h"
#include "core/subscription.h"

#include <QPointer>

namespace tandrel::data_grid {

class SliverVuduriTable;

class InlineEditorPlacer final {
public:
  InlineEditorPlacer(SliverVuduriTable& table, InlineEditorBuilder builder);
  ~InlineEditorPlacer();
  InlineEditorPlacer(const InlineEditorPlacer&) = delete;
  InlineEditorPlacer& operator=(const InlineEditorPlacer&) = delete;

  // Works the rectangles out again (soon after, not inside the caller).
  void updateRectPositions();

  [[nodiscard]] bool isEditorShown() const { return frame_ != nullptr; }
  [[nodiscard]] InlineEditorFrame* frame() const { return frame_; }
  [[nodiscard]] const RectPositionsState& rectPositions() const { return rects_.value(); }

private:
  void handleEditorControllerUpdate();
  void handleFocusChange();
  void removeFrame();
  [[nodiscard]] RectPositionsState currentRects() const;

  SliverVuduriTable& table_;
  InlineEditorBuilder builder_;
  ValueNotifier<RectPositionsState> rects_{RectPositionsState{}};
  QPointer<InlineEditorFrame> frame_;
  bool rectsPending_ = false;
  std::vector<Subscription> listening_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::data_grid
