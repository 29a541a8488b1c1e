#pragma once

// Moving tables between room storage and the dataset service, as the import
// and export dialogs ask for it: the formats and modes they offer, the file
// extensions an import lists, the table name a source file suggests, the
// export file name that follows the chosen format, and the checked requests
// (the dialogs' own input errors are RoomServerExceptions with a message
// only, raised before anything is sent).

#include "tandrel/datasets/datasets_client.h"

#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandrel::studio {

struct DatasetStorageFormatChoice {
  DatasetStorageFormat format;
  QString label;            // "Auto", "JSON", ...
  QString exportExtension;  // without the dot; auto exports as parquet
};

// Every format in the order the import lists them, "Auto" first.
[[nodiscard]] const std::vector<DatasetStorageFormatChoice>& datasetStorageFormats();
// The export's choices: every format but auto, in the same order.
[[nodiscard]] std::vector<DatasetStorageFormatChoice> datasetExportFormats();
[[nodiscard]] const DatasetStorageFormatChoice& datasetStorageFormat(DatasetStorageFormat format);

struct DatasetImportModeChoice {
  DatasetImportMode mode;
  QString label;  // "Create", "Replace", "Merge"
};
[[nodiscard]] const std::vector<DatasetImportModeChoice>& datasetImportModes();

// The extensions an import lists and picks (lower case, no dot).
[[nodiscard]] const std::set<std::string>& importableExtensions();
// Whether `path`'s extension is one of them, in any letter case.
[[nodiscard]] bool isImportablePath(const QString& path);

// The file name without folders and without its last extension, every
// other "." made "_": "reports/sales.2024.csv" suggests "sales_2024".
[[nodiscard]] QString suggestDatasetTableNameFromImportPath(const QString& path);

// The export's file name once the format changes from `from` to `to`: the
// table's own default name (or a blank one) becomes the table's name with
// the new extension; a name ending in the old extension, in any case, gets
// the new one; any other name stays as typed.
[[nodiscard]] QString exportFileNameForFormat(const QString& fileName, const QString& table, DatasetStorageFormat from,
                                              DatasetStorageFormat to);
// The file name an export starts with: "<table>.<extension of format>".
[[nodiscard]] QString initialExportFileName(const QString& table, DatasetStorageFormat format);

struct DatasetImportRequest {
  std::string table;
  std::string path;
  DatasetImportMode mode = DatasetImportMode::create;
  DatasetStorageFormat format = DatasetStorageFormat::autoDetect;
  std::optional<std::string> on;     // merge only; an empty key is sent empty
  std::optional<std::string> sheet;  // excel only, when not blank
};

// The import the dialog's input asks for: "Table name is required." for a
// blank name, then "Select a file to import." without a source.
[[nodiscard]] DatasetImportRequest readDatasetImport(const QString& tableName, const std::optional<QString>& source,
                                                     DatasetImportMode mode, DatasetStorageFormat format,
                                                     const QString& mergeKey, const QString& sheet);

// The storage path an export writes: the folder joined with the trimmed
// file name. "File name is required." for a blank name; a name that would
// leave the folder or is no plain storage path ("../x.csv", "a//b.csv")
// fails with the reason.
[[nodiscard]] std::string exportTargetPath(const QString& folder, const QString& fileName);

// The storage path an upload of `name` into `folder` goes to, checked as an
// upload path; a name that is no plain storage path fails with the reason.
[[nodiscard]] std::string uploadTargetPath(const QString& folder, const QString& name);

}  // namespace tandrel::studio
