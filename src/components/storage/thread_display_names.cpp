/*
 * Turns storage paths into names people can read, and cleans the paths themselves. A usable name
 * from the index wins; otherwise the last path segment loses its extension, is checked for being a
 * UUID, and has its separators turned into spaces and its words capitalised. Text is trimmed
 * through QString, so Unicode whitespace counts as blank. The functions keep no state beyond
 * constants built on first use.
 */
#include "components/storage/thread_display_names.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace tandrel::studio {
namespace {

constexpr std::string_view kThreadExtension = ".thread";

QString trimmedText(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
}

std::string utf8(const QString& text) { return text.toStdString(); }

// The last non-empty "/" segment; the whole text when there is none.
std::string_view baseName(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const auto slash = rest.rfind('/');
  std::string_view base = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  return base.empty() ? path : base;
}

bool endsWithThreadExtension(std::string_view text) {
  if (text.size() < kThreadExtension.size()) return false;
  const auto tail = text.substr(text.size() - kThreadExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    // Folds ASCII letters only, so the result does not depend on the locale.
    const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lower != kThreadExtension[i]) return false;
  }
  return true;
}

}  // namespace

std::string normalizePosixPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // With "<=" a path ending in "/" yields one last empty segment, which is ignored; start then
  // passes the size and the loop ends.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto segment = path.substr(start, end - start);
    if (segment.empty() || segment == ".") {
      // nothing
    } else if (segment == "..") {
      // A ".." takes back the last real segment. With none left it is kept in a relative path and
      // dropped at the root: "a/../../b" gives "../b", "/../b" gives "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(segment);
      }
    } else {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  if (out.empty()) return ".";
  return out;
}

std::string normalizeThreadStoragePath(std::string_view path) {
  const auto trimmed = utf8(trimmedText(path));
  if (trimmed.empty()) return {};
  auto normalized = normalizePosixPath(trimmed);
  // Normalising leaves at most one leading slash, so removing one is enough; "/" becomes empty,
  // while "./" stays ".".
  if (!normalized.empty() && normalized.front() == '/') normalized.erase(0, 1);
  return normalized;
}

bool isThreadFileName(std::string_view name) { return endsWithThreadExtension(name); }

bool isThreadPath(std::string_view path) { return isThreadFileName(baseName(path)); }

std::string stripThreadExtension(std::string_view text) {
  // One extension goes at a time: "a.thread.thread" becomes "a.thread".
  if (!endsWithThreadExtension(text)) return std::string(text);
  return std::string(text.substr(0, text.size() - kThreadExtension.size()));
}

std::string defaultThreadDisplayNameFromPath(std::string_view path) {
  static const QString kNewChat = QStringLiteral("New Chat");
  static const QRegularExpression uuidPattern(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression separators(QStringLiteral("[_-]+"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));

  std::string_view base = baseName(path);
  if (base.ends_with(kThreadExtension)) base.remove_suffix(kThreadExtension.size());
  QString name = trimmedText(base);
  if (name.isEmpty() || uuidPattern.match(name).hasMatch()) return utf8(kNewChat);
  // Separators become spaces before blanks are collapsed, so a mixed run such as "a_ - b" ends up
  // with a single space.
  name.replace(separators, QStringLiteral(" "));
  name.replace(blanks, QStringLiteral(" "));
  name = name.trimmed();
  // A name made only of separators, such as "--", is empty by now.
  if (name.isEmpty()) return utf8(kNewChat);
  QStringList words;
  for (QString word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // Skipping empty parts guarantees a first character. The other letters stay as written, so
    // "API" is not lowered.
    word[0] = word[0].toUpper();
    words << word;
  }
  return utf8(words.join(QLatin1Char(' ')));
}

std::string threadFileDisplayNameFromPath(std::string_view path, const std::string* indexName) {
  if (indexName) {
    const auto trimmed = trimmedText(*indexName);
    if (!trimmed.isEmpty()) return stripThreadExtension(utf8(trimmed));
  }
  // The derivation drops only a lower-case extension; this second strip turns "A.THREAD", derived
  // from "a.THREAD", into "A".
  return stripThreadExtension(defaultThreadDisplayNameFromPath(path));
}

std::string threadIndexPathForFolder(std::string_view folder) {
  const auto trimmed = utf8(trimmedText(folder));
  // The folder is trimmed but not normalised, so pass it without a trailing "/" to avoid a doubled
  // one.
  if (trimmed.empty()) return {};
  return trimmed + "/index.threadl";
}

}  // namespace tandrel::studio
