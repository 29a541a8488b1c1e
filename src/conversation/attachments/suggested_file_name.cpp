/*
 * Derives a file name from an attachment's path or data URL, with fixed names where neither gives
 * one.
 */
#include "conversation/elements/chat_internal.h"

#include "tandrel_agents/chat/chat_text.h"

#include <QMimeDatabase>
#include <QString>

namespace tandrel::chat {

std::string defaultSuggestedFileNameFromPath(std::string_view path) {
  const std::string_view text = chatTrimmedView(path);
  if (text.empty()) return "file";
  if (text.starts_with("data:")) {
    std::string_view type = text.substr(5);
    // "data:image/png;base64,..." is cut at the comma, then at the semicolon, leaving "image/png"
    // and so "attachment.png".
    type = type.substr(0, type.find(','));
    type = type.substr(0, type.find(';'));
    const QString name = QString::fromUtf8(chatTrimmedView(type)).toLower();
    const QMimeType mime = QMimeDatabase().mimeTypeForName(name);
    const QString suffix = mime.isValid() ? mime.preferredSuffix() : QString();
    return suffix.isEmpty() ? std::string("attachment") : "attachment." + suffix.toStdString();
  }
  const auto slash = text.rfind('/');
  // A path ending in "/" has no last segment and is returned whole, trimmed.
  if (slash == std::string_view::npos || slash + 1 == text.size()) return std::string(text);
  return std::string(text.substr(slash + 1));
}

}  // namespace tandrel::chat
