/*
 * Checks the strict byte-to-text conversions: UTF-8 validation and decoding, decoding in chunks,
 * and Base64 in two alphabets. Whole-buffer decoding must refuse malformed bytes with a
 * FormatError that carries the offset, while the stream decoder holds back an unfinished character
 * until more bytes or the finish call arrive. Several inputs put the bad byte near multiples of
 * eight, where a decoder that skips ASCII a word at a time could go wrong.
 */
#include "core/errors.h"
#include "core/text_codec.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

TEST(Utf8, StrictDecodeRejectsMalformedInput) {
  struct Case {
    QByteArray bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"\xc3\xa9", true},                 // é
      {"\xf0\x9f\x98\x80", true},         // 😀
      {"\xc3", false},                    // cut short
      {"\xc0\xaf", false},                // overlong
      {"\xed\xa0\x80", false},            // surrogate
      {"\xf4\x90\x80\x80", false},        // above U+10FFFF
      {"\xff", false},
      // Past whole words of ASCII, on and off a word's edge.
      {"sixteen ascii by\xc3\xa9tes and more", true},
      {"seven b\xc3\xa9", true},
      {"eight by\xc3", false},
      {"a run of ascii longer than a word \xed\xa0\x80 then more", false},
  };
  for (const auto& c : cases) {
    // Failures print the bytes as hex, since malformed text could not be shown reliably.
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes.toHex().toStdString();
    if (c.valid) {
      EXPECT_NO_THROW((void)decodeUtf8(c.bytes));
    } else {
      EXPECT_THROW((void)decodeUtf8(c.bytes), FormatError);
    }
  }
}

TEST(Utf8, TheFailureNamesTheFirstInvalidByte) {
  for (int at : {0, 3, 7, 8, 9, 15, 16, 40}) {
    // The prefix is exactly `at` valid bytes, so the expected offset equals `at`; 7, 8 and 9 lie
    // on both sides of a word's edge.
    QByteArray bytes(at, 'a');
    bytes += "\xff and ascii after it";
    try {
      (void)decodeUtf8ToStd(bytes);
      ADD_FAILURE() << "accepted a bad byte at " << at;
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid UTF-8 byte (at offset " + std::to_string(at) + ")");
    }
  }
}

TEST(Utf8, StreamDecoderKeepsACharacterSplitAcrossChunks) {
  // The literal is split before the b because \x80b would be read as one hex escape.
  const QByteArray text = "a\xf0\x9f\x98\x80" "b\xc3\xa9";
  for (int cut = 0; cut <= text.size(); ++cut) {
    // Starting at `cut` lets the middle chunk be empty; the eight bytes are tried in every
    // division into three.
    for (int cut2 = cut; cut2 <= text.size(); ++cut2) {
      Utf8StreamDecoder d;
      QString out = d.decode(text.left(cut));
      out += d.decode(text.mid(cut, cut2 - cut));
      out += d.decode(text.mid(cut2));
      out += d.finish();
      EXPECT_EQ(out, QString::fromUtf8(text)) << cut << "," << cut2;
    }
  }
  Utf8StreamDecoder d;
  EXPECT_EQ(d.decode("x\xc3"), QStringLiteral("x"));
  // The lead byte held back from the previous call can no longer be completed, so finishing turns
  // it into U+FFFD.
  EXPECT_EQ(d.finish(), QString(QChar(0xFFFD)));
}

TEST(Base64, EncodesAndDecodesBothAlphabetsStrictly) {
  // The explicit length is needed because the data holds a zero byte, where a length taken from
  // the C string would stop.
  const QByteArray data("\xfb\xff\x00hi", 5);
  EXPECT_EQ(base64Encode(data), "+/8AaGk=");
  EXPECT_EQ(base64Encode(data, Base64Alphabet::url), "-_8AaGk=");
  EXPECT_EQ(base64Encode(data, Base64Alphabet::url, false), "-_8AaGk");
  EXPECT_EQ(base64Decode("+/8AaGk="), data);
  EXPECT_EQ(base64Decode("-_8AaGk", Base64Alphabet::url), data);
  // The url alphabet takes text with or without padding; the standard one insists on it.
  EXPECT_EQ(base64Decode("-_8AaGk=", Base64Alphabet::url), data);
  EXPECT_EQ(base64Decode(""), QByteArray());
  EXPECT_THROW((void)base64Decode("+/8AaGk"), FormatError);     // unpadded standard
  EXPECT_THROW((void)base64Decode("*/8AaGk="), FormatError);    // outside the alphabet
  EXPECT_THROW((void)base64Decode("-_8AaGk="), FormatError);    // url chars in standard
}

}  // namespace
}  // namespace tandrel
