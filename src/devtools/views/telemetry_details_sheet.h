#pragma once

// The details sheet of a telemetry line (a log line, a span): a panel from
// the window's right edge, 500 px wide, of selectable lines whose labels
// are bold ("timestamp: " and the time, …).

#include "components/ui/dialog.h"

#include <QString>

#include <utility>
#include <vector>

namespace tandrel::devtools {

// Opens the sheet titled `title` over `context`'s window; the sheet deletes
// itself once closed.
[[nodiscard]] studio::Dialog* openTelemetryDetailsSheet(QWidget* context, const QString& objectName,
                                                        const QString& title,
                                                        const std::vector<std::pair<QString, QString>>& lines);

}  // namespace tandrel::devtools
