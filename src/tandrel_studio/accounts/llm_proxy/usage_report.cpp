/*
 * Builds the tab-separated usage report, its file name and storage path, and the address that
 * points to the stored file, and remembers the folder last chosen for each project. The helpers
 * can be called separately; saving and loading the folder share one preference key and the same
 * two JSON field names, which have to change together.
 */
#include "tandrel_studio/accounts/llm_proxy/usage_report.h"

#include "auth/key_value_store.h"
#include "core/json_try_parse.h"

#include <QRegularExpression>

#include <unordered_map>

namespace tandrel::studio {
namespace {

void appendReportField(std::string& line, const std::string& field) {
  // Each tab or line break becomes one space, since it would otherwise start a new cell or row and
  // shift the columns.
  for (char c : field) line += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

}  // namespace

std::string buildUsageReportTsv(const std::vector<LlmProxyUsageRow>& rows) {
  std::string text = "Provider\tModel\tType\tTotal\tCost\tFees\tTotal Cost\n";
  // A size estimate to limit reallocation; longer rows still fit.
  text.reserve(text.size() + rows.size() * 80);
  // A report has few distinct types; each is titled once.
  std::unordered_map<std::string, std::string> titles;
  for (const auto& row : rows) {
    if (!(row.totalCost() > 0)) continue;
    appendReportField(text, row.provider);
    text += '\t';
    appendReportField(text, row.model);
    text += '\t';
    auto title = titles.find(row.type);
    if (title == titles.end()) {
      title = titles.emplace(row.type, formatUsageTypeTitle(QString::fromStdString(row.type)).toStdString()).first;
    }
    appendReportField(text, title->second);
    text += '\t';
    // An absent total leaves the cell empty, not 0, and the tab after it is still written, so the
    // columns stay aligned. Numbers here do not use the locale formatters of the table.
    if (row.total) text += json::doubleText(*row.total);
    text += '\t';
    text += json::doubleText(row.cost);
    text += '\t';
    text += json::doubleText(row.fees);
    text += '\t';
    text += json::doubleText(row.totalCost());
    text += '\n';
  }
  return text;
}

QString safeReportFileBase(const QString& base) {
  static const QRegularExpression unsafe(QStringLiteral("[^\\p{L}\\p{N}_ .\\-]+"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  QString safe = base.trimmed();
  // Each run of other characters becomes one "-": "My/Report: Q1" gives "My-Report- Q1". Tabs and
  // line breaks are replaced here as well, before runs of spaces are collapsed.
  safe.replace(unsafe, QStringLiteral("-"));
  safe.replace(spaces, QStringLiteral(" "));
  return safe.isEmpty() ? QStringLiteral("usage-report") : safe;
}

QString reportTimestampSuffix(const QDateTime& localTime) {
  // Hyphens separate the time's parts because Windows does not allow a colon in file names.
  return localTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

QString usageReportFileName(const QDateTime& localTime) {
  return safeReportFileBase() + QLatin1Char(' ') + reportTimestampSuffix(localTime) + QStringLiteral(".tsv");
}

std::string usageReportStoragePath(const std::string& fileName, const std::string& folderPath) {
  QString folder = QString::fromStdString(folderPath).trimmed();
  qsizetype first = 0;
  while (first < folder.size() && folder.at(first) == QLatin1Char('/')) ++first;
  qsizetype last = folder.size();
  while (last > first && folder.at(last - 1) == QLatin1Char('/')) --last;
  // Only the outer slashes go: "/reports/may/" gives "reports/may". A folder of nothing but
  // slashes becomes empty, and the file name alone is the path.
  folder = folder.mid(first, last - first);
  if (folder.isEmpty()) return fileName;
  return folder.toStdString() + "/" + fileName;
}

std::string lastFolderPreferenceKey(const std::string& projectId) {
  return "llm_proxy_usage_report_folder:" + projectId;
}

ReportFolderSelection loadLastFolderSelection(const std::string& projectId) {
  const auto stored = auth::localStore().get(lastFolderPreferenceKey(projectId));
  if (!stored || stored->empty()) return {};
  const auto decoded = json::tryParse(*stored);
  // An unreadable entry counts as no choice. Below, each field is checked by itself, so one of the
  // wrong type does not discard the other.
  if (!decoded || !decoded->is_object()) return {};
  ReportFolderSelection selection;
  const auto room = decoded->find("room_name");
  if (room != decoded->end() && room->is_string()) selection.roomName = room->get<std::string>();
  const auto folder = decoded->find("folder_path");
  if (folder != decoded->end() && folder->is_string()) selection.folderPath = folder->get<std::string>();
  return selection;
}

void rememberFolderSelection(const std::string& projectId, const std::string& roomName,
                             const std::string& folderPath) {
  const Json entry = {{"room_name", roomName}, {"folder_path", folderPath}};
  auth::localStore().set(lastFolderPreferenceKey(projectId), json::dump(entry));
}

QByteArray formQueryEncode(const QString& value) {
  // Spaces are left alone here so that the next step can turn them into "+". A real plus is
  // already "%2B" by then: "a b+c" gives "a+b%2Bc".
  QByteArray encoded = QUrl::toPercentEncoding(value, QByteArrayLiteral(" "));
  encoded.replace(' ', '+');
  return encoded;
}

std::optional<QUrl> sparkslatesReportUri(const std::optional<QUrl>& sparkslates, const std::string& projectId,
                                         const std::string& roomName, const std::string& storagePath) {
  if (!sparkslates || !sparkslates->isValid()) return std::nullopt;
  // Also encodes "/", so an id or room name containing one stays a single path segment.
  const auto segment = [](const std::string& text) { return QUrl::toPercentEncoding(QString::fromStdString(text)); };
  // Keeps only the scheme and authority; a path, query or fragment in the configured address is
  // dropped.
  QByteArray address = sparkslates->adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                           .toEncoded();
  address += "/p/" + segment(projectId) + "/r/" + segment(roomName) + "?p=" +
             formQueryEncode(QString::fromStdString(storagePath));
  // The parts are already percent-encoded, so they are parsed as such and not encoded a second
  // time.
  return QUrl::fromEncoded(address, QUrl::StrictMode);
}

}  // namespace tandrel::studio
