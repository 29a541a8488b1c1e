// What the compiler of this platform (GCC 12) gets right and wrong about
// temporaries in a co_await expression, and a check that the sources keep to
// the rule written in async/future.h.

#include "async/async.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tandrel::async {
namespace {

struct Counts {
  int made = 0;
  int gone = 0;
};

// Counts its constructions and destructions; a destructor run twice shows
// as more gone than made.
struct Tracked {
  Counts* counts;
  int value;
  Tracked(Counts& c, int v) : counts(&c), value(v) { ++counts->made; }
  Tracked(const Tracked& other) : counts(other.counts), value(other.value) { ++counts->made; }
  ~Tracked() { ++counts->gone; }
};

Task<int> byValue(Tracked t) { co_return t.value; }
Task<int> byReference(const Tracked& t) { co_return t.value; }
Task<int> plain(int v) { co_return v; }
int sum(const Tracked& t, int v) { return t.value + v; }

// The forms the code may use: a call's result awaited at once, temporaries
// passed straight to that call (by value or by reference), awaits as
// arguments and several awaits in one expression.
TEST(AwaitTemporaries, TheFormsTheRuleAllowsDestroyEachTemporaryOnce) {
  struct Case {
    const char* form;
    std::function<Task<int>(Counts&)> run;
    int value;
  };
  const std::vector<Case> cases = {
      {"co_await f(T{})", [](Counts& c) -> Task<int> { co_return co_await byValue(Tracked(c, 3)); }, 3},
      {"co_await f(const T&)", [](Counts& c) -> Task<int> { co_return co_await byReference(Tracked(c, 4)); }, 4},
      {"g(T{}, co_await f())", [](Counts& c) -> Task<int> { co_return sum(Tracked(c, 2), co_await plain(1)); }, 3},
      {"co_await f(T{co_await g()})",
       [](Counts& c) -> Task<int> { co_return co_await byValue(Tracked(c, co_await plain(5))); }, 5},
      {"co_await f(T) + co_await f(T)",
       [](Counts& c) -> Task<int> { co_return co_await byValue(Tracked(c, 1)) + co_await byValue(Tracked(c, 2)); },
       3},
  };
  for (const auto& c : cases) {
    Counts counts;
    auto result = c.run(counts);
    drainMicrotasks();
    ASSERT_TRUE(result.hasValue()) << c.form;
    EXPECT_EQ(result.get(), c.value) << c.form;
    EXPECT_EQ(counts.gone, counts.made) << c.form;
  }
}

// ---- The check over the sources.

// The text with comments, string and character literals blanked (newlines
// kept, so that offsets still give line numbers).
std::string codeOnly(const std::string& text) {
  std::string out = text;
  std::size_t i = 0;
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < out.size(); ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      const auto end = text.find('\n', i);
      blank(i, end == std::string::npos ? text.size() : end);
      i = end == std::string::npos ? text.size() : end;
    } else if (text.compare(i, 2, "/*") == 0) {
      const auto end = text.find("*/", i + 2);
      const auto stop = end == std::string::npos ? text.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (text.compare(i, 2, "R\"") == 0) {
      const auto open = text.find('(', i);
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const auto end = text.find(close, open);
      const auto stop = end == std::string::npos ? text.size() : end + close.size();
      blank(i, stop);
      i = stop;
    } else if (text[i] == '"' || (text[i] == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))))) {
      const char quote = text[i];
      std::size_t k = i + 1;
      while (k < text.size() && text[k] != quote && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      blank(i, k + 1);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The last non-space character before `at`, or 0.
char before(const std::string& code, std::size_t at) {
  while (at > 0) {
    const char c = code[--at];
    if (!std::isspace(static_cast<unsigned char>(c))) return c;
  }
  return 0;
}

// Whether the `{` at `at` opens a block: a lambda's or a function's body
// (after `)`, `]`, `mutable`, `noexcept`, or a return type after `->`), or
// the block of `try`, `do` or `else`.
bool opensBody(const std::string& code, std::size_t at) {
  const char c = before(code, at);
  if (c == ')' || c == ']') return true;
  const auto line = code.rfind('\n', at);
  const std::string head = code.substr(line == std::string::npos ? 0 : line, at - (line == std::string::npos ? 0 : line));
  const auto arrow = head.rfind("->");
  if (arrow != std::string::npos && head.find_first_of("(){};", arrow) == std::string::npos) return true;
  // The word before the brace: blocks of `try`, `do`, `else`.
  auto end = at;
  while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1]))) --end;
  auto begin = end;
  while (begin > 0 && isWordChar(code[begin - 1])) --begin;
  const std::string word = code.substr(begin, end - begin);
  return word == "try" || word == "do" || word == "else" || word == "mutable" || word == "noexcept";
}

// Skips the bracketed group opened at `at`; returns the index after it.
std::size_t skipGroup(const std::string& code, std::size_t at) {
  int depth = 0;
  for (std::size_t k = at; k < code.size(); ++k) {
    if (code[k] == '(' || code[k] == '{' || code[k] == '[') ++depth;
    if (code[k] == ')' || code[k] == '}' || code[k] == ']') {
      if (--depth == 0) return k + 1;
    }
  }
  return code.size();
}

// Why the statement around the co_await at `at` breaks the rule, or "".
std::string breach(const std::string& code, std::size_t at) {
  // Backwards to the start of the statement.
  int depth = 0;
  std::size_t start = at;
  while (start > 0) {
    const char c = code[start - 1];
    if (c == ')' || c == ']' || c == '}') ++depth;
    if (c == '(' || c == '[' || c == '{') {
      if (depth == 0) {
        if (c == '{' && !opensBody(code, start - 1) && (isWordChar(before(code, start - 1)) || before(code, start - 1) == '>')) {
          return "awaits inside a braced initialiser";
        }
        if (c == '{' || c == '[') break;
      } else {
        --depth;
      }
    }
    if (depth == 0 && c == ';') break;
    if (depth == 0 && c == '?') return "awaits inside a choice (?:)";
    --start;
  }
  // Forwards to its end; lambda bodies are statements of their own.
  depth = 0;
  for (std::size_t k = at; k < code.size(); ++k) {
    const char c = code[k];
    if (c == '{' && opensBody(code, k)) {
      k = skipGroup(code, k) - 1;
      continue;
    }
    if (c == '{') {
      const char b = before(code, k);
      if (isWordChar(b) || b == '>' || b == '(' || b == ',' || b == '=') return "a braced temporary inside the awaited expression";
    }
    if (c == '?') return "a choice (?:) inside the awaited expression";
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (--depth < 0) break;
    }
    if (c == ';' && depth <= 0) break;
  }
  return {};
}

std::vector<std::string> breachesIn(const std::string& text, const std::string& name) {
  std::vector<std::string> found;
  const std::string code = codeOnly(text);
  for (auto at = code.find("co_await"); at != std::string::npos; at = code.find("co_await", at + 8)) {
    if ((at > 0 && isWordChar(code[at - 1])) || isWordChar(code[at + 8])) continue;
    const auto previous = at == 0 ? std::string::npos : code.find_last_not_of(" \n", at - 1);
    if (previous != std::string::npos && previous >= 7 && code.compare(previous - 7, 8, "operator") == 0) {
      continue;  // the declaration `operator co_await`
    }
    if (auto why = breach(code, at); !why.empty()) {
      const auto line = 1 + std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at), '\n');
      found.push_back(name + ":" + std::to_string(line) + ": " + why);
    }
  }
  return found;
}

TEST(AwaitRule, TheCheckFindsWhatTheCompilerGetsWrong) {
  struct Case {
    const char* code;
    bool breaks;
  };
  const std::vector<Case> cases = {
      {"auto v = co_await send(Request{.name = n});", true},
      {"co_await send({a, b});", true},
      {"co_await (ready ? f() : g());", true},
      {"auto t = ready ? co_await f() : fallback;", true},
      {"Pair p{x, co_await f()};", true},
      {"co_await send(std::move(request));", false},
      {"auto v = co_await f(a, std::string(\"?{\"));", false},
      {"co_await run(x, [&](Json& j) { return j.is_object() ? 1 : 2; });", false},
      {"auto f = [](int x) -> Task<int> { co_return co_await plain(x); };", false},
      {"if (ready) { co_await f(); }", false},
      {"try { co_await f(); } catch (...) {}", false},
      {"do { co_await f(); } while (more);", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!breachesIn(c.code, "case").empty(), c.breaks) << c.code;
  }
}

TEST(AwaitRule, TheSourcesKeepToIt) {
  std::vector<std::string> found;
  const std::filesystem::path root(testing::sourceDir());
  for (const char* folder : {"src", "tests", "bench"}) {
    if (!std::filesystem::exists(root / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      if (entry.path().filename() == "await_rule_test.cpp") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      for (auto& f : breachesIn(text.str(), std::filesystem::relative(entry.path(), root).string())) {
        found.push_back(std::move(f));
      }
    }
  }
  std::string list;
  for (const auto& f : found) list += f + "\n";
  EXPECT_TRUE(found.empty()) << "name the temporary or the choice in a local first (async/future.h):\n" << list;
}

}  // namespace
}  // namespace tandrel::async
