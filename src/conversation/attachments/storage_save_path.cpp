/*
 * Builds a save path from a typed name, a folder and a suggested name; the folder is joined first,
 * then the extension is completed.
 */
#include "conversation/attachments/storage_save_path.h"

namespace tandrel::chat {

QString applySuggestedFileExtension(const QString& name, const QString& suggested) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return suggested;
  // "notes/" would otherwise become the hidden file "notes/.md".
  if (trimmed.endsWith('/')) return trimmed + suggested;
  const QString segment = trimmed.mid(trimmed.lastIndexOf('/') + 1);
  const auto dot = suggested.lastIndexOf('.');
  // Only the last segment counts: "v1.2/report" with "draft.md" gives "v1.2/report.md". A
  // suggestion such as ".env" or "draft." supplies no extension.
  if (!segment.contains('.') && dot > 0 && dot < suggested.size() - 1) return trimmed + suggested.mid(dot);
  return trimmed;
}

QString resolvedSaveFullPath(const QString& typedName, const QString& folder, const QString& suggested) {
  QString name = typedName.trimmed();
  if (name.isEmpty()) name = suggested;
  if (!name.contains('/') && !folder.isEmpty()) name = folder + '/' + name;
  return applySuggestedFileExtension(name, suggested);
}

}  // namespace tandrel::chat
