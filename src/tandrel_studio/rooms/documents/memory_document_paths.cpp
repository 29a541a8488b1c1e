/*
 * Builds the tab paths of memory stores and namespace listings and splits such paths back into a
 * namespace and a name. ".memory" has two roles: as a whole segment it marks a listing or the
 * default namespace, and as a suffix it marks a store. Encoding and parsing must agree on both.
 */
#include "tandrel_studio/rooms/documents/memory_document_paths.h"

#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

namespace tandrel::studio {
namespace {

const QString kMemorySegment = QStringLiteral(".memory");

bool hasSegments(const std::optional<QStringList>& namespacePath) {
  return namespacePath && !namespacePath->isEmpty();
}

QString encodeMemorySegment(const QString& segment) {
  // Encoding leaves the dot alone, so a segment named ".memory" is still recognisable afterwards.
  const QString encoded = encodeRouteSegment(segment.toStdString());
  // Else it would read back as the listing marker.
  return encoded == kMemorySegment ? QStringLiteral("%2Ememory") : encoded;
}

QString encodedNamespace(const QStringList& segments) {
  QStringList encoded;
  for (const auto& segment : segments) encoded << encodeMemorySegment(segment);
  return encoded.join('/');
}

QString decodeMemorySegment(const QString& segment) {
  return QString::fromStdString(decodeRouteSegment(segment));
}

}  // namespace

QString memoryDocumentPath(const QString& name, const std::optional<QStringList>& namespacePath) {
  const QString store = encodeRouteSegment(name.toStdString()) + kMemorySegment;
  if (hasSegments(namespacePath)) return encodedNamespace(*namespacePath) + '/' + store;
  // The leading marker stands for the default namespace: "notes" becomes ".memory/notes.memory".
  return kMemorySegment + '/' + store;
}

QString memoryNamespaceDocumentPath(const std::optional<QStringList>& namespacePath) {
  if (hasSegments(namespacePath)) return encodedNamespace(*namespacePath) + '/' + kMemorySegment;
  return kMemorySegment;
}

MemoryStoragePath parseMemoryStoragePath(const QString& path) {
  const QString rest = path.startsWith('/') ? path.mid(1) : path;
  const QStringList segments = rest.split('/', Qt::SkipEmptyParts);
  if (segments.isEmpty()) return {};
  QStringList namespacePath;
  for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
    // Compared before decoding: a bare ".memory" is dropped, while "%2Ememory" passes and decodes
    // to a real segment of that name.
    if (segments[i] != kMemorySegment) namespacePath << decodeMemorySegment(segments[i]);
  }
  MemoryStoragePath parsed;
  if (!namespacePath.isEmpty()) parsed.namespacePath = namespacePath;
  const QString& last = segments.last();
  if (last == kMemorySegment) return parsed;
  const auto dot = last.lastIndexOf('.');
  // Only the last extension is cut, so "a.b.memory" names the store "a.b". The cut comes before
  // decoding, so an escaped dot cannot be taken for it.
  parsed.name = decodeMemorySegment(dot < 0 ? last : last.left(dot));
  return parsed;
}

}  // namespace tandrel::studio
