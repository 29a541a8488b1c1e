/*
 * Splits command lines into tokens, writes tokens back as text, and picks operands and display
 * names out of them. Splitting keeps one buffer for the token being built and ends it at unquoted
 * white space or a connector. The operand readers share one walk over the tokens, in which a value
 * flag also consumes the token after it. Their results are views, so the token storage must
 * outlive them.
 */
#include "conversation/tool_calls/tool_call_summary_tokens.h"

#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>
#include <array>

namespace tandrel::chat {

namespace {

bool containsWhiteSpace(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (whiteSpaceLength(text, i) != 0) return true;
  }
  return false;
}

// A lone "&" does not split a token in shlexSplit, but a shell would act on it, so it is quoted
// too.
bool needsQuoting(std::string_view token) {
  return token.find_first_of("'\"\\|&;") != std::string_view::npos || containsWhiteSpace(token);
}

bool isValueFlag(std::string_view token, ValueFlags valueFlags) {
  return std::find(valueFlags.begin(), valueFlags.end(), token) != valueFlags.end();
}

bool isLongFlagWithValue(std::string_view token) {
  return token.starts_with("--") && token.find('=') != std::string_view::npos;
}

}  // namespace

// The order of the tests matters: an escape wins over a quote, and a quote over white space and
// connectors. "cat 'a b'.txt|wc" gives "cat", "a b.txt", "|" and "wc", because a closing quote
// does not end the token.
CommandTokens shlexSplit(std::string_view text) {
  CommandTokens tokens;
  std::string buffer;
  bool escaped = false;
  char quote = 0;
  const auto flush = [&] {
    if (buffer.empty()) return;
    tokens.push_back(std::move(buffer));
    // A moved-from string has unspecified content, so it is cleared before the next token starts.
    buffer.clear();
  };
  // Byte by byte: the bytes of a multi-byte character are never special on
  // their own, so an escaped character's first byte is enough to escape it.
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (escaped) {
      buffer += c;
      escaped = false;
      ++i;
    } else if (c == '\\') {
      escaped = true;
      ++i;
    } else if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        buffer += c;
      }
      ++i;
    } else if (c == '"' || c == '\'') {
      quote = c;
      ++i;
    } else if (const std::size_t space = whiteSpaceLength(text, i); space != 0) {
      flush();
      i += space;
    } else if ((c == '&' || c == '|') && i + 1 < text.size() && text[i + 1] == c) {
      flush();
      tokens.emplace_back(2, c);
      i += 2;
    } else if (c == '|' || c == ';') {
      flush();
      tokens.emplace_back(1, c);
      ++i;
    } else {
      buffer += c;
      ++i;
    }
  }
  // The loop drops a backslash until it sees what follows; with nothing after it, it is put back
  // before the last flush.
  if (escaped) buffer += '\\';
  flush();
  return tokens;
}

// shlexSplit does not always undo this: it treats a backslash as an escape inside single quotes
// too, so a\b is written 'a\b' and split there as ab.
std::string shlexJoin(TokenSpan tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (i != 0) out += ' ';
    if (token.empty()) {
      out += "''";
    } else if (!needsQuoting(token)) {
      out += token;
    } else {
      out += '\'';
      for (const char c : token) {
        if (c == '\'') {
          // Closes the single quotes, adds the quote inside double quotes and opens single quotes
          // again.
          out += "'\"'\"'";
        } else {
          out += c;
        }
      }
      out += '\'';
    }
  }
  return out;
}

bool isConnectorToken(std::string_view token) {
  return token == "&&" || token == "||" || token == "|" || token == ";";
}

bool containsConnector(TokenSpan tokens) {
  return std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) { return isConnectorToken(t); });
}

TokenSpan trimAtConnector(TokenSpan tokens) {
  const auto end = std::find_if(tokens.begin(), tokens.end(), [](const std::string& t) { return isConnectorToken(t); });
  return tokens.first(std::size_t(end - tokens.begin()));
}

std::vector<std::string_view> skipFlagValues(TokenSpan tokens, ValueFlags valueFlags) {
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token == "--") {
      for (++i; i < tokens.size(); ++i) kept.push_back(tokens[i]);
      break;
    }
    if (isValueFlag(token, valueFlags)) {
      ++i;
    } else if (!isLongFlagWithValue(token)) {
      kept.push_back(token);
    }
  }
  return kept;
}

std::vector<std::string_view> positionalOperands(TokenSpan tokens, ValueFlags valueFlags) {
  std::vector<std::string_view> operands;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token == "--") {
      for (++i; i < tokens.size(); ++i) operands.push_back(tokens[i]);
      break;
    }
    if (isLongFlagWithValue(token)) continue;
    if (isValueFlag(token, valueFlags)) {
      // A value flag at the very end has nothing to skip; the index passes the size and the loop
      // stops.
      ++i;
    } else if (!token.starts_with('-')) {
      operands.push_back(token);
    }
  }
  return operands;
}

std::optional<std::string_view> firstNonFlagOperand(TokenSpan tokens, ValueFlags valueFlags) {
  const auto operands = positionalOperands(tokens, valueFlags);
  if (operands.empty()) return std::nullopt;
  return operands.front();
}

std::optional<std::string_view> singleNonFlagOperand(TokenSpan tokens, ValueFlags valueFlags) {
  const auto operands = positionalOperands(tokens, valueFlags);
  if (operands.size() != 1) return std::nullopt;
  return operands.front();
}

// Knows nothing of value flags: "-g *.cpp needle" gives "*.cpp". A "--" is passed over like a
// flag, and tokens after it that begin with a dash are too.
std::optional<std::string_view> firstNonFlag(TokenSpan tokens) {
  for (const std::string& token : tokens) {
    if (!token.starts_with('-')) return std::string_view(token);
  }
  return std::nullopt;
}

// Walks the segments from the end. For "lib/src" the first piece is "src", which is passed over;
// `end` then moves to 3 and the next piece is "lib".
std::string shortDisplayPath(std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  while (!slashed.empty() && slashed.back() == '/') slashed.pop_back();
  static constexpr std::array<std::string_view, 4> kPlainFolders{"build", "dist", "node_modules", "src"};
  const std::string_view text = slashed;
  std::size_t end = text.size();
  while (true) {
    // At 0, `end - 1` would wrap round and search the whole text again, so a path such as "/src"
    // would never finish.
    const std::size_t slash = end == 0 ? std::string_view::npos : text.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view piece = text.substr(begin, end - begin);
    if (!piece.empty() && std::find(kPlainFolders.begin(), kPlainFolders.end(), piece) == kPlainFolders.end()) {
      return std::string(piece);
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return slashed;
}

}  // namespace tandrel::chat
