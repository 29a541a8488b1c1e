/*
 * Turns text into feed messages and splits them into publishing batches. A file passes through
 * readJsonlFile, which checks the encoding and then has parseJsonl record where each message lies;
 * jsonlBatchPlan divides the count, and values() decodes one batch at a time from the kept text.
 * JSON syntax errors leave as FormatException, whichever entry point met them.
 */
#include "tandrel_studio/accounts/feeds/feed_messages.h"

#include "core/format_exception.h"

#include <algorithm>

namespace tandrel::studio {
namespace {

// An empty line counts as blank too. CR and LF are missing from the set because parseJsonl has
// already cut the line there.
bool feedMessagesIsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; });
}

Json feedMessagesDecode(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw FormatException(e.what());
  }
}

}  // namespace

std::string prettyJson(const std::optional<Json>& value) { return value ? value->dump(2) : std::string(); }

// Blank text means no value, while the text "null" is a value, namely JSON null.
std::optional<Json> parseOptionalJson(const std::string& text) {
  if (QString::fromStdString(text).trimmed().isEmpty()) return std::nullopt;
  return feedMessagesDecode(text);
}

Json parseJsonMessage(const std::string& text) { return feedMessagesDecode(text); }

std::vector<Json> JsonlMessages::values(std::size_t first, std::size_t count) const {
  std::vector<Json> out;
  // Clamped to the lines there are: with 250 lines, values(200, 100) ends at 250 and returns 50
  // values. A start past the end returns none.
  const std::size_t end = std::min(lines_.size(), first + count);
  if (first < end) out.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) out.push_back(feedMessagesDecode(line(i)));
  return out;
}

// The view points into this object's text, so it must not outlive the object. An index out of
// range throws from at().
std::string_view JsonlMessages::line(std::size_t index) const {
  // Offsets are stored instead of views because moving a string may move its characters, which
  // would leave views dangling.
  const auto [offset, length] = lines_.at(index);
  return std::string_view(text_).substr(offset, length);
}

JsonlMessages parseJsonl(std::string text) {
  JsonlMessages messages;
  messages.text_ = std::move(text);
  const std::string_view all(messages.text_);
  std::size_t start = 0;
  // The bound includes the size, so empty text or text ending in a line break yields one last
  // empty line, which is skipped as blank.
  while (start <= all.size()) {
    std::size_t end = all.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    if (!feedMessagesIsBlank(line)) {
      // accept() builds nothing; only a refused line is read again for the reader's message.
      if (!Json::accept(line.begin(), line.end())) (void)feedMessagesDecode(line);
      messages.lines_.emplace_back(start, line.size());
    }
    if (end == all.size()) break;
    // CRLF is stepped over as one break. In "1\r\n\n2" the spans are (0, 1) and (4, 1), with the
    // empty line at 3 skipped.
    start = end + ((all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? 2 : 1);
  }
  return messages;
}

std::optional<std::size_t> firstMalformedUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      // A stray continuation byte, C0, C1 or anything above F4 cannot start a sequence.
      return i;
    }
    // A sequence cut off by the end of the text is reported at its lead byte, and the reads below
    // stay in bounds.
    if (i + length > size) return i;
    if (data[i + 1] < low || data[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if (data[i + k] < 0x80 || data[i + k] > 0xBF) return i;
    }
    i += length;
  }
  return std::nullopt;
}

JsonlMessages readJsonlFile(std::string bytes) {
  if (const auto offset = firstMalformedUtf8(bytes)) {
    throw FormatException("Invalid UTF-8 byte sequence (at offset " + std::to_string(*offset) + ")");
  }
  JsonlMessages messages = parseJsonl(std::move(bytes));
  if (messages.empty()) throw FormatException("The JSONL file is empty");
  return messages;
}

std::vector<JsonlBatch> jsonlBatchPlan(std::size_t messages, std::size_t size) {
  std::vector<JsonlBatch> plan;
  // A step of zero would divide by zero below and never advance the loop.
  if (size == 0) return plan;
  // Rounds up: 250 messages in batches of 100 give 349 / 100 = 3, filled as {0, 100}, {100, 100}
  // and {200, 50}.
  plan.reserve((messages + size - 1) / size);
  for (std::size_t first = 0; first < messages; first += size) plan.push_back({first, std::min(size, messages - first)});
  return plan;
}

}  // namespace tandrel::studio
