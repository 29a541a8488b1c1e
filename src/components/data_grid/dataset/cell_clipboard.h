#pragma once

// Copying the grid's primary selection as tab-separated text, and a JSON
// cell as a data URL for the JSON viewer.
//
// A field that holds a tab, a line feed, a carriage return or a double quote
// is put in double quotes with its quotes doubled, so that pasting splits
// neither rows nor columns; a single cell is copied as it is.

#include "components/data_grid/cell_store.h"
#include "components/data_grid/dataset/shared_cell_data.h"
#include "components/data_grid/range2d.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::data_grid {

class VuduriController;

// The empty text without a cell; an image cell's preview; else the value's
// text.
[[nodiscard]] QString rawClipboardFieldText(const VuduriCellData* cell);
// The raw text, quoted when it must be.
[[nodiscard]] QString clipboardFieldText(const VuduriCellData* cell);

// The cells a copy takes: the primary selection within the table, its rows
// cut at `rowCount` (the rows that hold data); none when the selections are
// hidden or nothing is left.
[[nodiscard]] std::optional<Range2D> clipboardArea(VuduriController& controller, std::int64_t rowCount);
// The text of `area`: rows joined by line feeds, cells by tabs.
[[nodiscard]] QString clipboardTextForArea(const VuduriCellStore& cells, const Range2D& area);

// The indented JSON of a JSON cell; none for other cells.
[[nodiscard]] std::optional<std::string> jsonTextForCell(const SharedVuduriCellData& cell);
// "data:application/json;base64," and the JSON's UTF-8 bytes in Base64;
// StateError "Cell does not contain displayable JSON." without JSON.
[[nodiscard]] std::string jsonDataUrlForCell(const SharedVuduriCellData& cell);

}  // namespace tandrel::data_grid
