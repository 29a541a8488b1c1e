/*
 * Turns typed contents into packed messages and back. Writing goes from pack() through a kind's
 * header() and tail() to packMessage. Reading goes from unpackContent to readContent, which takes
 * "type" from the header and hands header and tail to the matching reader in a fixed table. A
 * header that is already decoded enters at readContent directly. Optional codes pass through
 * lenientInteger, which gives none where a required key would fail with an exception.
 */
#include "tandrel/wire/content.h"

#include "core/errors.h"
#include "tandrel/wire/packed_message.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel {

namespace {

// Shared by the constructors, readContent and jsonObject, so a non-object fails with the same text
// everywhere, naming the type found.
[[noreturn]] void notAnObject(const Json& value) {
  throw TypeError(std::string("type '") + json::typeName(value) +
                  "' is not a subtype of type 'Map<String, dynamic>'");
}

// Trims blanks first, so " 42 " gives 42; a blank text or a number outside the signed 64-bit range
// gives none.
std::optional<std::int64_t> integerFromText(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  // std::from_chars accepts a minus sign but no plus, so a plus is removed first: "+7" is parsed
  // as "7".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end is checked as well as the error, because from_chars reads "12x" as 12 and stops at the
  // "x" without failing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The lenient integer rule of "code" and "status_code".
std::optional<std::int64_t> lenientInteger(const Json& header, std::string_view key) {
  auto f = json::field(header, key);
  if (!f.isPresent()) return std::nullopt;
  const Json& v = *f.value;
  if (v.is_number_integer()) {
    // A larger unsigned value would turn negative in the conversion, so 9223372036854775808 gives
    // none.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    // 404.9 becomes 404 and -1.9 becomes -1. The range test that follows is a negated condition so
    // that NaN, for which both comparisons are false, is rejected too.
    double d = std::trunc(v.get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return std::int64_t(d);
  }
  if (v.is_string()) return integerFromText(v.get_ref<const std::string&>());
  return std::nullopt;
}

// An absent code prints as "null", as in "ErrorContent: text=busy, code=null".
std::string codeText(std::optional<std::int64_t> code) {
  return code ? std::to_string(*code) : std::string("null");
}

using Reader = std::function<ContentPtr(const Json& header, QByteArray tail)>;

// The content type table, in its fixed order.
const std::vector<std::pair<std::string_view, Reader>>& contentTypes() {
  // Built on first use and shared by later calls; the names view string literals, so they stay
  // valid. A new kind needs an entry here, or readContent rejects it.
  static const std::vector<std::pair<std::string_view, Reader>> table = {
      {"binary",
       [](const Json& h, QByteArray tail) -> ContentPtr {
         auto f = json::field(h, "headers");
         // Missing or non-object headers become an empty object; passing such a value on would
         // make the constructor throw.
         Json headers = f.isPresent() && f.value->is_object() ? *f.value : Json::object();
         return std::make_shared<BinaryContent>(std::move(tail), std::move(headers));
       }},
      {"link",
       [](const Json& h, QByteArray) -> ContentPtr {
         return std::make_shared<LinkContent>(json::reqString(h, "url"), json::reqString(h, "name"));
       }},
      {"file",
       [](const Json& h, QByteArray tail) -> ContentPtr {
         return std::make_shared<FileContent>(std::move(tail), json::reqString(h, "name"),
                                              json::reqString(h, "mime_type"));
       }},
      {"text",
       [](const Json& h, QByteArray) -> ContentPtr {
         return std::make_shared<TextContent>(json::reqString(h, "text"));
       }},
      {"error",
       [](const Json& h, QByteArray) -> ContentPtr {
         return std::make_shared<ErrorContent>(json::reqString(h, "text"), lenientInteger(h, "code"));
       }},
      {"json",
       [](const Json& h, QByteArray) -> ContentPtr {
         return std::make_shared<JsonContent>(json::reqObject(h, "json"));
       }},
      {"empty", [](const Json&, QByteArray) -> ContentPtr { return std::make_shared<EmptyContent>(); }},
      {"control",
       [](const Json& h, QByteArray) -> ContentPtr {
         // Read in its own statement because function arguments are evaluated in an unspecified
         // order: a missing method fails before the message is looked at.
         auto method = json::reqString(h, "method");
         return std::make_shared<ControlContent>(std::move(method), lenientInteger(h, "status_code"),
                                                 json::optString(h, "message"));
       }},
  };
  return table;
}

}  // namespace

QByteArray Content::pack() const { return packMessage(header(), tail()); }

BinaryContent::BinaryContent(QByteArray data, Json headers)
    : data_(std::move(data)), headers_(std::move(headers)) {
  // Tests the member, since the parameter was already moved from in the initializer list.
  if (!headers_.is_object()) notAnObject(headers_);
}

Json BinaryContent::header() const {
  Json h = Json::object();
  h["type"] = "binary";
  h["headers"] = headers_;
  return h;
}

std::string BinaryContent::toString() const {
  return "BinaryContent: headers=" + json::dump(headers_) + " length=" + std::to_string(data_.size());
}

LinkContent::LinkContent(std::string url, std::string name) : url_(std::move(url)), name_(std::move(name)) {}

Json LinkContent::header() const {
  Json h = Json::object();
  h["type"] = "link";
  h["name"] = name_;
  h["url"] = url_;
  return h;
}

std::string LinkContent::toString() const { return "LinkContent (" + name_ + "): " + url_; }

FileContent::FileContent(QByteArray data, std::string name, std::string mimeType)
    : data_(std::move(data)), name_(std::move(name)), mimeType_(std::move(mimeType)) {}

Json FileContent::header() const {
  Json h = Json::object();
  h["type"] = "file";
  h["name"] = name_;
  h["mime_type"] = mimeType_;
  return h;
}

std::string FileContent::toString() const { return "FileContent (" + mimeType_ + "): " + name_ + " "; }

TextContent::TextContent(std::string text) : text_(std::move(text)) {}

Json TextContent::header() const {
  Json h = Json::object();
  h["type"] = "text";
  h["text"] = text_;
  return h;
}

std::string TextContent::toString() const { return "TextContent: " + text_; }

ErrorContent::ErrorContent(std::string text, std::optional<std::int64_t> code)
    : text_(std::move(text)), code_(code) {}

Json ErrorContent::header() const {
  Json h = Json::object();
  h["type"] = "error";
  h["text"] = text_;
  // Without a code the key is left out rather than written as null; lenientInteger reads the
  // missing key back as none.
  if (code_) h["code"] = *code_;
  return h;
}

std::string ErrorContent::toString() const { return "ErrorContent: text=" + text_ + ", code=" + codeText(code_); }

JsonContent::JsonContent(Json json) : json_(std::move(json)) {
  if (!json_.is_object()) notAnObject(json_);
}

Json JsonContent::header() const {
  Json h = Json::object();
  h["type"] = "json";
  h["json"] = json_;
  return h;
}

std::string JsonContent::toString() const { return "JsonContent: " + json::dump(json_); }

Json EmptyContent::header() const {
  Json h = Json::object();
  h["type"] = "empty";
  return h;
}

ControlContent::ControlContent(std::string method, std::optional<std::int64_t> statusCode,
                               std::optional<std::string> message)
    : method_(std::move(method)), statusCode_(statusCode), message_(std::move(message)) {}

Json ControlContent::header() const {
  Json h = Json::object();
  h["type"] = "control";
  h["method"] = method_;
  // A status or message given with another method is not written, so it does not survive a round
  // trip. A "close" without a status reads back with 1000, not as none.
  if (method_ == "close") {
    h["status_code"] = statusCode_.value_or(1000);
    if (message_) h["message"] = *message_;
  }
  return h;
}

std::string ControlContent::toString() const { return "ControlContent: " + method_; }

ContentPtr readContent(const Json& header, QByteArray tail) {
  if (!header.is_object()) notAnObject(header);
  auto type = json::reqString(header, "type");
  // The names are distinct, so at most one reader runs. Moving the tail inside the loop is sound
  // because a match returns at once; kinds without data drop the tail they are given.
  for (const auto& [name, reader] : contentTypes()) {
    if (name == type) return reader(header, std::move(tail));
  }
  throw StateError("Unknown content type: " + type);
}

// Moving the payload on lets a binary or file content take over the tail without another copy of
// its bytes.
ContentPtr unpackContent(QByteArray bytes) {
  auto message = unpackMessage(std::move(bytes));
  return readContent(message.header, std::move(message.payload));
}

Json jsonObject(const Json& value) {
  if (!value.is_object()) notAnObject(value);
  return value;
}

}  // namespace tandrel
