/*
 * Turns what a user types into dialog inputs into a namespace or a table name for dataset calls,
 * keeping no state.
 */
#include "tandrel_studio/rooms/datasets/dataset_inputs.h"

#include "tandrel/room/room_server_exception.h"

#include <QStringList>

namespace tandrel::studio {

DatasetNamespace namespaceFromInput(const QString& text) {
  std::vector<std::string> segments;
  for (const QString& segment : text.trimmed().split('/', Qt::SkipEmptyParts))
    segments.push_back(segment.toStdString());
  // Text of slashes alone, such as "//", leaves no segments and so counts as blank.
  if (segments.empty()) return std::nullopt;
  return segments;
}

std::string requireTableName(const QString& text) {
  const QString name = text.trimmed();
  if (name.isEmpty()) throw RoomServerException("Table name is required");
  return name.toStdString();
}

}  // namespace tandrel::studio
