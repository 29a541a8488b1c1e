#pragma once

// The search of the storage toolkit's "grep_file": an agent's regular
// expression run over every line of a text file, with bounded work.
//
// Patterns are compiled by PCRE2 on UTF-16 code units without Unicode mode,
// with the options that bring it closest to ECMAScript (\u and \x escapes,
// an unset back-reference matching the empty text, "[]" matching nothing,
// "$" only at the very end, "." not matching a carriage return). Each line
// is matched under a match, depth and heap limit, and lines longer than
// kMaxLineLength are refused, so that a pattern built to backtrack fails the
// call with a clear error instead of freezing the application.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

namespace tandrel {

class BoundedPattern final {
public:
  static constexpr qsizetype kMaxLineLength = 65536;
  static constexpr std::uint32_t kMatchLimit = 1'000'000;
  static constexpr std::uint32_t kDepthLimit = 100'000;
  static constexpr std::uint32_t kHeapLimitKiB = 16 * 1024;

  // FormatError "invalid regular expression at offset <n>: <PCRE2's text>".
  [[nodiscard]] static BoundedPattern compile(const QString& pattern);

  // Whether the pattern matches anywhere in `line` (the line's number names
  // it in errors). RoomServerException when the line is too long or a limit
  // is reached.
  [[nodiscard]] bool matches(QStringView line, std::int64_t lineNumber) const;

private:
  struct State;
  explicit BoundedPattern(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The grep result text: matching lines (after skipping the first `offset`)
// with `before` and `after` lines of context, numbered from 1, ranges that
// do not touch separated by "--", "No matches found." when nothing matched;
// cut after `limit` characters with a line feed and "... truncated ...".
[[nodiscard]] QString grepText(const QString& text, const BoundedPattern& pattern, std::int64_t after,
                               std::int64_t before, std::int64_t offset, qsizetype limit);

}  // namespace tandrel
