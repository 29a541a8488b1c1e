#pragma once

// A masked text input with a reveal toggle: the eye at the input's end
// shows the text while it is on and masks it again when pressed again.
// The credential pages mask every password, key and token this way.

class QLineEdit;
class QToolButton;

namespace tandrel::studio {

// Masks `input` and adds the toggle (named "RevealToggle"); returns it.
QToolButton* maskWithRevealToggle(QLineEdit* input);

}  // namespace tandrel::studio
