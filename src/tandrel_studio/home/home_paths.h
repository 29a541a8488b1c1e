#pragma once

// The paths the project home navigates to. Project ids, room names, session
// ids and agent names go into them percent-encoded as one path segment each
// (a "/" or "?" in a name stays part of it), and the routes decode them.

#include <QString>

namespace tandrel::studio {

// `text` percent-encoded as one path segment.
[[nodiscard]] QString pathSegment(const QString& text);
// A route parameter as it stands in the path, decoded.
[[nodiscard]] QString decodedSegment(const QString& segment);

// "/projects/{project}/rooms/{room}", "/projects/{project}/sessions/{session}"
// and "/projects/{project}/agents/{agent}".
[[nodiscard]] QString roomPath(const QString& projectId, const QString& roomName);
[[nodiscard]] QString sessionPath(const QString& projectId, const QString& sessionId);
[[nodiscard]] QString agentPath(const QString& projectId, const QString& agentName);

}  // namespace tandrel::studio
