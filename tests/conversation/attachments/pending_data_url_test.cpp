// Data URLs of pending attachments: the forms read, the ones refused, and
// agreement with the URL standard's reader where the two read the same.

#include "conversation/attachments/pending_data_url.h"

#include "core/json.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

TEST(PendingDataUrl, ReadsTypesAndBodiesAndRefusesTheRest) {
  struct Case {
    QString url;
    std::optional<PendingDataUrl> decoded;
  };
  const std::vector<Case> cases = {
      {"data:text/plain,a%20b", PendingDataUrl{"a b", "text/plain"}},
      {"  data:IMAGE/PNG;base64,iVBORw==  ", PendingDataUrl{QByteArray::fromHex("89504e47"), "IMAGE/PNG"}},
      {"data:,x", PendingDataUrl{"x", "application/octet-stream"}},
      {"data:;base64,", PendingDataUrl{"", "application/octet-stream"}},
      {"data:text/plain,caf\u00e9%E2%82%AC\nline", PendingDataUrl{"caf\xc3\xa9\xe2\x82\xac\nline", "text/plain"}},
      {"data:text/plain;charset=utf-8,hi", std::nullopt},  // a parameter other than ;base64
      {"data:text/plain;base64,@@@@", std::nullopt},
      {"data:text/plain,100%", std::nullopt},
      {"data:text/plain,%zz", std::nullopt},
      {"data:text/plain,%FF", std::nullopt},  // not UTF-8
      {"data:text/plain", std::nullopt},
      {"https://example.com/a.png", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodePendingDataUrl(c.url), c.decoded) << c.url.toStdString();
}

TEST(PendingDataUrl, AgreesWithTheUrlStandardsReader) {
  // These URLs keep to common ground: the standard's reader accepts parameters, lower-cases the
  // type and has another default type, so several URLs of the test above would differ here.
  const QStringList urls = {"data:text/plain,a%20b%2Cc", "data:application/json;base64,eyJhIjoxfQ==",
                            "data:image/png;base64,iVBORw0KGgo=", "data:text/plain,%E2%9C%A8%20sparkle",
                            "data:application/octet-stream;base64,AP8A/gE="};
  // All URLs travel as one JSON argument, and the answers are matched to them by position.
  Json input = Json::array();
  for (const auto& url : urls) input.push_back(url.toStdString());
  const auto result = testing::runNodeScript(
      testing::sourceDir() + "/tests/conversation/dataset_threads/decode_data_urls.js", {input.dump()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto expected = Json::parse(result.out);
  for (qsizetype i = 0; i < urls.size(); ++i) {
    const auto decoded = decodePendingDataUrl(urls[i]);
    // Fatal, because the value is dereferenced on the next line.
    ASSERT_TRUE(decoded) << urls[i].toStdString();
    EXPECT_EQ((Json{decoded->mediaType.toStdString(), decoded->bytes.toHex().toStdString()}),
              expected.at(std::size_t(i)))
        << urls[i].toStdString();
  }
}

}  // namespace
}  // namespace tandrel::chat
