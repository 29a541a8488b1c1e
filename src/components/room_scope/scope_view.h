#pragma once

// The frame the scopes show their one child in. A replaced child is hidden
// and deleted later, but stays a child until then, so that it never outlives
// the scope (and whatever the scope owns that the child uses).

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tandrel::studio {

class ScopeView : public QWidget {
public:
  explicit ScopeView(QWidget* parent = nullptr);
  ~ScopeView() override;

  [[nodiscard]] QWidget* child() const { return child_; }

protected:
  // Shows `next` in place of the current child (nothing when the same).
  void showChild(QWidget* next);
  // Deletes every child view now: the owner's own state goes after them.
  void deleteChildren();

private:
  QVBoxLayout* layout_;
  QPointer<QWidget> child_;
};

// The scopes' default look of a state without a builder: a progress
// indicator, a 20-pixel gap and a text, centred.
class ProgressWithText final : public QWidget {
public:
  explicit ProgressWithText(const QString& text, QWidget* parent = nullptr);
  [[nodiscard]] QString text() const;
  void setText(const QString& text);
  // `previous` when it is one (its text set), else a new one.
  [[nodiscard]] static ProgressWithText* build(QWidget* previous, const QString& text);

private:
  QLabel* label_;
};

}  // namespace tandrel::studio
