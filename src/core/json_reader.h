#pragma once

// A reader of JSON text that hands its handler the parse events of
// nlohmann's sax_parse (the same member functions, the same values, in the
// same order), several times faster than the library's lexer: one pass over
// the bytes, strings copied out in runs, numbers read in place. It accepts
// and refuses exactly what the library accepts and refuses (a leading byte
// order mark, no comments, nothing after the value); a refused text is one
// the library refuses too, so that its error text, when wanted, comes from
// the library (throwLibraryParseError).
//
// Handlers: null(), boolean(bool), number_integer(std::int64_t),
// number_unsigned(std::uint64_t), number_float(double, const std::string&)
// (the text is always empty), string(std::string&) and key(std::string&)
// (the handler may move from them), start_object(std::size_t) and
// start_array(std::size_t) (with std::size_t(-1), "unknown", as the library),
// end_object(), end_array(); each returns false to stop the read.
// Nesting is the handler's to limit (JsonNesting); the reader's own state
// lives on the heap, so any depth is read without recursion.
//
// A handler with string_view(std::string_view) and key_view(std::string_view)
// gets texts and names through those instead, as views valid for the call
// only: a text without escapes is then never copied, but viewed in place.

#include "core/json.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <locale.h>

namespace tandrel::json {

enum class ReadOutcome {
  read,       // the whole text was one value, every event handed over
  malformed,  // the library refuses the text at the same place
  stopped,    // the handler returned false
};

// Bytes >= 0x80 of a string as the library checks them: well-formed UTF-8,
// no overlong forms, no surrogates, nothing past U+10FFFF. Returns the
// length of the sequence starting at `p`, or 0 when it is ill-formed.
inline std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const auto in = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
  const unsigned char c = p[0];
  const std::size_t left = std::size_t(end - p);
  if (in(c, 0xC2, 0xDF)) return left >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
  if (in(c, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;
    return in(p[1], low, high) && in(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (in(c, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return in(p[1], low, high) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

template <class Handler>
concept TakesTextViews = requires(Handler& handler, std::string_view text) {
  { handler.string_view(text) } -> std::same_as<bool>;
  { handler.key_view(text) } -> std::same_as<bool>;
};

template <class Handler>
class JsonReader final {
public:
  JsonReader(std::string_view text, Handler& handler) : text_(text), handler_(handler) {}

  ReadOutcome read() {
    if (!text_.empty() && static_cast<unsigned char>(text_[0]) == 0xEF) {
      if (text_.substr(0, 3) != "\xEF\xBB\xBF") return ReadOutcome::malformed;
      at_ = 3;
    }
    // The open containers, innermost last: true for an object.
    std::vector<bool> open;
    while (true) {
      // A value is due.
      skipSpace();
      if (at_ == text_.size()) return ReadOutcome::malformed;
      const char c = text_[at_];
      if (c == '{') {
        ++at_;
        if (!handler_.start_object(std::size_t(-1))) return ReadOutcome::stopped;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '}') {
          ++at_;
          if (!handler_.end_object()) return ReadOutcome::stopped;
        } else {
          open.push_back(true);
          if (const auto outcome = key(); outcome != ReadOutcome::read) return outcome;
          continue;
        }
      } else if (c == '[') {
        ++at_;
        if (!handler_.start_array(std::size_t(-1))) return ReadOutcome::stopped;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
          ++at_;
          if (!handler_.end_array()) return ReadOutcome::stopped;
        } else {
          open.push_back(false);
          continue;
        }
      } else if (const auto outcome = scalar(c); outcome != ReadOutcome::read) {
        return outcome;
      }
      // A value is done: close what it ends, then the next one.
      while (true) {
        skipSpace();
        if (open.empty()) return at_ == text_.size() ? ReadOutcome::read : ReadOutcome::malformed;
        if (at_ == text_.size()) return ReadOutcome::malformed;
        const char next = text_[at_++];
        const bool inObject = open.back();
        if (next == ',') {
          if (!inObject) break;
          if (const auto outcome = key(); outcome != ReadOutcome::read) return outcome;
          break;
        }
        if (next != (inObject ? '}' : ']')) return ReadOutcome::malformed;
        open.pop_back();
        if (!(inObject ? handler_.end_object() : handler_.end_array())) return ReadOutcome::stopped;
      }
    }
  }

private:
  void skipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  // A member's name and its colon.
  ReadOutcome key() {
    skipSpace();
    if (at_ == text_.size() || text_[at_] != '"' || !string()) return ReadOutcome::malformed;
    skipSpace();
    if (at_ == text_.size() || text_[at_] != ':') return ReadOutcome::malformed;
    ++at_;
    if constexpr (TakesTextViews<Handler>) {
      return handler_.key_view(view_) ? ReadOutcome::read : ReadOutcome::stopped;
    } else {
      return handler_.key(buffer_) ? ReadOutcome::read : ReadOutcome::stopped;
    }
  }

  ReadOutcome scalar(char c) {
    bool handed = false;
    switch (c) {
      case '"':
        if (!string()) return ReadOutcome::malformed;
        if constexpr (TakesTextViews<Handler>) {
          handed = handler_.string_view(view_);
        } else {
          handed = handler_.string(buffer_);
        }
        break;
      case 't':
        if (!literal("true")) return ReadOutcome::malformed;
        handed = handler_.boolean(true);
        break;
      case 'f':
        if (!literal("false")) return ReadOutcome::malformed;
        handed = handler_.boolean(false);
        break;
      case 'n':
        if (!literal("null")) return ReadOutcome::malformed;
        handed = handler_.null();
        break;
      default: return number();
    }
    return handed ? ReadOutcome::read : ReadOutcome::stopped;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // The string at the opening quote into buffer_, escapes decoded; for a
  // handler of views, into view_, which holds a text without escapes in place.
  bool string() {
    const auto* const data = reinterpret_cast<const unsigned char*>(text_.data());
    const auto* const end = data + text_.size();
    const auto* p = data + at_ + 1;
    const auto* const start = p;
    const auto* run = p;
    bool escaped = false;
    while (true) {
      // Eight bytes at a time while none is a quote, a backslash, a control
      // character or past ASCII.
      while (end - p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        const std::uint64_t quotes = word ^ (kOnes * '"');
        const std::uint64_t slashes = word ^ (kOnes * '\\');
        const std::uint64_t special = ((quotes - kOnes) & ~quotes) | ((slashes - kOnes) & ~slashes) |
                                      (word - kOnes * 0x20) | word;
        if (special & kHighs) break;
        p += 8;
      }
      while (p < end && *p >= 0x20 && *p != '"' && *p != '\\' && *p < 0x80) ++p;
      if (p == end || *p < 0x20) return false;
      if (*p == '"') break;
      if (*p >= 0x80) {
        const std::size_t length = utf8SequenceLength(p, end);
        if (length == 0) return false;
        p += length;
        continue;
      }
      if (!escaped) {
        buffer_.clear();
        escaped = true;
      }
      buffer_.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
      if (++p == end) return false;
      switch (*p++) {
        case '"': buffer_ += '"'; break;
        case '\\': buffer_ += '\\'; break;
        case '/': buffer_ += '/'; break;
        case 'b': buffer_ += '\b'; break;
        case 'f': buffer_ += '\f'; break;
        case 'n': buffer_ += '\n'; break;
        case 'r': buffer_ += '\r'; break;
        case 't': buffer_ += '\t'; break;
        case 'u':
          if (!codePoint(p, end)) return false;
          break;
        default: return false;
      }
      run = p;
    }
    if (escaped) {
      buffer_.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
      view_ = buffer_;
    } else if constexpr (TakesTextViews<Handler>) {
      view_ = std::string_view(reinterpret_cast<const char*>(start), std::size_t(p - start));
    } else {
      buffer_.assign(reinterpret_cast<const char*>(start), std::size_t(p - start));
    }
    at_ = std::size_t(p + 1 - data);
    return true;
  }

  static int hex4(const unsigned char* p, const unsigned char* end) {
    if (end - p < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = p[i];
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return -1;
      }
      value = value * 16 + digit;
    }
    return value;
  }

  // After "\u": one code point, a surrogate only as the first of a pair.
  bool codePoint(const unsigned char*& p, const unsigned char* end) {
    int point = hex4(p, end);
    if (point < 0) return false;
    p += 4;
    if (point >= 0xDC00 && point <= 0xDFFF) return false;
    if (point >= 0xD800 && point <= 0xDBFF) {
      if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
      const int low = hex4(p + 2, end);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      p += 6;
      point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
    }
    if (point < 0x80) {
      buffer_ += char(point);
    } else if (point < 0x800) {
      buffer_ += char(0xC0 | (point >> 6));
      buffer_ += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      buffer_ += char(0xE0 | (point >> 12));
      buffer_ += char(0x80 | ((point >> 6) & 0x3F));
      buffer_ += char(0x80 | (point & 0x3F));
    } else {
      buffer_ += char(0xF0 | (point >> 18));
      buffer_ += char(0x80 | ((point >> 12) & 0x3F));
      buffer_ += char(0x80 | ((point >> 6) & 0x3F));
      buffer_ += char(0x80 | (point & 0x3F));
    }
    return true;
  }

  // As the library types numbers: integers that fit as unsigned (or, when
  // negative, signed) 64-bit values, the rest as correctly rounded doubles,
  // a double out of range refused.
  ReadOutcome number() {
    const std::size_t start = at_;
    const bool negative = text_[at_] == '-';
    if (negative) ++at_;
    const auto digit = [this] { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; };
    if (!digit()) return ReadOutcome::malformed;
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (digit()) ++at_;
    }
    bool integral = true;
    if (at_ < text_.size() && text_[at_] == '.') {
      integral = false;
      ++at_;
      if (!digit()) return ReadOutcome::malformed;
      while (digit()) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      integral = false;
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digit()) return ReadOutcome::malformed;
      while (digit()) ++at_;
    }
    const std::string_view token = text_.substr(start, at_ - start);
    if (integral) {
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const char c : token.substr(std::size_t(negative))) {
        const auto d = std::uint64_t(c - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          fits = false;
          break;
        }
        magnitude = magnitude * 10 + d;
      }
      if (fits && !negative) return handler_.number_unsigned(magnitude) ? ReadOutcome::read : ReadOutcome::stopped;
      if (fits && magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) {
        const auto value = magnitude == 0 ? std::int64_t(0) : std::int64_t(0 - magnitude);
        return handler_.number_integer(value) ? ReadOutcome::read : ReadOutcome::stopped;
      }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc::result_out_of_range) {
      // Past the range of doubles: underflow reads as the C library reads
      // it (a subnormal or zero), overflow is refused.
      value = cStrtod(token);
    } else if (error != std::errc() || end != token.data() + token.size()) {
      return ReadOutcome::malformed;
    }
    if (!std::isfinite(value)) return ReadOutcome::malformed;
    static const std::string kNoText;
    return handler_.number_float(value, kNoText) ? ReadOutcome::read : ReadOutcome::stopped;
  }

  static double cStrtod(std::string_view token) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string copy(token);
    return strtod_l(copy.c_str(), nullptr, cLocale);
  }

  std::string_view text_;
  Handler& handler_;
  std::size_t at_ = 0;
  std::string buffer_;
  std::string_view view_;
};

// Reads `text` into `handler`'s events.
template <class Handler>
ReadOutcome readJson(std::string_view text, Handler& handler) {
  return JsonReader<Handler>(text, handler).read();
}

// For a text readJson refused as malformed: the library's own error for it
// (the Json::exception its parser throws), thrown; returns only when the
// library accepts the text after all.
void throwLibraryParseError(std::string_view text);

}  // namespace tandrel::json
