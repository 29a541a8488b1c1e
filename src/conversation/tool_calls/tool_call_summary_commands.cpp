/*
 * Sorts a shell command, given as tokens, into reading a file, listing files, searching, or
 * unknown. The program name, at times with a subcommand, picks a table row; the row's reader then
 * finds the query and path among the arguments, and summarizeMainTokens turns them into a
 * ParsedCommand. Readers work on views into the caller's tokens, and text is copied out when the
 * result is made. A command that has no row, or that reads without a path being found, comes back
 * as unknown with its full text.
 */
#include "conversation/tool_calls/tool_call_summary_commands.h"

#include "core/integer_text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tandrel::chat {

namespace {

using Views = std::vector<std::string_view>;

// What a row's reader found in a command's arguments.
struct Operands {
  bool summarised = true;   // false: the command cannot be put in words
  bool listsFiles = false;  // a searching program that only lists files here
  // This and the path are views into the caller's tokens and must not be kept longer than those.
  std::optional<std::string_view> query;
  std::optional<std::string_view> path;  // as written
};

using OperandReader = Operands (*)(TokenSpan arguments, ValueFlags valueFlags);

struct CommandRow {
  std::string_view name;
  bool namePrefix;              // matches names that begin with `name` ("python3.11")
  std::string_view subcommand;  // when set, the token after the name must be it ("git grep")
  ParsedCommandKind kind;       // a search row may still list files (Operands::listsFiles)
  OperandReader read;
  // Flags whose value is the next token, so that the reader does not take that value for an
  // operand.
  ValueFlags valueFlags;
  bool cutAtConnector;  // reads the arguments only up to the first connector
};

bool isAnyOf(std::string_view token, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), token) != names.end();
}

bool contains(TokenSpan tokens, std::initializer_list<std::string_view> names) {
  return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) { return isAnyOf(t, names); });
}

// Drops a lone "-" and "--" too, as both begin with a dash. Flag values have to be taken out
// beforehand: in a bare token list they look like operands.
Views withoutFlags(const Views& tokens) {
  Views kept;
  for (const std::string_view token : tokens) {
    if (!token.starts_with('-')) kept.push_back(token);
  }
  return kept;
}

// Lets a reader ask for its second operand without checking how many there are.
std::optional<std::string_view> at(const Views& tokens, std::size_t index) {
  if (index >= tokens.size()) return std::nullopt;
  return tokens[index];
}

bool isInteger(std::string_view text) { return parseIntegerText(text).has_value(); }

// "5p" or "10,20p": one or two line numbers, then "p".
bool isValidSedPrintRange(std::string_view text) {
  if (!text.ends_with('p')) return false;
  text.remove_suffix(1);
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return isInteger(text);
  const std::string_view last = text.substr(comma + 1);
  // "10,20p" gives "10" and "20" and passes. "10,20,30p" fails, because "20,30" after the first
  // comma holds another one.
  return last.find(',') == std::string_view::npos && isInteger(text.substr(0, comma)) && isInteger(last);
}

// Whether a lone operand names a place rather than a pattern.
bool isPathish(std::string_view token) {
  return token == "." || token == ".." || token.starts_with("./") || token.starts_with("../") ||
         token.find_first_of("/\\") != std::string_view::npos;
}

constexpr std::string_view kLsFlags[] = {"-I", "-w", "--block-size", "--format", "--time-style", "--color",
                                         "--quoting-style"};
constexpr std::string_view kEzaFlags[] = {"-I", "--ignore-glob", "--color", "--sort", "--time-style", "--time"};
constexpr std::string_view kTreeFlags[] = {"-L", "-P", "-I", "--charset", "--filelimit", "--sort"};
constexpr std::string_view kDuFlags[] = {"-d", "--max-depth", "-B", "--block-size", "--exclude", "--time-style"};
constexpr std::string_view kRipgrepFlags[] = {"-g", "--glob", "--iglob", "-t", "--type", "--type-add",
                                              "--type-not", "-m", "--max-count", "-A", "-B", "-C",
                                              "--context", "--max-depth"};
constexpr std::string_view kLsFilesFlags[] = {"--exclude", "--exclude-from", "--pathspec-from-file"};
constexpr std::string_view kFdFlags[] = {"-t", "--type", "-e", "--extension", "-E", "--exclude", "--search-path"};
constexpr std::string_view kSilverSearcherFlags[] = {"-G", "-g", "--file-search-regex", "--ignore-dir",
                                                     "--ignore-file", "--path-to-ignore"};
constexpr std::string_view kBatFlags[] = {"--theme", "--language", "--style", "--terminal-width", "--tabs",
                                          "--line-range", "--map-syntax"};
constexpr std::string_view kLessFlags[] = {"-p", "-P", "-x", "-y", "-z", "-j", "--pattern", "--prompt", "--tabs",
                                           "--shift", "--jump-target"};
constexpr std::string_view kNlFlags[] = {"-s", "-w", "-v", "-i", "-b"};
// This table and the sed one are not in the command rows: awkDataFileOperand and sedReadPath use
// them directly, as they are passed no flags.
constexpr std::string_view kAwkFlags[] = {"-F", "-v", "-f", "--field-separator", "--assign", "--file"};
constexpr std::string_view kSedFlags[] = {"-e", "-f", "--expression", "--file"};

Operands firstOperand(TokenSpan arguments, ValueFlags valueFlags) {
  return {.path = firstNonFlagOperand(arguments, valueFlags)};
}

// The rows using this are all of kind read, so when it finds no path the command ends as unknown.
Operands singleOperand(TokenSpan arguments, ValueFlags valueFlags) {
  return {.path = singleNonFlagOperand(arguments, valueFlags)};
}

Operands ripgrep(TokenSpan arguments, ValueFlags valueFlags) {
  const Views kept = withoutFlags(skipFlagValues(arguments, valueFlags));
  if (contains(arguments, {"--files"})) return {.listsFiles = true, .path = at(kept, 0)};
  return {.query = at(kept, 0), .path = at(kept, 1)};
}

Operands silverSearcher(TokenSpan arguments, ValueFlags valueFlags) {
  const Views kept = withoutFlags(skipFlagValues(arguments, valueFlags));
  return {.query = at(kept, 0), .path = at(kept, 1)};
}

// grep's pattern comes from the first "-e"/"-f" value or else the first
// operand; the path is the operand after the pattern.
Operands grepLike(TokenSpan arguments, ValueFlags) {
  std::optional<std::string_view> pattern;
  Views operands;
  // Set by "--", after which a token with a dash is an operand as well: "grep -- -x a.txt" has
  // query "-x" and path "a.txt".
  bool onlyOperands = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view token = arguments[i];
    if (onlyOperands) {
      operands.push_back(token);
    } else if (token == "--") {
      onlyOperands = true;
    } else if (isAnyOf(token, {"-e", "--regexp", "-f", "--file"})) {
      // The first pattern wins. The value of a later "-e" is still stepped over, or it would be
      // taken for an operand.
      if (i + 1 < arguments.size() && !pattern) pattern = arguments[i + 1];
      ++i;
    } else if (isAnyOf(token, {"-m", "--max-count", "-C", "--context", "-A", "--after-context", "-B",
                               "--before-context"})) {
      ++i;
    } else if (!token.starts_with('-')) {
      operands.push_back(token);
    }
  }
  // A pattern given by flag leaves the first operand free to be the path: "grep -e foo a.txt" has
  // query "foo" and path "a.txt".
  if (pattern) return {.query = pattern, .path = at(operands, 0)};
  return {.query = at(operands, 0), .path = at(operands, 1)};
}

// Without a path the first name pattern counts as the path: "find -name x"
// has path and query "x".
Operands find(TokenSpan arguments, ValueFlags) {
  Operands found;
  // Taken by reference because the path becomes a view of the token; a copy made by the loop would
  // be gone when the function returns.
  for (const std::string& token : arguments) {
    if (!token.starts_with('-') && !isAnyOf(token, {"!", "(", ")"})) {
      found.path = token;
      break;
    }
  }
  // Stops one short of the end, so that a name test always has a token after it to read. The first
  // such test wins.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (isAnyOf(arguments[i], {"-name", "-iname", "-path", "-regex"})) {
      found.query = arguments[i + 1];
      break;
    }
  }
  // Without a name pattern nothing is searched for: "find src -type f" lists the files of "src".
  found.listsFiles = !found.query;
  return found;
}

Operands fd(TokenSpan arguments, ValueFlags valueFlags) {
  const Views kept = withoutFlags(skipFlagValues(arguments, valueFlags));
  if (kept.empty()) return {.listsFiles = true};
  if (kept.size() == 1) {
    // A lone operand is ambiguous: "fd src/" lists a place, while "fd main.cpp" searches for a
    // name.
    if (isPathish(kept[0])) return {.listsFiles = true, .path = kept[0]};
    return {.query = kept[0]};
  }
  return {.query = kept[0], .path = kept[1]};
}

// The flag tells whether a count may start with "+", which is accepted for tail alone.
Operands head(TokenSpan arguments, ValueFlags) { return {.path = headTailPath(arguments, false)}; }
Operands tail(TokenSpan arguments, ValueFlags) { return {.path = headTailPath(arguments, true)}; }
// The awk, sed and python helpers cut at the connector themselves, so their rows leave
// cutAtConnector off.
Operands awk(TokenSpan arguments, ValueFlags) { return {.path = awkDataFileOperand(arguments)}; }
Operands sed(TokenSpan arguments, ValueFlags) { return {.path = sedReadPath(arguments)}; }
// Finds no path even when the program walks files, so the command becomes a file list without a
// place. Other python commands are unknown.
Operands python(TokenSpan arguments, ValueFlags) { return {.summarised = pythonWalksFiles(arguments)}; }

Operands numberLines(TokenSpan arguments, ValueFlags valueFlags) {
  return {.path = at(withoutFlags(skipFlagValues(arguments, valueFlags)), 0)};
}

using enum ParsedCommandKind;

// In the order the names are tried.
constexpr CommandRow kCommandRows[] = {
    {"ls", false, {}, listFiles, firstOperand, kLsFlags, false},
    {"eza", false, {}, listFiles, firstOperand, kEzaFlags, false},
    {"exa", false, {}, listFiles, firstOperand, kEzaFlags, false},
    {"tree", false, {}, listFiles, firstOperand, kTreeFlags, false},
    {"du", false, {}, listFiles, firstOperand, kDuFlags, false},
    {"rg", false, {}, search, ripgrep, kRipgrepFlags, true},
    {"rga", false, {}, search, ripgrep, kRipgrepFlags, true},
    {"ripgrep-all", false, {}, search, ripgrep, kRipgrepFlags, true},
    {"git", false, "grep", search, grepLike, {}, true},
    {"git", false, "ls-files", listFiles, firstOperand, kLsFilesFlags, false},
    {"fd", false, {}, search, fd, kFdFlags, true},
    {"find", false, {}, search, find, {}, true},
    {"grep", false, {}, search, grepLike, {}, true},
    {"egrep", false, {}, search, grepLike, {}, true},
    {"fgrep", false, {}, search, grepLike, {}, true},
    {"ag", false, {}, search, silverSearcher, kSilverSearcherFlags, true},
    {"ack", false, {}, search, silverSearcher, kSilverSearcherFlags, true},
    {"pt", false, {}, search, silverSearcher, kSilverSearcherFlags, true},
    {"cat", false, {}, read, singleOperand, {}, false},
    {"more", false, {}, read, singleOperand, {}, false},
    {"bat", false, {}, read, singleOperand, kBatFlags, false},
    {"batcat", false, {}, read, singleOperand, kBatFlags, false},
    {"less", false, {}, read, singleOperand, kLessFlags, false},
    {"head", false, {}, read, head, {}, false},
    {"tail", false, {}, read, tail, {}, false},
    {"awk", false, {}, read, awk, {}, false},
    {"nl", false, {}, read, numberLines, kNlFlags, false},
    {"sed", false, {}, read, sed, {}, false},
    {"python", false, {}, listFiles, python, {}, false},
    {"python2", false, {}, listFiles, python, {}, false},
    {"python3", false, {}, listFiles, python, {}, false},
    {"python2.", true, {}, listFiles, python, {}, false},
    {"python3.", true, {}, listFiles, python, {}, false},
};

// Needs at least one token, which summarizeMainTokens checks before it calls. The first fitting
// row wins.
const CommandRow* findRow(TokenSpan tokens) {
  const std::string_view name = tokens.front();
  for (const CommandRow& row : kCommandRows) {
    if (row.namePrefix ? !name.starts_with(row.name) : name != row.name) continue;
    // The subcommand must follow the name directly: "git grep" fits, but "git status" passes both
    // git rows and ends without one.
    if (row.subcommand.empty() || (tokens.size() > 1 && tokens[1] == row.subcommand)) return &row;
  }
  return nullptr;
}

// Keeps "no path" apart from an empty one, so that nothing is shortened when the reader found
// none.
std::optional<std::string> shortPath(const std::optional<std::string_view>& path) {
  if (!path) return std::nullopt;
  return shortDisplayPath(*path);
}

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

ParsedCommand summarizeMainTokens(TokenSpan tokens) {
  // Joined before the arguments are cut, so the result carries the whole command, with whatever
  // follows a connector.
  std::string command = shlexJoin(tokens);
  if (tokens.empty()) return ParsedCommand::unknown(std::move(command));
  const CommandRow* row = findRow(tokens);
  if (row == nullptr) return ParsedCommand::unknown(std::move(command));
  TokenSpan arguments = tokens.subspan(row->subcommand.empty() ? 1 : 2);
  if (row->cutAtConnector) arguments = trimAtConnector(arguments);
  const Operands found = row->read(arguments, row->valueFlags);
  if (!found.summarised) return ParsedCommand::unknown(std::move(command));
  switch (row->kind) {
    case ParsedCommandKind::read:
      // Leaves the switch with the command text not yet moved, so the unknown result at the end
      // can still use it.
      if (!found.path) break;
      // A read keeps the path as written beside the short one; lists and searches carry just the
      // short form.
      return ParsedCommand::read(std::move(command), shortDisplayPath(*found.path), std::string(*found.path));
    case ParsedCommandKind::listFiles:
      return ParsedCommand::listFiles(std::move(command), shortPath(found.path));
    case ParsedCommandKind::search:
      // A search program that only listed files, such as "rg --files", is reported as a list.
      if (found.listsFiles) return ParsedCommand::listFiles(std::move(command), shortPath(found.path));
      return ParsedCommand::search(std::move(command), owned(found.query), shortPath(found.path));
    case ParsedCommandKind::unknown:
      break;
  }
  return ParsedCommand::unknown(std::move(command));
}

std::optional<std::string_view> awkDataFileOperand(TokenSpan arguments) {
  arguments = trimAtConnector(arguments);
  // Without a program file the first operand is the awk program and the data file comes second. In
  // "awk -f sum.awk data.txt" the script is a flag value, so the data file is first.
  const bool programFile = contains(arguments, {"-f", "--file"});
  return at(withoutFlags(skipFlagValues(arguments, kAwkFlags)), programFile ? 0 : 1);
}

// Accepts sed only as a way of showing lines: "-n" must stand as a token of its own and some
// script must be a plain print range. For "sed -n 10,20p a.txt" the path is "a.txt"; "sed -n
// s/a/b/p a.txt" gives none.
std::optional<std::string_view> sedReadPath(TokenSpan arguments) {
  arguments = trimAtConnector(arguments);
  if (!contains(arguments, {"-n"})) return std::nullopt;
  bool printScript = false;
  for (std::size_t i = 0; i < arguments.size();) {
    const std::string_view token = arguments[i];
    const bool expression = isAnyOf(token, {"-e", "--expression"});
    if (expression && i + 1 < arguments.size() && isValidSedPrintRange(arguments[i + 1])) printScript = true;
    // Steps over the value together with its flag. For a flag that stands last this goes one past
    // the end, which the loop condition allows for.
    i += expression || isAnyOf(token, {"-f", "--file"}) ? 2 : 1;
  }
  // The range may also stand as a bare operand, without "-e".
  if (!printScript && std::none_of(arguments.begin(), arguments.end(), [](const std::string& t) {
        return !t.starts_with('-') && isValidSedPrintRange(t);
      })) {
    return std::nullopt;
  }
  const Views kept = withoutFlags(skipFlagValues(arguments, kSedFlags));
  if (kept.empty()) return std::nullopt;
  // With "-e" the script went out as a flag value and the first operand is the file. A range still
  // standing first is the script itself, so the file is the one after it.
  if (!isValidSedPrintRange(kept[0])) return kept[0];
  return at(kept, 1);
}

std::optional<std::string_view> headTailPath(TokenSpan arguments, bool plusForm) {
  // A lone operand, as in "head notes.txt", is the file, with the program's default count.
  if (arguments.size() == 1 && !arguments[0].starts_with('-')) return std::string_view(arguments[0]);
  if (arguments.size() < 2) return std::nullopt;
  const auto isCount = [plusForm](std::string_view text) {
    // Takes off one "+", so that "+20" in "tail -n +20 log.txt" passes as the number 20.
    if (plusForm && text.starts_with('+')) text.remove_prefix(1);
    return isInteger(text);
  };
  const std::string_view first = arguments[0];
  std::size_t fileFrom = 0;
  if (first == "-n") {
    if (!isCount(arguments[1])) return std::nullopt;
    fileFrom = 2;
  } else if (first.starts_with("-n")) {
    // The joined form: "-n20" leaves "20" to check, and the file is looked for from the next token
    // on.
    if (!isCount(first.substr(2))) return std::nullopt;
    fileFrom = 1;
  } else {
    // Any other first argument gives none, so "head -c 10 a.txt" and "head a.txt b.txt" both end
    // as unknown.
    return std::nullopt;
  }
  // Looks only after the count, which would otherwise be taken for the file. At least two
  // arguments are known to be there, so the start is within the span.
  return firstNonFlag(arguments.subspan(fileFrom));
}

bool pythonWalksFiles(TokenSpan arguments) {
  arguments = trimAtConnector(arguments);
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != "-c") continue;
    const std::string_view program = arguments[i + 1];
    for (const std::string_view walker :
         {"os.walk", "os.listdir", "os.scandir", "glob.glob", "glob.iglob", "pathlib.Path", ".rglob("}) {
      // A plain text search, not a parse: a program that calls os.listdir('.') passes because the
      // name occurs in it.
      if (program.find(walker) != std::string_view::npos) return true;
    }
    // The first "-c" settles it, since what follows its program are that program's own arguments.
    return false;
  }
  return false;
}

}  // namespace tandrel::chat
