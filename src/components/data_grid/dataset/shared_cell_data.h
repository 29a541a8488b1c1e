#pragma once

// A cell of the dataset grid: one value of a row, shown as text, JSON or an
// image. Its preview (the text it shows and measures with) is cut at 160
// characters, so a huge value never lays out a huge paragraph.

#include "arrow/buffer.h"
#include "arrow/values.h"
#include "components/data_grid/cell_data.h"
#include "components/data_grid/dataset/column_display.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::data_grid {

inline constexpr qsizetype kCellPreviewLength = 160;

class SharedVuduriCellData final : public VuduriCellData {
public:
  // The cell of row `row`, column `column`; its id is "row:column".
  SharedVuduriCellData(std::int64_t row, std::int64_t column, ArrowValue value, ColumnDisplay display);

  [[nodiscard]] const std::string& id() const override { return id_; }
  [[nodiscard]] IntVector2 position() const override { return position_; }
  // Nothing visible: an image cell without bytes, or an empty preview of a
  // value that is not null.
  [[nodiscard]] bool isEmpty() const override { return !hasVisibleContent(); }

  [[nodiscard]] const ArrowValue& value() const { return value_; }
  [[nodiscard]] ColumnDisplay display() const { return display_; }

  // Image cells: "[image <size>]" with bytes, else empty. JSON cells: the
  // compact JSON (else the raw text). Others: the value's text.
  [[nodiscard]] const QString& preview() const;
  [[nodiscard]] bool hasVisibleContent() const;
  [[nodiscard]] std::optional<ArrowBuffer> imageBytes() const;
  // Centred for images, right for numbers, left otherwise (always
  // vertically centred).
  [[nodiscard]] Qt::Alignment contentAlignment() const;

protected:
  [[nodiscard]] bool sameContent(const VuduriCellData& other) const override;
  [[nodiscard]] std::size_t contentHash() const override;

private:
  std::string id_;
  IntVector2 position_;
  ArrowValue value_;
  ColumnDisplay display_;
  mutable std::optional<QString> preview_;  // made when first read
};

// The cell as dataset cell data, or null.
[[nodiscard]] const SharedVuduriCellData* asSharedCell(const VuduriCellData* cell);

}  // namespace tandrel::data_grid
