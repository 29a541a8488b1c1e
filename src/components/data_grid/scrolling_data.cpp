/*
 * Turns one axis's scroll constraints into the table extent still ahead of the scroll offset and
 * the part of it past the header strip, both fixed at construction.
 */
#include "components/data_grid/scrolling_data.h"

namespace tandrel::data_grid {

namespace {

double clampTo(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

ScrollingData::ScrollingData(ScrollConstraints constraints, double totalExtent,
                             double leadingHeaderExtent)
    : constraints_(constraints), totalExtent_(totalExtent), leadingHeaderExtent_(leadingHeaderExtent) {
  viewportExtent_ = clampTo(totalExtent - constraints.scrollOffset, 0,
                            std::max(0.0, constraints.viewportMainAxisExtent));
  // With extent 1000, offset 700, viewport and paint extent 400 and a 48 strip, 300 remains and
  // 252 is left here.
  remainingContentExtent_ =
      clampTo(std::min(viewportExtent_ - leadingHeaderExtent,
                       constraints.remainingPaintExtent - leadingHeaderExtent),
              0, viewportExtent_);
}

}  // namespace tandrel::data_grid
