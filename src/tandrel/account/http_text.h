#pragma once

// Text rules of the account client's HTTP traffic: how path arguments and
// query parameters are percent-encoded, and how a response body becomes text
// by the charset its Content-Type names.

#include <QByteArrayView>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel {

// One path argument: letters, digits and - _ . ! ~ * ' ( ) stay; every other
// byte of the UTF-8 form becomes %XX with uppercase hex (a space is %20, a
// slash %2F).
[[nodiscard]] std::string encodeUriComponent(std::string_view text);

// One query key or value: letters, digits and - . _ ~ stay, a space becomes
// "+", every other byte %XX with uppercase hex.
[[nodiscard]] std::string encodeQueryComponent(std::string_view text);

// Query parameters in the order they are sent.
using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// "k=v&k2=v2" with both sides encoded; a key with an empty value is written
// alone, without "=". Empty for no parameters.
[[nodiscard]] std::string encodeQuery(const QueryParameters& parameters);

// The charset parameter of a Content-Type value, lower-cased; empty when
// there is none.
[[nodiscard]] std::string contentTypeCharset(std::string_view contentType);

// The response body as UTF-8 text. The charset the Content-Type names is used
// when it is one of UTF-8, US-ASCII or ISO-8859-1 (with their usual aliases);
// "application/json" without a charset is UTF-8; anything else (no content
// type, no charset, an unknown charset) is Latin-1. Bytes that are invalid in
// the chosen charset throw FormatError.
[[nodiscard]] std::string decodeResponseText(QByteArrayView body, std::string_view contentType);

}  // namespace tandrel
