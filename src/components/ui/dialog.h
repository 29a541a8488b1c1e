#pragma once

// Dialogs and sheets: a surface over a scrim that covers the window of the
// view that opens it. `open()` shows it and returns a future of its result,
// without a nested event loop; `finish(value)` closes it with a value, a
// dismissal (Escape, a press on the scrim outside the card when
// barrier-dismissible, the close button) with a null QVariant. The dialog deletes itself once closed; if its
// window goes first, the result is a dismissal.
//
// Closing gives the focus back to the widget of the window that had it when
// the dialog opened, if the focus was still inside the dialog (a dialog
// opened over this one keeps it) and that widget is still there, shown and in
// the same window.
//
//   auto* dialog = new Dialog(context);
//   dialog->setTitle("Switch Profile");
//   dialog->setBody(list);
//   dialog->addAction("OK", "primary", [dialog] { dialog->finish(true); });
//   dialog->open().then(context, [](const QVariant& result) { ... });

#include "async/future.h"

#include <QFrame>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

enum class DialogPlacement {
  centered,     // a card in the middle of the window
  sheetRight,   // a full-height panel along the right edge
  sheetLeft,
  sheetBottom,  // a full-width panel along the bottom edge
  sheetTop,
  fill,         // the body fills the window above the scrim (flow sheets draw their own surface)
};

class Dialog final : public QFrame {
public:
  // `context`: a view of the window to open in.
  explicit Dialog(QWidget* context, DialogPlacement placement = DialogPlacement::centered);
  ~Dialog() override;

  void setTitle(const QString& title);
  void setDescription(const QString& description);
  // The content between the description and the buttons (owned).
  void setBody(QWidget* body);
  [[nodiscard]] QWidget* body() const { return body_; }
  // A button of the action row, left to right after the ones before.
  QPushButton* addAction(const QString& text, const char* variant, std::function<void()> onPressed);
  // The width of a centred dialog, or of a side sheet (the height of a top or
  // bottom sheet).
  void setExtent(int pixels);
  void setBarrierDismissible(bool dismissible) { barrierDismissible_ = dismissible; }
  [[nodiscard]] bool isBarrierDismissible() const { return barrierDismissible_; }
  void setShowsCloseButton(bool shows);

  // Shows the dialog; the future completes when it closes. Opening twice
  // returns the same future.
  async::Future<QVariant> open();
  // Closes with `result`; later calls do nothing.
  void finish(const QVariant& result);
  // Closes without a result.
  void dismiss() { finish(QVariant()); }
  [[nodiscard]] bool isOpen() const { return opened_ && !finished_; }

  // The dialog that encloses `view`, or null.
  [[nodiscard]] static Dialog* of(const QWidget* view);

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  void layOut();
  // Whether the window's focus is this dialog or inside it.
  [[nodiscard]] bool holdsFocus() const;

  QPointer<QWidget> context_;
  DialogPlacement placement_;
  QPointer<QWidget> scrim_;
  // The window's focus when the dialog opened, and that window.
  QPointer<QWidget> opener_;
  QPointer<QWidget> window_;
  QLabel* title_;
  QLabel* description_;
  QPushButton* closeButton_;
  QVBoxLayout* layout_;
  QHBoxLayout* actions_;
  QPointer<QWidget> body_;
  int extent_ = -1;
  bool barrierDismissible_ = true;
  bool opened_ = false;
  bool finished_ = false;
  async::Completer<QVariant> result_;
};

}  // namespace tandrel::studio
