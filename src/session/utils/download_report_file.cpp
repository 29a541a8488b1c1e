/*
 * Saves a report in two steps: the host is asked for a path, and the continuation of that reply
 * writes the bytes. The data-URI builder stands apart and takes no part in saving.
 */
#include "session/utils/download_report_file.h"

#include "core/json.h"
#include "core/text_codec.h"
#include "core/errors.h"
#include "engine/method_channel.h"

#include <QFile>

namespace tandrel::studio {

std::string reportDataUri(const std::string& content, const std::string& mimeType) {
  return "data:" + mimeType + ";base64," + base64Encode(QByteArrayView(content.data(), qsizetype(content.size())));
}

async::Future<bool> downloadReportFile(const std::string& fileName, const std::string& content,
                                       const std::string& mimeType) {
  const Json arguments = {{"suggestedName", fileName},
                          {"confirmButtonText", "Save"},
                          {"acceptedTypeGroups", Json::array({{{"label", "Report"}, {"mimeTypes", Json::array({mimeType})}}})}};
  // The continuation holds its own copy of `content`, since the reply may come after this function
  // has returned and the caller's string is gone.
  return engine::MethodChannel("tandrel/file_selector")
      .invokeMethod("getSavePath", arguments)
      .then([content](const Json& answer) {
        if (!answer.is_string() || answer.get<std::string>().empty()) return false;
        QFile file(QString::fromStdString(answer.get<std::string>()));
        // Truncate removes an existing file's old bytes, so a shorter report leaves no old tail; a
        // short write counts as a failure too.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content.data(), qint64(content.size())) != qint64(content.size())) {
          throw StateError("Unable to write the report: " + file.errorString().toStdString());
        }
        return true;
      });
}

}  // namespace tandrel::studio
