#pragma once

// A real unified diff made by git in a scratch repository, with the counts
// that `git diff --numstat` and the npm package parse-diff give for it, to
// check the chat's diff reading against two independent readers.
//
// The change covers an edited file, a new and a deleted file, a renamed
// file with an edit and one without, a file with CRLF line ends, a last
// line without a line break, and content lines that begin with "--" and
// "++" (written "---" and "+++" inside hunks, some looking exactly like file
// headers).

#include "core/json.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace tandrel::chat::test {

struct FileCounts {
  std::int64_t added = 0;
  std::int64_t removed = 0;
  bool operator==(const FileCounts&) const = default;
};

inline void PrintTo(const FileCounts& counts, std::ostream* out) {
  *out << "+" << counts.added << " -" << counts.removed;
}

// Path (the new one; the old one for a deleted file) to counts.
using CountsByFile = std::map<std::string, FileCounts>;

struct GitDiffFixture {
  std::string diff;
  CountsByFile numstat;
  CountsByFile parseDiff;
};

namespace detail {

inline void writeFile(const QString& path, const std::string& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content.data(), qint64(content.size()));
}

inline std::string git(const QString& repo, QStringList arguments) {
  arguments.prepend(repo);
  arguments.prepend(QStringLiteral("-C"));
  const auto result = testing::runInstalledProgram(QStringLiteral("git"), arguments);
  EXPECT_EQ(result.exitCode, 0) << "git " << arguments.join(' ').toStdString() << ": " << result.err;
  return result.out;
}

inline std::string lines(std::initializer_list<const char*> items, const char* end = "\n") {
  std::string text;
  for (const char* item : items) text += std::string(item) + end;
  return text;
}

inline std::string numbered(const char* stem, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::string(stem) + " " + std::to_string(i) + "\n";
  return text;
}

// numstat -z: "A\tR\tPATH\0", or "A\tR\t\0OLD\0NEW\0" for a rename.
inline CountsByFile parseNumstat(const std::string& out) {
  CountsByFile counts;
  std::size_t i = 0;
  const auto next = [&](char until) {
    const std::size_t end = out.find(until, i);
    std::string piece = out.substr(i, end - i);
    i = end + 1;
    return piece;
  };
  while (i < out.size()) {
    const FileCounts file{std::stoll(next('\t')), std::stoll(next('\t'))};
    std::string path = next('\0');
    if (path.empty()) {
      (void)next('\0');  // the old path
      path = next('\0');
    }
    counts[path] = file;
  }
  return counts;
}

}  // namespace detail

// The text with every line feed written "\r\n", as some tools send diffs.
inline std::string withCrlfLineBreaks(std::string_view text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// The files parse-diff reads in `diff`.
inline CountsByFile parseDiffCounts(const std::string& diff) {
  const auto result = testing::runNode(
      {QString::fromStdString(testing::sourceDir() + "/tests/conversation/tool_calls/parse_diff_files.js")},
      QByteArray::fromStdString(diff));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  CountsByFile counts;
  if (result.exitCode != 0) return counts;
  for (const Json& file : json::parse(result.out)) {
    const std::string to = file.value("to", "");
    const std::string path = to == "/dev/null" ? file.value("from", "") : to;
    counts[path] = FileCounts{file.value("additions", std::int64_t(0)), file.value("deletions", std::int64_t(0))};
  }
  return counts;
}

inline GitDiffFixture makeGitDiffFixture() {
  using detail::lines;
  using detail::numbered;
  GitDiffFixture fixture;
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  const QString repo = dir.path();
  const auto file = [&](const char* name) { return repo + QStringLiteral("/") + QString::fromUtf8(name); };
  const auto commit = [&](const char* message) {
    detail::git(repo, {"add", "-A"});
    detail::git(repo, {"commit", "-q", "--no-verify", "-m", message});
  };
  detail::git(repo, {"init", "-q"});
  detail::git(repo, {"config", "user.email", "fixture@example.invalid"});
  detail::git(repo, {"config", "user.name", "Fixture"});
  detail::git(repo, {"config", "core.autocrlf", "false"});

  detail::writeFile(file("edited.txt"), numbered("line", 12));
  detail::writeFile(file("notes.sql"), lines({"select 1;", "-- old comment", "-- a/looks_like_a_header",
                                               "++ counter", "select 2;", "-- kept", "select 3;"}));
  detail::writeFile(file("deleted.txt"), lines({"gone one", "-- gone two", "++ gone three"}));
  detail::writeFile(file("old_name.txt"), numbered("moved", 20));
  detail::writeFile(file("same_name.txt"), numbered("unchanged", 5));
  detail::writeFile(file("windows.txt"), lines({"alpha", "beta", "gamma", "delta"}, "\r\n"));
  detail::writeFile(file("no_newline.txt"), "first\nlast without break");
  commit("before");

  detail::writeFile(file("edited.txt"), "line 1\nline 2 changed\nline 3\nline 4\nline 5\nline 6\nline 7\n"
                                        "inserted a\ninserted b\nline 8\nline 9\nline 11\nline 12\n");
  detail::writeFile(file("notes.sql"), lines({"select 1;", "++ b/looks_like_a_header", "+++ triple",
                                               "select 2;", "-- kept", "--- new triple", "select 3;"}));
  QFile::remove(file("deleted.txt"));
  QFile::remove(file("old_name.txt"));
  std::string moved = numbered("moved", 20);
  moved.replace(moved.find("moved 7\n"), 8, "moved seven\n");
  detail::writeFile(file("new_name.txt"), moved);
  QFile::rename(file("same_name.txt"), file("renamed_only.txt"));
  detail::writeFile(file("windows.txt"), lines({"alpha", "BETA", "gamma", "delta", "epsilon"}, "\r\n"));
  detail::writeFile(file("no_newline.txt"), "first\nlast changed, still without break");
  detail::writeFile(file("added.txt"), lines({"-- minus content", "++ plus content", "plain", "--- a/x", "+++ b/y"}));
  commit("after");

  fixture.diff = detail::git(repo, {"diff", "--no-color", "--no-ext-diff", "-M", "HEAD~1", "HEAD"});
  fixture.numstat = detail::parseNumstat(detail::git(repo, {"diff", "--numstat", "-z", "-M", "HEAD~1", "HEAD"}));

  fixture.parseDiff = parseDiffCounts(fixture.diff);
  return fixture;
}

// A `diff -ruN` of two folders: an edited file with "--"/"++" content, a
// new and a removed file, CRLF lines and text beyond ASCII; with the totals
// of `git diff --no-index --numstat` and parse-diff for it. The headers
// carry the times `diff` writes after a tab.
struct DiffUFixture {
  std::string diff;
  FileCounts numstatTotal;
  FileCounts parseDiffTotal;
};

inline FileCounts totalOf(const CountsByFile& counts) {
  FileCounts total;
  for (const auto& [path, file] : counts) {
    total.added += file.added;
    total.removed += file.removed;
  }
  return total;
}

inline DiffUFixture makeDiffUFixture() {
  using detail::lines;
  DiffUFixture fixture;
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  const QString a = dir.path() + QStringLiteral("/a");
  const QString b = dir.path() + QStringLiteral("/b");
  EXPECT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
  const auto in = [](const QString& folder, const char* name) { return folder + QStringLiteral("/") + name; };
  detail::writeFile(in(a, "query.sql"), lines({"select 1;", "-- first note", "--- dashes", "select 2;",
                                               "+++ pluses", "select 3;", "select 4;"}));
  detail::writeFile(in(b, "query.sql"), lines({"select 1;", "++ added note", "select 2;", "-- second note",
                                               "select 3;", "select four;"}));
  detail::writeFile(in(a, "gone.txt"), lines({"-- removed", "kept nowhere"}));
  detail::writeFile(in(b, "new.txt"), lines({"caf\xc3\xa9 cr\xc3\xa8me", "\xe2\x82\xac 12", "--- a/inside"}));
  detail::writeFile(in(a, "dos.txt"), lines({"one", "two", "three"}, "\r\n"));
  detail::writeFile(in(b, "dos.txt"), lines({"one", "TWO", "three", "four"}, "\r\n"));

  const auto diff = testing::runInstalledProgram(QStringLiteral("diff"), {"-ruN", a, b});
  EXPECT_EQ(diff.exitCode, 1) << diff.err;  // 1: the folders differ
  fixture.diff = diff.out;
  const auto numstat = testing::runInstalledProgram(QStringLiteral("git"), {"diff", "--no-index", "--numstat", "-z", a, b});
  EXPECT_EQ(numstat.exitCode, 1) << numstat.err;
  fixture.numstatTotal = totalOf(detail::parseNumstat(numstat.out));
  fixture.parseDiffTotal = totalOf(parseDiffCounts(fixture.diff));
  return fixture;
}

}  // namespace tandrel::chat::test
