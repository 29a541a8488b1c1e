#pragma once

// The pieces of the plain lists the room's tabs show (tables of a
// namespace, memory stores): a strip ruled along its bottom for the toolbar
// and each row, a row's name that opens its item when pressed, and the
// toolbar's small outline buttons.

#include <QAbstractButton>
#include <QWidget>

class QPushButton;

namespace tandrel::studio {

// A strip with a line along its bottom.
class RuledStrip final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent* event) override;
};

// A row's name cell: the name cut with an ellipsis, over the hover colour.
class RowNameButton final : public QAbstractButton {
public:
  RowNameButton(const QString& name, int rowHeight, QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override { return {120, rowHeight_ - 1}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return {40, rowHeight_ - 1}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int rowHeight_;
};

// A small outline button of a list's toolbar.
[[nodiscard]] QPushButton* listToolbarButton(const QString& text);

}  // namespace tandrel::studio
