#pragma once

// Small views the shell's pages are made of.
//
// Builders of rebuildable content follow the router's rule (path_route.h):
// given the widget shown now at that place, they return it updated in place
// when it is of the same kind (its state stays), or a new one.

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

using ViewBuilder = std::function<QWidget*(QWidget* previous)>;

// The frame around every route's content (icons 16 in the foreground colour).
class Page final : public QWidget {
public:
  explicit Page(QWidget* parent = nullptr);
  [[nodiscard]] QWidget* child() const { return child_; }
  // Rebuilds the child with `builder`.
  void rebuild(const ViewBuilder& builder);

  // `previous` when it is a Page (its child rebuilt), else a new Page.
  [[nodiscard]] static Page* build(QWidget* previous, const ViewBuilder& child);

private:
  QPointer<QWidget> child_;
  QVBoxLayout* layout_;
};

// Replaces `*slot`'s widget in `layout` by `next` (the old one is deleted
// later); nothing when they are the same.
void swapChild(QVBoxLayout* layout, QPointer<QWidget>& slot, QWidget* next);

// A centred progress indicator.
class CenteredProgress final : public QWidget {
public:
  explicit CenteredProgress(QWidget* parent = nullptr);
};

// A centred text.
class CenteredText final : public QWidget {
public:
  explicit CenteredText(const QString& text, QWidget* parent = nullptr);
  [[nodiscard]] QString text() const;
  void setText(const QString& text);
  // One of the kit's text styles for the text ("muted", "error", ...).
  void setTextStyle(const char* style);
  // Space around the text on every side.
  void setPadding(int pixels);
  [[nodiscard]] static CenteredText* build(QWidget* previous, const QString& text);

private:
  QLabel* label_;
};

// An alert box with a text, centred; "destructive" or "primary".
class Alert final : public QWidget {
public:
  enum class Variant { primary, destructive };
  Alert(Variant variant, const QString& text, QWidget* parent = nullptr);
  [[nodiscard]] Variant variant() const { return variant_; }
  [[nodiscard]] QString text() const;
  // A bold line above the text ("Unable to load memories"); none until set.
  void setTitle(const QString& title);
  [[nodiscard]] QString title() const;
  // Puts a button under the text, so a failure the user can retry is not a
  // dead end; one per alert.
  QPushButton* setAction(const QString& text, std::function<void()> onPressed);
  [[nodiscard]] QPushButton* action() const { return action_; }
  // As wide as its place (a form's top) instead of a centred box of 480.
  void fillWidth();

private:
  Variant variant_;
  QLabel* label_;
  QLabel* title_ = nullptr;
  QFrame* box_ = nullptr;
  QPushButton* action_ = nullptr;
};

// A centred card: title, description and one primary button.
class NoticeCard final : public QWidget {
public:
  NoticeCard(const QString& title, const QString& description, const QString& buttonText,
             std::function<void()> onPressed, QWidget* parent = nullptr);
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString description() const;
  [[nodiscard]] QPushButton* button() const { return button_; }

private:
  QLabel* title_;
  QLabel* description_;
  QPushButton* button_;
};

}  // namespace tandrel::studio
