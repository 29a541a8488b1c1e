#pragma once

// The table's two-axis scrolling as one scroll area hosts it: a position per
// axis over the table's full (animated) extent, headers included, a
// virtualization per axis, the viewport context over both, and the rules
// that decide who takes a wheel event. The hosting widget gives it its
// viewport size, draws what it publishes and feeds it pointer scrolls; the
// grid controller's scroll controller is attached while the model lives.
//
// Vertically the table's extent is its rows plus the 48-pixel column-header
// row; horizontally its columns plus the row-header width, which follows
// the digits of the last visible row number. Extent changes animate
// (TableSizeAnimation). The table is off screen when no part of its
// viewport is left or the rows are scrolled past entirely.

#include "components/data_grid/pointer_scroll.h"
#include "components/data_grid/range.h"
#include "components/data_grid/scroll_position.h"
#include "components/data_grid/scrolling_data.h"
#include "components/data_grid/table_size_animation.h"
#include "components/data_grid/viewport_context.h"
#include "components/data_grid/virtualization_calculator.h"
#include "core/change_emitter.h"
#include "core/subscription.h"

#include <memory>
#include <optional>
#include <vector>

namespace tandrel::data_grid {

class VuduriController;

inline constexpr double kColumnHeaderHeight = 48;

// 48 pixels, and 8 more per digit of the range's end beyond three: 48 up to
// row 999, 56 up to 9 999, 64 up to 99 999.
[[nodiscard]] double headerWidthForRange(const Range& range);

struct TwoAxisScrollOptions final {
  bool showRowHeaders = true;
  // Without row headers, a 1-pixel line stands in for them when the style
  // draws an outer border in a visible colour.
  bool outerBorderLine = false;
  // False for physics that never scroll horizontally.
  bool horizontallyScrollable = true;
  bool operator==(const TwoAxisScrollOptions&) const = default;
};

class TwoAxisScrollModel final {
public:
  using Options = TwoAxisScrollOptions;

  // What a hosting view draws from; listeners hear when any of it changes.
  struct Layout final {
    double horizontalDisplacement = 0;
    double verticalDisplacement = 0;
    Range columns;
    Range rows;
    double rowHeaderWidth = 0;
    double tableWidth = 0;  // animated
    double tableHeight = 0;
    double horizontalPixels = 0;
    double verticalPixels = 0;
    bool isOffscreen = false;
    bool operator==(const Layout&) const = default;
  };

  explicit TwoAxisScrollModel(VuduriController& controller, Options options = {});
  // Detaches the grid's scroll controller. The model goes before its
  // controller does.
  ~TwoAxisScrollModel();
  TwoAxisScrollModel(const TwoAxisScrollModel&) = delete;
  TwoAxisScrollModel& operator=(const TwoAxisScrollModel&) = delete;

  void setViewportSize(double width, double height);
  void setOptions(Options options);

  [[nodiscard]] VuduriScrollPosition& horizontalPosition() { return horizontal_; }
  [[nodiscard]] VuduriScrollPosition& verticalPosition() { return vertical_; }
  [[nodiscard]] VuduriScrollPosition& position(Axis axis) {
    return axis == Axis::horizontal ? horizontal_ : vertical_;
  }
  [[nodiscard]] const VirtualizationState& virtualization(Axis axis) const {
    return (axis == Axis::horizontal ? horizontalCalculator_ : verticalCalculator_)->state();
  }
  [[nodiscard]] ViewportContextProvider& viewportContext() { return *provider_; }
  [[nodiscard]] const Layout& layout() const { return layout_; }
  [[nodiscard]] const ScrollingData& scrollingData(Axis axis) const {
    return virtualization(axis).scrollingData();
  }
  [[nodiscard]] const TableSizeAnimation& sizeAnimation(Axis axis) const {
    return axis == Axis::horizontal ? *width_ : *height_;
  }

  // Decides a wheel or trackpad scroll over the table and scrolls the table
  // when it takes it.
  PointerScrollDecision handlePointerSignal(double dx, double dy,
                                            const EnclosingScrollCheck& enclosing = {});

  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    return emitter_.addListener(std::move(listener));
  }

private:
  void relayout();
  void layoutOnce();

  VuduriController& controller_;
  Options options_;
  double viewportWidth_ = 0;
  double viewportHeight_ = 0;
  VuduriScrollPosition horizontal_{Axis::horizontal};
  VuduriScrollPosition vertical_{Axis::vertical};
  // Made at the first layout, which shows its target at once.
  std::optional<TableSizeAnimation> height_;
  std::optional<TableSizeAnimation> width_;
  std::optional<VirtualizationCalculator> verticalCalculator_;
  std::optional<VirtualizationCalculator> horizontalCalculator_;
  // Listens before the provider does, so a header change reaches the
  // visible ranges first and the provider computes each axis once.
  std::vector<Subscription> listening_;
  std::unique_ptr<ViewportContextProvider> provider_;
  Layout layout_;
  bool inRelayout_ = false;
  bool dirty_ = false;
  ChangeEmitter emitter_;
};

}  // namespace tandrel::data_grid
