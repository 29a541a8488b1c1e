#pragma once

// A layout that places its items left to right and wraps them into lines,
// each line centred vertically on its tallest item (chips before an input).

#include <QLayout>
#include <QList>

namespace tandrel::studio {

class FlowLayout final : public QLayout {
public:
  FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override;
  [[nodiscard]] bool hasHeightForWidth() const override;
  [[nodiscard]] int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSize() const override;
  // Puts `widget` at `index` (the others move on).
  void insertWidget(int index, QWidget* widget);

private:
  int doLayout(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int horizontal_;
  int vertical_;
};

}  // namespace tandrel::studio
