/*
 * Derives the paths, references and row keys that tell attachments apart. Thread keys start from
 * the message's key and take the most specific identity the attachment offers, while pending keys
 * combine the turn, position, name and URL.
 */
#include "conversation/attachments/thread_attachment_identity.h"

#include "conversation/elements/thread_elements.h"

#include <QCryptographicHash>

namespace tandrel::chat {

namespace {

// The message's "id", else its "$id", else "message".
QString messageKey(const VornElement& message) {
  for (const char* name : {"id", "$id"}) {
    const QString value = threadTextAttribute(message, name);
    if (!value.isEmpty()) return value;
  }
  return QStringLiteral("message");
}

}  // namespace

QString sanitizeAttachmentPath(const QString& path) { return path.startsWith(u'/') ? path.mid(1) : path; }

std::optional<QString> attachmentStoragePath(const VornElement& attachment) {
  const auto path = threadRawTextAttribute(attachment, "path");
  if (!path || path->trimmed().isEmpty()) return std::nullopt;
  // Trimming comes first, so a slash behind leading blanks is still removed. Only one slash goes:
  // "//a" becomes "/a".
  return sanitizeAttachmentPath(path->trimmed());
}

std::optional<QString> attachmentReference(const VornElement& attachment) {
  const QString id = threadTextAttribute(attachment, "$id");
  if (id.isEmpty()) return std::nullopt;
  return id;
}

QString threadAttachmentWidgetKey(const VornElement& message, const VornElement& attachment, int index) {
  const QString prefix = QStringLiteral("thread-attachment:") + messageKey(message);
  if (const auto reference = attachmentReference(attachment)) return prefix + QStringLiteral(":element:") + *reference;
  if (const QString id = threadTextAttribute(attachment, "id"); !id.isEmpty()) {
    return prefix + QStringLiteral(":image:") + id;
  }
  // With no ids on either element, the path "/a/b.txt" gives
  // "thread-attachment:message:path:a/b.txt".
  if (const auto path = attachmentStoragePath(attachment)) return prefix + QStringLiteral(":path:") + *path;
  // The last resort depends on position, so this key changes when the attachment's index does.
  return prefix + QStringLiteral(":index:") + QString::number(index);
}

QString pendingAttachmentWidgetKey(const QString& pendingId, int index, const AgentFileContent& file) {
  const QString url = QString::fromStdString(file.url).trimmed();
  const QString name = file.name ? QString::fromStdString(*file.name).trimmed() : QString();
  // Stable across runs (unlike qHash's seeded one).
  const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  // The five values go into one arg call, which substitutes in a single pass; with chained calls,
  // a "%4" inside a file name would itself be replaced.
  return QStringLiteral("pending-agent-attachment:%1:%2:%3:%4:%5")
      .arg(pendingId, QString::number(index), name, QString::number(url.size()), QString::fromLatin1(hash));
}

}  // namespace tandrel::chat
