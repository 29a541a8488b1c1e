#include "yaml/yaml_writer.h"

#include "core/errors.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tandrel {
namespace {

// One code point of `text` at `at`, advancing `at`; fails on bytes that are
// not UTF-8.
char32_t writerNextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    throw FormatError("Text is not valid UTF-8.");
  }
  if (at + std::size_t(length) > text.size()) throw FormatError("Text is not valid UTF-8.");
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(at + std::size_t(i));
    if ((next & 0xC0) != 0x80) throw FormatError("Text is not valid UTF-8.");
    cp = (cp << 6) | (next & 0x3F);
  }
  static constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[std::size_t(length)] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    throw FormatError("Text is not valid UTF-8.");
  }
  at += std::size_t(length);
  return cp;
}

// Characters YAML does not allow unescaped, and those a YAML 1.1 reader
// takes for line breaks or a byte order mark.
bool writerNeedsEscape(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return true;
  if (cp >= 0x80 && cp <= 0x9F) return true;
  return cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

std::string writerDoubleQuoted(std::string_view text) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t cp = writerNextCodePoint(text, at);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (writerNeedsEscape(cp)) {
      std::array<char, 8> hex{};
      std::snprintf(hex.data(), hex.size(), "\\u%04X", unsigned(cp));
      out += hex.data();
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  out += '"';
  return out;
}

// Whether every character may stand unescaped (tabs and line breaks aside).
bool writerAllPrintable(std::string_view text, bool allowTabsAndBreaks) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      // Printable ASCII, the bulk of every document: no decoding.
      ++at;
      continue;
    }
    const char32_t cp = writerNextCodePoint(text, at);
    if (allowTabsAndBreaks && (cp == '\t' || cp == '\n')) continue;
    if (writerNeedsEscape(cp)) return false;
  }
  return true;
}

// Whether `text` is one of the words readers take for a null, a boolean or
// a special float, in any letter case.
bool writerIsReservedWord(std::string_view text) {
  if (text.size() > 5) return false;
  static constexpr std::array<std::string_view, 12> kReserved{"null", "true", "false", "yes", "no", "on",
                                                              "off",  "y",    "n",     ".inf", ".nan", "nan"};
  for (auto word : kReserved) {
    if (word.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      same = c == word[i];
    }
    if (same) return true;
  }
  return false;
}

// Whether `text` reads back as the same text when written plain, by this
// reader and by YAML 1.1 readers alike. Conservative: what might read as a
// number, boolean, null, merge key or anything else is quoted.
bool writerPlainIsSafe(std::string_view text) {
  if (text.empty()) return false;
  const char first = text.front();
  const char last = text.back();
  if (first == ' ' || last == ' ' || last == ':') return false;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`<=~+.").find(first) != std::string_view::npos) return false;
  if (first >= '0' && first <= '9') return false;
  // One pass for the flow indicators, ": " and " #".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' || c == '[' || c == ']' || c == '{' || c == '}') return false;
    if (c == ':' && i + 1 < text.size() && text[i + 1] == ' ') return false;
    if (c == '#' && i > 0 && text[i - 1] == ' ') return false;
  }
  if (writerIsReservedWord(text)) return false;
  return writerAllPrintable(text, false);
}

// Whether a multi-line text can be a literal block ("|") and read back
// exactly: no characters that need escapes, no carriage returns, no
// whitespace at line ends (readers differ on it) and a first line with
// content that does not start with a blank.
bool writerLiteralIsSafe(std::string_view text) {
  if (text.find('\n') == std::string_view::npos || text.find('\r') != std::string_view::npos) return false;
  if (!writerAllPrintable(text, true)) return false;
  bool sawContent = false;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    if (!line.empty()) {
      if (line.back() == ' ' || line.back() == '\t') return false;
      if (!sawContent && (line.front() == ' ' || line.front() == '\t')) return false;
      sawContent = true;
    } else if (!sawContent) {
      // Leading empty lines would be read as part of the indentation.
      return false;
    }
    lineStart = lineEnd + 1;
  }
  return sawContent;
}

std::string writerNumber(const Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) {
    std::array<char, 24> digits{};
    const auto written = value.is_number_unsigned()
                             ? std::to_chars(digits.data(), digits.data() + digits.size(), value.get<std::uint64_t>())
                             : std::to_chars(digits.data(), digits.data() + digits.size(), value.get<std::int64_t>());
    return std::string(digits.data(), written.ptr);
  }
  const double d = value.get<double>();
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
  std::string text = json::doubleText(d);
  // YAML 1.1 readers take only numbers with a point for floats ("1e+21").
  if (text.find('.') == std::string::npos) {
    const std::size_t exponent = text.find_first_of("eE");
    if (exponent == std::string::npos) {
      text += ".0";
    } else {
      text.insert(exponent, ".0");
    }
  }
  return text;
}


constexpr std::size_t kWriterLongestImplicitKey = 1000;

class YamlEmitter final {
public:
  std::string take() { return std::move(out_); }

  // The value after "key:" or "- " (the caller wrote that and nothing after).
  void value(const Json& value, int indent, bool afterDash) {
    if (value.is_object() && !value.empty()) {
      if (afterDash) {
        map(value, indent, true);
      } else {
        out_ += '\n';
        map(value, indent, false);
      }
      return;
    }
    if (value.is_array() && !value.empty()) {
      if (afterDash) {
        list(value, indent, true);
      } else {
        out_ += '\n';
        list(value, indent, false);
      }
      return;
    }
    out_ += ' ';
    scalar(value, indent);
    out_ += '\n';
  }

  void root(const Json& value) {
    if (value.is_object() && !value.empty()) return map(value, 0, false);
    if (value.is_array() && !value.empty()) return list(value, 0, false);
    if (value.is_string()) {
      // A top-level block scalar would need its own indentation rules.
      const auto& text = value.get_ref<const std::string&>();
      out_ += writerPlainIsSafe(text) ? text : writerDoubleQuoted(text);
    } else {
      scalar(value, 0);
    }
    out_ += '\n';
  }

private:
  void pad(int indent) { out_.append(std::size_t(indent), ' '); }

  // Entries at `indent`; the first without padding when it follows a dash.
  void map(const Json& value, int indent, bool firstInline) {
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!(first && firstInline)) pad(indent);
      first = false;
      const std::string& name = it.key();
      if (name.size() <= kWriterLongestImplicitKey && writerPlainIsSafe(name)) {
        out_ += name;
      } else {
        const std::string key = writerDoubleQuoted(name);
        if (key.size() > kWriterLongestImplicitKey) {
          // Readers take implicit keys of at most 1024 characters.
          out_ += "? " + key + "\n";
          pad(indent);
        } else {
          out_ += key;
        }
      }
      out_ += ':';
      this->value(it.value(), indent + 2, false);
    }
  }

  void list(const Json& value, int indent, bool firstInline) {
    bool first = true;
    for (const auto& item : value) {
      if (!(first && firstInline)) pad(indent);
      first = false;
      out_ += '-';
      if ((item.is_object() || item.is_array()) && !item.empty()) {
        out_ += ' ';
        this->value(item, indent + 2, true);
      } else {
        this->value(item, indent + 2, false);
      }
    }
  }

  // A scalar or an empty collection on the current line; block texts go on
  // the lines after, at `indent`.
  void scalar(const Json& value, int indent) {
    if (value.is_null()) {
      out_ += "null";
    } else if (value.is_boolean()) {
      out_ += value.get<bool>() ? "true" : "false";
    } else if (value.is_number()) {
      out_ += writerNumber(value);
    } else if (value.is_object()) {
      out_ += "{}";
    } else if (value.is_array()) {
      out_ += "[]";
    } else if (value.is_string()) {
      text(value.get_ref<const std::string&>(), indent);
    } else {
      throw FormatError(std::string("A ") + value.type_name() + " value has no YAML form.");
    }
  }

  void text(const std::string& text, int indent) {
    if (writerPlainIsSafe(text)) {
      out_ += text;
      return;
    }
    if (!writerLiteralIsSafe(text)) {
      out_ += writerDoubleQuoted(text);
      return;
    }
    std::size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
    out_ += trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
    const std::string_view body(text.data(), text.size() - (trailing == 0 ? 0 : 1));
    std::size_t lineStart = 0;
    while (lineStart <= body.size()) {
      std::size_t lineEnd = body.find('\n', lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = body.size();
      out_ += '\n';
      const std::string_view line = body.substr(lineStart, lineEnd - lineStart);
      if (!line.empty()) {
        pad(indent);
        out_.append(line);
      }
      lineStart = lineEnd + 1;
    }
  }

  std::string out_;
};

}  // namespace

std::string dumpYaml(const Json& value) {
  YamlEmitter emitter;
  emitter.root(value);
  return emitter.take();
}

}  // namespace tandrel
