/*
 * Turns cells of the grid into clipboard text, and JSON cells into data URLs. clipboardArea
 * settles a half-open rectangle, the shape clipboardTextForArea walks row by row; each cell there
 * goes through clipboardFieldText, which quotes what rawClipboardFieldText reads. The JSON pair
 * works on a single cell and leaves the selection alone.
 */
#include "components/data_grid/dataset/cell_clipboard.h"

#include "components/data_grid/dataset/value_format.h"
#include "components/data_grid/vuduri_controller.h"
#include "core/errors.h"
#include "core/text_codec.h"

#include <QStringList>

#include <algorithm>

namespace tandrel::data_grid {

QString rawClipboardFieldText(const VuduriCellData* cell) {
  const auto* shared = asSharedCell(cell);
  if (!shared) return {};
  if (shared->display() == ColumnDisplay::image) return shared->preview();
  return QString::fromStdString(stringifyTableValue(shared->value()));
}

QString clipboardFieldText(const VuduriCellData* cell) {
  QString text = rawClipboardFieldText(cell);
  if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
      !text.contains(QLatin1Char('"'))) {
    return text;
  }
  // Inner quotes are doubled before the outer pair goes on, or the outer pair would be doubled
  // too: a"b becomes "a""b".
  text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + text + QLatin1Char('"');
}

std::optional<Range2D> clipboardArea(VuduriController& controller, std::int64_t rowCount) {
  const auto& state = controller.selection().userSelectionState();
  if (!state.selectionsVisible()) return std::nullopt;
  const Range2D bounded = state.primarySelection().bound(controller.tableDataController().tableRange());
  if (bounded.isNil()) return std::nullopt;
  const std::int64_t top = bounded.leftTop.y;
  // The right and bottom edges are exclusive. Rows 5 to 20 with a rowCount of 12 become 5 to 12;
  // with a rowCount of 5 nothing is left and the result is none.
  const std::int64_t bottom = std::min(bounded.rightBottom.y, rowCount);
  if (bottom <= top || bounded.rightBottom.x <= bounded.leftTop.x) return std::nullopt;
  return Range2D{{bounded.leftTop.x, top}, {bounded.rightBottom.x, bottom}};
}

QString clipboardTextForArea(const VuduriCellStore& cells, const Range2D& area) {
  if (area.size() == IntVector2{1, 1}) {
    // A lone cell has no neighbours to be split from, so its text skips the quoting.
    return rawClipboardFieldText(cells.elementAt(area.leftTop.x, area.leftTop.y).get());
  }
  QStringList rows;
  for (auto y = area.leftTop.y; y < area.rightBottom.y; ++y) {
    QStringList fields;
    for (auto x = area.leftTop.x; x < area.rightBottom.x; ++x) {
      fields << clipboardFieldText(cells.elementAt(x, y).get());
    }
    rows << fields.join(QLatin1Char('\t'));
  }
  return rows.join(QLatin1Char('\n'));
}

std::optional<std::string> jsonTextForCell(const SharedVuduriCellData& cell) {
  if (cell.display() != ColumnDisplay::json) return std::nullopt;
  return indentedJsonTextForCellValue(cell.value());
}

std::string jsonDataUrlForCell(const SharedVuduriCellData& cell) {
  const auto text = jsonTextForCell(cell);
  if (!text) throw StateError("Cell does not contain displayable JSON.");
  return "data:application/json;base64," + base64Encode(toBytes(*text));
}

}  // namespace tandrel::data_grid
