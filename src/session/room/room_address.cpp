#include "session/room/room_address.h"

#include "core/errors.h"

#include <QString>

namespace tandrel::studio {

QUrl roomWebSocketUrl(const TandrelConfig& config, std::string_view roomName) {
  const QString name = QString::fromUtf8(roomName.data(), qsizetype(roomName.size()));
  if (name.isEmpty()) throw ArgumentError("roomName", "A room name is required", {});
  for (const QChar ch : name) {
    if (ch.category() == QChar::Other_Control) {
      throw ArgumentError("roomName", "A room name cannot hold control characters", std::string(roomName));
    }
  }
  // Addresses decode "%2E" back to a dot, so a name of one or two dots would
  // be a path step of its own whatever the encoding.
  if (name == "." || name == "..") {
    throw ArgumentError("roomName", "A room name cannot be \".\" or \"..\"", std::string(roomName));
  }
  const QByteArray segment = QUrl::toPercentEncoding(name);
  return QUrl(QString::fromStdString(config.websocketUrl()) + "/rooms/" + QString::fromLatin1(segment),
              QUrl::StrictMode);
}

}  // namespace tandrel::studio
