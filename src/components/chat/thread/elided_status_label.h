#pragma once

// A text on one line, cut with an ellipsis at the width it is given; line
// breaks in the text read as blanks.

#include <QColor>
#include <QWidget>

namespace tandrel::chat {

class ElidedStatusLabel final : public QWidget {
public:
  explicit ElidedStatusLabel(QWidget* parent = nullptr);
  void setText(const QString& text);
  [[nodiscard]] QString text() const { return text_; }
  // What is painted at the current width.
  [[nodiscard]] QString shownText() const;
  void setColor(const QColor& color);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString text_;
  QColor color_;
};

}  // namespace tandrel::chat
