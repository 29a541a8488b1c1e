#pragma once

// A delegate that shows one line of text per cell, cut with "..." to the
// cell's width: for static tables, tests and benchmarks. The text is laid
// out once per cell and width and then only drawn.

#include "components/data_grid/widgets/cell_delegate.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace tandrel::data_grid {

struct TextCellLook final {
  QFont font;
  QColor color = QColor(0x18, 0x18, 0x1b);
  QMarginsF padding{8, 0, 8, 0};
  // Texts that need no shaping are laid out from glyphs kept per
  // character; false shapes every text (the two paint alike).
  bool plainGlyphs = true;
};

class TextCellDelegate final : public CellDelegate {
public:
  using TextOf = std::function<QString(const VuduriCellData& cell)>;
  using Look = TextCellLook;

  explicit TextCellDelegate(TextOf textOf, Look look = Look());
  ~TextCellDelegate() override;

  [[nodiscard]] std::unique_ptr<CellLayout> getCellLayout(const VuduriCellPtr& cell) const override;

  [[nodiscard]] const Look& look() const;
  // How many texts (wholes and cuts) were laid out without shaping.
  [[nodiscard]] std::uint64_t plainLines() const;

  struct Resolved;

private:
  TextOf textOf_;
  std::shared_ptr<const Resolved> resolved_;
};

}  // namespace tandrel::data_grid
