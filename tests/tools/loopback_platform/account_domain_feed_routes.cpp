// Routes, feeds and feed subscriptions of the account server
// (account_routes.h), kept per project from the first request. The first
// project starts with routes into its rooms (one in the older flat form),
// one to its managed agent, and one into "private-site", a room the
// signed-in user holds no grant on; feeds of each visibility (one paused)
// with subscriptions in two rooms. Every accepted batch is recorded with
// its messages (GET .../feeds/{f}/messages lists them); a feed annotated
// "loopback.reject": "second-batch" refuses the second batch it is sent
// (503 "busy"), once, so an import can be resumed. A paused feed refuses
// publishes and new subscriptions (409).

#include "tools/loopback_platform/account_routes.h"

#include <QString>
#include <QUuid>

namespace tandrel::loopback {

// Keeps routes, feeds, subscriptions and published messages in memory per project and serves them
// over the account routes. Handlers reach a project's part through the lambda of(), which creates
// it on first use and fills it with seeds for the first project. Factories such as listRoutes,
// listFeeds and publish return handlers, so related addresses run the same code with another test
// or flag. Listings filter first and page afterwards. Feeds are found by id, and subscriptions,
// messages and batch counts hang on that id in maps of their own.
struct DomainFeedState {
  // The maps need no set-up for a new feed, since reading an unknown id with [] makes an empty
  // list or a count of 0.
  struct Project {
    std::vector<Json> routes;
    std::vector<Json> feeds;
    std::map<std::string, std::vector<Json>> subscriptions;  // by feed id
    std::map<std::string, std::vector<Json>> messages;       // by feed id, as accepted
    std::map<std::string, int> batches;                      // batch requests by feed id
  };
  // A std::map leaves references to its entries valid when others are added, so the reference that
  // of() returns holds while further projects appear.
  std::map<std::string, Project> projects;
};

namespace {

// One fixed creation time for seeded and newly created records alike, so it does not depend on the
// clock.
constexpr const char* kDomainFeedCreated = "2026-01-02T03:04:05Z";

// Builds the current form of a route, with the target under the spec's backend. The domain also
// stands outside the spec, because the handlers look a route up by that outer member.
Json domainRoute(const std::string& domain, Json backend, Json paths) {
  return {{"domain", domain},
          {"spec",
           {{"version", "v1"},
            {"kind", "Route"},
            {"metadata", {{"name", domain}, {"annotations", Json::object()}}},
            {"domain", domain},
            {"backend", std::move(backend)},
            {"paths", std::move(paths)}}}};
}

// Used for the seeds and by the creation route, which replaces the "Seeded" description
// afterwards. Without a schema, message_schema is present and null.
Json feedRecord(const std::string& id, const std::string& project, const std::string& name, const std::string& visibility,
                bool paused, Json annotations = Json::object(), Json schema = nullptr) {
  return {{"id", id},          {"project_id", project},       {"created_at", kDomainFeedCreated},
          {"name", name},      {"description", "Seeded " + name}, {"visibility", visibility},
          {"paused", paused},  {"annotations", std::move(annotations)}, {"message_schema", std::move(schema)}};
}

Json subscriptionRecord(const std::string& id, const std::string& feed, const std::string& project,
                        const std::string& room, const std::string& path, std::optional<std::string> format) {
  Json record = {{"id", id},     {"feed_id", feed}, {"project_id", project}, {"room", room},
                 {"path", path}, {"created_at", kDomainFeedCreated}, {"annotations", Json::object()}};
  // Without a format the member is left out entirely, not set to null.
  if (format) record["filename_datetime_format"] = *format;
  return record;
}

DomainFeedState::Project domainFeedSeeded(const PlatformProject& project, bool first) {
  DomainFeedState::Project seeded;
  // Projects other than the first start with empty lists.
  if (!first) return seeded;
  // Wraps a room name in the shape of a route's backend.
  const auto room = [](const std::string& name) { return Json{{"room", {{"name", name}}}}; };
  // The names come from the project's own rooms, so these routes lead to rooms that exist. A
  // project without rooms falls back to "lobby", and with a single room both names are the same.
  const std::string lobby = project.rooms.empty() ? "lobby" : project.rooms.front().name;
  const std::string second = project.rooms.size() > 1 ? project.rooms[1].name : lobby;
  // The seeds differ in shape on purpose of coverage: targetPort is a number in some paths and the
  // name "web" in another, pathType is prefix or exact, and the flat route has room_name and port
  // with no spec at all.
  seeded.routes = {
      domainRoute("docs.pages.loopback.test", room(lobby),
                  Json::parse(R"([{"path":"/","pathType":"prefix","stripPrefix":false,"targetPort":80},
                                  {"path":"/api","pathType":"prefix","stripPrefix":true,"targetPort":8080}])")),
      domainRoute("review.apps.loopback.test", room(second),
                  Json::parse(R"([{"path":"/","pathType":"exact","stripPrefix":false,"targetPort":"web"}])")),
      {{"domain", "legacy.pages.loopback.test"}, {"room_name", lobby}, {"port", 8080}},
      domainRoute("vault.pages.loopback.test", room("private-site"),
                  Json::parse(R"([{"path":"/","pathType":"prefix","stripPrefix":false,"targetPort":443}])")),
  };
  // front() needs at least one agent, so a project without agents simply has no such route. The
  // paths list is empty here.
  if (!project.agents.empty()) {
    seeded.routes.push_back(domainRoute("bot.apps.loopback.test", {{"agent", {{"name", project.agents.front().name}}}},
                                        Json::array()));
  }
  // The ids are fixed, so the subscriptions below and the callers can refer to them.
  seeded.feeds = {
      feedRecord("feed-orders", project.id, "orders", "project", false, {{"team", "sales"}},
                 Json::parse(R"({"type":"object"})")),
      feedRecord("feed-status", project.id, "status-page", "public", false),
      feedRecord("feed-audit", project.id, "audit", "private", true),
      feedRecord("feed-flaky", project.id, "flaky-ingest", "private", false, {{"loopback.reject", "second-batch"}}),
  };
  // One subscription has no file name format and the other has one, so both shapes of the record
  // are served.
  seeded.subscriptions["feed-orders"] = {
      subscriptionRecord("sub-orders-lobby", "feed-orders", project.id, lobby, "/feeds/orders", std::nullopt),
      subscriptionRecord("sub-orders-second", "feed-orders", project.id, second, "/incoming", "YYYY/MM/DD/hh_mm_ssZ")};
  return seeded;
}

// The key is "domain" for routes and "name" for feeds. A blank filter lets an item through;
// otherwise a missing or non-text value does not match. "PAGES" matches docs.pages.loopback.test,
// because case is ignored.
bool domainFeedMatches(const Json& item, const char* key, const std::string& filter) {
  const QString needle = QString::fromStdString(filter).trimmed();
  if (needle.isEmpty()) return true;
  const Json value = item.value(key, Json());
  return value.is_string() && QString::fromStdString(value.get<std::string>()).contains(needle, Qt::CaseInsensitive);
}

// Expects a list that is already filtered, so offset and count refer to the matches.
Json domainFeedPage(const std::vector<Json>& items, const std::string& key, const RouteMatch& m) {
  const auto count = [&m](const char* name, std::size_t fallback) {
    bool ok = false;
    // Conversion fails for an absent parameter and for text such as "x"; both take the fallback,
    // as does -1. A count of 0 is kept as given.
    const qlonglong value = QString::fromStdString(m.queryValue(name).value_or("")).toLongLong(&ok);
    return ok && value >= 0 ? std::size_t(value) : fallback;
  };
  return page(items, key, count("offset", 0), count("count", 100));
}

// The route's backend target names, in the current or the older form.
std::string routeRoom(const Json& route) {
  // A route without a spec is read as if it were one itself, which lets the same code handle the
  // flat form.
  const Json& spec = route.contains("spec") && route["spec"].is_object() ? route["spec"] : route;
  // The flat form ends here. In the current form the name sits under the backend's room, and a
  // route to an agent gives an empty string.
  if (spec.contains("room_name")) return spec["room_name"].get<std::string>();
  const Json backend = spec.value("backend", Json::object());
  return backend.contains("room") ? backend["room"].value("name", std::string()) : std::string();
}

// The counterpart of routeRoom. A flat route has no backend, so its agent name comes out empty.
std::string routeAgent(const Json& route) {
  const Json& spec = route.contains("spec") && route["spec"].is_object() ? route["spec"] : route;
  const Json backend = spec.value("backend", Json::object());
  return backend.contains("agent") ? backend["agent"].value("name", std::string()) : std::string();
}

// The tests go from the outside in, so a member is indexed only after its parent has proved to be
// an object. paths may be absent, but if given it must be a list. What the backend contains is not
// examined.
std::optional<std::string> routeSpecError(const Json& body) {
  if (!body.is_object() || !body.value("spec", Json()).is_object()) return "A route needs a spec.";
  const Json& spec = body["spec"];
  if (!spec.value("domain", Json()).is_string() || spec["domain"].get<std::string>().empty()) return "A route needs a domain.";
  if (!spec.value("backend", Json()).is_object()) return "A route needs a backend.";
  if (!spec.value("paths", Json::array()).is_array()) return "Paths must be a list.";
  return std::nullopt;
}

// The pointer leads into the vector, so a change through it changes the stored record. It holds
// only until the vector grows or loses items; null means that no id matched.
Json* findById(std::vector<Json>& items, const std::string& id) {
  for (auto& item : items) {
    if (item["id"] == id) return &item;
  }
  return nullptr;
}

}  // namespace

void AccountRoutes::addDomainFeedRoutes(HttpRoutes& routes) {
  domainFeeds_ = std::make_shared<DomainFeedState>();
  // This copy of the pointer is captured by of(), and of() by the handlers, so they share
  // ownership of the state with the member.
  auto state = domainFeeds_;
  auto of = [this, state](PlatformProject& project) -> DomainFeedState::Project& {
    // made is true only when the id was new, so the seeds go in once. A project whose routes have
    // all been deleted is therefore not filled again.
    auto [it, made] = state->projects.try_emplace(project.id);
    // The first project is recognised by its id, and the list is tested for being empty before
    // front() is used.
    if (made) it->second = domainFeedSeeded(project, !data_.projects.empty() && data_.projects.front().id == project.id);
    return it->second;
  };
  // Turns a test into a full handler: keep picks the routes for the address, the query's filter
  // then narrows them by domain, and the rest is paged.
  const auto listRoutes = [of](std::function<bool(const Json&, const RouteMatch&)> keep) {
    return [of, keep](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
      std::vector<Json> found;
      for (const auto& route : of(project).routes) {
        if (keep(route, m) && domainFeedMatches(route, "domain", m.queryValue("filter").value_or(""))) found.push_back(route);
      }
      return jsonAnswer(domainFeedPage(found, "routes", m));
    };
  };
  routes.add("GET", "/accounts/projects/{project}/routes",
             inProject(listRoutes([](const Json&, const RouteMatch&) { return true; })));
  // routeRoom reads both forms, so a flat route is listed under its room too.
  routes.add("GET", "/accounts/projects/{project}/rooms/{room}/routes",
             inProject(listRoutes([](const Json& route, const RouteMatch& m) { return routeRoom(route) == m["room"]; })));
  routes.add("GET", "/accounts/projects/{project}/agents/{agent}/routes",
             inProject(listRoutes([](const Json& route, const RouteMatch& m) { return routeAgent(route) == m["agent"]; })));
  routes.add("POST", "/accounts/projects/{project}/routes",
             inProject([of](const HttpRequest& request, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               if (auto error = routeSpecError(body)) return errorAnswer(400, *error);
               const std::string domain = body["spec"]["domain"].get<std::string>();
               auto& all = of(project).routes;
               // A domain may occur once within a project. Only this project's routes are
               // searched, so another project can hold the same one.
               for (const auto& route : all) {
                 if (route["domain"] == domain) return errorAnswer(409, "The domain " + domain + " is taken.");
               }
               // The domain is copied out of the spec so that later lookups find it; other members
               // of the body are dropped.
               all.push_back({{"domain", domain}, {"spec", body["spec"]}});
               return jsonAnswer(Json::object());
             }));
  routes.add("PUT", "/accounts/projects/{project}/routes/{domain}",
             inProject([of](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               if (auto error = routeSpecError(body)) return errorAnswer(400, *error);
               for (auto& route : of(project).routes) {
                 if (route["domain"] != m["domain"]) continue;
                 // The record is replaced as a whole, so updating a flat route turns it into one
                 // with a spec. The outer domain comes from the address, the spec from the body.
                 route = {{"domain", m["domain"]}, {"spec", body["spec"]}};
                 return jsonAnswer(Json::object());
               }
               return errorAnswer(404, "route not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/routes/{domain}",
             inProject([of](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto& all = of(project).routes;
               const auto before = all.size();
               // If the list is as long as before, no domain matched and the answer is 404.
               std::erase_if(all, [&](const Json& route) { return route["domain"] == m["domain"]; });
               return all.size() == before ? errorAnswer(404, "route not found") : jsonAnswer(Json::object());
             }));

  // The flag separates the project's listing, which shows each feed, from a room's listing, which
  // leaves some out.
  const auto listFeeds = [of](bool inRoom) {
    return [of, inRoom](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
      auto& state = of(project);
      std::vector<Json> found;
      for (const auto& feed : state.feeds) {
        if (inRoom) {
          // A room sees the feeds delivered into it and the public ones.
          bool delivered = feed["visibility"] == "public";
          // A feed without subscriptions gets an empty list here. Of the seeds, feed-orders
          // appears in the lobby through its subscription, feed-status in any room because it is
          // public, and feed-audit in none.
          for (const auto& subscription : state.subscriptions[feed["id"].get<std::string>()]) {
            delivered = delivered || subscription["room"] == m["room"];
          }
          if (!delivered) continue;
        }
        if (domainFeedMatches(feed, "name", m.queryValue("filter").value_or(""))) found.push_back(feed);
      }
      return jsonAnswer(domainFeedPage(found, "feeds", m));
    };
  };
  routes.add("GET", "/accounts/projects/{project}/feeds", inProject(listFeeds(false)));
  routes.add("GET", "/accounts/projects/{project}/rooms/{room}/feeds", inProject(listFeeds(true)));
  routes.add("POST", "/accounts/projects/{project}/feeds",
             inProject([of](const HttpRequest& request, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               // Trimming makes a name of spaces count as missing.
               if (!body.is_object() || !body.value("name", Json()).is_string() ||
                   QString::fromStdString(body["name"].get<std::string>()).trimmed().isEmpty()) {
                 return errorAnswer(400, "A feed needs a name.");
               }
               // The first 8 characters of a UUID written with dashes are hex digits, and they
               // follow the "feed-" prefix. A body with only a name gives a private feed that is
               // not paused, with empty annotations and a null schema.
               Json feed = feedRecord("feed-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toStdString(),
                                      project.id, body["name"], body.value("visibility", "private"),
                                      body.value("paused", false), body.value("annotations", Json::object()),
                                      body.value("message_schema", Json()));
               // Replaces the text that feedRecord has put in; a missing description becomes
               // empty.
               feed["description"] = body.value("description", "");
               of(project).feeds.push_back(feed);
               return jsonAnswer({{"feed", feed}});
             }));
  routes.add("PUT", "/accounts/projects/{project}/feeds/{feed}",
             inProject([of](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               if (!body.is_object()) return errorAnswer(400, "A feed must be a JSON object.");
               // The member's presence alone is refused, even with the current value. The test
               // comes before the lookup, so an unknown feed gets 400 here as well.
               if (body.contains("visibility")) return errorAnswer(400, "The visibility cannot change.");
               Json* feed = findById(of(project).feeds, m["feed"]);
               if (!feed) return errorAnswer(404, "feed not found");
               // Only members present in the body change, so {"paused":true} leaves the name and
               // schema alone. Members outside this list are ignored.
               for (const char* key : {"name", "description", "paused", "annotations", "message_schema"}) {
                 if (body.contains(key)) (*feed)[key] = body[key];
               }
               return jsonAnswer({{"feed", *feed}});
             }));
  routes.add("DELETE", "/accounts/projects/{project}/feeds/{feed}",
             inProject([of](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto& state = of(project);
               const auto before = state.feeds.size();
               std::erase_if(state.feeds, [&](const Json& feed) { return feed["id"] == m["feed"]; });
               // The subscriptions go with their feed; without this they would remain under an id
               // that no feed has.
               state.subscriptions.erase(m["feed"]);
               return state.feeds.size() == before ? errorAnswer(404, "feed not found") : jsonAnswer(Json::object());
             }));
  routes.add("GET", "/accounts/projects/{project}/feeds/{feed}/messages",
             inProject([of](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               // The feed is not looked up, so an id that nothing was published to answers an
               // empty list, not a 404.
               return jsonAnswer({{"messages", of(project).messages[m["feed"]]}});
             }));
  // Both publishing addresses share this handler; the flag decides whether the body is one message
  // or an array of them.
  const auto publish = [of](bool batch) {
    return [of, batch](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
      auto& state = of(project);
      const Json* feed = findById(state.feeds, m["feed"]);
      if (!feed) return errorAnswer(404, "feed not found");
      // Tested before the body is parsed, so a paused feed answers 409 even to invalid JSON.
      if ((*feed)["paused"] == true) return errorAnswer(409, "The feed is paused.");
      const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
      // Only a parse failure is refused, because a single message may be any JSON value, such as a
      // number or a string.
      if (body.is_discarded()) return errorAnswer(400, "A message must be JSON.");
      if (batch) {
        if (!body.is_array()) return errorAnswer(400, "A batch must be a JSON array.");
        // Counted before the refusal below, so the refused batch is number 2 and the repeated one
        // is number 3, which is accepted. Counting after it would refuse each retry for good.
        const int number = ++state.batches[m["feed"]];
        // The answer leaves before anything of the batch is recorded, so sending it again stores
        // its messages once.
        if (number == 2 && (*feed)["annotations"].value("loopback.reject", "") == "second-batch") {
          return HttpAnswer::text(503, "busy");
        }
        // Stored one by one, so the listing does not show which messages came in a batch.
        for (const auto& message : body) state.messages[m["feed"]].push_back(message);
      } else {
        state.messages[m["feed"]].push_back(body);
      }
      return jsonAnswer(Json::object());
    };
  };
  routes.add("POST", "/accounts/projects/{project}/feeds/{feed}/messages", inProject(publish(false)));
  routes.add("POST", "/accounts/projects/{project}/feeds/{feed}/messages/batch", inProject(publish(true)));
  routes.add("GET", "/accounts/projects/{project}/feeds/{feed}/subscriptions",
             inProject([of](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto& state = of(project);
               // Without this test an unknown feed would answer an empty list, as [] would create
               // one.
               if (!findById(state.feeds, m["feed"])) return errorAnswer(404, "feed not found");
               return jsonAnswer({{"subscriptions", state.subscriptions[m["feed"]]}});
             }));
  routes.add("POST", "/accounts/projects/{project}/feeds/{feed}/subscriptions",
             inProject([of](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto& state = of(project);
               const Json* feed = findById(state.feeds, m["feed"]);
               if (!feed) return errorAnswer(404, "feed not found");
               // Comes before the body is looked at, as with publishing.
               if ((*feed)["paused"] == true) return errorAnswer(409, "The feed is paused.");
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               if (!body.is_object() || !body.value("room", Json()).is_string() || !body.value("path", Json()).is_string()) {
                 return errorAnswer(400, "A subscription needs a room and a path.");
               }
               std::optional<std::string> format;
               // A format that is not text is treated as absent and does not fail the request.
               if (body.value("filename_datetime_format", Json()).is_string()) format = body["filename_datetime_format"];
               Json record = subscriptionRecord("sub-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toStdString(),
                                                m["feed"], project.id, body["room"], body["path"], format);
               record["annotations"] = body.value("annotations", Json::object());
               // The room's id is added only if the project has a room of that name; the
               // subscription is accepted either way.
               if (const auto* room = project.room(body["room"].get<std::string>())) record["room_id"] = room->id;
               state.subscriptions[m["feed"]].push_back(record);
               return jsonAnswer({{"subscription", record}});
             }));
  routes.add("PUT", "/accounts/projects/{project}/feeds/{feed}/subscriptions/{subscription}",
             inProject([of](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               if (!body.is_object()) return errorAnswer(400, "A subscription must be a JSON object.");
               // An unknown feed has an empty list here, so it ends in the same 404 as an unknown
               // subscription.
               Json* subscription = findById(of(project).subscriptions[m["feed"]], m["subscription"]);
               if (!subscription) return errorAnswer(404, "subscription not found");
               if (body.value("filename_datetime_format", Json()).is_string()) {
                 const std::string format = body["filename_datetime_format"];
                 // An empty string is the way to remove the format; leaving the member out or
                 // sending null keeps the stored one.
                 if (format.empty()) {
                   subscription->erase("filename_datetime_format");
                 } else {
                   (*subscription)["filename_datetime_format"] = format;
                 }
               }
               // Annotations are replaced as a whole, not merged. Room and path cannot be changed
               // through this route.
               if (body.contains("annotations")) (*subscription)["annotations"] = body["annotations"];
               return jsonAnswer({{"subscription", *subscription}});
             }));
  routes.add("DELETE", "/accounts/projects/{project}/feeds/{feed}/subscriptions/{subscription}",
             inProject([of](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               // Taken by reference, so the erase works on the stored list; a copy would leave the
               // subscription in place.
               auto& all = of(project).subscriptions[m["feed"]];
               const auto before = all.size();
               std::erase_if(all, [&](const Json& subscription) { return subscription["id"] == m["subscription"]; });
               return all.size() == before ? errorAnswer(404, "subscription not found") : jsonAnswer(Json::object());
             }));
}

}  // namespace tandrel::loopback
