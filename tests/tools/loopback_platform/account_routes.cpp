/*
 * Answers the account server's requests about projects, rooms, sessions, members, API keys,
 * secrets, services and prices, from data held in memory. addRoutes fills a route table; the
 * handlers here are wrapped by signedIn or inProject, which turn the token into a user and the
 * path into a project before the handler runs. Handlers read and change the shared data_ directly,
 * while connections and sessions go through rooms_, which is told of a room after it has joined or
 * left its project. The wrappers capture this, so the object must outlive the table it fills.
 * Filtered lists leave through paged; telemetry rows and room grants are made up per request and
 * not stored.
 */
#include "tools/loopback_platform/account_routes.h"

#include "core/timestamp.h"

#include <QUuid>

#include <algorithm>
#include <map>

namespace tandrel::loopback {

namespace {

// Bad input is not an error here: a missing, unreadable or negative value gives the fallback. "25"
// gives 25, "-1" and "ten" give the fallback, and "0" stays 0.
std::size_t number(const RouteMatch& m, const char* key, std::size_t fallback) {
  const auto text = m.queryValue(key);
  if (!text) return fallback;
  bool ok = false;
  const qlonglong value = QString::fromStdString(*text).toLongLong(&ok);
  return ok && value >= 0 ? std::size_t(value) : fallback;
}

// "count"/"offset" or "limit"/"offset" paging.
Json paged(const std::vector<Json>& items, const std::string& key, const RouteMatch& m) {
  // "count" wins as soon as it is present, even when it cannot be read: "count=x&limit=5" gives
  // 100, not 5. "limit" is looked at only without a "count".
  const std::size_t count = m.queryValue("count") ? number(m, "count", 100) : number(m, "limit", 100);
  return page(items, key, number(m, "offset", 0), count);
}


// An empty part is contained in every text, so a request without a filter keeps all entries. The
// conversion to QString makes the comparison ignore case beyond plain ASCII letters too.
bool containsFolded(const std::string& text, const std::string& part) {
  return QString::fromStdString(text).contains(QString::fromStdString(part), Qt::CaseInsensitive);
}

// Room names follow the service-name rule: lowercase letters, digits and
// "-", starting with a letter.
bool isValidRoomName(const std::string& name) {
  // The length must be 1 to 63. The first character has a stricter rule than the rest: "room-2"
  // passes, while "2-room", "-room" and "Room" fail. A hyphen at the end is accepted.
  if (name.empty() || name.size() > 63 || !(name[0] >= 'a' && name[0] <= 'z')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Every grant is present with an empty object as its value. The result depends on neither user nor
// room, so the grants route gives the same permissions for each room it lists.
Json roomScope() {
  Json scope = Json::object();
  for (const char* grant : {"messaging", "storage", "sync", "dataset", "developer", "secrets", "queues", "memory",
                            "containers", "agents", "services"}) {
    scope[grant] = Json::object();
  }
  return scope;
}

}  // namespace

AccountRoutes::AccountRoutes(PlatformData& data, const SignInService& signIn, RoomDirectory& rooms)
    : data_(data), signIn_(signIn), rooms_(rooms) {}

// Wraps a handler so that it runs only for a known user. The check is made at each request, not
// when the route is added. A token whose user is not among the members gets the same 401 as no
// token, so the handler can rely on its user reference.
HttpRoutes::Handler AccountRoutes::signedIn(Handler handler) const {
  return [this, handler = std::move(handler)](const HttpRequest& request, const RouteMatch& m) {
    const auto userId = signIn_.userOf(request);
    const PlatformUser* user = userId ? data_.member(*userId) : nullptr;
    if (!user) return errorAnswer(401, "The access token is missing, unknown or expired.");
    return handler(request, m, *user);
  };
}

// Built on signedIn, so a request without a valid token gets 401 before the project is looked at,
// and an unknown project gets 404. The path must contain {project}. The project is looked up anew
// for each request; handlers should not keep the reference after they return.
HttpRoutes::Handler AccountRoutes::inProject(ProjectHandler handler) const {
  return signedIn([this, handler = std::move(handler)](const HttpRequest& request, const RouteMatch& m,
                                                       const PlatformUser& user) {
    PlatformProject* project = data_.project(m["project"]);
    if (!project) return errorAnswer(404, "project not found");
    return handler(request, m, user, *project);
  });
}

// Call this once for a table. addRegistryRoutes makes a new, unseeded registry state on each call,
// so another call would leave two sets of handlers with separate repositories.
void AccountRoutes::addRoutes(HttpRoutes& routes) {
  addServiceRoutes(routes);
  addMemberRoutes(routes);
  addLlmProxyRoutes(routes);
  routes.add("GET", "/accounts/profiles/{user}",
             signedIn([this](const HttpRequest&, const RouteMatch& m, const PlatformUser& user) {
               // "me" stands for the caller, who is already known from the token and needs no
               // lookup. Other values are taken as member ids.
               if (m["user"] == "me") return jsonAnswer(user.profileJson());
               const PlatformUser* other = data_.member(m["user"]);
               return other ? jsonAnswer(other->profileJson()) : errorAnswer(404, "profile not found");
             }));
  addProjectRoutes(routes);
  addRoomRoutes(routes);
  addCredentialsRoutes(routes);
  addRegistryRoutes(routes);
  addMailboxRoutes(routes);
  addDomainFeedRoutes(routes);
  addScheduledTaskRoutes(routes);
  addAdministrationRoutes(routes);
  addBillingRoutes(routes);
  addAgentRoutes(routes);
}

void AccountRoutes::addProjectRoutes(HttpRoutes& routes) {
  routes.add("GET", "/accounts/projects", signedIn([this](const HttpRequest&, const RouteMatch&, const PlatformUser&) {
               Json list = Json::array();
               for (const auto& project : data_.projects) list.push_back(project.toJson());
               return jsonAnswer({{"projects", list}});
             }));
  routes.add("POST", "/accounts/projects",
             signedIn([this](const HttpRequest& request, const RouteMatch&, const PlatformUser&) {
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               // The order matters: value() throws on a non-object, and get<std::string>() throws
               // on a non-string. Each test guards the next one.
               if (!body.is_object() || !body.value("name", Json()).is_string() ||
                   body["name"].get<std::string>().empty()) {
                 return errorAnswer(400, "A project needs a name.");
               }
               PlatformProject project;
               project.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
               project.name = body["name"].get<std::string>();
               // Only case and spaces change: "My New App" becomes "my-new-app". Two projects of
               // the same name get the same key, and it is the id that tells them apart.
               project.key = QString::fromStdString(project.name).toLower().replace(' ', '-').toStdString();
               project.balance = {{"balance", 0.0}};
               // Added at the end, so the first project stays the first. The registry routes
               // recognise the project with the large data set by that position.
               data_.projects.push_back(project);
               return jsonAnswer(project.toJson());
             }));
  routes.add("GET", "/accounts/projects/{project}",
             inProject([](const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer(project.toJson());
             }));
  routes.add("GET", "/accounts/projects/{project}/role",
             inProject([](const HttpRequest&, const RouteMatch&, const PlatformUser& user, PlatformProject& project) {
               const Json member = user.memberJson();
               // A role set on the project beats the user's own flags. Without one, admin is
               // tested before developer, so a user with both flags is "admin".
               const std::string role =
                   project.userRole.value_or(user.isAdmin ? "admin" : user.isDeveloper ? "developer" : "member");
               const bool plainMember = role == "member";
               // "is_developer" is true for every role but "member", so for an admin too. A plain
               // member gets false for both create rights whatever the member record says; other
               // roles take the record's values.
               return jsonAnswer({{"role", role},
                                  {"is_developer", role != "member"},
                                  {"can_create_rooms", plainMember ? Json(false) : member["can_create_rooms"]},
                                  {"can_create_agents", plainMember ? Json(false) : member["can_create_agents"]},
                                  {"can_use_llm_proxy", project.canUseLlmProxy},
                                  {"is_admin", role == "admin"}});
             }));
  routes.add("GET", "/accounts/projects/{project}/status",
             inProject([](const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer({{"enabled", project.enabled}});
             }));
  // Accepts any body and stores nothing. The wrapper still checks the token and the project.
  routes.add("PUT", "/accounts/projects/{project}/settings",
             inProject([](const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject&) {
               return jsonAnswer(Json::object());
             }));
}

void AccountRoutes::addRoomRoutes(HttpRoutes& routes) {
  routes.add("GET", "/accounts/projects/{project}/rooms",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const std::string filter = m.queryValue("filter").value_or("");
               std::vector<Json> rooms;
               for (const auto& room : project.rooms) {
                 if (containsFolded(room.name, filter)) rooms.push_back(room.toJson());
               }
               return jsonAnswer(paged(rooms, "rooms", m));
             }));
  routes.add("POST", "/accounts/projects/{project}/rooms",
             inProject([this](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                              PlatformProject& project) {
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               // A body that is not an object gives an empty name, which the rule below refuses.
               // This also means that body is an object in everything that follows.
               const std::string name = body.is_object() ? body.value("name", std::string()) : std::string();
               if (!isValidRoomName(name)) return errorAnswer(400, "Invalid room name: " + name);
               if (const PlatformRoomRecord* existing = project.room(name)) {
                 // With "if_not_exists" the stored room is returned unchanged, and metadata or
                 // annotations in the request are ignored. Without it a taken name is a conflict.
                 if (body.value("if_not_exists", false)) return jsonAnswer(existing->toJson());
                 return errorAnswer(409, "The room name is already in use");
               }
               PlatformRoomRecord room{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), name};
               // Metadata or annotations of another type are passed over, not refused; the room
               // then keeps its default.
               if (body.contains("metadata") && body["metadata"].is_object()) room.metadata = body["metadata"];
               if (body.contains("annotations") && body["annotations"].is_object()) room.annotations = body["annotations"];
               // The room joins the project before the directory hears of it, so the record is in
               // place when roomCreated runs.
               project.rooms.push_back(room);
               rooms_.roomCreated(project, room);
               return jsonAnswer(room.toJson());
             }));
  routes.add("GET", "/accounts/projects/{project}/rooms/{room}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const PlatformRoomRecord* room = project.room(m["room"]);
               return room ? jsonAnswer(room->toJson()) : errorAnswer(404, "room not found");
             }));
  routes.add("PUT", "/accounts/projects/{project}/rooms/{room}",
             inProject([](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                          PlatformProject& project) {
               PlatformRoomRecord* room = project.room(m["room"]);
               if (!room) return errorAnswer(404, "room not found");
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               // A sent object replaces the stored one as a whole: metadata {"a": 1} updated with
               // {"b": 2} leaves only "b". A missing or wrongly typed field keeps what was stored,
               // and the answer is 200 all the same.
               if (body.is_object() && body.value("metadata", Json()).is_object()) room->metadata = body["metadata"];
               if (body.is_object() && body.value("annotations", Json()).is_object()) {
                 room->annotations = body["annotations"];
               }
               return jsonAnswer(Json::object());
             }));
  routes.add("DELETE", "/accounts/projects/{project}/rooms/{room}",
             inProject([this](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const auto before = project.rooms.size();
               // Rooms are addressed by name in these paths, not by id. The size comparison below
               // tells a real removal from an unknown name, so the directory is told only of rooms
               // that existed.
               std::erase_if(project.rooms, [&](const PlatformRoomRecord& r) { return r.name == m["room"]; });
               if (project.rooms.size() == before) return errorAnswer(404, "room not found");
               rooms_.roomDeleted(project, m["room"]);
               return jsonAnswer(Json::object());
             }));
  routes.add("POST", "/accounts/projects/{project}/rooms/{room}/connect",
             inProject([this](const HttpRequest& request, const RouteMatch& m, const PlatformUser& user,
                              PlatformProject& project) {
               const PlatformRoomRecord* room = project.room(m["room"]);
               if (!room) return errorAnswer(404, "room not found");
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               std::optional<std::string> client;
               // The client name is optional: if it is missing, or the body is not an object,
               // connect gets an empty optional and the request still goes on.
               if (body.is_object() && body.value("client", Json()).is_string()) client = body["client"].get<std::string>();
               return jsonAnswer(rooms_.connect(project, *room, user, client));
             }));
  // Two routes share one handler body. Each handler copies its own active flag, as the loop
  // variables are gone by the time a request comes.
  for (const auto& [path, active] : std::vector<std::pair<std::string, bool>>{
           {"/accounts/projects/{project}/sessions", false}, {"/accounts/projects/{project}/sessions/active", true}}) {
    routes.add("GET", path, inProject([this, active](const HttpRequest&, const RouteMatch&, const PlatformUser&,
                                                     PlatformProject& project) {
                 return jsonAnswer({{"sessions", rooms_.sessions(project, active)}});
               }));
  }
  routes.add("POST", "/accounts/projects/{project}/sessions/{session}/terminate",
             inProject([this](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               if (!rooms_.terminateSession(project, m["session"])) return errorAnswer(404, "session not found");
               return jsonAnswer(Json::object());
             }));
  // No agent sessions are kept, so both lists are empty for any project.
  for (const char* path : {"/accounts/projects/{project}/agents/sessions",
                           "/accounts/projects/{project}/agents/sessions/active"}) {
    routes.add("GET", path, inProject([](const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject&) {
                 return jsonAnswer({{"sessions", Json::array()}});
               }));
  }
  // A session's record and its stored telemetry: a few log rows, spans and
  // a metric from its start, so the session page has something to show.
  auto findSession = [this](PlatformProject& project, const std::string& id) -> std::optional<Json> {
    // Asks for the full list, not just the active sessions, so a session that has ended can still
    // be opened. The match is returned as a copy, and changes to it would not reach the directory.
    for (auto& session : rooms_.sessions(project, false)) {
      if (session.value("id", "") == id) return session;
    }
    return std::nullopt;
  };
  routes.add("GET", "/accounts/projects/{project}/sessions/{session}",
             inProject([findSession](const HttpRequest&, const RouteMatch& m, const PlatformUser&,
                                     PlatformProject& project) {
               const auto session = findSession(project, m["session"]);
               return session ? jsonAnswer(*session) : errorAnswer(404, "session not found");
             }));
  routes.add("GET", "/accounts/projects/{project}/sessions/{session}/participants",
             inProject([findSession](const HttpRequest&, const RouteMatch& m, const PlatformUser&,
                                     PlatformProject& project) {
               const auto session = findSession(project, m["session"]);
               if (!session) return errorAnswer(404, "session not found");
               const bool active = session->value("is_active", false);
               // The counts are derived from the session's state and not from real participants:
               // an active session has one user, an ended one none.
               return jsonAnswer({{"participants", {{"user", active ? 1 : 0}, {"agent", 0}, {"tool", 0}}}});
             }));
  for (const char* kind : {"events", "spans", "metrics"}) {
    // Handlers copy kind into a std::string. With the plain pointer, the comparisons with "events"
    // and "spans" below would compare addresses and not text.
    routes.add("GET", std::string("/accounts/projects/{project}/sessions/{session}/") + kind,
               inProject([findSession, kind = std::string(kind)](const HttpRequest&, const RouteMatch& m,
                                                                 const PlatformUser&, PlatformProject& project) {
                 const auto session = findSession(project, m["session"]);
                 if (!session) return errorAnswer(404, "session not found");
                 // All rows of a session take its start time, so repeated requests agree with each
                 // other. The fixed time is used only when the session has no "created_at".
                 const Json started = session->value("created_at", Json("2026-01-01T00:00:00Z"));
                 const std::string room = session->value("room_name", "");
                 Json rows = Json::array();
                 if (kind == "events") {
                   // The two arrays are paired by index, and the loop's bound of 4 is their
                   // length. A new line needs a severity and a higher bound.
                   const char* lines[] = {"Room started", "Participant joined", "Storage ready", "Slow storage read"};
                   const int severities[] = {9, 9, 5, 13};
                   for (int i = 0; i < 4; ++i) {
                     rows.push_back({{"created_at", started},
                                     {"data",
                                      {{"log", lines[i]},
                                       {"severity_number", severities[i]},
                                       {"scope_name", "room"},
                                       {"resource_attributes", {{"room", room}}}}}});
                   }
                 } else if (kind == "spans") {
                   rows.push_back({{"created_at", started}, {"duration", 1500000}, {"trace_id", "t1"}, {"span_id", "s1"},
                                   {"span_name", "room.start"}, {"scope_name", "room"}});
                   // The second span shares the trace id of the first and names it as parent,
                   // which gives a tree of two levels. Its duration of 250000 fits within the
                   // parent's 1500000.
                   rows.push_back({{"created_at", started}, {"duration", 250000}, {"trace_id", "t1"}, {"span_id", "s2"},
                                   {"parent_span_id", "s1"}, {"span_name", "storage.open"}, {"scope_name", "room"}});
                 } else {
                   rows.push_back({{"started_at", started}, {"ended_at", started}, {"value", 1}, {"metric_name", "participants"},
                                   {"metric_unit", "1"}, {"scope_name", "room"}});
                 }
                 // The key of the answer is the kind itself, so a request for spans gets {"spans":
                 // [...]}.
                 return jsonAnswer({{kind, rows}});
               }));
  }
  routes.add("GET", "/accounts/projects/{project}/room-grants/by-user/{user}",
             inProject([this](const HttpRequest&, const RouteMatch& m, const PlatformUser& user,
                              PlatformProject& project) {
               // "me" is replaced by the caller's id first, so that the member test and the
               // "user_id" in each row use the real id.
               const std::string userId = m["user"] == "me" ? user.id : m["user"];
               if (!data_.member(userId)) return errorAnswer(404, "user not found");
               const std::string filter = m.queryValue("filter").value_or("");
               std::vector<Json> grants;
               // There is no store of grants: each room of the project that passes the filter
               // gives one row. A room created a moment ago is therefore included at once.
               for (const auto& room : project.rooms) {
                 if (!containsFolded(room.name, filter)) continue;
                 grants.push_back({{"room", room.toJson()}, {"user_id", userId}, {"permissions", roomScope()}});
               }
               return jsonAnswer(paged(grants, "room_grants", m));
             }));
}

void AccountRoutes::addAdministrationRoutes(HttpRoutes& routes) {
  // Members belong to the platform and not to a project, so each project lists the same people.
  routes.add("GET", "/accounts/projects/{project}/users",
             inProject([this](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject&) {
               const std::string filter = m.queryValue("filter").value_or("");
               std::vector<Json> members;
               for (const auto& member : data_.members) {
                 // Address and display name are searched as one text with a space between them, so
                 // a part of either one finds the member.
                 if (containsFolded(member.email + " " + member.displayName(), filter)) {
                   members.push_back(member.memberJson());
                 }
               }
               return jsonAnswer(paged(members, "users", m));
             }));
  routes.add("GET", "/accounts/projects/{project}/api-keys",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer(paged(project.apiKeys, "keys", m));
             }));
  routes.add("POST", "/accounts/projects/{project}/api-keys",
             inProject([](const HttpRequest& request, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               if (!body.is_object() || !body.value("name", Json()).is_string()) {
                 return errorAnswer(400, "An API key needs a name.");
               }
               // The id is what the delete route matches on. The description is copied from the
               // body without a type check and is an empty text if absent.
               Json key = {{"id", randomToken("key-")},
                           {"name", body["name"]},
                           {"description", body.value("description", Json(""))},
                           {"created_at", Timestamp::systemNow().toIso8601()}};
               // Must come before the next line: push_back stores a copy, so the secret value
               // added afterwards is in the answer but not in the stored key. Swapping the two
               // would put it in every listing.
               project.apiKeys.push_back(key);
               key["value"] = randomToken("lbk_");  // shown once, never listed
               return jsonAnswer(key);
             }));
  routes.add("DELETE", "/accounts/projects/{project}/api-keys/{key}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const auto before = project.apiKeys.size();
               // An unknown id removes nothing, which leaves the size as it was and gives 404.
               std::erase_if(project.apiKeys, [&](const Json& k) { return k["id"] == m["key"]; });
               return project.apiKeys.size() == before ? errorAnswer(404, "key not found") : jsonAnswer(Json::object());
             }));
  routes.add("GET", "/accounts/projects/{project}/secrets",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               std::vector<Json> infos;
               // Taken by value on purpose: erasing from a reference would remove the secret's
               // data from the project, and the route for a single secret could no longer return
               // it.
               for (Json secret : project.secrets) {
                 secret.erase("data_base64");  // a listing never carries values
                 infos.push_back(std::move(secret));
               }
               return jsonAnswer(paged(infos, "secrets", m));
             }));
  routes.add("GET", "/accounts/projects/{project}/secrets/{secret}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               for (const Json& secret : project.secrets) {
                 // Unlike the listing, this sends the whole stored record, "data_base64" included.
                 if (secret["id"] == m["secret"]) return jsonAnswer(secret);
               }
               return errorAnswer(404, "secret not found");
             }));
  routes.add("GET", "/accounts/projects/{project}/services",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer(paged(project.services, "services", m));
             }));
  // The price list, nested as provider, model and metric, prices per unit.
  routes.add("GET", "/pricing", signedIn([](const HttpRequest&, const RouteMatch&, const PlatformUser&) {
               // With these prices, 1000 input and 500 output tokens of "scripted" cost 0.002 +
               // 0.004 = 0.006, and 60 seconds of "voice" cost 0.024. The list is the same for
               // every user and needs no project.
               return jsonAnswer({{"loopback",
                                   {{"scripted", {{"input_tokens", 0.000002}, {"output_tokens", 0.000008}}},
                                    {"voice", {{"audio_seconds", 0.0004}}}}}});
             }));
}

}  // namespace tandrel::loopback
