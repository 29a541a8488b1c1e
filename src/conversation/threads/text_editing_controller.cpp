/*
 * Sends setText, setSelection and clear through setValue, which stores the text, fits the
 * selection to it and notifies listeners if either changed.
 */
#include "conversation/threads/text_editing_controller.h"

#include <algorithm>

namespace tandrel::chat {

TextSelection TextEditingController::clamped(TextSelection selection) const {
  if (!selection.isValid()) return {};
  return {std::min(selection.baseOffset, text_.size()), std::min(selection.extentOffset, text_.size())};
}

void TextEditingController::setText(QString text) { setValue(std::move(text), {}); }

void TextEditingController::setSelection(TextSelection selection) { setValue(text_, selection); }

void TextEditingController::setValue(QString text, TextSelection selection) {
  const bool textChanged = text != text_;
  text_ = std::move(text);
  // Must follow the storing of the text, since the limit is the new length: offset 9 in a text of
  // length 5 becomes 5.
  const TextSelection next = clamped(selection);
  const bool selectionChanged = next != selection_;
  selection_ = next;
  if ((textChanged || selectionChanged) && !disposed_) notifyListeners();
}

void TextEditingController::clear() { setValue(QString(), TextSelection::collapsed(0)); }

}  // namespace tandrel::chat
