#pragma once

// The paths of the room's memory tabs, and storage paths ending in
// ".memory" read back as a namespace and a memory store:
//   a store    namespace segments "/" name ".memory", or ".memory/" name ".memory"
//   a listing  namespace segments "/.memory", or ".memory"
// The name and every segment are percent-encoded as the dataset tabs' are
// (encodeRouteSegment), and a segment that is exactly ".memory" is written
// "%2Ememory", so every store has a path of its own: store "a/b" in "ns" and
// store "b" in "ns/a" never share a tab. Parsing decodes (a segment that
// does not decode is kept as it stands). Plain names read as they are.

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel::studio {

struct MemoryStoragePath {
  // None for the default namespace.
  std::optional<QStringList> namespacePath;
  // None for a namespace listing.
  std::optional<QString> name;

  bool operator==(const MemoryStoragePath&) const = default;
};

[[nodiscard]] QString memoryDocumentPath(const QString& name, const std::optional<QStringList>& namespacePath);
[[nodiscard]] QString memoryNamespaceDocumentPath(const std::optional<QStringList>& namespacePath);
// One leading "/" and empty segments are dropped; ".memory" segments never
// join the namespace; a last segment ".memory" is a listing, any other names
// the store (without its final extension).
[[nodiscard]] MemoryStoragePath parseMemoryStoragePath(const QString& path);

}  // namespace tandrel::studio
