#pragma once

// What the routes page reads and checks without any view: the table's
// texts, the host-name and port rules, the editable path rows and the
// specification a form sends.
//
// A host name is checked before it is sent: the subdomain is trimmed and
// must be lower-case DNS labels (RFC 1123: letters, digits and inner
// dashes, 1 to 63 characters each, dot-separated), so a typo never
// publishes a name the platform cannot serve. A target port is a number
// from 1 to 65535 (leading zeros and blanks allowed) or a port name that
// begins with a letter.

#include "core/json.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

// "agent websocket" for an agent target, else "path -> port" joined with ", ".
[[nodiscard]] QString routePathsSummary(const Route& route);
// "Agent" for "agent", "Room" for anything else.
[[nodiscard]] QString routeBackendLabel(const QString& value);
// "room/<name>" when the room target has a name, else "agent/<name>".
[[nodiscard]] QString routeBackendText(const Route& route);

inline constexpr auto kRouteSubdomainRule = "lower-case letters, digits and inner dashes, dot-separated";
inline constexpr auto kRoutePortRule = "a port from 1 to 65535 or a port name";

// The field's message for a typed subdomain; none when it is sound.
[[nodiscard]] std::optional<QString> routeSubdomainError(const QString& typed);
// The domain a subdomain and a suffix give (the subdomain trimmed).
[[nodiscard]] std::string routeDomain(const QString& subdomain, const std::string& suffix);

// A typed target port: a number when it is one, a port name as text; none
// when it is neither (or blank).
[[nodiscard]] std::optional<Json> readTargetPort(const QString& typed);
[[nodiscard]] std::optional<QString> routePortError(const QString& typed);
// "required" or "must start with /"; none when sound.
[[nodiscard]] std::optional<QString> routePathError(const QString& typed);

// One editable path row; its id is unique within the form.
struct RoutePathDraft {
  int id = 0;
  QString path = QStringLiteral("/");
  QString pathType = QStringLiteral("prefix");
  QString targetPort = QStringLiteral("80");
  bool stripPrefix = false;

  bool operator==(const RoutePathDraft&) const = default;
};

// The rows an edit form starts with: the route's paths with ids 0, 1, …,
// or one default row for a route without paths.
[[nodiscard]] std::vector<RoutePathDraft> routePathDrafts(const Route& route);

// A row as sent: the path trimmed, "prefix" when the type is blank, the port read.
[[nodiscard]] RoutePath routePathOf(const RoutePathDraft& draft);

// What a new or edited route sends.
struct RouteTarget {
  QString backendType = QStringLiteral("room");  // "room" or "agent"
  std::string roomName;
  std::string agentName;
};
[[nodiscard]] RouteSpec routeSpecOf(const std::string& name, const std::string& domain, const RouteTarget& target,
                                    const TextMap& annotations, const std::vector<RoutePath>& paths);

}  // namespace tandrel::studio
