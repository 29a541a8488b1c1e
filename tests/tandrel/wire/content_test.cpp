/*
 * Checks the packed message format and the content kinds carried in it, in both directions. A
 * packed message is an 8-byte length, that many bytes of JSON header text, then a raw tail. The
 * first tests build such bytes by hand or with packMessage and split them again, including inputs
 * whose length prefix lies. The later ones pack content objects and compare exact header text, or
 * feed header text through packedText to unpackContent and inspect the result. The failure tables
 * compare an error's kind and, where given, its message, so a changed error type shows up here.
 */
#include "core/errors.h"
#include "tandrel/wire/content.h"
#include "tandrel/wire/packed_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace tandrel {
namespace {

// Takes ints so that values above 0x7f and character literals can stand in one list without
// narrowing errors; each is cast down to one byte.
QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(char(v));
  return out;
}

// A packed message built by hand: the 8-byte prefix is given explicitly so
// that lying prefixes can be written.
QByteArray rawPacked(std::uint64_t length, const QByteArray& rest) {
  QByteArray out;
  // Big-endian: the top byte goes out first, so a length of 2 becomes seven zero bytes and then 2.
  for (int shift = 56; shift >= 0; shift -= 8) out.append(char((length >> shift) & 0xff));
  return out + rest;
}

QByteArray packedText(const std::string& header, const QByteArray& tail = {}) {
  // The length counts the UTF-8 bytes of the header, not its characters, and leaves the tail out.
  return rawPacked(header.size(), QByteArray::fromStdString(header) + tail);
}

TEST(PackedMessage, EmptyHeaderIsEightByteLengthAndBraces) {
  // An empty object is written as the two bytes {}, hence the 2 at the end of the prefix.
  EXPECT_EQ(packMessage(Json::object()), bytesOf({0, 0, 0, 0, 0, 0, 0, 2, '{', '}'}));
}

TEST(PackedMessage, RoundTripsHeaderOrderAndTail) {
  Json header = Json::object();
  // Inserted as z then a, the reverse of alphabetical order, so a header type that sorted its keys
  // would fail the text comparison.
  header["z"] = 1;
  header["a"] = "é";
  // The explicit size is needed because the data starts with a NUL byte; without it the QByteArray
  // would end up empty.
  auto packed = packMessage(header, QByteArray("\x00\x01tail", 6));
  EXPECT_EQ(splitMessageHeader(packed), QString::fromUtf8(R"({"z":1,"a":"é"})"));
  EXPECT_EQ(splitMessagePayload(packed), QByteArray("\x00\x01tail", 6));

  auto message = unpackMessage(packed);
  // Comparing dumped text checks key order as well as values.
  EXPECT_EQ(message.header.dump(), header.dump());
  EXPECT_EQ(message.payload, QByteArray("\x00\x01tail", 6));

  EXPECT_TRUE(unpackMessage(packMessage(header)).payload.isEmpty());
}

TEST(PackedMessage, TailOfAnRvalueKeepsItsStorage) {
  QByteArray tail(64 * 1024, 'x');
  auto packed = packMessage(Json::object(), tail);
  // The tail starts after the 8 prefix bytes and the 2 bytes of {}. The address has to be taken
  // before the message is moved away.
  const char* tailStart = packed.constData() + 10;
  auto message = unpackMessage(std::move(packed));
  // Equal addresses show that the payload still lives in the buffer that was moved in; a copied
  // tail would have equal bytes but another address.
  EXPECT_EQ(message.payload.constData(), tailStart);
  EXPECT_EQ(message.payload, tail);
}

TEST(PackedMessage, MalformedInputFailsWithTheRightKind) {
  struct Case {
    const char* name;
    QByteArray bytes;
    // The wrapper type lets the three readers, which are different lambdas, sit in one table.
    std::function<void(const QByteArray&)> read;
    std::string expectedKind;
  };
  auto unpack = [](const QByteArray& b) { (void)unpackMessage(b); };
  auto header = [](const QByteArray& b) { (void)splitMessageHeader(b); };
  auto payload = [](const QByteArray& b) { (void)splitMessagePayload(b); };
  // The message near 2^64 claims 2^64 - 5 header bytes. Added to 8 in 64 bits that wraps to 3,
  // which is less than the 10 bytes present, so a check on the sum would let it pass. The one with
  // the high word set claims 2^32 bytes, which would read as 0 if the length were cut to 32 bits.
  std::vector<Case> cases = {
      {"shorter than the prefix", bytesOf({0, 0, 0}), unpack, "RangeError"},
      {"length beyond the end", rawPacked(10, "{}"), unpack, "RangeError"},
      {"length beyond the end (header)", rawPacked(3, "{}"), header, "RangeError"},
      {"length beyond the end (payload)", rawPacked(3, "{}"), payload, "RangeError"},
      // 8 + L would wrap around in 64 bits.
      {"length near 2^64", rawPacked(~std::uint64_t(0) - 4, "{}"), unpack, "RangeError"},
      {"high word set", rawPacked(std::uint64_t(1) << 32, "{}"), unpack, "RangeError"},
      {"invalid UTF-8", rawPacked(4, "{\"\xff\"}"), unpack, "FormatError"},
      {"invalid UTF-8 (header text)", rawPacked(4, "{\"\xff\"}"), header, "FormatError"},
      {"invalid JSON", packedText("{\"a\":"), unpack, "FormatError"},
      {"header is a list", packedText("[1,2]"), unpack, "TypeError"},
      {"header is a number", packedText("7"), unpack, "TypeError"},
  };
  for (const auto& c : cases) {
    try {
      c.read(c.bytes);
      // Reached only when the reader returned normally. The failure does not stop the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.expectedKind) << c.name << ": " << e.what();
    }
  }
}

TEST(PackedMessage, PackingANonObjectHeaderIsATypeError) {
  EXPECT_THROW((void)packMessage(Json::array()), TypeError);
}

// The header each kind writes, and its tail.
TEST(Content, PackWritesTheHeaderKeysInOrder) {
  struct Case {
    ContentPtr content;
    std::string header;
    QByteArray tail;
  };
  Json headers = Json::object();
  // Again b before a, so the expected text below also fixes the order of nested keys.
  headers["b"] = 1;
  headers["a"] = "x";
  Json object = Json::object();
  object["k"] = Json::array({1, 2.5, nullptr});
  // Optional keys are left out rather than written as null, as the error without a code shows. A
  // control message writes its status code and message only for the method "close": "open" drops
  // both, and "close" without a code is written with 1000.
  std::vector<Case> cases = {
      {std::make_shared<BinaryContent>(QByteArray("\x00\xff", 2), headers),
       R"({"type":"binary","headers":{"b":1,"a":"x"}})", QByteArray("\x00\xff", 2)},
      {std::make_shared<BinaryContent>(QByteArray()), R"({"type":"binary","headers":{}})", {}},
      {std::make_shared<LinkContent>("https://x/y", "y"), R"({"type":"link","name":"y","url":"https://x/y"})", {}},
      {std::make_shared<FileContent>(QByteArray("abc"), "a.txt", "text/plain"),
       R"({"type":"file","name":"a.txt","mime_type":"text/plain"})", "abc"},
      {std::make_shared<TextContent>("héllo"), R"({"type":"text","text":"héllo"})", {}},
      {std::make_shared<ErrorContent>("bad", 404), R"({"type":"error","text":"bad","code":404})", {}},
      {std::make_shared<ErrorContent>("bad"), R"({"type":"error","text":"bad"})", {}},
      {std::make_shared<JsonContent>(object), R"({"type":"json","json":{"k":[1,2.5,null]}})", {}},
      {std::make_shared<EmptyContent>(), R"({"type":"empty"})", {}},
      {std::make_shared<ControlContent>("open", 1011, "ignored"), R"({"type":"control","method":"open"})", {}},
      {std::make_shared<ControlContent>("close"), R"({"type":"control","method":"close","status_code":1000})", {}},
      {std::make_shared<ControlContent>("close", 1011, "boom"),
       R"({"type":"control","method":"close","status_code":1011,"message":"boom"})", {}},
  };
  for (const auto& c : cases) {
    auto packed = c.content->pack();
    EXPECT_EQ(splitMessageHeader(packed).toStdString(), c.header) << c.content->toString();
    // Only the binary and file cases expect a tail; the others must leave nothing after the
    // header.
    EXPECT_EQ(splitMessagePayload(packed), c.tail) << c.content->toString();
  }
}

TEST(Content, ReadersAndTextForms) {
  struct Case {
    std::string header;
    QByteArray tail;
    ContentKind kind;
    std::string text;
  };
  // The header map of a binary message is lenient: a list, null or a missing key reads as an empty
  // object. Link and empty content accept a tail they have no use for, and unknown header keys are
  // passed over. The file text form ends in a space.
  std::vector<Case> cases = {
      {R"({"type":"binary","headers":{"a":1}})", "xyz", ContentKind::binary,
       R"(BinaryContent: headers={"a":1} length=3)"},
      {R"({"type":"binary","headers":[1]})", "", ContentKind::binary, "BinaryContent: headers={} length=0"},
      {R"({"type":"binary"})", "", ContentKind::binary, "BinaryContent: headers={} length=0"},
      {R"({"type":"binary","headers":null})", "", ContentKind::binary, "BinaryContent: headers={} length=0"},
      {R"({"type":"link","url":"u","name":"n"})", "ignored", ContentKind::link, "LinkContent (n): u"},
      {R"({"type":"file","name":"a.png","mime_type":"image/png"})", "", ContentKind::file,
       "FileContent (image/png): a.png "},
      {R"({"type":"text","text":"hi"})", "", ContentKind::text, "TextContent: hi"},
      {R"({"type":"error","text":"no"})", "", ContentKind::error, "ErrorContent: text=no, code=null"},
      {R"({"type":"error","text":"no","code":"404"})", "", ContentKind::error, "ErrorContent: text=no, code=404"},
      {R"({"type":"json","json":{"b":1,"a":2}})", "", ContentKind::json, R"(JsonContent: {"b":1,"a":2})"},
      {R"({"type":"empty","extra":1})", "ignored", ContentKind::empty, "EmptyContent"},
      {R"({"type":"control","method":"close"})", "", ContentKind::control, "ControlContent: close"},
  };
  for (const auto& c : cases) {
    auto content = unpackContent(packedText(c.header, c.tail));
    EXPECT_EQ(content->kind(), c.kind) << c.header;
    EXPECT_EQ(content->toString(), c.text) << c.header;
  }
}

TEST(Content, FileWithEmptyTailIsAZeroByteFile) {
  auto content = unpackContent(packedText(R"({"type":"file","name":"e","mime_type":"x/y"})"));
  // contentAs gives a null pointer when the content is of another class, as the last check of this
  // test shows.
  auto* file = contentAs<FileContent>(content);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->data().isEmpty());
  EXPECT_EQ(contentAs<TextContent>(content), nullptr);
}

TEST(Content, IntegerRuleForErrorCodeAndStatusCode) {
  struct Case {
    // JSON text spliced into the header as it stands, so a string value carries its own quotes.
    std::string value;
    std::optional<std::int64_t> expected;
  };
  // Numbers lose their fraction towards zero: 404.7 gives 404 and -3.9 gives -3. Strings may have
  // spaces around them but must hold a whole integer, so "4.5" gives none. Booleans, null, lists
  // and objects give none, and so does whatever falls outside 64 signed bits; the largest value
  // that fits is kept.
  std::vector<Case> cases = {
      {"404", 404},        {"404.7", 404},    {"-3.9", -3},        {R"("404")", 404},
      {R"("-12")", -12},   {R"(" 7 ")", 7},   {R"("abc")", {}},    {R"("4.5")", {}},
      {R"("")", {}},       {"true", {}},      {"null", {}},        {"[1]", {}},
      {R"({"a":1})", {}},  {"1e300", {}},     {R"("99999999999999999999")", {}},
      {"18446744073709551615", {}},           {"9223372036854775807", INT64_MAX},
  };
  for (const auto& c : cases) {
    auto error = unpackContent(packedText(R"({"type":"error","text":"t","code":)" + c.value + "}"));
    EXPECT_EQ(contentAs<ErrorContent>(error)->code(), c.expected) << c.value;
    auto control =
        unpackContent(packedText(R"({"type":"control","method":"close","status_code":)" + c.value + "}"));
    // An unusable status code reads as none, not as the 1000 that packing would fill in.
    EXPECT_EQ(contentAs<ControlContent>(control)->statusCode(), c.expected) << c.value;
  }
  auto missing = unpackContent(packedText(R"({"type":"error","text":"t"})"));
  EXPECT_EQ(contentAs<ErrorContent>(missing)->code(), std::nullopt);
}

TEST(Content, ControlCloseReadWithoutStatusCodeGetsOneOnlyWhenPackedAgain) {
  auto content = unpackContent(packedText(R"({"type":"control","method":"close","message":null})"));
  auto* control = contentAs<ControlContent>(content);
  ASSERT_NE(control, nullptr);
  // Reading keeps the absence visible; the default of 1000 is applied by pack(), so it appears
  // only in the text below. A null message counts as absent and is not written back.
  EXPECT_EQ(control->statusCode(), std::nullopt);
  EXPECT_EQ(control->message(), std::nullopt);
  EXPECT_EQ(splitMessageHeader(content->pack()).toStdString(),
            R"({"type":"control","method":"close","status_code":1000})");
}

TEST(Content, DataTailKeepsTheIncomingStorage) {
  auto packed = BinaryContent(QByteArray(4096, 'd')).pack();
  // Counted back from the end, which avoids depending on the header's length. It must be taken
  // before the move below.
  const char* tailStart = packed.constData() + packed.size() - 4096;
  auto content = unpackContent(std::move(packed));
  EXPECT_EQ(contentAs<BinaryContent>(content)->data().constData(), tailStart);
}

TEST(Content, ReadFailures) {
  struct Case {
    std::string header;
    std::string kind;
    std::string message;  // checked when not empty
  };
  // Only an unknown type name is a StateError; missing or wrongly typed required fields are
  // TypeErrors. The optional close message is strict too: null was accepted above, but a number is
  // refused, unlike an unusable status code.
  std::vector<Case> cases = {
      {R"({"type":"video"})", "StateError", "Unknown content type: video"},
      {R"({"type":"text"})", "TypeError", ""},
      {R"({"type":"text","text":3})", "TypeError", ""},
      {R"({"type":5})", "TypeError", ""},
      {R"({"text":"no type"})", "TypeError", ""},
      {R"({"type":"link","url":"u"})", "TypeError", ""},
      {R"({"type":"file","name":"n"})", "TypeError", ""},
      {R"({"type":"error","code":1})", "TypeError", ""},
      {R"({"type":"json","json":[1]})", "TypeError", ""},
      {R"({"type":"json"})", "TypeError", ""},
      {R"({"type":"control"})", "TypeError", ""},
      {R"({"type":"control","method":"close","message":5})", "TypeError", ""},
  };
  for (const auto& c : cases) {
    try {
      (void)unpackContent(packedText(c.header));
      ADD_FAILURE() << c.header << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.header << ": " << e.what();
      if (!c.message.empty()) {
        EXPECT_EQ(e.what(), c.message);
      }
    }
  }
}

TEST(Content, ReadContentFromADecodedHeader) {
  auto header = Json::parse(R"({"type":"binary","headers":{"seq":2}})");
  // The header arrives already decoded and the tail separately, so no length prefix is involved.
  // Without a second argument, as in the last check, the tail takes its default.
  auto content = readContent(header, "chunk");
  EXPECT_EQ(contentAs<BinaryContent>(content)->data(), "chunk");
  EXPECT_EQ(contentAs<BinaryContent>(content)->headers()["seq"], 2);
  EXPECT_THROW((void)readContent(Json::array()), TypeError);
}

TEST(Content, ConstructorsRejectNonObjectMaps) {
  EXPECT_THROW(BinaryContent(QByteArray(), Json::array()), TypeError);
  // This is a JSON string value; the text is not parsed.
  EXPECT_THROW(JsonContent(Json("text")), TypeError);
}

TEST(JsonObject, CopiesAnObjectAndRejectsAnythingElse) {
  auto value = Json::parse(R"({"z":1,"a":{"b":null}})");
  // Equal dumps show that key order and the nested null survive the copy.
  EXPECT_EQ(jsonObject(value).dump(), value.dump());
  // One text for each JSON type other than object.
  for (const char* text : {"[]", "null", "1", R"("s")", "true"}) {
    EXPECT_THROW((void)jsonObject(Json::parse(text)), TypeError) << text;
  }
}

}  // namespace
}  // namespace tandrel
