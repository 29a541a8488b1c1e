/*
 * Holds one value with its place and display kind, and derives from them the preview text, the
 * alignment and the comparison of contents. The preview is built at its first read and kept; image
 * cells check for bytes directly when asked whether they show anything.
 */
#include "components/data_grid/dataset/shared_cell_data.h"

#include "components/data_grid/dataset/value_format.h"

#include <cmath>

namespace tandrel::data_grid {

namespace {

// The dots come on top of the limit, so a longer text ends up with 163 characters.
QString cutPreview(QString text) {
  if (text.size() <= kCellPreviewLength) return text;
  text.truncate(kCellPreviewLength);
  return text + QStringLiteral("...");
}

// NaN is unequal to itself in floating comparison, so two NaN cells need this test to count as the
// same content.
bool bothNaN(const ArrowValue& a, const ArrowValue& b) {
  return a.kind() == ArrowValue::Kind::floating && b.kind() == ArrowValue::Kind::floating &&
         std::isnan(a.floating()) && std::isnan(b.floating());
}

}  // namespace

SharedVuduriCellData::SharedVuduriCellData(std::int64_t row, std::int64_t column, ArrowValue value,
                                           ColumnDisplay display)
    : id_(std::to_string(row) + ":" + std::to_string(column)),
      position_{column, row},
      value_(std::move(value)),
      display_(display) {}

const QString& SharedVuduriCellData::preview() const {
  // The text is never rebuilt, so the returned reference holds as long as the cell does.
  if (preview_) return *preview_;
  QString text;
  switch (display_) {
    case ColumnDisplay::image:
      if (auto bytes = imageBytes()) text = QStringLiteral("[image ") + formatBytes(std::int64_t(bytes->size())) + "]";
      break;
    case ColumnDisplay::json: {
      auto json = jsonCompactTextForCellValue(value_);
      text = QString::fromStdString(json ? *json : stringifyTableValue(value_));
      break;
    }
    case ColumnDisplay::text:
      text = QString::fromStdString(stringifyTableValue(value_));
      break;
  }
  preview_ = cutPreview(std::move(text));
  return *preview_;
}

bool SharedVuduriCellData::hasVisibleContent() const {
  if (display_ == ColumnDisplay::image) return imageBytes().has_value();
  // A null value counts as visible whatever its text is.
  return value_.isNull() || !preview().isEmpty();
}

std::optional<ArrowBuffer> SharedVuduriCellData::imageBytes() const { return imageBytesFromValue(value_); }

Qt::Alignment SharedVuduriCellData::contentAlignment() const {
  if (display_ == ColumnDisplay::image) return Qt::AlignCenter;
  if (isNumericValue(value_)) return Qt::AlignRight | Qt::AlignVCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}

bool SharedVuduriCellData::sameContent(const VuduriCellData& other) const {
  // The cast is unchecked: the caller must pass a cell of this class.
  const auto& cell = static_cast<const SharedVuduriCellData&>(other);
  return display_ == cell.display_ && (value_ == cell.value_ || bothNaN(value_, cell.value_));
}

// Built from the value and display that sameContent() compares. The row and column stay out, so
// equal contents in different places hash alike.
std::size_t SharedVuduriCellData::contentHash() const {
  return value_.hash() * 31 + std::size_t(display_);
}

const SharedVuduriCellData* asSharedCell(const VuduriCellData* cell) {
  return dynamic_cast<const SharedVuduriCellData*>(cell);
}

}  // namespace tandrel::data_grid
