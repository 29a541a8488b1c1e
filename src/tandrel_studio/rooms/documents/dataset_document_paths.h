#pragma once

// The paths of the room's dataset tabs: a table (kind "table")
//   ".datasets/" branch "/" namespace segments (or "default") "/" table
//   [".v" version] ".lance"
// and a namespace browser (kind "tables")
//   ".datasets-browser" ["/" namespace segments].
// Every branch, segment and table name is written percent-encoded as a URI
// component and read back decoded (a segment that does not decode is kept
// as it stands). A table name's dot before a trailing "v" and digits is
// written "%2E" too, so "orders.v3" is never read as version 3 of "orders". The path is a tab's identity and the room address's "p",
// so a tab can be rebuilt from the address alone.

#include "tandrel/datasets/datasets_records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::studio {

class DocumentsController;
class OpenDocument;
using OpenDocumentPtr = std::shared_ptr<const OpenDocument>;

struct TableDocumentRoute {
  std::string table;  // never empty
  DatasetNamespace namespacePath;
  std::optional<std::string> branch;  // never "main"
  std::optional<std::int64_t> version;

  bool operator==(const TableDocumentRoute&) const = default;
};

struct DatasetNamespaceDocumentRoute {
  DatasetNamespace namespacePath;

  bool operator==(const DatasetNamespaceDocumentRoute&) const = default;
};

// Absent for none or an empty list, else the list.
[[nodiscard]] DatasetNamespace normalizeNamespace(DatasetNamespace namespacePath);
// The segment percent-decoded as UTF-8 ("+" stays), or unchanged when it
// does not decode.
[[nodiscard]] std::string decodeRouteSegment(const QString& segment);
// The segment percent-encoded as a URI component: only letters, digits and
// -_.!~*'() stay. Every tab path that carries names writes them with this.
[[nodiscard]] QString encodeRouteSegment(const std::string& segment);

[[nodiscard]] QString tableDocumentKey(const std::optional<std::string>& branch, const DatasetNamespace& namespacePath,
                                       const std::string& table, std::optional<std::int64_t> version);
[[nodiscard]] std::optional<TableDocumentRoute> parseTableDocumentRoute(const QString& path);
// "orders @dev v12 [sales/eu]"; "orders" for the latest on main by default.
[[nodiscard]] QString tableDocumentTitle(const std::optional<std::string>& branch,
                                         const DatasetNamespace& namespacePath, const std::string& table,
                                         std::optional<std::int64_t> version);

[[nodiscard]] QString datasetNamespaceDocumentPath(const DatasetNamespace& namespacePath);
[[nodiscard]] std::optional<DatasetNamespaceDocumentRoute> parseDatasetNamespaceDocumentRoute(const QString& path);
// "tables", or "tables [sales/eu]".
[[nodiscard]] QString datasetNamespaceDocumentTitle(const DatasetNamespace& namespacePath);

// "default namespace", or the segments joined by "/".
[[nodiscard]] QString namespaceLabel(const DatasetNamespace& namespacePath);
// "latest", or "v12".
[[nodiscard]] QString versionLabel(std::optional<std::int64_t> version);
// "branch: main • namespace: default namespace • version: latest".
[[nodiscard]] QString tableScopeLabel(const std::optional<std::string>& branch, const DatasetNamespace& namespacePath,
                                      std::optional<std::int64_t> version);
// The storage path of `name` in `folder`: the name alone for a blank folder,
// else their POSIX join (a name starting with "/" replaces the folder).
[[nodiscard]] QString storagePathJoin(const QString& folder, const QString& name);

// The open namespace browser of `namespacePath`, added when there is none.
// Its content comes from its path (the documents pane's "DatasetsViewer").
// The caller makes it active and notifies.
OpenDocumentPtr ensureDatasetDocument(DocumentsController& documents, const DatasetNamespace& namespacePath = {});
// The open tab of the table at that branch and version, added when there is
// none (the documents pane's "TableViewer" from its path). A new tab's view
// calls `onRenamed` after it renamed its table; an open tab keeps the one it
// was made with.
OpenDocumentPtr ensureTableDocument(DocumentsController& documents, const std::optional<std::string>& branch,
                                    const DatasetNamespace& namespacePath, const std::string& table,
                                    std::optional<std::int64_t> version, std::function<void()> onRenamed = {});

}  // namespace tandrel::studio
