/*
 * Turns label and value pairs into selectable text lines, stacks them in a body widget and opens
 * that in a sheet on the right.
 */
#include "devtools/views/telemetry_details_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::devtools {

studio::Dialog* openTelemetryDetailsSheet(QWidget* context, const QString& objectName, const QString& title,
                                          const std::vector<std::pair<QString, QString>>& lines) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  for (const auto& [label, value] : lines) {
    // Escaping shows markup in a value literally. Passing both strings to one arg call keeps a
    // "%2" inside a label from being replaced.
    auto* line = new QLabel(QStringLiteral("<b>%1: </b>%2").arg(label.toHtmlEscaped(), value.toHtmlEscaped()));
    line->setTextFormat(Qt::RichText);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setWordWrap(true);
    column->addWidget(line);
  }
  column->addStretch(1);
  auto* sheet = new studio::Dialog(context, studio::DialogPlacement::sheetRight);
  sheet->setObjectName(objectName);
  sheet->setTitle(title);
  sheet->setExtent(500);
  sheet->setBody(body);
  (void)sheet->open();
  return sheet;
}

}  // namespace tandrel::devtools
