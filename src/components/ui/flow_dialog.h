#pragma once

// Flow dialogs in their narrow form: a sheet rising from the bottom of the
// window (top corners rounded), with a centred title bar, a body and a row of
// buttons, over a dismiss area that fills the height above it. The page that
// shows the dialog decides between this form and a centred dialog; it opens
// the surface in a `Dialog` with the `fill` placement, whose route the
// dismiss area and the close button close. Also `CenteredScrollable`, a page
// body that centres one card and scrolls when the card is taller.

#include "components/ui/menu_anchor.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVariantAnimation;

namespace tandrel::studio {

enum class ShadMobileFlowDialogBodyBehavior { natural, scroll, center, fill };
[[nodiscard]] QString toString(ShadMobileFlowDialogBodyBehavior behavior);

// Title centred on the sheet, balanced by 40 px of space against the close button.
class ShadMobileFlowDialogCenteredTitleBar final : public QWidget {
public:
  explicit ShadMobileFlowDialogCenteredTitleBar(QWidget* title, std::function<void()> onClose = {},
                                                QWidget* parent = nullptr);
  [[nodiscard]] QWidget* closeButton() const { return closeButton_; }

private:
  QWidget* closeButton_;
};

// A body that takes all the height left, keeping 18 px of space below it.
class ShadFlowDialogFillBody final : public QWidget {
public:
  explicit ShadFlowDialogFillBody(QWidget* body, QWidget* parent = nullptr);
  [[nodiscard]] QWidget* body() const { return body_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QWidget* body_;
};

struct FlowDialogBorder {
  QColor color;
  double width = 0;
};

struct ShadMobileFlowDialogParams {
  BoxConstraints constraints;
  QColor backgroundColor;
  FlowDialogBorder border;
  QMargins contentInsets;
  ShadMobileFlowDialogBodyBehavior bodyBehavior = ShadMobileFlowDialogBodyBehavior::fill;
  double keyboardInset = 0;
};

class ShadMobileFlowDialogSurface final : public QWidget {
public:
  static constexpr int kInsetAnimationMs = 180;

  // `titleBar`, `body` and the buttons become the surface's.
  ShadMobileFlowDialogSurface(ShadMobileFlowDialogParams params, ShadMobileFlowDialogCenteredTitleBar* titleBar,
                              QWidget* body, std::vector<QWidget*> actionButtons, QWidget* parent = nullptr);

  // A new keyboard inset (the sheet moves over 180 ms, easing out).
  void setKeyboardInset(double inset);
  [[nodiscard]] double bottomInset() const { return bottomInset_; }
  [[nodiscard]] QWidget* sheet() const { return sheet_; }
  [[nodiscard]] QWidget* dismissArea() const { return dismissArea_; }
  // Whether a press above the sheet closes the dialog.
  [[nodiscard]] bool isDismissible() const;

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void layOut();

  ShadMobileFlowDialogParams params_;
  QWidget* dismissArea_;
  QWidget* sheet_;
  double bottomInset_ = 0;
  QVariantAnimation* insetAnimation_;
};

class CenteredScrollable final : public QScrollArea {
public:
  explicit CenteredScrollable(QWidget* card, QWidget* parent = nullptr);
  [[nodiscard]] QWidget* card() const { return card_; }

private:
  QWidget* card_;
};

}  // namespace tandrel::studio
