#pragma once

// Hands a generated report (a session's telemetry, a usage table) to the
// desktop as a download: a Base64 data URI opened through the URL launcher.

#include <string>

namespace tandrel::studio {

// "data:" + MIME type + ";base64," + the UTF-8 bytes of `content` in Base64.
[[nodiscard]] std::string reportDataUri(const std::string& content, const std::string& mimeType);

// Opens the report's data URI in a new window ("_blank"). Whether the
// desktop could open it is not reported.
void downloadReportFileImpl(const std::string& content, const std::string& mimeType);

}  // namespace tandrel::studio
