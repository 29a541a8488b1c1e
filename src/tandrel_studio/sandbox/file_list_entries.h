#pragma once

// What a folder of room storage lists, and how the file list reads its
// layout: a folder named "*.lance" or "*.table" is a dataset table of the
// namespace its folder path names, ".catalog.lance" a namespace's dataset
// catalog, "*.memory" (not ".memory" or ".memories" themselves) a memory
// store; an empty ".placeholder" keeps an otherwise empty folder and is
// never listed.

#include "tandrel/datasets/datasets_records.h"
#include "tandrel/services/storage_records.h"

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::studio {

inline constexpr std::string_view kDatasetCatalogName = ".catalog.lance";
inline constexpr std::string_view kPlaceholderName = ".placeholder";

struct FileListEntry {
  StorageEntry entry;
  // The catalog entry the list adds where tables exist but no catalog is stored.
  bool synthetic = false;

  [[nodiscard]] bool isCatalog() const { return synthetic || entry.name == kDatasetCatalogName; }
};

[[nodiscard]] bool isDatasetTableFolderName(std::string_view name);
[[nodiscard]] bool isMemoryStoreFolderName(std::string_view name);
// Whether a segment of the path is ".catalog.lance".
[[nodiscard]] bool isDatasetCatalogStoragePath(std::string_view path);
// The path trimmed and normalised ("." and ".." resolved, no empty segments),
// split at "/"; none for the root and for catalog paths.
[[nodiscard]] DatasetNamespace datasetNamespaceForStoragePath(std::string_view path);

// The rows of `folder`: its entries (and the synthetic catalog when the
// namespace has tables or a table folder is stored, unless a catalog is),
// folders first, then by lower-cased name; ".placeholder" never, other dot
// names only with hidden files shown, ".catalog.lance" always.
[[nodiscard]] std::vector<FileListEntry> fileListEntries(const std::vector<StorageEntry>& entries,
                                                         std::string_view folder, bool namespaceHasTables,
                                                         bool showHiddenFiles);

}  // namespace tandrel::studio
