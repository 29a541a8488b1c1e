#include "tandrel_agents/thread_lists/thread_list_entry.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "core/errors.h"

namespace tandrel {

namespace {

// A text cell, or none for any other value.
const std::string* textCell(const ArrowRow& row, std::string_view column) {
  const ArrowValue* value = row.find(column);
  // The pointer leads into the row and is valid only as long as the row is.
  return value && value->kind() == ArrowValue::Kind::text ? &value->text() : nullptr;
}

QString trimmedText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed(); }

}  // namespace

std::optional<ThreadListEntry> ThreadListEntry::fromDatasetRow(const ArrowRow& row) {
  const std::string* pathCell = textCell(row, "path");
  if (!pathCell) return std::nullopt;
  const QString path = trimmedText(*pathCell);
  if (path.isEmpty()) return std::nullopt;
  ThreadListEntry entry;
  entry.path = path.toStdString();
  const std::string* nameCell = textCell(row, "name");
  const QString name = nameCell ? trimmedText(*nameCell) : QString();
  entry.name = name.isEmpty() ? defaultThreadDisplayNameFromPath(entry.path) : name.toStdString();
  if (const std::string* created = textCell(row, "created_at")) entry.createdAt = *created;
  if (const std::string* modified = textCell(row, "modified_at")) entry.modifiedAt = *modified;
  return entry;
}

ThreadListEntry ThreadListEntry::renamed(std::string newName, std::string newModifiedAt) const {
  ThreadListEntry copy = *this;
  copy.name = std::move(newName);
  copy.modifiedAt = std::move(newModifiedAt);
  return copy;
}

// For example, a/b/my_big--chat.thread gives my_big--chat, then my big chat, then My Big Chat.
std::string defaultThreadDisplayNameFromPath(std::string_view path) {
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression separators(QStringLiteral("[_-]+"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  const QString kNewChat = QStringLiteral("New Chat");

  const QString whole = QString::fromUtf8(path.data(), qsizetype(path.size()));
  const QStringList segments = whole.split(u'/', Qt::SkipEmptyParts);
  QString name = segments.isEmpty() ? whole : segments.last();
  if (name.endsWith(QStringLiteral(".thread"))) name.chop(7);
  name = name.trimmed();
  // The UUID test needs the hyphens, so it comes before separators become blanks.
  if (name.isEmpty() || uuid.match(name).hasMatch()) return kNewChat.toStdString();
  name.replace(separators, QStringLiteral(" "));
  name.replace(spaces, QStringLiteral(" "));
  name = name.trimmed();
  if (name.isEmpty()) return kNewChat.toStdString();
  QStringList words = name.split(u' ', Qt::SkipEmptyParts);
  // Skipping empty parts guarantees a first character here; the rest of the word keeps its case.
  for (QString& word : words) word[0] = word[0].toUpper();
  return words.join(u' ').toStdString();
}

DatasetThreadListRef DatasetThreadListRef::parse(std::string_view reference) {
  const std::string original(reference);
  const QString trimmed = trimmedText(reference);
  const QString scheme = QStringLiteral("dataset://");
  // The match is case-sensitive, but blanks around the reference are allowed.
  if (!trimmed.startsWith(scheme)) {
    throw ArgumentError("url", "dataset thread list URL must start with dataset://", original);
  }
  const QString rest = trimmed.mid(scheme.size());
  if (rest.startsWith(u'/')) throw ArgumentError("url", "dataset thread list URL must use dataset://path", original);
  std::vector<std::string> segments;
  for (const QString& segment : rest.split(u'/')) {
    const QString clean = segment.trimmed();
    if (!clean.isEmpty()) segments.push_back(clean.toStdString());
  }
  if (segments.empty()) {
    throw ArgumentError("url", "dataset thread list URL must include a table name", original);
  }
  DatasetThreadListRef ref;
  // The table name is copied out before pop_back destroys it.
  ref.table = segments.back();
  segments.pop_back();
  if (!segments.empty()) ref.namespacePath = std::move(segments);
  return ref;
}

}  // namespace tandrel
