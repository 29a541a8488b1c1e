// Reports handed to the desktop as data URIs.

#include "session/utils/download_report_file.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

TEST(ReportDataUri, EncodesTheUtf8BytesInBase64AfterTheMimeType) {
  struct Case {
    std::string content;
    std::string mimeType;
    std::string uri;
  };
  // The ü is two bytes in UTF-8 (C3 BC), so the second content has 16 bytes and its base64 ends in
  // "==". A charset parameter stays ahead of ";base64", and empty content still gives the header
  // up to the comma.
  const std::vector<Case> cases = {
      {"{\"a\":1}", "application/json", "data:application/json;base64,eyJhIjoxfQ=="},
      {"model\tcost\nü\t1\n", "text/tab-separated-values;charset=utf-8",
       "data:text/tab-separated-values;charset=utf-8;base64,bW9kZWwJY29zdArDvAkxCg=="},
      {"", "application/json", "data:application/json;base64,"},
  };
  for (const auto& c : cases) EXPECT_EQ(reportDataUri(c.content, c.mimeType), c.uri) << c.content;
}

}  // namespace
}  // namespace tandrel::studio
