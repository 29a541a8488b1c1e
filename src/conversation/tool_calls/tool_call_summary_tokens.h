#pragma once

// The shell-like tokens of the command lines agents send, and the small
// readers that pick operands out of a command's arguments. This is not a
// shell: it only needs to see which program ran on which file, so a
// backslash escapes everywhere (inside single quotes too), the connectors
// "&&", "||", "|" and ";" are tokens of their own, and nothing ever fails.
//
// Texts are UTF-8; white space is Unicode white space, as trimming removes it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

using CommandTokens = std::vector<std::string>;
using TokenSpan = std::span<const std::string>;
// Flags that take the next token as their value, such as "-g" of rg.
using ValueFlags = std::span<const std::string_view>;

// The tokens of a command line. Quoted and unquoted pieces join into one
// token; empty quotes give no token; an unclosed quotation runs to the end;
// a trailing backslash stays a backslash.
[[nodiscard]] CommandTokens shlexSplit(std::string_view text);

// The tokens written as one command text: the empty token as '', a token
// holding white space, a quote, a backslash, "|", "&" or ";" in single
// quotes (a single quote inside written '"'"'), any other as it is. Every
// result splits back into its tokens under a POSIX shell's rules.
[[nodiscard]] std::string shlexJoin(TokenSpan tokens);

// Whether the token is "&&", "||", "|" or ";".
[[nodiscard]] bool isConnectorToken(std::string_view token);
[[nodiscard]] bool containsConnector(TokenSpan tokens);
// The tokens before the first connector (all of them without one).
[[nodiscard]] TokenSpan trimAtConnector(TokenSpan tokens);

// The tokens less the value flags and their values, and less every
// "--name=value"; "--" ends the walk, itself dropped and the rest kept.
// The views point into `tokens`.
[[nodiscard]] std::vector<std::string_view> skipFlagValues(TokenSpan tokens, ValueFlags valueFlags);
// The operands: tokens that are not flags, value flags' values or
// "--name=value"; after "--" every token is one.
[[nodiscard]] std::vector<std::string_view> positionalOperands(TokenSpan tokens, ValueFlags valueFlags);
[[nodiscard]] std::optional<std::string_view> firstNonFlagOperand(TokenSpan tokens, ValueFlags valueFlags);
// The operand when there is exactly one.
[[nodiscard]] std::optional<std::string_view> singleNonFlagOperand(TokenSpan tokens, ValueFlags valueFlags);
// The first token that does not begin with "-".
[[nodiscard]] std::optional<std::string_view> firstNonFlag(TokenSpan tokens);

// The short form a path is shown in: its last segment that is none of
// "build", "dist", "node_modules" and "src" ("lib/src" shows as "lib",
// "src/main.rs" as "main.rs"), else the path less trailing slashes ("src"
// stays "src", "/" becomes empty). Backslashes count as slashes.
[[nodiscard]] std::string shortDisplayPath(std::string_view path);

}  // namespace tandrel::chat
