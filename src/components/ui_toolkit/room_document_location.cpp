/*
 * Builds the in-app location of a room's document, with its path in the query.
 */
#include "components/ui_toolkit/room_document_location.h"

#include <QUrl>

namespace tandrel::studio {
namespace {

QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

}  // namespace

// One arg() call fills all markers, since a later call would take the "%2" of an encoded "%2F" for
// a marker.
QString roomDocumentLocation(const QString& projectId, const QString& roomName, const QString& path) {
  return QStringLiteral("/projects/%1/rooms/%2?p=%3").arg(encoded(projectId), encoded(roomName), encoded(path));
}

}  // namespace tandrel::studio
