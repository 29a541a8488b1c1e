#pragma once

// Log bodies and container output as the console shows them: the shared
// terminal reader (core/ansi_text.h) with the console's palette. Here 39
// and 49 are skipped (a colour stays until 0 resets the style), and
// 256-colour indices past 255 go on along the grey ramp modulo 256.

#include "core/ansi_text.h"

namespace tandrel::devtools {

// The console's 16 colours; the bright ones repeat the normal ones, and
// bright black (8), which the palette leaves open, is 0xFF666666.
[[nodiscard]] const AnsiColorTable& consoleAnsiColors();
[[nodiscard]] AnsiTextSpan ansiToTextSpan(const QString& text);
[[nodiscard]] QString ansiToPlainText(const QString& text);

}  // namespace tandrel::devtools
