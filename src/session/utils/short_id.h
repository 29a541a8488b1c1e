#pragma once

// Short ids: a UUID written in 58 unambiguous characters (no "0", "O", "I"
// or "l"), padded on the left with "1" to 22 characters. Used where an id is
// shown to people (the account management link, a session's title).

#include "core/errors.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::studio {

inline constexpr std::string_view kHexAlphabet = "0123456789abcdef";
inline constexpr std::string_view kShortIdAlphabet = "123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";

// Text with a character outside the converter's source alphabet.
class NonAlphabeticException final : public Error {
public:
  NonAlphabeticException() : Error("Non-alphabetic characters") {}
  [[nodiscard]] const char* kind() const noexcept override { return "NonAlphabeticException"; }
};

// Base conversion between two alphabets of distinct characters.
class Converter final {
public:
  Converter(std::string sourceAlphabet, std::string targetAlphabet);
  [[nodiscard]] bool isValid(std::string_view text) const;
  // NonAlphabeticException for a character outside the source alphabet; the
  // empty text gives the target's first character.
  [[nodiscard]] std::string convert(std::string_view text) const;

private:
  std::string source_;
  std::string target_;
};

using Translator = std::function<std::string(std::string_view)>;

// The hexadecimal-to-58-character converter as a function.
[[nodiscard]] Translator anyBase();

struct UuidOptions {
  bool consistentLength = true;
  std::size_t shortIdLength = 22;
  char paddingChar = '1';
};

// The smallest whole number not below log(2^128) / log(alphabetLength).
[[nodiscard]] std::size_t getShortIdLength(std::size_t alphabetLength);
[[nodiscard]] UuidOptions paddingParams();

// Lower-cases, drops every "-", translates and pads on the left; a longer
// result is not cut.
[[nodiscard]] std::string shortenUUID(std::string_view uuid, const Translator& translator, const UuidOptions& options);
// NonAlphabeticException for anything but hexadecimal digits and "-".
[[nodiscard]] std::string fromUUID(std::string_view uuid);
// fromUUID, or none when it fails.
[[nodiscard]] std::optional<std::string> maybeFromUUID(std::string_view uuid);

}  // namespace tandrel::studio
