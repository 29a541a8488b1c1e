#pragma once

// Routes: a room's or a managed agent's HTTP service published under a
// domain, forwarded by path to a port. The route document reads its current
// form and an older flat form.

#include "tandrel/common/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

struct RouteMetadata {
  std::string name;
  TextMap annotations;

  [[nodiscard]] static RouteMetadata fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const RouteMetadata&) const = default;
};

// The room's or the managed agent's name.
struct RouteBackendTarget {
  std::string name;

  [[nodiscard]] static RouteBackendTarget fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const RouteBackendTarget&) const = default;
};

struct RouteBackend {
  std::optional<RouteBackendTarget> room;
  std::optional<RouteBackendTarget> agent;

  // Each target is read only when its key holds an object.
  [[nodiscard]] static RouteBackend fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const RouteBackend&) const = default;
};

// One forwarding rule; its keys are lowerCamelCase on the wire.
struct RoutePath {
  std::string path = "/";
  std::string pathType = "prefix";
  bool stripPrefix = false;
  Json targetPort;  // a number or a text, never null

  [[nodiscard]] static RoutePath fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const RoutePath&) const = default;
};

struct RouteSpec {
  std::string version = "v1";
  std::string kind = "Route";
  RouteMetadata metadata;
  std::string domain;
  RouteBackend backend;
  std::vector<RoutePath> paths;

  // The current form; an object without "backend" but with "room_name" is
  // the older flat form: one "/" prefix path to "port" of that room.
  [[nodiscard]] static RouteSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const RouteSpec&) const = default;
};

struct Route {
  std::string domain;
  RouteSpec spec;

  // "spec" an object, or missing or null to read the route object itself as
  // the specification; "domain" missing gives the specification's domain.
  [[nodiscard]] static Route fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  // The first path's target port as text ("" without paths).
  [[nodiscard]] std::string port() const;
};

struct RoutesPage {
  std::vector<Route> routes;
  std::int64_t total = 0;

  [[nodiscard]] static RoutesPage fromJson(const Json& object);
};

}  // namespace tandrel
