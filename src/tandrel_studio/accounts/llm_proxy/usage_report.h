#pragma once

// The usage report, headless: its tab-separated text, its file name, where
// it goes in a room's storage, the folder remembered per project, and the
// link that opens a saved report in Sparkslates.

#include "tandrel_studio/accounts/llm_proxy/llm_proxy_usage.h"

#include <QDateTime>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

inline constexpr const char* kUsageReportMimeType = "text/tab-separated-values;charset=utf-8";

// The header, then one line per row whose cost + fees is above 0: seven
// fields separated by tabs, each line ending in a line feed. Tabs and line
// breaks inside a field become spaces; numbers in their shortest form.
[[nodiscard]] std::string buildUsageReportTsv(const std::vector<LlmProxyUsageRow>& rows);

// "LLM Usage Report" cleaned for a file name ("usage-report" when nothing
// is left of it).
[[nodiscard]] QString safeReportFileBase(const QString& base = QStringLiteral("LLM Usage Report"));
// "2026-12-14_07-05-09" of the local time.
[[nodiscard]] QString reportTimestampSuffix(const QDateTime& localTime);
// "LLM Usage Report 2026-12-14_07-05-09.tsv".
[[nodiscard]] QString usageReportFileName(const QDateTime& localTime);

// The folder without surrounding white space and slashes, "/", the file
// name; the file name alone for the root.
[[nodiscard]] std::string usageReportStoragePath(const std::string& fileName, const std::string& folderPath);

// The folder the last report of a project was saved into.
struct ReportFolderSelection {
  std::optional<std::string> roomName;
  std::string folderPath;
  bool operator==(const ReportFolderSelection&) const = default;
};

// "llm_proxy_usage_report_folder:" + project.
[[nodiscard]] std::string lastFolderPreferenceKey(const std::string& projectId);
// From the application's local store; an unreadable entry reads as no room
// and the root.
[[nodiscard]] ReportFolderSelection loadLastFolderSelection(const std::string& projectId);
void rememberFolderSelection(const std::string& projectId, const std::string& roomName,
                             const std::string& folderPath);

// "<sparkslates>/p/<project>/r/<room>?p=<path>" with the path query-encoded
// (space "+", slash "%2F"); none without a configured Sparkslates address.
[[nodiscard]] std::optional<QUrl> sparkslatesReportUri(const std::optional<QUrl>& sparkslates,
                                                       const std::string& projectId, const std::string& roomName,
                                                       const std::string& storagePath);
// A query value in the form encoding browsers send: unreserved characters
// as they are, space "+", everything else percent-encoded.
[[nodiscard]] QByteArray formQueryEncode(const QString& value);

}  // namespace tandrel::studio
