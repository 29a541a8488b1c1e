#pragma once

// MiniFrame: a collapsible titled frame. Its header is a borderless button
// (a chevron, down while open and right while closed, and the title) with
// the owner's trailing action right after it; while open the content stands
// 12 px below, inset on the left by the indent. The frame starts open;
// closing drops the content and opening builds it again from the owner's
// data, so nothing is kept in the frame itself.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

struct MiniFrameParams {
  QString title;
  // Builds the content each time the frame opens (and on `rebuildContent`).
  std::function<QWidget*()> content;
  // Taken over by the frame; none: no trailing action.
  QWidget* trailing = nullptr;
  // The content's left inset in pixels; none: 0.
  std::optional<int> indent;
};

class MiniFrame final : public QWidget {
public:
  explicit MiniFrame(MiniFrameParams params, QWidget* parent = nullptr);

  [[nodiscard]] bool isOpen() const { return open_; }
  void setOpen(bool open);
  [[nodiscard]] QPushButton* toggleButton() const { return toggle_; }
  [[nodiscard]] QWidget* trailing() const { return params_.trailing; }
  // The content shown; null while closed.
  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] QString title() const { return params_.title; }
  void setTitle(const QString& title);
  // Builds the content afresh (the owner's rows were added or removed).
  void rebuildContent();

private:
  void showHeader();

  MiniFrameParams params_;
  bool open_ = true;
  QPushButton* toggle_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
};

// HeaderRow: a title, the owner's action button 12 px after it, then empty
// space to the end of the row.
class HeaderRow final : public QWidget {
public:
  HeaderRow(const QString& title, QWidget* action, QWidget* parent = nullptr);
  [[nodiscard]] QWidget* action() const { return action_; }

private:
  QWidget* action_;
};

// The list editors' buttons: "Add" with a leading plus, and a remove icon button.
[[nodiscard]] QPushButton* frameAddButton();
[[nodiscard]] QPushButton* frameRemoveButton(const QString& accessibleName = QStringLiteral("Remove"));

}  // namespace tandrel::studio
