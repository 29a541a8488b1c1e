#include "session/utils/download_report_file.h"

#include "core/json.h"
#include "core/text_codec.h"
#include "engine/method_channel.h"

namespace tandrel::studio {

std::string reportDataUri(const std::string& content, const std::string& mimeType) {
  return "data:" + mimeType + ";base64," + base64Encode(QByteArrayView(content.data(), qsizetype(content.size())));
}

void downloadReportFileImpl(const std::string& content, const std::string& mimeType) {
  engine::MethodChannel("tandrel/url_launcher")
      .invokeMethod("launch", Json{{"url", reportDataUri(content, mimeType)}, {"webOnlyWindowName", "_blank"}})
      .ignore();
}

}  // namespace tandrel::studio
