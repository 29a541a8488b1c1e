/*
 * Builds the project home's paths by encoding each variable part before joining it to the fixed
 * parts.
 */
#include "tandrel_studio/home/home_paths.h"

#include <QUrl>

namespace tandrel::studio {

// A name such as "a/b" becomes "a%2Fb", so its slash cannot split the path. The encoded bytes are
// plain ASCII, which Latin-1 reads without loss.
QString pathSegment(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString decodedSegment(const QString& segment) { return QUrl::fromPercentEncoding(segment.toUtf8()); }

QString roomPath(const QString& projectId, const QString& roomName) {
  return "/projects/" + pathSegment(projectId) + "/rooms/" + pathSegment(roomName);
}

QString sessionPath(const QString& projectId, const QString& sessionId) {
  return "/projects/" + pathSegment(projectId) + "/sessions/" + pathSegment(sessionId);
}

QString agentPath(const QString& projectId, const QString& agentName) {
  return "/projects/" + pathSegment(projectId) + "/agents/" + pathSegment(agentName);
}

}  // namespace tandrel::studio
