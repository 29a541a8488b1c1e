/*
 * Converts loosely typed ArrowValue data to text, numbers, times and JSON, reads JSON text back
 * into values, and builds the readers of agent payloads on top. On the way out, plainJsonText
 * first writes straight into a buffer and goes through a Json tree when the writer gives up, so
 * both routes must yield the same text. On the way in, arrowValueFromJsonText feeds parse events
 * to a builder that assembles values bottom up. The payload readers mostly go through fieldOf and
 * stringValue, where a missing, blank or wrongly typed field gives the same empty result. The
 * mutable state kept between calls is per thread.
 */
#include "conversation/dataset_threads/dataset_thread_values.h"

#include "conversation/tool_calls/tool_call_summary_text.h"
#include "core/integer_text.h"
#include "core/json.h"
#include "core/json_nesting.h"
#include "core/json_reader.h"
#include "core/json_try_parse.h"
#include "core/text_codec.h"
#include "core/uuid.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace tandrel::chat {
namespace {

// fieldOf returns this by reference for an absent key, so it has to be an object that outlives the
// call and never changes.
const ArrowValue kNullValue;

// Expects a map; an empty one passes. The direct JSON writer and mapValue rely on this before they
// treat the keys as text.
bool isTextKeyedMap(const ArrowValue& value) {
  for (const auto& entry : value.entries()) {
    if (entry.key.kind() != ArrowValue::Kind::text) return false;
  }
  return true;
}

// A real from text: the whole trimmed text must be the number.
std::optional<double> parseReal(std::string_view text) {
  // strtod needs a terminated string, hence the copy. It stops at the first character it can't
  // use, so comparing `end` with the text's end is what refuses "12px". It also reads "inf" and
  // "nan"; doubleValue drops those afterwards.
  const std::string trimmed(trimWhiteSpace(text));
  if (trimmed.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
  return value;
}

// Rounds to the nearest integer, 2.5 to 3 and -2.5 to -3, and pins what doesn't fit to the ends of
// the range. NaN fails both comparisons and would reach the cast, so callers check for finite
// values first.
std::int64_t clampedRound(double value) {
  const double rounded = std::round(value);  // halves away from zero
  // As a double this literal is 2^63, one above the largest int64, so `>=` is needed: casting 2^63
  // itself would be undefined.
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(rounded);
}

// Like clampedRound but drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. The same
// precondition holds, the value must not be NaN.
std::int64_t clampedTruncate(double value) {
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(value);
}

// JSON text written at a cursor into a string grown ahead of it: a
// signature is mostly short keys and values, and the string's own appends
// are calls.
template <class Word>
[[gnu::always_inline]] inline Word valuesLoad(const char* from) {
  // memcpy makes the read legal at an unaligned address and for a type the bytes were not stored
  // as; at a fixed size it needs no real call.
  Word word;
  std::memcpy(&word, from, sizeof word);
  return word;
}

// The counterpart of valuesLoad: writes the word's bytes at an address that need not be aligned.
template <class Word>
[[gnu::always_inline]] inline void valuesStore(char* to, Word word) {
  std::memcpy(to, &word, sizeof word);
}

// Up to sixteen bytes copied as two words that may overlap, with no call.
[[gnu::always_inline]] inline void valuesCopySmall(char* to, const char* from, std::size_t size) {
  // Eleven bytes, for example, are copied as bytes 0 to 7 and bytes 3 to 10; the overlap is
  // written twice with the same content. The smaller sizes work alike with narrower words, and
  // size 0 copies nothing. Above sixteen bytes a gap would stay in the middle, which is why `put`
  // uses memcpy there.
  if (size >= 8) {
    const auto head = valuesLoad<std::uint64_t>(from);
    const auto tail = valuesLoad<std::uint64_t>(from + size - 8);
    valuesStore(to, head);
    valuesStore(to + size - 8, tail);
  } else if (size >= 4) {
    const auto head = valuesLoad<std::uint32_t>(from);
    const auto tail = valuesLoad<std::uint32_t>(from + size - 4);
    valuesStore(to, head);
    valuesStore(to + size - 4, tail);
  } else if (size >= 2) {
    const auto head = valuesLoad<std::uint16_t>(from);
    const auto tail = valuesLoad<std::uint16_t>(from + size - 2);
    valuesStore(to, head);
    valuesStore(to + size - 2, tail);
  } else if (size == 1) {
    *to = *from;
  }
}

// An append cursor over a borrowed string. The string's size serves as the room available, while
// `size_` counts the bytes really written, so the string itself must not be read as the result;
// `text()` gives the written part. That view is valid until the next growth or the next text
// written into the same string.
class ValuesJsonWriter final {
public:
  // Writes from the start of `out`, whatever it holds.
  explicit ValuesJsonWriter(std::string& out) : out_(out) {}
  // Inlined by force: a unity batch is past the inliner's growth limits.
  [[gnu::always_inline]] void put(char c) {
    // Each put makes its own room, so an earlier `reserve` is an optimisation and never a duty of
    // the caller.
    reserve(1);
    data_[size_++] = c;
  }
  // The text must not point into this writer's own buffer, because growing may move the buffer
  // before the bytes are copied.
  [[gnu::always_inline]] void put(std::string_view text) {
    reserve(text.size());
    if (text.size() <= 16) {
      valuesCopySmall(data_ + size_, text.data(), text.size());
    } else {
      std::memcpy(data_ + size_, text.data(), text.size());
    }
    size_ += text.size();
  }
  // Takes back the last byte put; something must have been put before.
  void unput() { --size_; }
  [[nodiscard]] std::string_view text() const { return {data_, size_}; }
  [[gnu::always_inline]] void reserve(std::size_t more) {
    if (size_ + more > out_.size()) grow(more);
  }

private:
  // Kept out of line so that the inlined puts carry just the comparison. Doubling keeps the number
  // of copies low for long texts, and the extra 256 bytes let a writer that starts on an empty
  // string take many short puts without growing again.
  [[gnu::noinline]] void grow(std::size_t more) {
    out_.resize(std::max(2 * out_.size(), size_ + more + 256));
    data_ = out_.data();
  }

  // Declared before `data_`, whose initial value is read through it; members are initialised in
  // the order of declaration.
  std::string& out_;
  char* data_ = out_.data();
  std::size_t size_ = 0;
};

// Whether one of the eight bytes needs more than copying: a control
// character, a quote, a backslash, or (unless the UTF-8 is checked) a byte
// above ASCII. Exact: a borrow only runs on from a byte that needs care.
[[gnu::always_inline]] inline bool valuesWordNeedsCare(std::uint64_t word, bool utf8Checked) {
  // Eight bytes are tested at once, with the answer in each byte's top bit. Subtracting 0x20 sets
  // that bit for a control character: 0x0A becomes 0xEA, while 'A' (0x41) becomes 0x21. `& ~word`
  // leaves out bytes whose top bit was already set. Quotes and backslashes are found by XOR, which
  // turns a matching byte into zero for `hasZero`.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t control = (word - kOnes * 0x20) & ~word;
  const std::uint64_t high = utf8Checked ? 0 : word;
  return ((control | high) & kHigh) != 0 || hasZero(word ^ (kOnes * '"')) != 0 ||
         hasZero(word ^ (kOnes * '\\')) != 0;
}

// A JSON string as the library writes it (non-ASCII as is); false for text
// that is not UTF-8 (the library replaces bytes: its text is written then).
// The length of the start of `text` that is plain in whole words of eight
// bytes (the last word padded with spaces); the text's length when all is.
std::size_t valuesPlainWords(std::string_view text) {
  // When a word needs care, the result is the start of that word and not the exact byte, so the
  // caller still has to look at single bytes from there. An empty text returns 0, which equals its
  // size and so counts as plain.
  const char* bytes = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    if (valuesWordNeedsCare(valuesLoad<std::uint64_t>(bytes + i), false)) return i;
  }
  if (i == size) return i;
  // The last bytes, read as words that overlap bytes already read (or, in a
  // text shorter than a word, each other), the rest of the word spaces.
  std::uint64_t word;
  // With 13 bytes the loop has read bytes 0 to 7 and this word reads 5 to 12. A text of 6 bytes is
  // read as 0 to 3 and 2 to 5. Nothing outside the text is read in either case. Spaces serve as
  // filling because they never need care.
  if (size >= 8) {
    word = valuesLoad<std::uint64_t>(bytes + size - 8);
  } else if (size >= 4) {
    word = valuesLoad<std::uint32_t>(bytes) | std::uint64_t(valuesLoad<std::uint32_t>(bytes + size - 4)) << 32;
  } else if (size >= 2) {
    word = 0x2020202000000000 | valuesLoad<std::uint16_t>(bytes) |
           std::uint64_t(valuesLoad<std::uint16_t>(bytes + size - 2)) << 16;
  } else {
    word = 0x2020202020202000 | static_cast<unsigned char>(bytes[0]);
  }
  // On failure this returns `i`, the start of the unread rest, since the word read here may begin
  // earlier.
  return valuesWordNeedsCare(word, false) ? i : size;
}

// Writes the quoted, escaped text. On false an opening quote and part of the text may already be
// in the buffer, so the caller has to discard the whole output and can't go on from there.
bool valuesWriteJsonString(std::string_view text, ValuesJsonWriter& out) {
  const std::size_t plainStart = valuesPlainWords(text);
  if (plainStart == text.size()) {
    // Most text needs no escape at all: one copy between the quotes.
    out.reserve(text.size() + 2);
    out.put('"');
    out.put(text);
    out.put('"');
    return true;
  }
  out.put('"');
  // Start of the run not yet copied. Bytes that need no escape are only passed over; the run is
  // copied in one piece when an escape or the end is reached. It begins at 0 and not at
  // `plainStart`, because the plain start of the text hasn't been copied either.
  std::size_t plain = 0;
  bool checked = false;  // the bytes from the first one above ASCII on are UTF-8
  for (std::size_t i = plainStart; i < text.size(); ++i) {
    // Eight plain bytes at a time: most text needs no escape at all.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (valuesWordNeedsCare(word, checked)) break;
      i += 8;
    }
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) continue;
    if (c >= 0x80) {
      // One check covers the rest of the text, so it is made at most once. Everything before `i`
      // is ASCII, which means the check can't begin in the middle of a character. Once `checked`
      // is set, the word test lets non-ASCII bytes through.
      if (!checked && !isValidUtf8(QByteArrayView(text.data() + i, qsizetype(text.size() - i)))) return false;
      checked = true;
      continue;
    }
    out.put(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\b': out.put("\\b"); break;
      case '\f': out.put("\\f"); break;
      case '\n': out.put("\\n"); break;
      case '\r': out.put("\\r"); break;
      case '\t': out.put("\\t"); break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out.put("\\u00");
        out.put(kHex[c >> 4]);
        out.put(kHex[c & 0xF]);
      }
    }
  }
  out.put(text.substr(plain));
  out.put('"');
  return true;
}

// Timestamp::toIso8601 of a time in the years 0 to 9999, written without
// a format call ("2023-11-14T22:13:20.000Z", microseconds when there are
// any); false, with nothing written, for other times.
bool valuesWriteIso8601(Timestamp time, ValuesJsonWriter& out) {
  // The bounds limit the year to four digits, which the fixed-width `digits(year, 4)` needs. Times
  // outside them are left to textForm by the caller.
  constexpr std::int64_t kYear0 = -62'167'219'200'000'000;  // 0000-01-01
  constexpr std::int64_t kYear10000 = 253'402'300'800'000'000;
  const std::int64_t micros = time.micros();
  if (micros < kYear0 || micros >= kYear10000) return false;
  const std::int64_t shifted = micros - kYear0;  // not negative: plain division
  const std::int64_t fraction = shifted % 1'000'000;
  const std::int64_t seconds = shifted / 1'000'000;
  const std::int64_t rest = seconds % 86'400;
  // Days since 0000-03-01, the civil date as Timestamp reckons it.
  const std::int64_t z = seconds / 86'400 - 60;
  // An era is 400 years, or 146097 days. Division rounds toward zero, so a negative `z` is shifted
  // first to round down: -60 gives era -1 and not 0, which keeps `doe` from going negative.
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the counted year that began the March before, so they add one
  // to reach the calendar year.
  const std::int64_t year = std::int64_t(yoe) + era * 400 + (month <= 2);
  char text[32];
  char* at = text;
  // Fills the field from its last digit backward, which gives the leading zeros: 7 at width 2
  // becomes "07". Higher digits that don't fit the width are dropped, so the value must fit.
  const auto digits = [&at](std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      at[i] = char('0' + value % 10);
      value /= 10;
    }
    at += width;
  };
  digits(year, 4);
  *at++ = '-';
  digits(month, 2);
  *at++ = '-';
  digits(day, 2);
  *at++ = 'T';
  digits(rest / 3600, 2);
  *at++ = ':';
  digits(rest / 60 % 60, 2);
  *at++ = ':';
  digits(rest % 60, 2);
  *at++ = '.';
  // Milliseconds are always written, the three further digits only when they aren't all zero: 5000
  // microseconds give ".005" and 5001 give ".005001".
  digits(fraction / 1000, 3);
  if (fraction % 1000 != 0) digits(fraction % 1000, 3);
  *at++ = 'Z';
  out.put(std::string_view(text, std::size_t(at - text)));
  return true;
}

template <class Integer>
void valuesWriteInteger(Integer value, ValuesJsonWriter& out) {
  // The longest 64-bit integers take 20 characters, sign included, so the conversion can't run out
  // of room and its error code needs no check.
  char digits[24];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
  out.put(std::string_view(digits, std::size_t(written.ptr - digits)));
}

// What json::dump(plainJsonFromArrowValue(value)) writes; false where the
// library's text needs the tree: bytes it replaces, a map whose keys are not
// distinct texts (the tree merges them).
bool valuesWriteJson(const ArrowValue& value, ValuesJsonWriter& out) {
  // Recurses through lists and maps, and a false from any depth is passed straight up. What was
  // written by then stays in the buffer and is worthless; valuesWrittenText drops it.
  switch (value.kind()) {
    case ArrowValue::Kind::null:
      out.put("null");
      return true;
    case ArrowValue::Kind::boolean:
      out.put(value.boolean() ? "true" : "false");
      return true;
    case ArrowValue::Kind::integer:
      valuesWriteInteger(value.integer(), out);
      return true;
    case ArrowValue::Kind::bigInteger: {
      const auto& big = value.bigInteger();
      // The signed form is tried first, then the unsigned one, so 18446744073709551615 is still
      // written as a number. One more no longer fits 64 bits and is written as quoted decimal
      // text.
      if (const auto small = big.toInt64()) {
        valuesWriteInteger(*small, out);
      } else if (const auto large = big.toUint64()) {
        valuesWriteInteger(*large, out);
      } else {
        return valuesWriteJsonString(big.toString(), out);
      }
      return true;
    }
    case ArrowValue::Kind::floating: {
      const double number = value.floating();
      // The library formats the number so that the digits match those of the tree route. JSON has
      // no infinity or NaN; both become null.
      out.put(std::isfinite(number) ? Json(number).dump() : std::string("null"));
      return true;
    }
    case ArrowValue::Kind::text:
      return valuesWriteJsonString(value.text(), out);
    case ArrowValue::Kind::bytes:
      return valuesWriteJsonString(base64Encode(value.bytes().view()), out);
    case ArrowValue::Kind::list: {
      out.put('[');
      bool first = true;
      for (const auto& item : value.items()) {
        if (!first) out.put(',');
        first = false;
        if (!valuesWriteJson(item, out)) return false;
      }
      out.put(']');
      return true;
    }
    case ArrowValue::Kind::map: {
      const auto& entries = value.entries();
      if (!isTextKeyedMap(value)) return false;
      // Comparing pairs costs at most 120 comparisons for 16 keys and allocates nothing; larger
      // maps use a hash set. The set holds views into the keys, which stay in place while the map
      // is read.
      if (entries.size() <= 16) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
          for (std::size_t j = 0; j < i; ++j) {
            if (entries[i].key.text() == entries[j].key.text()) return false;
          }
        }
      } else {
        std::unordered_set<std::string_view> keys;
        for (const auto& entry : entries) {
          if (!keys.insert(entry.key.text()).second) return false;
        }
      }
      out.put('{');
      bool first = true;
      for (const auto& entry : entries) {
        if (!first) out.put(',');
        first = false;
        if (!valuesWriteJsonString(entry.key.text(), out)) return false;
        out.put(':');
        if (!valuesWriteJson(entry.value, out)) return false;
      }
      out.put('}');
      return true;
    }
    case ArrowValue::Kind::decimal:
      return valuesWriteJsonString(value.decimal().toString(), out);
    case ArrowValue::Kind::dateTime: {
      out.put('"');
      if (valuesWriteIso8601(value.dateTime(), out)) {
        out.put('"');
        return true;
      }
      // valuesWriteIso8601 wrote nothing when it returned false, so the last byte is the opening
      // quote. It has to go, since valuesWriteJsonString puts its own.
      out.unput();
      return valuesWriteJsonString(textForm(value).value_or(std::string()), out);
    }
    case ArrowValue::Kind::timestamp:
    case ArrowValue::Kind::date:
      return valuesWriteJsonString(textForm(value).value_or(std::string()), out);
  }
  return false;
}

// Parse events built into values as the library's tree and
// arrowValueFromJson would build them: a repeated key keeps its first place
// and takes the later value; nesting past the limit is refused. The entries
// and items of the open objects and lists are kept on two stacks, each
// container made once at its length when it closes; the stacks are kept
// between texts (`reset` empties them).
class ValuesJsonBuilder final {
public:
  // Set when the outermost value is complete; still empty after a text that ended early or was
  // refused.
  std::optional<ArrowValue> result;

  void reset() {
    // A text refused midway leaves open frames, entries and nesting depth behind, so everything is
    // emptied before each text. Clearing the vectors keeps their memory for the next one.
    result.reset();
    frames_.clear();
    entries_.clear();
    items_.clear();
    nesting_ = json::JsonNesting();
  }

  bool null() { return place(ArrowValue()); }
  bool boolean(bool value) { return place(ArrowValue(value)); }
  bool number_integer(Json::number_integer_t value) { return place(ArrowValue(std::int64_t(value))); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(ArrowValue(std::uint64_t(value))); }
  bool number_float(Json::number_float_t value, const std::string&) { return place(ArrowValue(double(value))); }
  bool string(std::string& value) { return place(ArrowValue(std::move(value))); }
  bool start_object(std::size_t) {
    // Returning false tells the reader to stop; the text then yields no value at all.
    if (!nesting_.enter()) return false;
    frames_.push_back({true, entries_.size(), {}, nullptr});
    return true;
  }
  bool key(std::string& name) {
    // Stays in the frame while the value is read. When that value is itself an object or a list,
    // the key waits here until the inner container closes and is placed.
    frames_.back().key = std::move(name);
    return true;
  }
  bool end_object() {
    auto& frame = frames_.back();
    // The object's entries are the top of the shared stack, from `start` on. They are moved out
    // and erased and the frame popped before `place` runs, so that the finished map goes to the
    // enclosing container, or becomes the result when there is none.
    ArrowValue::Map entries(std::make_move_iterator(entries_.begin() + std::ptrdiff_t(frame.start)),
                            std::make_move_iterator(entries_.end()));
    entries_.erase(entries_.begin() + std::ptrdiff_t(frame.start), entries_.end());
    frames_.pop_back();
    nesting_.leave();
    return place(ArrowValue::map(std::move(entries)));
  }
  bool start_array(std::size_t) {
    if (!nesting_.enter()) return false;
    frames_.push_back({false, items_.size(), {}, nullptr});
    return true;
  }
  bool end_array() {
    const auto start = std::ptrdiff_t(frames_.back().start);
    ArrowValue::List items(std::make_move_iterator(items_.begin() + start), std::make_move_iterator(items_.end()));
    items_.erase(items_.begin() + start, items_.end());
    frames_.pop_back();
    nesting_.leave();
    return place(ArrowValue::list(std::move(items)));
  }

private:
  // Most lookups stay a short scan without hashing; the 17th distinct key of an object makes the
  // index.
  static constexpr std::size_t kLinearKeys = 16;  // keys compared one by one up to this many
  struct Frame {
    bool object = false;
    std::size_t start = 0;  // of its entries or items on their stack
    std::string key;        // the key read last
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;  // key → place, past kLinearKeys
  };

  // Hands a finished value to the innermost open container. With no container open it is the whole
  // text's value.
  bool place(ArrowValue value) {
    if (frames_.empty()) {
      result = std::move(value);
    } else if (auto& top = frames_.back(); top.object) {
      placeEntry(top, std::move(value));
    } else {
      items_.push_back(std::move(value));
    }
    return true;
  }

  // For {"a":1,"b":2,"a":3} the third value overwrites the first entry and gives a = 3, b = 2. The
  // scan or the index finds the repeat; only a new key reaches the append at the end.
  void placeEntry(Frame& frame, ArrowValue value) {
    const std::size_t count = entries_.size() - frame.start;
    if (!frame.index) {
      for (std::size_t i = frame.start; i < entries_.size(); ++i) {
        if (entries_[i].key.text() == frame.key) {
          entries_[i].value = std::move(value);
          return;
        }
      }
      if (count + 1 > kLinearKeys) {
        frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        // Positions in the index are absolute places on the shared stack. They stay right because
        // inner objects push above them and are erased again before this frame gets its next
        // entry.
        for (std::size_t i = frame.start; i < entries_.size(); ++i) frame.index->emplace(entries_[i].key.text(), i);
      }
    } else if (const auto found = frame.index->find(frame.key); found != frame.index->end()) {
      entries_[found->second].value = std::move(value);
      return;
    }
    // Has to come before the append: the key is moved away there, and `entries_.size()` is still
    // the place the new entry will take.
    if (frame.index) frame.index->emplace(frame.key, entries_.size());
    entries_.push_back({ArrowValue(std::move(frame.key)), std::move(value)});
  }

  std::vector<Frame> frames_;
  ArrowValue::Map entries_;
  ArrowValue::List items_;
  json::JsonNesting nesting_;
};

}  // namespace

namespace {

// JSON text written by `write` into a buffer kept between calls, then
// copied once at its length: no text grows by doubling. (A text written
// while another is, which no value kind does today, gets a buffer of its
// own.) Nothing when `write` fails.
template <class Write>
std::optional<std::string> valuesWrittenText(const Write& write) {
  // The buffer keeps its grown size for the life of the thread, so later texts seldom need to grow
  // it. The flag marks it as taken, and only the call that took it gives it back; an inner call
  // works in `own` and leaves the flag alone.
  thread_local std::string kept;
  thread_local bool keptInUse = false;
  std::string own;
  const bool usesKept = !keptInUse;
  std::string& buffer = usesKept ? kept : own;
  keptInUse = true;
  ValuesJsonWriter writer(buffer);
  const bool written = write(writer);
  if (usesKept) keptInUse = false;
  if (!written) return std::nullopt;
  // The result must be a copy, because the next call on this thread writes over the buffer.
  return std::string(writer.text());
}

}  // namespace

// Never fails for want of a direct form: where the writer gives up, the tree route produces the
// text.
std::string plainJsonText(const ArrowValue& value) {
  if (auto text = valuesWrittenText([&](ValuesJsonWriter& out) { return valuesWriteJson(value, out); })) {
    return std::move(*text);
  }
  return json::dump(plainJsonFromArrowValue(value));
}

// For maps whose keys are known to be distinct texts that need no escaping: keys are copied as
// they are, without the checks valuesWriteJson makes. The result is empty when some value can't be
// written directly, and the caller then needs another route such as plainJsonText.
std::optional<std::string> plainJsonTextOfPlainKeyedMap(const ArrowValue& map) {
  return valuesWrittenText([&](ValuesJsonWriter& out) {
    out.put('{');
    bool first = true;
    for (const auto& entry : map.entries()) {
      const auto& key = entry.key.text();
      // Room for the comma, both quotes, the colon and the key in one step.
      out.reserve(key.size() + 4);
      out.put(first ? std::string_view("\"") : std::string_view(",\""));
      first = false;
      out.put(key);
      out.put(std::string_view("\":"));
      if (!valuesWriteJson(entry.value, out)) return false;
    }
    out.put('}');
    return true;
  });
}

// Empty for text that isn't read as a complete JSON value, including one nested too deeply. JSON
// null is a success and gives a null value, so callers must tell the two apart.
std::optional<ArrowValue> arrowValueFromJsonText(std::string_view text) {
  // One builder, its stacks kept: a table's rows are read one after another.
  thread_local ValuesJsonBuilder kept;
  thread_local bool keptInUse = false;
  ValuesJsonBuilder own;
  const bool usesKept = !keptInUse;
  auto& builder = usesKept ? kept : own;
  keptInUse = true;
  builder.reset();
  // Both conditions count: the reader has to finish, and the builder has to have received a whole
  // value.
  const bool read = json::readJson(text, builder) == json::ReadOutcome::read && builder.result;
  std::optional<ArrowValue> value;
  if (read) value = std::move(builder.result);
  if (usesKept) keptInUse = false;
  return value;
}

// Copies an already parsed tree into values, keeping the order in which the tree lists its
// members. Null and the kinds without a case here become the null value.
ArrowValue arrowValueFromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return ArrowValue(json.get<bool>());
    case Json::value_t::number_integer:
      return ArrowValue(json.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return ArrowValue(json.get<std::uint64_t>());
    case Json::value_t::number_float:
      return ArrowValue(json.get<double>());
    case Json::value_t::string:
      return ArrowValue(json.get_ref<const std::string&>());
    case Json::value_t::array: {
      ArrowValue::List items;
      items.reserve(json.size());
      for (const auto& item : json) items.push_back(arrowValueFromJson(item));
      return ArrowValue::list(std::move(items));
    }
    case Json::value_t::object: {
      ArrowValue::Map entries;
      entries.reserve(json.size());
      for (const auto& [key, item] : json.items()) entries.push_back({ArrowValue(key), arrowValueFromJson(item)});
      return ArrowValue::map(std::move(entries));
    }
    default:
      return {};
  }
}

// The reference for what the direct writer must produce; a change to the form of a kind here has
// to be made in valuesWriteJson too.
Json plainJsonFromArrowValue(const ArrowValue& value) {
  switch (value.kind()) {
    case ArrowValue::Kind::null:
      return nullptr;
    case ArrowValue::Kind::boolean:
      return value.boolean();
    case ArrowValue::Kind::integer:
      return value.integer();
    case ArrowValue::Kind::bigInteger: {
      const auto& big = value.bigInteger();
      if (const auto small = big.toInt64()) return *small;
      if (const auto unsignedValue = big.toUint64()) return *unsignedValue;
      return big.toString();
    }
    case ArrowValue::Kind::floating: {
      const double number = value.floating();
      if (!std::isfinite(number)) return nullptr;
      return number;
    }
    case ArrowValue::Kind::text:
      return value.text();
    case ArrowValue::Kind::bytes:
      return base64Encode(value.bytes().view());
    case ArrowValue::Kind::list: {
      Json out = Json::array();
      for (const auto& item : value.items()) out.push_back(plainJsonFromArrowValue(item));
      return out;
    }
    case ArrowValue::Kind::map: {
      Json out = Json::object();
      for (const auto& entry : value.entries()) {
        // Keys become text, so different keys can meet: the integer 1 and the text "1" share one
        // member, and the later value wins. A null key is named "null".
        out[textForm(entry.key).value_or("null")] = plainJsonFromArrowValue(entry.value);
      }
      return out;
    }
    case ArrowValue::Kind::decimal:
      return value.decimal().toString();
    case ArrowValue::Kind::timestamp:
    case ArrowValue::Kind::date:
    case ArrowValue::Kind::dateTime:
      return textForm(value).value_or(std::string());
  }
  return nullptr;
}

std::optional<std::string> trimmedNonEmpty(std::string_view text) {
  const auto trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// An absent key and a stored null look the same to the caller. The result is a reference, so `map`
// has to outlive its use; don't pass a temporary and keep the reference.
const ArrowValue& fieldOf(const ArrowValue& map, std::string_view key) {
  if (const auto* found = map.find(key)) return *found;
  return kNullValue;
}

// The text of a value of whatever kind; only null has none. Text comes back untrimmed, unlike in
// stringValue. Lists, maps and bytes become their JSON text, which for bytes means base64 inside
// quotes.
std::optional<std::string> textForm(const ArrowValue& value) {
  switch (value.kind()) {
    case ArrowValue::Kind::null:
      return std::nullopt;
    case ArrowValue::Kind::text:
      return value.text();
    case ArrowValue::Kind::boolean:
      return value.boolean() ? "true" : "false";
    case ArrowValue::Kind::integer:
      return std::to_string(value.integer());
    case ArrowValue::Kind::bigInteger:
      return value.bigInteger().toString();
    case ArrowValue::Kind::floating: {
      const double number = value.floating();
      // Handled before the JSON number form, which has no way to write these and would give
      // "null".
      if (std::isnan(number)) return "NaN";
      if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
      return Json(number).dump();
    }
    case ArrowValue::Kind::decimal:
      return value.decimal().toString();
    case ArrowValue::Kind::timestamp:
    case ArrowValue::Kind::date:
    case ArrowValue::Kind::dateTime:
      // The conversion may throw for a time it can't represent; the stored number is then given as
      // text, so the value still has a text form.
      try {
        return value.kind() == ArrowValue::Kind::timestamp ? value.timestamp().toString()
                                                             : value.dateTime().toIso8601();
      } catch (const std::exception&) {
        return std::to_string(value.kind() == ArrowValue::Kind::timestamp ? value.timestamp().value()
                                                                            : value.date().value());
      }
    case ArrowValue::Kind::bytes:
    case ArrowValue::Kind::list:
    case ArrowValue::Kind::map:
      return plainJsonText(value);
  }
  return std::nullopt;
}

// Gives a map with text keys, from a map or from JSON text that holds an object. Other keys are
// replaced by their text form. Other kinds, blank text and JSON text of a list or number give
// nothing.
std::optional<ArrowValue> mapValue(const ArrowValue& value) {
  if (value.kind() == ArrowValue::Kind::map) {
    if (isTextKeyedMap(value)) return value;
    ArrowMapBuilder builder;
    for (const auto& entry : value.entries()) builder.set(ArrowValue(textForm(entry.key).value_or("null")), entry.value);
    return builder.build();
  }
  if (value.kind() == ArrowValue::Kind::text) {
    // Only text that opens an object (perhaps after a byte order mark) can
    // hold one.
    const auto start = value.text().find_first_not_of(" \t\n\r");
    if (start == std::string::npos) return std::nullopt;
    // A cheap look at the first character saves a parse for ordinary text, such as a plain message
    // where an object might have been.
    if (value.text()[start] != '{' && !value.text().starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto parsed = arrowValueFromJsonText(value.text());
    if (parsed && parsed->kind() == ArrowValue::Kind::map) return parsed;
  }
  return std::nullopt;
}

// Items are turned to text and trimmed; nulls and blanks are dropped. The list [" a ", 7, null,
// ""] gives "a" and "7", so positions in the result need not match those in the list. A value that
// isn't a list gives an empty result.
std::vector<std::string> stringList(const ArrowValue& value) {
  std::vector<std::string> out;
  if (value.kind() != ArrowValue::Kind::list) return out;
  for (const auto& item : value.items()) {
    if (auto text = textForm(item)) {
      if (auto trimmed = trimmedNonEmpty(*text)) out.push_back(std::move(*trimmed));
    }
  }
  return out;
}

// Zero stands for null, for what can't be read and for a real zero alike, so a caller that has to
// tell them apart must look at the kind first. Values too large are clamped and fractions cut off.
std::int64_t intValue(const ArrowValue& value) {
  switch (value.kind()) {
    case ArrowValue::Kind::integer:
      return value.integer();
    case ArrowValue::Kind::bigInteger:
      return value.bigInteger().toInt64Clamped();
    case ArrowValue::Kind::floating:
      return std::isfinite(value.floating()) ? clampedTruncate(value.floating()) : 0;
    case ArrowValue::Kind::null:
      return 0;
    default:
      break;
  }
  const auto text = textForm(value);
  if (!text) return 0;
  return parseIntegerText(*text).value_or(0);
}

// Gives only finite numbers above zero. Text such as "1e999", which strtod reads as infinity, is
// refused along with "0" and "-3"; booleans and other kinds are not converted.
std::optional<double> doubleValue(const ArrowValue& value) {
  std::optional<double> number;
  if (value.kind() == ArrowValue::Kind::text) {
    number = parseReal(value.text());
  } else if (value.kind() == ArrowValue::Kind::integer || value.kind() == ArrowValue::Kind::bigInteger ||
             value.kind() == ArrowValue::Kind::floating) {
    number = value.asDouble();
  }
  // Infinities are no size either.
  if (!number || !std::isfinite(*number) || !(*number > 0)) return std::nullopt;
  return number;
}

// Stricter than textForm: only text counts, so an id given as the number 7 is treated as absent.
std::optional<std::string> stringValue(const ArrowValue& value) {
  if (value.kind() != ArrowValue::Kind::text) return std::nullopt;
  return trimmedNonEmpty(value.text());
}

// `item_id` goes first; a blank or non-text one counts as absent and lets `message_id` decide.
std::optional<std::string> payloadExplicitItemId(const ArrowValue& payload) {
  if (auto id = stringValue(fieldOf(payload, "item_id"))) return id;
  return stringValue(fieldOf(payload, "message_id"));
}

// Without an explicit id each call makes a new one, so two calls on the same payload disagree.
// Call it once per payload and keep the result.
std::string payloadItemId(const ArrowValue& payload) {
  if (auto id = payloadExplicitItemId(payload)) return std::move(*id);
  return newUuidV4();
}

std::optional<std::string> payloadTurnId(const ArrowValue& payload) { return stringValue(fieldOf(payload, "turn_id")); }

std::optional<std::string> senderNameFromPayload(const ArrowValue& payload) {
  return stringValue(fieldOf(payload, "sender_name"));
}

// Only the exact text "user" gives that role. A missing role, another spelling such as "User" or
// another kind gives "assistant".
std::string textContentRoleFromPayload(const ArrowValue& payload) {
  const auto& role = fieldOf(payload, "role");
  return role.kind() == ArrowValue::Kind::text && role.text() == "user" ? "user" : "assistant";
}

// An explicit phase wins when it is one of the two known words; an unknown one is passed over as
// if absent. Failing that, transcription events count as the final answer unless the user spoke.
std::optional<std::string> agentMessagePhase(const ArrowValue& payload) {
  if (auto phase = stringValue(fieldOf(payload, "phase"))) {
    if (*phase == "commentary" || *phase == "final_answer") return phase;
  }
  const auto& type = fieldOf(payload, "type");
  if (type.kind() == ArrowValue::Kind::text &&
      (type.text() == "tandrel.agent.audio_transcription.started" ||
       type.text() == "tandrel.agent.audio_transcription.delta" ||
       type.text() == "tandrel.agent.audio_transcription.completed")) {
    if (textContentRoleFromPayload(payload) == "user") return std::nullopt;
    return "final_answer";
  }
  return std::nullopt;
}

// For a map, the first of the three fields with non-blank text is taken, in this order; when none
// has any, the whole map is shown as JSON so that the details aren't lost. {"error":{"code":5}}
// takes that way, as its `error` is not text. Null and blank text give nothing.
std::optional<std::string> agentErrorMessage(const ArrowValue& error) {
  if (error.kind() == ArrowValue::Kind::text) return trimmedNonEmpty(error.text());
  if (error.kind() == ArrowValue::Kind::map) {
    for (const auto* key : {"message", "detail", "error"}) {
      if (auto text = stringValue(fieldOf(error, key))) return text;
    }
    return plainJsonFromArrowValue(error).dump();
  }
  if (auto text = textForm(error)) return trimmedNonEmpty(*text);
  return std::nullopt;
}

// Looks for parts of words, ignoring case, so "Cancelled", "interrupted" and "AbortError" all
// count. One matching field is enough, and an error whose message merely mentions such a word
// counts as well.
bool agentErrorIsCancellation(const ArrowValue& error) {
  if (error.isNull()) return false;
  std::vector<std::string> candidates;
  if (error.kind() == ArrowValue::Kind::map) {
    for (const auto* key : {"code", "message", "detail", "error"}) {
      const auto& value = fieldOf(error, key);
      if (value.kind() == ArrowValue::Kind::text) candidates.push_back(value.text());
    }
  } else if (auto text = textForm(error)) {
    candidates.push_back(std::move(*text));
  }
  for (const auto& candidate : candidates) {
    const auto lowered = lowercaseName(trimWhiteSpace(candidate));
    for (const auto* word : {"cancel", "interrupt", "abort"}) {
      if (lowered.find(word) != std::string::npos) return true;
    }
  }
  return false;
}

// An empty result covers several cases: another event type, no error, a blank error, or a
// cancelled turn. It can't be used to decide whether the turn succeeded. Cancellation is tested
// first, or its text would be returned as a failure message.
std::optional<std::string> agentTurnEndedErrorMessage(const ArrowValue& payload) {
  const auto& type = fieldOf(payload, "type");
  if (type.kind() != ArrowValue::Kind::text || type.text() != "tandrel.agent.turn.ended") return std::nullopt;
  const auto& error = fieldOf(payload, "error");
  if (agentErrorIsCancellation(error)) return std::nullopt;
  return agentErrorMessage(error);
}

std::optional<std::string> agentTurnEndedErrorMessage(const Json& payload) {
  return agentTurnEndedErrorMessage(arrowValueFromJson(payload));
}

std::vector<std::string> agentToolCallLogLines(const ArrowValue& lines) {
  std::vector<std::string> out;
  if (lines.kind() != ArrowValue::Kind::list) return out;
  for (const auto& item : lines.items()) {
    // A line may be a bare text or a map with a `text` field. Lines are kept untrimmed, so
    // indentation survives; blank ones are dropped.
    const auto& text = item.kind() == ArrowValue::Kind::map ? fieldOf(item, "text") : item;
    if (text.kind() == ArrowValue::Kind::text && !isBlank(text.text())) out.push_back(text.text());
  }
  return out;
}

// Merges streamed argument text into the arguments known so far. Patch text is stored whole under
// "patch"; otherwise the members of a complete JSON object are set over the existing ones. While
// the text is incomplete, as with {"path":"a, the arguments come back unchanged; once it reads
// {"path":"a"}, `path` is set.
ArrowValue toolArgumentsFromDeltaText(const ArrowValue& arguments, std::string_view deltaText, std::string_view tool) {
  if (isBlank(deltaText)) return arguments;
  const std::string trimmed(trimWhiteSpace(deltaText));
  const bool isPatch = lowercaseName(trimWhiteSpace(tool)) == "apply_patch" ||
                       deltaText.find("*** Begin Patch") != std::string_view::npos ||
                       deltaText.find("*** Update File:") != std::string_view::npos ||
                       deltaText.find("*** Add File:") != std::string_view::npos ||
                       deltaText.find("*** Delete File:") != std::string_view::npos;
  ArrowMapBuilder builder;
  if (arguments.kind() == ArrowValue::Kind::map) {
    // Starts from a copy of the known arguments. Arguments that aren't a map contribute nothing to
    // what is built, though the early returns still give them back as they came.
    for (const auto& entry : arguments.entries()) builder.set(entry.key, entry.value);
  }
  if (isPatch) {
    builder.set(ArrowValue("patch"), ArrowValue(trimmed));
    return builder.build();
  }
  // Only a text that begins and ends like an object can decode to one: the
  // text of a streamed call is not decoded again at every delta.
  if (trimmed.size() < 2 || trimmed.front() != '{' || trimmed.back() != '}') return arguments;
  const auto parsed = json::tryParse(trimmed);
  if (!parsed || !parsed->is_object()) return arguments;
  for (const auto& [key, item] : parsed->items()) builder.set(ArrowValue(key), arrowValueFromJson(item));
  return builder.build();
}

// A missing or empty status counts as running, since a call may not have reported one yet; a word
// not listed here counts as no longer running.
bool toolCallStatusIsRunning(const std::optional<std::string>& status) {
  if (!status || status->empty()) return true;
  const auto lowered = lowercaseName(trimWhiteSpace(*status));
  return lowered == "pending" || lowered == "in_progress" || lowered == "running";
}

// Unlike toolCallStatusIsRunning, a missing status is not pending.
bool toolCallStatusIsPending(const std::optional<std::string>& status) {
  return status && lowercaseName(trimWhiteSpace(*status)) == "pending";
}

// Bare numbers carry no unit, so dateTimeFromEpochValue infers it from their size. Text has to be
// ISO 8601; digits in a text are not taken as an epoch count here. Kinds without a case give
// nothing.
std::optional<Timestamp> timestampFromObject(const ArrowValue& value) {
  switch (value.kind()) {
    case ArrowValue::Kind::dateTime:
      return value.dateTime();
    case ArrowValue::Kind::timestamp:
      try {
        return value.timestamp().dateTime();
      } catch (const std::exception&) {
        return std::nullopt;  // beyond the representable times
      }
    case ArrowValue::Kind::integer:
      return dateTimeFromEpochValue(value.integer());
    case ArrowValue::Kind::bigInteger:
      return dateTimeFromEpochValue(value.bigInteger().toInt64Clamped());
    case ArrowValue::Kind::floating:
      if (!std::isfinite(value.floating())) return std::nullopt;
      return dateTimeFromEpochValue(clampedRound(value.floating()));
    case ArrowValue::Kind::text: {
      const auto trimmed = trimWhiteSpace(value.text());
      if (trimmed.empty()) return std::nullopt;
      return Timestamp::parseIso8601(trimmed);
    }
    default:
      return std::nullopt;
  }
}

// `timestamp` is used when `created_at` is missing and also when it can't be read as a time.
std::optional<Timestamp> timestampFromPayload(const ArrowValue& payload) {
  if (auto time = timestampFromObject(fieldOf(payload, "created_at"))) return time;
  return timestampFromObject(fieldOf(payload, "timestamp"));
}

Timestamp dateTimeFromEpochValue(std::int64_t value) {
  // The magnitude decides the unit; the limits keep every product inside
  // the microsecond range of Timestamp.
  const std::uint64_t magnitude = value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
  // From 10^17 on the value is read as nanoseconds, from 10^14 as microseconds, from 10^11 as
  // milliseconds, below that as seconds. So 1700000000 and 1700000000000 both mean
  // 2023-11-14T22:13:20. The products stay below 10^17, well inside int64. The price is that
  // millisecond counts within about three years of 1970 fall under 10^11 and are read as seconds.
  if (magnitude >= 100'000'000'000'000'000ULL) return Timestamp::fromMicros(value / 1000);
  if (magnitude >= 100'000'000'000'000ULL) return Timestamp::fromMicros(value);
  if (magnitude >= 100'000'000'000ULL) return Timestamp::fromMicros(value * 1000);
  return Timestamp::fromMicros(value * 1'000'000);
}

}  // namespace tandrel::chat
