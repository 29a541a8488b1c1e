#include "tandrel_studio/rooms/documents/memory_document_paths.h"

namespace tandrel::studio {
namespace {

const QString kMemorySegment = QStringLiteral(".memory");

bool hasSegments(const std::optional<QStringList>& namespacePath) {
  return namespacePath && !namespacePath->isEmpty();
}

}  // namespace

QString memoryDocumentPath(const QString& name, const std::optional<QStringList>& namespacePath) {
  if (hasSegments(namespacePath)) return namespacePath->join('/') + '/' + name + kMemorySegment;
  return kMemorySegment + '/' + name + kMemorySegment;
}

QString memoryNamespaceDocumentPath(const std::optional<QStringList>& namespacePath) {
  if (hasSegments(namespacePath)) return namespacePath->join('/') + '/' + kMemorySegment;
  return kMemorySegment;
}

MemoryStoragePath parseMemoryStoragePath(const QString& path) {
  const QString rest = path.startsWith('/') ? path.mid(1) : path;
  const QStringList segments = rest.split('/', Qt::SkipEmptyParts);
  if (segments.isEmpty()) return {};
  QStringList namespacePath;
  for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] != kMemorySegment) namespacePath << segments[i];
  }
  MemoryStoragePath parsed;
  if (!namespacePath.isEmpty()) parsed.namespacePath = namespacePath;
  const QString& last = segments.last();
  if (last == kMemorySegment) return parsed;
  const auto dot = last.lastIndexOf('.');
  parsed.name = dot < 0 ? last : last.left(dot);
  return parsed;
}

}  // namespace tandrel::studio
