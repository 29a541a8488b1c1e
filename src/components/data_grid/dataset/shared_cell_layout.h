#pragma once

// How one dataset cell is drawn: values as text in the code face (numbers at
// the right), JSON highlighted, scalar values in the colour of their kind,
// images fitted inside the cell. Text cuts with "..." on one line, or, when
// the grid sizes rows to their content, wraps and keeps the lines that fit
// the cell. Cells 50 pixels wide or less show "..." alone.

#include "components/data_grid/dataset/grid_style.h"
#include "components/data_grid/dataset/shared_cell_data.h"
#include "components/data_grid/widgets/cell_delegate.h"

#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

namespace tandrel::data_grid {

// How a cell's text is cut: a line limit (none: no limit) and whether the
// last line kept ends in "..." (else the text is clipped to the cell).
struct WrappedTextLayout final {
  std::optional<int> maxLines;
  bool ellipsis = true;
  bool operator==(const WrappedTextLayout&) const = default;
};

// The lines of `text` that fit a cell `width` × `height` in `padding`.
[[nodiscard]] WrappedTextLayout resolveWrappedTextLayout(double width, double height, const QMarginsF& padding,
                                                         bool wrap, const QFont& font, const QString& text);

// The token of the cell syntax theme for a value's kind.
[[nodiscard]] const char* cellValueToken(const ArrowValue& value);

class SharedVuduriCellLayout final : public CellLayout {
public:
  SharedVuduriCellLayout(std::shared_ptr<const SharedVuduriCellData> cell, std::shared_ptr<const SharedCellLook> look,
                         bool wrap);
  ~SharedVuduriCellLayout() override;

  void paint(QPainter& painter, const QRectF& rect) override;
  [[nodiscard]] QSizeF measure(std::optional<double> maxWidth) const override;

  // What the last paint drew, for tests: the text shown and its layout.
  [[nodiscard]] const QString& shownText() const { return shown_; }
  [[nodiscard]] int shownLineCount() const { return lineCount_; }
  [[nodiscard]] const QMarginsF& shownPadding() const { return padding_; }
  [[nodiscard]] const QList<QTextLayout::FormatRange>& shownFormats() const { return formats_; }
  // Whether the last paint of an image cell had a decoded image.
  [[nodiscard]] bool hasDecodedImage() const { return image_.has_value() && !image_->isNull(); }

private:
  void prepareText(const QSizeF& size);
  void paintImage(QPainter& painter, const QRectF& rect);
  void paintCentredText(QPainter& painter, const QRectF& rect, const QString& text);

  std::shared_ptr<const SharedVuduriCellData> cell_;
  std::shared_ptr<const SharedCellLook> look_;
  bool wrap_;
  // Prepared for one size of the cell.
  QSizeF preparedSize_{-1, -1};
  QString shown_;
  QList<QTextLayout::FormatRange> formats_;
  QMarginsF padding_;
  int lineCount_ = 0;
  std::unique_ptr<QTextLayout> layout_;
  QRectF textRect_;
  // Decoded once per size; none when the bytes cannot be decoded.
  QSize imageBox_;
  std::optional<QImage> image_;
  bool imageTried_ = false;
};

class SharedVuduriCellDelegate final : public CellDelegate {
public:
  // `wrap`: cell text wraps (the grid sizes rows or columns to content).
  SharedVuduriCellDelegate(SharedCellLook look, bool wrap);

  [[nodiscard]] std::unique_ptr<CellLayout> getCellLayout(const VuduriCellPtr& cell) const override;
  [[nodiscard]] Qt::Alignment editorAlignment(const VuduriCellData* cell) const override;
  [[nodiscard]] const SharedCellLook& look() const { return *look_; }
  [[nodiscard]] bool wraps() const { return wrap_; }

private:
  std::shared_ptr<const SharedCellLook> look_;
  bool wrap_;
};

}  // namespace tandrel::data_grid
