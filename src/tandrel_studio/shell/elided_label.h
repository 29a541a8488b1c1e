#pragma once

// A one-line label that cuts its text with an ellipsis to the width it is
// given, instead of growing or clipping. It keeps the style sheet's text
// styles ("role") like any label; `fullText()` is the text before cutting.

#include <QLabel>

namespace tandrel::studio {

class ElidedLabel final : public QLabel {
public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  void setFullText(const QString& text);
  [[nodiscard]] const QString& fullText() const { return full_; }
  // Whether the text is cut at the current width.
  [[nodiscard]] bool isElided() const;

  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString full_;
};

}  // namespace tandrel::studio
