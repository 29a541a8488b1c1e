/*
 * Reads, checks and converts route data without touching any widget. For editing, routePathDrafts
 * turns a route into rows of text, the error functions judge what is typed, and routePathOf and
 * routeSpecOf build the value to send. readTargetPort is the single reader of typed ports, used by
 * both the check and the conversion, so the two agree on what a port is.
 */
#include "tandrel_studio/accounts/domains/route_rules.h"

#include <QRegularExpression>
#include <QStringList>

namespace tandrel::studio {
namespace {

// The optional group lets a single character pass while still forcing a letter or digit at both
// ends: "a" and "a-b" match, "a-" does not. The pattern sets no length, hence the separate limit.
bool routeRulesIsLabel(const QString& label) {
  static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]([a-z0-9-]*[a-z0-9])?$"));
  return label.size() <= 63 && pattern.match(label).hasMatch();
}

// Unlike a label, a name must start with a letter, so "80a" is refused.
bool routeRulesIsPortName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^[a-z]([a-z0-9-]*[a-z0-9])?$"));
  return pattern.match(name).hasMatch();
}

}  // namespace

QString routePathsSummary(const Route& route) {
  // An agent target decides the text alone; paths are not looked at.
  if (route.spec.backend.agent) return QStringLiteral("agent websocket");
  QStringList parts;
  for (const auto& path : route.spec.paths) {
    // A port is held as text or as a number. dump() would put quotes around text, so it serves
    // only the other case: 80 becomes "80".
    const QString port = path.targetPort.is_string() ? QString::fromStdString(path.targetPort.get<std::string>())
                                                     : QString::fromStdString(path.targetPort.dump());
    parts << QString::fromStdString(path.path) + QStringLiteral(" -> ") + port;
  }
  return parts.join(QStringLiteral(", "));
}

QString routeBackendLabel(const QString& value) {
  return value == QStringLiteral("agent") ? QStringLiteral("Agent") : QStringLiteral("Room");
}

QString routeBackendText(const Route& route) {
  const auto& backend = route.spec.backend;
  if (backend.room && !backend.room->name.empty()) return "room/" + QString::fromStdString(backend.room->name);
  // With neither target set the result is just "agent/".
  return "agent/" + QString::fromStdString(backend.agent ? backend.agent->name : std::string());
}

std::optional<QString> routeSubdomainError(const QString& typed) {
  const QString subdomain = typed.trimmed();
  if (subdomain.isEmpty()) return QStringLiteral("required");
  // The split keeps empty parts, so "a..b" yields "a", "" and "b", and the empty label fails the
  // rule.
  for (const QString& label : subdomain.split(QLatin1Char('.'))) {
    if (!routeRulesIsLabel(label)) return QString::fromLatin1(kRouteSubdomainRule);
  }
  return std::nullopt;
}

std::string routeDomain(const QString& subdomain, const std::string& suffix) {
  return subdomain.trimmed().toStdString() + "." + suffix;
}

std::optional<Json> readTargetPort(const QString& typed) {
  const QString port = typed.trimmed();
  if (port.isEmpty()) return std::nullopt;
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  if (digits.match(port).hasMatch()) {
    bool ok = false;
    // Nine digits always fit an int; longer text leaves `ok` false and is refused. "0080" reads as
    // 80, while "70000" converts but falls outside the range. Text made of digits never goes on to
    // be tried as a name.
    const int number = port.size() <= 9 ? port.toInt(&ok) : 0;
    if (!ok || number < 1 || number > 65535) return std::nullopt;
    return Json(number);
  }
  if (routeRulesIsPortName(port)) return Json(port.toStdString());
  return std::nullopt;
}

std::optional<QString> routePortError(const QString& typed) {
  // Tested apart because readTargetPort gives none for blank and for malformed text alike.
  if (typed.trimmed().isEmpty()) return QStringLiteral("required");
  if (!readTargetPort(typed)) return QString::fromLatin1(kRoutePortRule);
  return std::nullopt;
}

std::optional<QString> routePathError(const QString& typed) {
  const QString path = typed.trimmed();
  if (path.isEmpty()) return QStringLiteral("required");
  if (!path.startsWith(QLatin1Char('/'))) return QStringLiteral("must start with /");
  return std::nullopt;
}

std::vector<RoutePathDraft> routePathDrafts(const Route& route) {
  std::vector<RoutePathDraft> drafts;
  for (const auto& path : route.spec.paths) {
    RoutePathDraft draft;
    // The size before the push is the row's index, giving ids 0, 1, 2.
    draft.id = int(drafts.size());
    draft.path = QString::fromStdString(path.path);
    draft.pathType = QString::fromStdString(path.pathType);
    draft.targetPort = path.targetPort.is_string() ? QString::fromStdString(path.targetPort.get<std::string>())
                                                   : QString::fromStdString(path.targetPort.dump());
    draft.stripPrefix = path.stripPrefix;
    drafts.push_back(std::move(draft));
  }
  // A form thus starts with at least one row, matching RoutePathRows, which refuses to remove its
  // last.
  if (drafts.empty()) drafts.push_back(RoutePathDraft{});
  return drafts;
}

RoutePath routePathOf(const RoutePathDraft& draft) {
  RoutePath path;
  path.path = draft.path.trimmed().toStdString();
  path.pathType = draft.pathType.isEmpty() ? std::string("prefix") : draft.pathType.toStdString();
  path.stripPrefix = draft.stripPrefix;
  // " 080 " becomes the number 80 and "http" stays text. A port that cannot be read is kept as
  // trimmed text instead of being dropped.
  path.targetPort = readTargetPort(draft.targetPort).value_or(Json(draft.targetPort.trimmed().toStdString()));
  return path;
}

RouteSpec routeSpecOf(const std::string& name, const std::string& domain, const RouteTarget& target,
                      const TextMap& annotations, const std::vector<RoutePath>& paths) {
  RouteSpec spec;
  spec.metadata.name = name;
  spec.metadata.annotations = annotations;
  spec.domain = domain;
  // Sets exactly one backend. The paths go in only with a room, so rows typed before switching to
  // an agent are left out.
  if (target.backendType == QStringLiteral("agent")) {
    spec.backend.agent = RouteBackendTarget{target.agentName};
  } else {
    spec.backend.room = RouteBackendTarget{target.roomName};
    spec.paths = paths;
  }
  return spec;
}

}  // namespace tandrel::studio
