#pragma once

// One header strip: the column headers above the body or the row headers to
// its left. It shows an item for each header in view that has an extent,
// marks items selected (a whole column or row is selected) or highlighted
// (a selection covers part of it), and draws each label on one line, cut
// with "...". Labels are laid out once per text, font and room and then
// only drawn; the strip moves as a whole with the axis's displacement.

#include "components/data_grid/axis.h"
#include "components/data_grid/header_state.h"
#include "components/data_grid/user_selection_state.h"
#include "components/data_grid/viewport_context.h"
#include "components/data_grid/widgets/vuduri_style.h"

#include <QFont>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class QPainter;

namespace tandrel::data_grid {

// One state per header position: the frozen headers first, then the
// scrolling headers in view. Header selections of this axis select; cell
// selections, the table and header selections of the other axis highlight.
[[nodiscard]] std::vector<HeaderStyleState> computeHeaderStyleStates(
    const std::vector<UserSelectionPtr>& visibleSelections, Axis axis,
    const ViewportAxisContextState& axisState);

struct HeaderItem final {
  std::int64_t index = 0;
  double offset = 0;  // along the axis, in content coordinates
  double extent = 0;
  HeaderStyleState styleState = HeaderStyleState::normal;
  bool frozen = false;
  bool operator==(const HeaderItem&) const = default;
};

class HeaderStrip final {
public:
  using LabelFor = std::function<QString(std::int64_t index)>;

  explicit HeaderStrip(Axis axis) : axis_(axis) {}

  [[nodiscard]] Axis axis() const { return axis_; }

  // Takes in the axis's viewport and the selections; labels are asked for
  // the items in view only.
  void update(const ViewportAxisContextState& axisState, const UserSelectionState& selections,
              const LabelFor& labelFor);

  [[nodiscard]] const std::vector<HeaderItem>& items() const { return items_; }
  [[nodiscard]] const std::vector<HeaderStyleState>& styleStates() const { return styleStates_; }
  [[nodiscard]] const HeaderItem* item(std::int64_t index) const;

  // Where the item's box lies in `strip` (the strip's rectangle in the
  // painter's coordinates) for the displacement.
  [[nodiscard]] QRectF itemRect(const HeaderItem& item, const QRectF& strip, double displacement,
                                const VuduriStyle& style) const;
  // The text painted for the item, "" when there is no room for a label.
  [[nodiscard]] QString paintedLabel(std::int64_t index, const QRectF& strip,
                                     const VuduriStyle& style);

  void paint(QPainter& painter, const QRectF& strip, double displacement, const VuduriStyle& style);

private:
  struct LabelCache {
    QString label;
    double room = -1;
    QFont font;
    QStaticText text;
    QString shown;
    double width = 0;
  };

  // The strip without its border lines: where the items go.
  [[nodiscard]] QRectF contentRect(const QRectF& strip, const VuduriStyle& style) const;
  LabelCache& preparedLabel(const HeaderItem& item, const QRectF& box, const VuduriStyle& style);
  void paintItem(QPainter& painter, const HeaderItem& item, const QRectF& box, const VuduriStyle& style);

  Axis axis_;
  std::vector<HeaderItem> items_;
  std::vector<HeaderStyleState> styleStates_;
  double frozenExtent_ = 0;
  std::unordered_map<std::int64_t, LabelCache> labels_;
};

}  // namespace tandrel::data_grid
