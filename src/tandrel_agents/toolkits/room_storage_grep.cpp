/*
 * Compiles a regular expression with PCRE2 and runs it over the lines of a text, returning the
 * hits with numbered context lines. A pattern is compiled once and then applied line by line;
 * grepText first collects the indexes of all lines to show and only then builds the output. An
 * error on any line therefore fails the whole search, even when earlier lines matched. Copies of a
 * pattern share one compiled state, including the match data that each match writes to, so they
 * must not match at the same time on different threads.
 */
#include "tandrel_agents/toolkits/room_storage_grep.h"

#include "core/errors.h"
#include "tandrel/room/room_server_exception.h"

// Must precede the include: it maps the generic pcre2_ names to the 16-bit library, whose code
// units are those of QString, so texts are passed without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QList>
#include <algorithm>
#include <string>
#include <vector>

namespace tandrel {

namespace {

std::string pcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  // The size is given in code units, not bytes. A negative result means an unknown code or a
  // buffer that is too small.
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  if (length < 0) return "error " + std::to_string(code);
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length).toStdString();
}

RoomServerException lineError(std::int64_t lineNumber, const std::string& why) {
  return RoomServerException("grep_file stopped at line " + std::to_string(lineNumber) + ": " + why);
}

}  // namespace

// Sole owner of the three PCRE2 objects, hence not copyable: a copy would free them twice. PCRE2's
// free functions accept null, so a state that compile leaves half filled when it throws is still
// released correctly.
struct BoundedPattern::State {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_match_data* data = nullptr;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

BoundedPattern BoundedPattern::compile(const QString& pattern) {
  auto state = std::make_shared<State>();
  pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
  if (!compileContext) throw std::bad_alloc();
  pcre2_set_newline(compileContext, PCRE2_NEWLINE_ANYCRLF);
  const std::uint32_t options = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                                PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  state->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()), options,
                              &error, &errorOffset, compileContext);
  pcre2_compile_context_free(compileContext);
  if (!state->code) {
    throw FormatError("invalid regular expression at offset " + std::to_string(errorOffset) + ": " +
                      pcreMessage(error));
  }
  state->context = pcre2_match_context_create(nullptr);
  // Sized from the compiled pattern, so it can only be created once the compilation has succeeded.
  state->data = pcre2_match_data_create_from_pattern(state->code, nullptr);
  if (!state->context || !state->data) throw std::bad_alloc();
  pcre2_set_match_limit(state->context, kMatchLimit);
  pcre2_set_depth_limit(state->context, kDepthLimit);
  pcre2_set_heap_limit(state->context, kHeapLimitKiB);
  return BoundedPattern(std::move(state));
}

bool BoundedPattern::matches(QStringView line, std::int64_t lineNumber) const {
  if (line.size() > kMaxLineLength) {
    throw lineError(lineNumber, "the line is longer than " + std::to_string(kMaxLineLength) + " characters.");
  }
  const int result = pcre2_match(state_->code, reinterpret_cast<PCRE2_SPTR>(line.utf16()), PCRE2_SIZE(line.size()), 0,
                                 0, state_->data, state_->context);
  // Any non-negative result is a match; the captured groups are not used.
  if (result >= 0) return true;
  if (result == PCRE2_ERROR_NOMATCH) return false;
  if (result == PCRE2_ERROR_MATCHLIMIT || result == PCRE2_ERROR_DEPTHLIMIT || result == PCRE2_ERROR_HEAPLIMIT) {
    throw lineError(lineNumber, "the pattern needs too much backtracking (" + pcreMessage(result) + ").");
  }
  throw lineError(lineNumber, pcreMessage(result) + ".");
}

QString grepText(const QString& text, const BoundedPattern& pattern, std::int64_t after, std::int64_t before,
                 std::int64_t offset, qsizetype limit) {
  // A text that ends in a line feed gives one more, empty, last line, which is searched too.
  const auto lines = QStringView(text).split(u'\n');
  const auto lineCount = std::int64_t(lines.size());
  // Matches come in order, so every range starts and ends no earlier than
  // the one before: the selection stays sorted and each line is added once.
  std::vector<std::int64_t> selected;
  std::int64_t matched = 0;
  for (std::int64_t index = 0; index < lineCount; ++index) {
    if (!pattern.matches(lines[qsizetype(index)], index + 1)) continue;
    // Skipped matches add no range of their own, but can still appear as context of a later match.
    if (matched++ < offset) continue;
    // Saturating bounds: counts come from the agent and may be huge.
    const std::int64_t first = before >= index ? 0 : index - before;
    const std::int64_t last = after >= lineCount - 1 - index ? lineCount - 1 : index + after;
    // With matches at indexes 2 and 4 and one line of context, the ranges are 1 to 3 and 3 to 5;
    // the second starts at 4, so index 3 is not repeated.
    const std::int64_t from = selected.empty() ? first : std::max(first, selected.back() + 1);
    for (std::int64_t line = from; line <= last; ++line) selected.push_back(line);
  }
  if (selected.empty()) return QStringLiteral("No matches found.");

  QString out;
  std::int64_t previous = -2;
  for (const std::int64_t line : selected) {
    if (previous >= 0 && line != previous + 1) out += QStringLiteral("--\n");
    out += QString::number(line + 1);
    out += QStringLiteral(": ");
    out += lines[qsizetype(line)];
    out += u'\n';
    previous = line;
    // Checked after each whole line, so the text outgrows the limit by at most one line before it
    // is cut.
    if (out.size() > limit) return out.left(limit) + QStringLiteral("\n... truncated ...");
  }
  return out;
}

}  // namespace tandrel
