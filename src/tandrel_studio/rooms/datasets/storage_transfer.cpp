/*
 * Supplies the choices behind the import and export dialogs and turns what the user entered into
 * requests and storage paths. The format table is the shared source: the export list, the format
 * lookup and the export file names draw on it. The request and path builders throw a
 * RoomServerException on input they refuse, so a returned value has passed their checks.
 */
#include "tandrel_studio/rooms/datasets/storage_transfer.h"

#include "conversation/attachments/file_upload.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

namespace tandrel::studio {
namespace {

// The checker's reason without its leading "Upload path must be ...: ".
std::string transferPathReason(const std::string& message) {
  // Searches from the end, so with several ": " in the message the text after the last one
  // remains; a message without one is kept whole.
  const auto colon = message.rfind(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

}  // namespace

const std::vector<DatasetStorageFormatChoice>& datasetStorageFormats() {
  // Auto must stay first: datasetStorageFormat falls back to the front entry.
  static const std::vector<DatasetStorageFormatChoice> formats{
      {DatasetStorageFormat::autoDetect, QStringLiteral("Auto"), QStringLiteral("parquet")},
      {DatasetStorageFormat::json, QStringLiteral("JSON"), QStringLiteral("json")},
      {DatasetStorageFormat::arrow, QStringLiteral("Arrow"), QStringLiteral("arrow")},
      {DatasetStorageFormat::csv, QStringLiteral("CSV"), QStringLiteral("csv")},
      {DatasetStorageFormat::tsv, QStringLiteral("TSV"), QStringLiteral("tsv")},
      {DatasetStorageFormat::parquet, QStringLiteral("Parquet"), QStringLiteral("parquet")},
      {DatasetStorageFormat::excel, QStringLiteral("Excel"), QStringLiteral("xlsx")},
  };
  return formats;
}

std::vector<DatasetStorageFormatChoice> datasetExportFormats() {
  std::vector<DatasetStorageFormatChoice> formats;
  for (const auto& choice : datasetStorageFormats()) {
    if (choice.format != DatasetStorageFormat::autoDetect) formats.push_back(choice);
  }
  return formats;
}

// The reference points into the static table, so it outlives the call. A value not in the table
// gives Auto, whose export extension is parquet.
const DatasetStorageFormatChoice& datasetStorageFormat(DatasetStorageFormat format) {
  for (const auto& choice : datasetStorageFormats()) {
    if (choice.format == format) return choice;
  }
  return datasetStorageFormats().front();
}

const std::vector<DatasetImportModeChoice>& datasetImportModes() {
  static const std::vector<DatasetImportModeChoice> modes{
      {DatasetImportMode::create, QStringLiteral("Create")},
      {DatasetImportMode::replace, QStringLiteral("Replace")},
      {DatasetImportMode::merge, QStringLiteral("Merge")},
  };
  return modes;
}

const std::set<std::string>& importableExtensions() {
  static const std::set<std::string> extensions{"arrow", "ipc",     "feather", "csv", "tsv",
                                                "parquet", "json", "xlsx",    "xlsm"};
  return extensions;
}

bool isImportablePath(const QString& path) {
  // Folders are cut off first, so the dot in "v1.2/data" is not taken for an extension.
  // "Sales.XLSX" passes; "data." has an empty extension and does not.
  const QString name = path.section('/', -1);
  const auto dot = name.lastIndexOf('.');
  if (dot < 0) return false;
  return importableExtensions().contains(name.mid(dot + 1).toLower().toStdString());
}

QString suggestDatasetTableNameFromImportPath(const QString& path) {
  QString name = path.section('/', -1);
  // The extension goes before dots are replaced, or it would end up in the name. A file called
  // ".csv" leaves an empty suggestion.
  if (const auto dot = name.lastIndexOf('.'); dot >= 0) name.truncate(dot);
  return name.replace('.', '_');
}

QString initialExportFileName(const QString& table, DatasetStorageFormat format) {
  return table + '.' + datasetStorageFormat(format).exportExtension;
}

QString exportFileNameForFormat(const QString& fileName, const QString& table, DatasetStorageFormat from,
                                DatasetStorageFormat to) {
  const QString oldExtension = '.' + datasetStorageFormat(from).exportExtension;
  const QString newExtension = '.' + datasetStorageFormat(to).exportExtension;
  const QString trimmed = fileName.trimmed();
  if (trimmed.isEmpty() || trimmed == table + oldExtension) return table + newExtension;
  // The table's extensions are lower case, so lowering the file name alone makes the match ignore
  // case. From CSV to JSON, "Report.CSV" becomes "Report.json": the cut is made in the original,
  // which keeps its capitals.
  if (fileName.toLower().endsWith(oldExtension)) return fileName.left(fileName.size() - oldExtension.size()) + newExtension;
  return fileName;
}

DatasetImportRequest readDatasetImport(const QString& tableName, const std::optional<QString>& source,
                                       DatasetImportMode mode, DatasetStorageFormat format, const QString& mergeKey,
                                       const QString& sheet) {
  DatasetImportRequest request;
  const QString table = tableName.trimmed();
  // With both inputs missing, the table name is the one reported.
  if (table.isEmpty()) throw RoomServerException("Table name is required.");
  if (!source || source->isEmpty()) throw RoomServerException("Select a file to import.");
  request.table = table.toStdString();
  request.path = source->toStdString();
  request.mode = mode;
  request.format = format;
  // In the other modes the key is left unset, even if its field still holds text.
  if (mode == DatasetImportMode::merge) request.on = mergeKey.trimmed().toStdString();
  // With Auto the sheet is dropped even for an .xlsx file; Excel must be chosen outright.
  if (format == DatasetStorageFormat::excel && !sheet.trimmed().isEmpty()) request.sheet = sheet.trimmed().toStdString();
  return request;
}

std::string exportTargetPath(const QString& folder, const QString& fileName) {
  const QString name = fileName.trimmed();
  if (name.isEmpty()) throw RoomServerException("File name is required.");
  const std::string path = storagePathJoin(folder, name).toStdString();
  // Checks the joined path, so the folder is judged along with the name, by the same rule as
  // uploads.
  if (const auto why = chat::uploadPathError(path)) {
    throw RoomServerException("Cannot export to \"" + path + "\": " + transferPathReason(*why));
  }
  return path;
}

// Joins the name as given, without the trimming and blank test of an export; the path check alone
// decides.
std::string uploadTargetPath(const QString& folder, const QString& name) {
  const std::string path = storagePathJoin(folder, name).toStdString();
  if (const auto why = chat::uploadPathError(path)) {
    throw RoomServerException("Cannot upload to \"" + path + "\": " + transferPathReason(*why));
  }
  return path;
}

}  // namespace tandrel::studio
