#pragma once

// Hands a generated report (a session's telemetry, a usage table) to the
// desktop as a download: the save panel of the file-selector plugin with the
// report's name suggested, then the UTF-8 bytes written to the chosen path.

#include "async/future.h"

#include <string>

namespace tandrel::studio {

// "data:" + MIME type + ";base64," + the UTF-8 bytes of `content` in Base64.
[[nodiscard]] std::string reportDataUri(const std::string& content, const std::string& mimeType);

// Asks "tandrel/file_selector" for a save path ("getSavePath" with
// `fileName` suggested) and writes `content` there. True once written;
// false when the panel was cancelled; a failed write fails with its reason.
// (A data URI opens nowhere on a desktop and drops the name.)
async::Future<bool> downloadReportFile(const std::string& fileName, const std::string& content,
                                       const std::string& mimeType);

}  // namespace tandrel::studio
