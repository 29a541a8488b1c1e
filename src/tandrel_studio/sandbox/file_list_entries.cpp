/*
 * Classifies storage names and paths by their text alone, and turns a folder's raw listing into
 * the rows to show. The functions share no state and read nothing from storage. The row builder
 * leans on the name and path checks and works in a fixed order: collect, add a catalog row, sort,
 * filter.
 */
#include "tandrel_studio/sandbox/file_list_entries.h"

#include <QString>

#include <algorithm>

namespace tandrel::studio {
namespace {

bool entryNameEndsWith(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

std::string lowerCased(const std::string& name) { return QString::fromStdString(name).toLower().toStdString(); }

}  // namespace

bool isDatasetTableFolderName(std::string_view name) {
  return entryNameEndsWith(name, ".lance") || entryNameEndsWith(name, ".table");
}

bool isMemoryStoreFolderName(std::string_view name) {
  return entryNameEndsWith(name, ".memory") && name != ".memory" && name != ".memories";
}

bool isDatasetCatalogStoragePath(std::string_view path) {
  // Whole segments are compared: "a/.catalog.lance/b" matches, "a/my.catalog.lance" does not.
  const auto segments = QString::fromUtf8(path.data(), qsizetype(path.size())).split('/');
  return std::any_of(segments.begin(), segments.end(),
                     [](const QString& segment) { return segment == QLatin1String(kDatasetCatalogName.data()); });
}

DatasetNamespace datasetNamespaceForStoragePath(std::string_view path) {
  const QString trimmed = QString::fromUtf8(path.data(), qsizetype(path.size())).trimmed();
  if (isDatasetCatalogStoragePath(trimmed.toStdString())) return std::nullopt;
  std::vector<std::string> segments;
  for (const auto& segment : trimmed.split('/', Qt::SkipEmptyParts)) {
    if (segment == QLatin1String(".")) continue;
    // A ".." with nothing left to remove is dropped, so a path can't climb above the root:
    // "/a/./b/../c/" gives {"a", "c"}, and "a/.." gives none.
    if (segment == QLatin1String("..")) {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment.toStdString());
  }
  if (segments.empty()) return std::nullopt;
  return segments;
}

std::vector<FileListEntry> fileListEntries(const std::vector<StorageEntry>& entries, std::string_view folder,
                                           bool namespaceHasTables, bool showHiddenFiles) {
  std::vector<FileListEntry> rows;
  rows.reserve(entries.size() + 1);
  bool hasCatalog = false;
  bool hasTableFolder = false;
  for (const auto& entry : entries) {
    rows.push_back({entry, false});
    hasCatalog = hasCatalog || entry.name == kDatasetCatalogName;
    hasTableFolder = hasTableFolder || (entry.isFolder && isDatasetTableFolderName(entry.name));
  }
  // A stored catalog folder ends in ".lance" too and sets hasTableFolder; hasCatalog keeps it from
  // getting a twin. Added before the sort, the extra row takes its place among the folders.
  if (!isDatasetCatalogStoragePath(folder) && !hasCatalog && (namespaceHasTables || hasTableFolder)) {
    StorageEntry catalog;
    catalog.name = std::string(kDatasetCatalogName);
    catalog.isFolder = true;
    rows.push_back({std::move(catalog), true});
  }
  // Stable, so names that differ only in case keep their order from the listing.
  std::stable_sort(rows.begin(), rows.end(), [](const FileListEntry& a, const FileListEntry& b) {
    if (a.entry.isFolder != b.entry.isFolder) return a.entry.isFolder;
    return lowerCased(a.entry.name) < lowerCased(b.entry.name);
  });
  // Runs after the catalog decision: a hidden table folder such as ".x.lance" still brings in the
  // catalog row.
  std::erase_if(rows, [showHiddenFiles](const FileListEntry& row) {
    const auto& name = row.entry.name;
    if (name == kPlaceholderName) return true;
    return !showHiddenFiles && name.starts_with('.') && name != kDatasetCatalogName;
  });
  return rows;
}

}  // namespace tandrel::studio
