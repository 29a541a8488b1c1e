/*
 * Binds the shared terminal text reader to one fixed palette, built on first use and then shared
 * by reference; the plain form has no need of the colours and so bypasses the table.
 */
#include "devtools/ansi.h"

namespace tandrel::devtools {

const AnsiColorTable& consoleAnsiColors() {
  static const AnsiColorTable table{{0xFF252525, 0xFFFF443E, 0xFFC3D82C, 0xFFFFC135, 0xFF42A5F5, 0xFFD81B60,
                                     0xFF00ACC1, 0xFFF5F5F5, 0xFF666666, 0xFFFF443E, 0xFFC3D82C, 0xFFFFC135,
                                     0xFF42A5F5, 0xFFD81B60, 0xFF00ACC1, 0xFFF5F5F5},
                                    false,
                                    true};
  return table;
}

AnsiTextSpan ansiToTextSpan(const QString& text) { return ansiTextSpan(text, consoleAnsiColors()); }

QString ansiToPlainText(const QString& text) { return ansiPlainText(text); }

}  // namespace tandrel::devtools
