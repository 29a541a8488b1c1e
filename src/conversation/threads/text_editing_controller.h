#pragma once

// The composer's text with its selection: the value a text field binds to.
// Offsets count UTF-16 code units, as Qt's text fields do; -1 for both ends
// means no selection. Listeners hear of every change of the value (none when
// the new value equals the old), until it is disposed.

#include "core/change_emitter.h"

#include <QString>

namespace tandrel::chat {

struct TextSelection {
  qsizetype baseOffset = -1;
  qsizetype extentOffset = -1;

  [[nodiscard]] static TextSelection collapsed(qsizetype offset) { return {offset, offset}; }
  [[nodiscard]] bool isValid() const { return baseOffset >= 0 && extentOffset >= 0; }
  [[nodiscard]] bool isCollapsed() const { return baseOffset == extentOffset; }
  bool operator==(const TextSelection&) const = default;
};

class TextEditingController final : public ChangeEmitter {
public:
  explicit TextEditingController(QString text = {}) : text_(std::move(text)) {}

  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] const TextSelection& selection() const { return selection_; }

  // Replaces the text; the selection becomes none.
  void setText(QString text);
  // Ends outside the text are clamped to it.
  void setSelection(TextSelection selection);
  void setValue(QString text, TextSelection selection);
  // Empty text, the caret at 0.
  void clear();

  void dispose() { disposed_ = true; }
  [[nodiscard]] bool isDisposed() const { return disposed_; }

private:
  [[nodiscard]] TextSelection clamped(TextSelection selection) const;

  QString text_;
  TextSelection selection_;
  bool disposed_ = false;
};

}  // namespace tandrel::chat
