/*
 * Converts routes between JSON and structs, accepting both a nested spec and an older flat form.
 * Route::fromJson picks the object that holds the spec, and RouteSpec::fromJson then decides which
 * form it has. Both forms end in the same RouteSpec, and toJson writes the nested one, so a flat
 * route does not come back flat.
 */
#include "tandrel/account/records/account_routes_records.h"

#include "tandrel/account/account_json.h"

namespace tandrel {

RouteMetadata RouteMetadata::fromJson(const Json& object) {
  RecordReader r(object);
  auto name = r.text("name");
  return {std::move(name), r.textMap("annotations")};
}

Json RouteMetadata::toJson() const {
  return RecordWriter().always("name", name).always("annotations", annotations).take();
}

RouteBackendTarget RouteBackendTarget::fromJson(const Json& object) { return {RecordReader(object).text("name")}; }

Json RouteBackendTarget::toJson() const { return RecordWriter().always("name", name).take(); }

// A target that is not an object is ignored, but an object without "name" still fails. Nothing
// demands exactly one target: both may be set, or neither.
RouteBackend RouteBackend::fromJson(const Json& object) {
  RouteBackend backend;
  auto room = json::field(object, "room");
  if (room.isPresent() && room.value->is_object()) backend.room = RouteBackendTarget::fromJson(*room.value);
  auto agent = json::field(object, "agent");
  if (agent.isPresent() && agent.value->is_object()) backend.agent = RouteBackendTarget::fromJson(*agent.value);
  return backend;
}

Json RouteBackend::toJson() const { return RecordWriter().whenSet("room", room).whenSet("agent", agent).take(); }

RoutePath RoutePath::fromJson(const Json& object) {
  RecordReader r(object);
  RoutePath path;
  path.path = r.textOr("path", "/");
  path.pathType = r.textOr("pathType", "prefix");
  path.stripPrefix = r.boolOr("stripPrefix", false);
  // Kept as raw JSON, so a number and a text both survive unchanged. There is no default port, so
  // a path without one is an error.
  auto port = r.optJson("targetPort");
  if (!port) record::throwTypeMismatch(nullptr, "Object", "for key 'targetPort'");
  path.targetPort = std::move(*port);
  return path;
}

Json RoutePath::toJson() const {
  return RecordWriter()
      .always("path", path)
      .always("pathType", pathType)
      .always("stripPrefix", stripPrefix)
      .always("targetPort", targetPort)
      .take();
}

RouteSpec RouteSpec::fromJson(const Json& object) {
  RecordReader r(object);
  // The flat form is chosen only when "backend" is absent and "room_name" is not. An object with
  // neither key is read as nested and so fails on that form's required keys.
  if (!json::field(object, "backend").isAbsent() || json::field(object, "room_name").isAbsent()) {
    RouteSpec spec;
    spec.version = r.textOr("version", "v1");
    spec.kind = r.textOr("kind", "Route");
    spec.metadata = r.record<RouteMetadata>("metadata");
    spec.domain = r.text("domain");
    spec.backend = r.record<RouteBackend>("backend");
    spec.paths = lenient::account::readItems<RoutePath>(object, "paths", RoutePath::fromJson);
    return spec;
  }
  // The older flat form.
  RouteSpec spec;
  spec.domain = r.text("domain");
  // The flat form has no name of its own, so the domain doubles as one. For example, domain
  // "shop", room_name "lobby" and port 8080 give name "shop", room target "lobby" and one path "/"
  // to 8080.
  spec.metadata = RouteMetadata{spec.domain, r.textMap("annotations")};
  spec.backend.room = RouteBackendTarget{r.text("room_name")};
  auto port = r.optJson("port");
  if (!port) record::throwTypeMismatch(nullptr, "Object", "for key 'port'");
  // The same values RoutePath::fromJson falls back to, so a flat route equals a nested one whose
  // path gives only its port.
  spec.paths.push_back(RoutePath{"/", "prefix", false, std::move(*port)});
  return spec;
}

Json RouteSpec::toJson() const {
  return RecordWriter()
      .always("version", version)
      .always("kind", kind)
      .always("metadata", metadata)
      .always("domain", domain)
      .always("backend", backend)
      .always("paths", paths)
      .take();
}

Route Route::fromJson(const Json& object) {
  RecordReader r(object);
  const Json* specObject = r.optObject("spec");
  // Without a "spec" object the route object itself is read as the spec, which is how flat routes
  // get here.
  RouteSpec spec = RouteSpec::fromJson(specObject ? *specObject : object);
  auto domain = r.optText("domain");
  // An outer "domain" wins for the route but does not change spec.domain, so the two can differ.
  // Braces evaluate left to right, so spec.domain is copied before spec is moved from.
  return {domain ? *domain : spec.domain, std::move(spec)};
}

Json Route::toJson() const { return RecordWriter().always("domain", domain).always("spec", spec).take(); }

// Reports the first path only, and gives "" when there are no paths. A text port is returned bare
// because dump would put quotes round it; the number 8080 becomes "8080".
std::string Route::port() const {
  if (spec.paths.empty()) return {};
  const Json& port = spec.paths.front().targetPort;
  return port.is_string() ? port.get<std::string>() : port.dump();
}

RoutesPage RoutesPage::fromJson(const Json& object) {
  return {lenient::account::readItems<Route>(object, "routes", Route::fromJson), lenient::account::pageTotal(object)};
}

}  // namespace tandrel
