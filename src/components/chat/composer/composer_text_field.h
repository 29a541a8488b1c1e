#pragma once

// The composer's text field: plain multi-line text bound both ways to the
// controller's composer text with its selection. It grows from one to eight
// visual lines and scrolls beyond. Dragged files are not text to it: a drag
// that carries file addresses passes to the drop area around the thread.

#include "core/subscription.h"

#include <QPlainTextEdit>

#include <functional>

namespace tandrel::chat {

class TextEditingController;

class ComposerTextField final : public QPlainTextEdit {
public:
  static constexpr int kMaxVisibleLines = 8;

  explicit ComposerTextField(QWidget* parent = nullptr);

  // Follows `controller` (null: none) from now on, taking its value first.
  void bind(TextEditingController* controller);
  // The visual lines of the text at the current width (at least 1).
  [[nodiscard]] int lineCount() const;
  // Called when the line count changes.
  void setOnLineCountChanged(std::function<void()> callback) { onLineCountChanged_ = std::move(callback); }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  [[nodiscard]] bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void pushToController();
  void pullFromController();
  void updateHeight();
  [[nodiscard]] int heightForLines(int lines) const;

  TextEditingController* controller_ = nullptr;
  Subscription listening_;
  bool syncing_ = false;
  int lineCount_ = 1;
  std::function<void()> onLineCountChanged_;
};

}  // namespace tandrel::chat
