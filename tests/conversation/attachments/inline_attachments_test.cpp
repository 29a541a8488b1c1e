// What decides how a picked file is attached without a room: its detected
// MIME type, the model's accepted patterns, the data URL and photo names.

#include "conversation/attachments/inline_attachments.h"

#include "async/clock.h"
#include "core/json.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using Strings = std::vector<std::string>;

TEST(InlineAttachments, ModelPatternsDecideAcceptance) {
  struct Case {
    Strings accepted;
    const char* type;
    bool accepted_;
  };
  const std::vector<Case> cases = {
      {{}, "application/octet-stream", true},
      {{}, "", true},
      {{"application/pdf"}, "", false},
      {{"application/pdf"}, "image/png", false},
      {{" Application/PDF "}, "application/pdf", true},
      {{"image/*"}, "image/jpeg; q=0.9", true},
      {{"image/*"}, " IMAGE/PNG", true},
      {{"image/*"}, "imagex/png", false},
      {{"image/*"}, "text/plain", false},
      {{"text/plain"}, "text/plain;charset=utf-8", true},
      {{"*"}, "anything/else", true},
      {{"*/*"}, "application/octet-stream", true},
      {{"*/*"}, " ; charset=x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceptsMimeType(c.accepted, c.type), c.accepted_) << c.type << " against " << c.accepted.size();
  }
  EXPECT_TRUE(acceptsImages({}));
  // One image pattern among others is enough.
  EXPECT_TRUE(acceptsImages({"application/pdf", " Image/PNG "}));
  EXPECT_TRUE(acceptsImages({"*/*"}));
  EXPECT_FALSE(acceptsImages({"application/pdf", "text/*"}));
}

TEST(InlineAttachments, TypesFromNameAndBytes) {
  const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* type;
  };
  // "no-extension" and "blob" have no suffix to go by, so their types must come from the bytes.
  const std::vector<Case> cases = {
      {"photo.png", png, "image/png"},
      {"no-extension", png, "image/png"},
      {"report.pdf", "%PDF-1.4\n", "application/pdf"},
      {"notes.txt", "hello", "text/plain"},
      {"blob", QByteArray::fromHex("00ff00fe01"), "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectMimeType(c.name, c.bytes), c.type) << c.name;
  // The last six bits of "hi?" are all ones, which the standard base64 alphabet writes as "/" and
  // the URL-safe one as "_".
  EXPECT_EQ(inlineDataUrl("text/plain", "hi?"), "data:text/plain;base64,aGk/");

  // The URL standard's reader gets back the type and every byte.
  Json urls = Json::array();
  for (const auto& c : cases) urls.push_back(inlineDataUrl(detectMimeType(c.name, c.bytes), c.bytes));
  const auto result = testing::runNodeScript(
      testing::sourceDir() + "/tests/conversation/dataset_threads/decode_data_urls.js", {urls.dump()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto decoded = Json::parse(result.out);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Bytes are compared as hex because the blob's are not valid text and could not pass through a
    // JSON string unchanged.
    EXPECT_EQ(decoded.at(i), (Json{cases[i].type, cases[i].bytes.toHex().toStdString()})) << cases[i].name;
  }
}

TEST(InlineAttachments, PhotoNamesShareOneBase) {
  // Local time with 700 ms. The name keeps the local hour and drops the fraction, giving second 02
  // and not 03.
  const QDateTime taken(QDate(2024, 3, 7), QTime(9, 15, 2, 700));
  async::FakeClock clock(Timestamp::fromQDateTime(taken));
  async::ScopedClock scoped(clock);
  EXPECT_EQ(PhotoNamer::base(), "IMG_20240307_091502");
  // The first name has no number and the later ones count from _1. Extensions are upper-cased,
  // with JPEG kept as it is. "three" has none, since the dot in dir.v2 belongs to a folder, and
  // "four." has an empty one; both fall back to JPG.
  EXPECT_EQ(PhotoNamer::generateBatchNames({"/a/one.jpeg", "two.png", "/dir.v2/three", "four.", "/x/.Heic"}),
            (Strings{"IMG_20240307_091502.JPEG", "IMG_20240307_091502_1.PNG", "IMG_20240307_091502_2.JPG",
                     "IMG_20240307_091502_3.JPG", "IMG_20240307_091502_4.HEIC"}));
  EXPECT_EQ(PhotoNamer::generateBatchNames({}), Strings{});
}

}  // namespace
}  // namespace tandrel::chat
