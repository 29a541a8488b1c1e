/*
 * Matches a request's method and path against the routes in the order they were added and runs the
 * handler of the first that fits. Patterns and request paths are split by the same function, so
 * they compare segment by segment. A request that fits no route gives no answer, which leaves the
 * choice of reply to the caller.
 */
#include "tools/loopback_platform/http_routes.h"

#include <QUrl>
#include <QUrlQuery>

namespace tandrel::loopback {

std::optional<std::string> RouteMatch::queryValue(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> pathSegments(const QByteArray& path) {
  std::vector<std::string> segments;
  // Splitting comes before decoding, so a "%2F" stays inside its segment as a slash instead of
  // starting a new one.
  for (const QByteArray& raw : path.split('/')) {
    if (raw.isEmpty()) continue;
    segments.push_back(QUrl::fromPercentEncoding(raw).toStdString());
  }
  return segments;
}

std::map<std::string, std::string> queryOf(const HttpRequest& request) {
  QByteArray query = request.query();
  // Must come before the percent-decoding: afterwards a real plus, sent as "%2B", would become a
  // space too.
  query.replace('+', ' ');
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : QUrlQuery(QString::fromUtf8(query)).queryItems(QUrl::FullyDecoded)) {
    out[key.toStdString()] = value.toStdString();
  }
  return out;
}

void HttpRoutes::add(const QByteArray& method, const std::string& pattern, Handler handler) {
  routes_.push_back({method, pathSegments(QByteArray::fromStdString(pattern)), std::move(handler)});
}

std::optional<HttpAnswer> HttpRoutes::answer(const HttpRequest& request) const {
  // Two slashes in a row are an empty segment the patterns never have.
  if (request.path().contains("//")) return std::nullopt;
  const std::vector<std::string> segments = pathSegments(request.path());
  for (const Route& route : routes_) {
    // Equal counts mean a variable takes exactly one segment.
    if (route.method != request.method || route.segments.size() != segments.size()) continue;
    RouteMatch match;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      const std::string& want = route.segments[i];
      // A bare "{}" has no name and is compared as literal text.
      if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
        match.parameters[want.substr(1, want.size() - 2)] = segments[i];
      } else {
        matches = want == segments[i];
      }
    }
    if (!matches) continue;
    match.query = queryOf(request);
    return route.handler(request, match);
  }
  return std::nullopt;
}

HttpAnswer jsonAnswer(const Json& body, int status) { return HttpAnswer::json(status, body); }

HttpAnswer errorAnswer(int status, const std::string& message) {
  return HttpAnswer::json(status, Json{{"error", message}});
}

}  // namespace tandrel::loopback
