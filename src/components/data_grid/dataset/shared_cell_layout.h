#pragma once

// How one dataset cell is drawn: values as text in the code face (numbers at
// the right), JSON highlighted, scalar values in the colour of their kind,
// images fitted inside the cell. Text cuts with "..." on one line, or, when
// the grid sizes rows to their content, wraps and keeps the lines that fit
// the cell. Cells 50 pixels wide or less show "..." alone.

#include "components/data_grid/dataset/grid_style.h"
#include "components/data_grid/dataset/shared_cell_data.h"
#include "components/data_grid/widgets/cell_delegate.h"
#include "components/data_grid/widgets/grid_text.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QMarginsF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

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

// A stretch of one line's glyphs in one colour (none: the cell's pen).
struct PlainCellRun final {
  QGlyphRun glyphs;
  std::optional<QColor> colour;
};

// What a cell's text is drawn from: the text shown (cut, with its line
// breaks made blanks or line separators), its colours, the padding it was
// laid out in, and the laid-out lines. Worked out once per text, kind and
// cell size, and shared by every cell that shows the same. One line that
// needs no shaping is kept as glyph runs (`plain`), drawn with their
// baseline at `baseline`, and has no layout.
struct PreparedCellText final {
  QString shown;
  QList<QTextLayout::FormatRange> formats;
  QMarginsF padding;
  int lineCount = 0;
  std::shared_ptr<const QTextLayout> layout;
  QRectF textRect;
  std::vector<PlainCellRun> plain;
  QPointF baseline;
};
using PreparedCellTextCache = GridTextCache<std::shared_ptr<const PreparedCellText>>;

class SharedVuduriCellLayout final : public CellLayout {
public:
  // `texts`: the delegate's prepared texts, shared by its cells (none: each
  // layout prepares its own).
  // `plain`: the look's font's glyphs for texts that need no shaping (none:
  // every text is shaped).
  SharedVuduriCellLayout(std::shared_ptr<const SharedVuduriCellData> cell, std::shared_ptr<const SharedCellLook> look,
                         bool wrap, std::shared_ptr<PreparedCellTextCache> texts = nullptr,
                         std::shared_ptr<studio::PlainTextGlyphs> plain = nullptr);
  ~SharedVuduriCellLayout() override;

  void paint(QPainter& painter, const QRectF& rect) override;
  void paintWith(QPainter& painter, const QRectF& rect, GridGlyphPainter& glyphs) override;
  [[nodiscard]] QSizeF measure(std::optional<double> maxWidth) const override;

  // What the last paint drew, for tests: the text shown and its layout.
  [[nodiscard]] const QString& shownText() const { return prepared().shown; }
  [[nodiscard]] int shownLineCount() const { return prepared().lineCount; }
  [[nodiscard]] const QMarginsF& shownPadding() const { return prepared().padding; }
  [[nodiscard]] const QList<QTextLayout::FormatRange>& shownFormats() const { return prepared().formats; }
  // Whether the last paint drew its text from glyphs laid out without shaping.
  [[nodiscard]] bool shownPlain() const { return !prepared().plain.empty(); }
  // Whether the last paint of an image cell had a decoded image.
  [[nodiscard]] bool hasDecodedImage() const { return image_.has_value() && !image_->isNull(); }

private:
  void paintText(QPainter& painter, const QRectF& rect, GridGlyphPainter* glyphs);
  void prepareText(const QSizeF& size);
  [[nodiscard]] std::shared_ptr<const PreparedCellText> makePreparedText(const QSizeF& size) const;
  [[nodiscard]] const PreparedCellText& prepared() const;
  void paintImage(QPainter& painter, const QRectF& rect);
  void paintCentredText(QPainter& painter, const QRectF& rect, const QString& text);

  std::shared_ptr<const SharedVuduriCellData> cell_;
  std::shared_ptr<const SharedCellLook> look_;
  bool wrap_;
  std::shared_ptr<PreparedCellTextCache> texts_;
  std::shared_ptr<studio::PlainTextGlyphs> plain_;
  // Prepared for one size of the cell.
  QSizeF preparedSize_{-1, -1};
  std::shared_ptr<const PreparedCellText> prepared_;
  // The prepared plain text laid out for a painter that scales.
  std::shared_ptr<const QTextLayout> scaledLayout_;
  // Decoded once per size; none when the bytes cannot be decoded.
  QSize imageBox_;
  std::optional<QImage> image_;
  bool imageTried_ = false;
};

class SharedVuduriCellDelegate final : public CellDelegate {
public:
  // `wrap`: cell text wraps (the grid sizes rows or columns to content).
  // `plainGlyphs`: one-line texts that need no shaping are laid out from
  // glyphs kept per character (false shapes every text; both paint alike).
  SharedVuduriCellDelegate(SharedCellLook look, bool wrap, bool plainGlyphs = true);

  [[nodiscard]] std::unique_ptr<CellLayout> getCellLayout(const VuduriCellPtr& cell) const override;
  [[nodiscard]] Qt::Alignment editorAlignment(const VuduriCellData* cell) const override;
  [[nodiscard]] const SharedCellLook& look() const { return *look_; }
  [[nodiscard]] bool wraps() const { return wrap_; }

private:
  std::shared_ptr<const SharedCellLook> look_;
  bool wrap_;
  std::shared_ptr<PreparedCellTextCache> texts_ = std::make_shared<PreparedCellTextCache>(2048);
  std::shared_ptr<studio::PlainTextGlyphs> plain_;
};

}  // namespace tandrel::data_grid
