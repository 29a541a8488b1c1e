#pragma once

// The frame of a project page around its content: a header row with the
// page's title, and the layout that puts the header above the body.

#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace tandrel::studio {

class ElidedLabel;

// A row 40 high holding the title on one line (cut with an ellipsis), inset
// 12 from the left, inside `outerInset`.
class StudioPageHeader final : public QWidget {
public:
  explicit StudioPageHeader(const QString& title, QMargins outerInset = {}, QWidget* parent = nullptr);
  void setTitle(const QString& title);
  [[nodiscard]] ElidedLabel* titleLabel() const { return title_; }

private:
  ElidedLabel* title_;
};

// The header without inset, a gap of 12 and the body filling the rest. The
// description travels with the layout and is not shown.
class StudioPageLayout final : public QWidget {
public:
  StudioPageLayout(const QString& title, const QString& description, QWidget* body, QWidget* parent = nullptr);
  [[nodiscard]] StudioPageHeader* header() const { return header_; }
  [[nodiscard]] QWidget* body() const { return body_; }
  [[nodiscard]] const QString& description() const { return description_; }

private:
  StudioPageHeader* header_;
  QPointer<QWidget> body_;
  QString description_;
};

}  // namespace tandrel::studio
