/*
 * Encodes text for URLs and decodes response bodies. Both URL encoders run one byte-wise routine
 * with their own set of kept characters, and the query builder joins encoded pairs. Decoding first
 * finds the charset in the Content-Type, maps its name to one of the supported kinds, and then
 * converts the body to UTF-8.
 */
#include "tandrel/account/http_text.h"

#include "core/errors.h"
#include "core/text_codec.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cctype>

namespace tandrel {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Fixed ASCII ranges keep the locale out, so each byte of a multi-byte UTF-8 character is
// percent-encoded.
bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <class Keep>
std::string percentEncode(std::string_view text, Keep keep, bool spaceAsPlus) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // The cast matters for the shift below: a negative char would index outside the hex table.
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else if (spaceAsPlus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High half first: "é" is the bytes C3 A9 and becomes "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// The result is a view into the same characters, so the underlying text must outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

enum class Charset { utf8, ascii, latin1, unknown };

// The comparison is exact, so `name` must already be lower-cased, as contentTypeCharset returns
// it.
Charset charsetByName(const std::string& name) {
  static constexpr std::array<std::string_view, 2> utf8{"utf-8", "utf8"};
  static constexpr std::array<std::string_view, 11> ascii{
      "us-ascii", "ascii", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso-ir-6", "iso_646.irv:1991",
      "iso646-us", "us", "ibm367", "cp367", "csascii"};
  static constexpr std::array<std::string_view, 9> latin1{
      "iso-8859-1", "iso_8859-1", "iso_8859-1:1987", "iso-ir-100", "latin1", "l1",
      "ibm819", "cp819", "csisolatin1"};
  auto in = [&](const auto& names) { return std::find(names.begin(), names.end(), name) != names.end(); };
  if (in(utf8)) return Charset::utf8;
  if (in(ascii)) return Charset::ascii;
  if (in(latin1)) return Charset::latin1;
  return Charset::unknown;
}

std::string latin1ToUtf8(QByteArrayView body) {
  return QString::fromLatin1(body).toStdString();
}

}  // namespace

std::string encodeUriComponent(std::string_view text) {
  return percentEncode(
      text,
      [](unsigned char c) {
        return isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
               c == '\'' || c == '(' || c == ')';
      },
      false);
}

std::string encodeQueryComponent(std::string_view text) {
  // "+" is not among the kept characters and becomes "%2B", which keeps it distinct from an
  // encoded space.
  return percentEncode(
      text, [](unsigned char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; },
      true);
}

std::string encodeQuery(const QueryParameters& parameters) {
  std::string out;
  for (const auto& [key, value] : parameters) {
    if (!out.empty()) out += '&';
    out += encodeQueryComponent(key);
    // {"a", ""}, {"b", "1"} gives "a&b=1".
    if (!value.empty()) {
      out += '=';
      out += encodeQueryComponent(value);
    }
  }
  return out;
}

std::string contentTypeCharset(std::string_view contentType) {
  auto rest = contentType;
  auto semicolon = rest.find(';');
  while (semicolon != std::string_view::npos) {
    // `rest` moves past the semicolon and the next one is found before any `continue`, so each
    // turn makes progress and the loop ends.
    rest.remove_prefix(semicolon + 1);
    semicolon = rest.find(';');
    auto parameter = trim(rest.substr(0, semicolon));
    auto equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (lower(trim(parameter.substr(0, equals))) != "charset") continue;
    auto value = trim(parameter.substr(equals + 1));
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // The first charset parameter wins; an empty one reads the same as none.
    return lower(value);
  }
  return {};
}

std::string decodeResponseText(QByteArrayView body, std::string_view contentType) {
  const auto charset = contentTypeCharset(contentType);
  Charset chosen = Charset::latin1;
  if (!charset.empty()) {
    // A named charset takes precedence over the JSON default: "application/json; charset=latin1"
    // is read as Latin-1.
    chosen = charsetByName(charset);
  } else if (lower(trim(contentType.substr(0, contentType.find(';')))) == "application/json") {
    chosen = Charset::utf8;
  }
  switch (chosen) {
    case Charset::utf8:
      return decodeUtf8ToStd(body);
    case Charset::ascii:
      for (qsizetype i = 0; i < body.size(); ++i) {
        // ASCII has no bytes above 0x7F, so the first one stops the decoding and is reported with
        // its value and offset.
        if (static_cast<unsigned char>(body[i]) > 0x7F) {
          throw FormatError("Invalid value in input: " +
                            std::to_string(static_cast<unsigned char>(body[i])) + " at offset " +
                            std::to_string(i));
        }
      }
      return toStd(body);
    case Charset::latin1:
    case Charset::unknown:
      break;
  }
  // Every byte is a Latin-1 character, so this fallback for unknown charsets cannot fail on the
  // body's content.
  return latin1ToUtf8(body);
}

}  // namespace tandrel
