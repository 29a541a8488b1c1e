#pragma once

// Converted terminal output as format ranges of a text layout: each run's
// style laid over the layout's own base font and colour (the chat feed's
// shell output, the console's log lines).

#include "core/ansi_text.h"

#include <QList>
#include <QTextCharFormat>
#include <QTextLayout>

namespace tandrel::studio {

[[nodiscard]] QTextCharFormat ansiCharFormat(const AnsiTextStyle& style);
// Runs of an empty style give no range (they are the base style).
[[nodiscard]] QList<QTextLayout::FormatRange> ansiFormatRanges(const AnsiTextSpan& span);

}  // namespace tandrel::studio
