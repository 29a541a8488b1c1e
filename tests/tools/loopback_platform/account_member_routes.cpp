// Members with their five flags, room grants by room and by user, and agent
// room grants, kept per project from the first request on: every member of
// the organisation plus generated colleagues (130 members in all, each
// with a profile), a grant for every real member on every room, 1 000
// generated grants on the room "crowd" and a third agent. A POST of an
// unknown address invites it as a new member.

#include "tandrel/specs/api_scope.h"
#include "tools/loopback_platform/account_routes.h"

#include <algorithm>

namespace tandrel::loopback {

// Answers the routes for members, profiles, room grants and agent room grants from JSON records
// held in memory. The first request that needs a project's records builds them all at once, and
// that step also adds a room and possibly an agent to the project itself. Later requests change
// the same records in place, so an update shows in the next listing. Members and grants are kept
// per project, while profiles share one map across projects. Grants hold a copy of the room or
// agent as it was when the grant was made.
struct MemberGrantState {
  struct Project {
    std::vector<Json> members;
    std::vector<Json> roomGrants;   // {"room", "user_id", "permissions"}
    std::vector<Json> agentGrants;  // {"agent", "room", "permissions"}
  };
  std::map<std::string, Project> projects;
  // Keyed by user id. No route here erases an entry, so the profile of a removed member can still
  // be read.
  std::map<std::string, Json> profiles;
};

namespace {

// The total the list is filled up to, real members included.
constexpr int kMemberRoutesMembers = 130;
constexpr int kMemberRoutesCrowdGrants = 1000;

// A malformed body gives a discarded value instead of an exception. The handlers notice it through
// is_object() and answer 400.
Json memberRoutesBody(const HttpRequest& request) {
  return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

std::size_t memberRoutesNumber(const RouteMatch& m, const char* key, std::size_t fallback) {
  const auto text = m.queryValue(key);
  if (!text) return fallback;
  // stoul throws on text without a leading number and on one too large, and both give the
  // fallback. It stops at the first character that isn't a digit, so "12abc" reads as 12.
  try {
    return std::size_t(std::stoul(*text));
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string memberRoutesFolded(std::string text) {
  // The parameter is unsigned char because tolower is undefined for negative values, which bytes
  // above 127 become where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// A missing key or a value that isn't a string reads as empty text, so handlers can compare fields
// of a request body without checking their kind first.
std::string memberRoutesText(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json memberRoutesGenerated(int i) {
  // Pads to three digits, so ids sort in number order: 7 gives "007", 42 gives "042" and 129 stays
  // as it is.
  const std::string n = (i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i);
  // The flags vary with the number to give a mixed list: 12 is a developer who can create rooms, 8
  // only a developer, 9 only a creator of rooms.
  return {{"id", "member-" + n},       {"email", "colleague" + n + "@loopback.test"},
          {"first_name", "Colleague"}, {"last_name", n},
          {"is_admin", false},         {"is_developer", i % 4 == 0},
          {"can_create_rooms", i % 3 == 0}, {"can_create_agents", false},
          {"can_use_llm_proxy", true}};
}

// The signed-in user's grant on every room, as the room list has always read it.
Json memberRoutesOwnScope() {
  Json scope = Json::object();
  for (const char* grant : {"messaging", "storage", "sync", "dataset", "developer", "secrets", "queues", "memory",
                            "containers", "agents", "services"}) {
    // The grant is present but empty, with no details inside.
    scope[grant] = Json::object();
  }
  return scope;
}

}  // namespace

void AccountRoutes::addMemberRoutes(HttpRoutes& routes) {
  memberGrants_ = std::make_shared<MemberGrantState>();
  // The handlers share this state by pointer, so it lives as long as they do. Several also hold
  // "this", so the AccountRoutes object must outlive the routes.
  auto state = memberGrants_;
  // The project's members and grants, made the first time they are asked for.
  auto projectState = [this, state](PlatformProject& project) -> MemberGrantState::Project& {
    // The entry is made before it is filled, and later calls return it as it stands, so removed
    // members and grants don't come back. Map entries don't move, so the returned reference stays
    // valid when other projects are added.
    auto [it, made] = state->projects.try_emplace(project.id);
    if (!made) return it->second;
    auto& kept = it->second;
    for (const auto& member : data_.members) {
      kept.members.push_back(member.memberJson());
      // Profiles are stored here as well, so that the profile route finds real and generated users
      // in the same map.
      state->profiles[member.id] = member.profileJson();
    }
    // Numbering goes on from the count of real members: with 3 of them the generated ones run from
    // member-003 to member-129, 130 in all. With 130 or more real members none are generated.
    for (int i = int(kept.members.size()); i < kMemberRoutesMembers; ++i) {
      Json member = memberRoutesGenerated(i);
      // The profile copies its fields from the member, so it has to be written before the member
      // is moved away below.
      state->profiles[member["id"]] = {{"id", member["id"]}, {"email", member["email"]},
                                       {"first_name", member["first_name"]}, {"last_name", member["last_name"]}};
      kept.members.push_back(std::move(member));
    }
    // Runs before the room "crowd" is added below, so that a room made there gets the generated
    // grants and none for real members. Generated colleagues get no room grants at all.
    for (const auto& room : project.rooms) {
      for (const auto& member : data_.members) {
        kept.roomGrants.push_back({{"room", room.toJson()}, {"user_id", member.id},
                                   {"permissions", ApiScope::userDefault().toJson()}});
      }
    }
    // The third agent joins only a project that has exactly two. It goes into the project's own
    // list, so whatever reads that list sees it from then on.
    if (project.agents.size() == 2) {
      PlatformAgentRecord critic{"c1d2e3f4-a5b6-4c7d-8e9f-ab0000000003", "critic",
                                 {{"version", "v1"}, {"kind", "ManagedAgent"},
                                  {"metadata", {{"name", "critic"}, {"annotations", Json::object()}}},
                                  {"allowed_models", Json::array()}, {"instructions", "Review drafts.\n"}},
                                 {{data_.user.id, true}},
                                 {}};
      project.agents.push_back(std::move(critic));
    }
    // One agent grant to start with, the first agent on the first room. The check is needed
    // because front() on an empty list is undefined.
    if (!project.rooms.empty() && !project.agents.empty()) {
      kept.agentGrants.push_back({{"agent", project.agents.front().toJson()}, {"room", project.rooms.front().toJson()},
                                  {"permissions", ApiScope::agentDefault().toJson()}});
    }
    // A project that already has a room of this name keeps it, and the generated grants go to that
    // one.
    if (!project.room("crowd")) {
      PlatformRoomRecord crowd;
      // Takes the last 12 characters of the project id, which must be at least that long, since
      // substr throws otherwise. Projects with different endings get different room ids.
      crowd.id = "b1a2c3d4-e5f6-4a7b-8c9d-" + project.id.substr(project.id.size() - 12);
      crowd.name = "crowd";
      // Growing the list may move its records, so a pointer to a room taken before the first
      // projectState call can be left dangling.
      project.rooms.push_back(crowd);
      // Passes the record stored in the project, not the local copy, which ends with this block.
      rooms_.roomCreated(project, project.rooms.back());
    }
    // Converted once and copied into the 1000 grants below.
    const Json crowdRoom = project.room("crowd")->toJson();
    for (int i = 0; i < kMemberRoutesCrowdGrants; ++i) {
      const std::string id = "crowd-" + std::to_string(i);
      // These visitors get a profile but are not added to the members, so the user list doesn't
      // show them.
      state->profiles[id] = {{"id", id}, {"email", "visitor" + std::to_string(i) + "@loopback.test"}};
      // Every fifth grant, from 0 on, is a full one: 200 full and 800 default grants.
      kept.roomGrants.push_back({{"room", crowdRoom}, {"user_id", id},
                                 {"permissions", (i % 5 ? ApiScope::userDefault() : ApiScope::full()).toJson()}});
    }
    return kept;
  };
  // The name of the size parameter is passed in because the user list calls it "count" and the
  // grant lists "limit". Without it a page holds up to 100 items.
  auto pageOf = [](const std::vector<Json>& items, const char* key, const RouteMatch& m, const char* countKey) {
    const std::size_t offset = memberRoutesNumber(m, "offset", 0);
    const std::size_t count = memberRoutesNumber(m, countKey, 100);
    return page(items, key, offset, count);
  };

  routes.add("GET", "/accounts/profiles/{user}",
             signedIn([this, state](const HttpRequest&, const RouteMatch& m, const PlatformUser& user) {
               // "me" is answered from the signed-in user and doesn't need the map.
               if (m["user"] == "me") return jsonAnswer(user.profileJson());
               if (const auto it = state->profiles.find(m["user"]); it != state->profiles.end()) {
                 return jsonAnswer(it->second);
               }
               // The map is empty until some project's records are built, so real members are also
               // looked up in the platform's data.
               const PlatformUser* other = data_.member(m["user"]);
               return other ? jsonAnswer(other->profileJson()) : errorAnswer(404, "profile not found");
             }));
  routes.add("GET", "/accounts/projects/{project}/users",
             inProject([projectState, pageOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&,
                                              PlatformProject& project) {
               // Without a filter this is empty text, which is found in any string, so the whole
               // list is returned.
               const std::string filter = memberRoutesFolded(m.queryValue("filter").value_or(""));
               std::vector<Json> found;
               for (const auto& member : projectState(project).members) {
                 // The fields are joined by spaces so that a filter can span first and last name:
                 // "colleague 012" finds the generated member 12.
                 const std::string text = memberRoutesText(member, "email") + " " +
                                          memberRoutesText(member, "first_name") + " " +
                                          memberRoutesText(member, "last_name");
                 if (memberRoutesFolded(text).find(filter) != std::string::npos) found.push_back(member);
               }
               return jsonAnswer(pageOf(found, "users", m, "count"));
             }));
  routes.add("POST", "/accounts/projects/{project}/users",
             inProject([projectState, state](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                                             PlatformProject& project) {
               const Json body = memberRoutesBody(request);
               const std::string email = body.is_object() ? memberRoutesText(body, "email") : std::string();
               // An @ anywhere is enough. A body that isn't an object arrives here as empty text
               // and is refused too.
               if (email.find('@') == std::string::npos) return errorAnswer(400, "A valid email address is required.");
               auto& members = projectState(project).members;
               for (const auto& member : members) {
                 // Both sides are folded, so an address differing only in case counts as the same
                 // member.
                 if (memberRoutesFolded(memberRoutesText(member, "email")) == memberRoutesFolded(email)) {
                   return errorAnswer(409, "That user is already a member of the project.");
                 }
               }
               // The generated record supplies the flags, and its id, address and names are then
               // replaced. With 130 members the new one gets the id "invited-130" and is neither a
               // developer nor a creator of rooms, as 130 divides by neither 4 nor 3.
               Json member = memberRoutesGenerated(int(members.size()));
               member["id"] = "invited-" + std::to_string(members.size());
               member["email"] = email;
               member["first_name"] = "";
               member["last_name"] = "";
               // An invited user's profile has no names, just the id and the address.
               state->profiles[member["id"]] = {{"id", member["id"]}, {"email", email}};
               members.push_back(member);
               return jsonAnswer(member, 201);
             }));
  routes.add("PUT", "/accounts/projects/{project}/users/{user}",
             inProject([projectState](const HttpRequest& request, const RouteMatch& m, const PlatformUser& user,
                                      PlatformProject& project) {
               // Checked before the body is read, so the signed-in user's own id gets 403 whatever
               // was sent.
               if (m["user"] == user.id) return errorAnswer(403, "You cannot change your own permissions.");
               const Json body = memberRoutesBody(request);
               if (!body.is_object()) return errorAnswer(400, "The flags must be a JSON object.");
               for (auto& member : projectState(project).members) {
                 if (memberRoutesText(member, "id") != m["user"]) continue;
                 for (const char* key :
                      {"is_admin", "is_developer", "can_create_rooms", "can_create_agents", "can_use_llm_proxy"}) {
                   // A flag that is missing or not a boolean keeps its value, and other keys in
                   // the body are ignored, so id and address can't be changed here.
                   if (body.contains(key) && body[key].is_boolean()) member[key] = body[key];
                 }
                 return jsonAnswer(member);
               }
               return errorAnswer(404, "user not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/users/{user}",
             inProject([projectState](const HttpRequest&, const RouteMatch& m, const PlatformUser&,
                                      PlatformProject& project) {
               auto& members = projectState(project).members;
               const auto before = members.size();
               // Removes the member record alone; the room grants and the profile of that user
               // stay.
               std::erase_if(members, [&](const Json& member) { return memberRoutesText(member, "id") == m["user"]; });
               if (members.size() == before) return errorAnswer(404, "user not found");
               return jsonAnswer(Json::object());
             }));
  routes.add("GET", "/accounts/projects/{project}/room-grants/by-room/{room}",
             inProject([projectState, pageOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&,
                                              PlatformProject& project) {
               std::vector<Json> found;
               for (const auto& grant : projectState(project).roomGrants) {
                 // Listings go by the room's name, while the routes that make, change or remove a
                 // grant identify the room by its id.
                 if (memberRoutesText(grant["room"], "name") == m["room"]) found.push_back(grant);
               }
               return jsonAnswer(pageOf(found, "room_grants", m, "limit"));
             }));
  routes.add("GET", "/accounts/projects/{project}/room-grants/by-user/{user}",
             inProject([projectState, pageOf](const HttpRequest&, const RouteMatch& m, const PlatformUser& user,
                                              PlatformProject& project) -> HttpAnswer {
               const std::string filter = memberRoutesFolded(m.queryValue("filter").value_or(""));
               std::vector<Json> found;
               // This branch builds its answer from the project's rooms and never calls
               // projectState. Kept grants for the signed-in user therefore don't show here, and
               // asking this first doesn't create the room "crowd".
               if (m["user"] == "me" || m["user"] == user.id) {
                 // The signed-in user may enter every room, those made later too.
                 for (const auto& room : project.rooms) {
                   if (memberRoutesFolded(room.name).find(filter) == std::string::npos) continue;
                   found.push_back({{"room", room.toJson()}, {"user_id", user.id},
                                    {"permissions", memberRoutesOwnScope()}});
                 }
                 return jsonAnswer(pageOf(found, "room_grants", m, "limit"));
               }
               for (const auto& grant : projectState(project).roomGrants) {
                 if (memberRoutesText(grant, "user_id") != m["user"]) continue;
                 // The filter applies to the room name here, ignoring case.
                 if (memberRoutesFolded(memberRoutesText(grant["room"], "name")).find(filter) == std::string::npos) continue;
                 found.push_back(grant);
               }
               return jsonAnswer(pageOf(found, "room_grants", m, "limit"));
             }));
  routes.add("POST", "/accounts/projects/{project}/room-grants",
             inProject([projectState](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                                      PlatformProject& project) {
               const Json body = memberRoutesBody(request);
               if (!body.is_object()) return errorAnswer(400, "A grant must be a JSON object.");
               // Must come before the search for the room: the first call may add "crowd" to
               // project.rooms and move the records that the pointer refers to.
               auto& kept = projectState(project);
               const PlatformRoomRecord* room = nullptr;
               for (const auto& candidate : project.rooms) {
                 if (candidate.id == memberRoutesText(body, "room_id")) room = &candidate;
               }
               if (!room) return errorAnswer(404, "room not found");
               std::string userId = memberRoutesText(body, "user_id");
               // A user_id in the body wins and isn't checked against the members. The address is
               // looked up only when there is no id, ignoring case.
               if (userId.empty()) {
                 const std::string email = memberRoutesFolded(memberRoutesText(body, "email"));
                 for (const auto& member : kept.members) {
                   if (memberRoutesFolded(memberRoutesText(member, "email")) == email) userId = memberRoutesText(member, "id");
                 }
                 if (userId.empty()) return errorAnswer(400, "That address is not a member of the project.");
               }
               // Removes a former grant for the same user and room, so posting again replaces it.
               // The new grant goes to the end of the list.
               std::erase_if(kept.roomGrants, [&](const Json& grant) {
                 return memberRoutesText(grant, "user_id") == userId && memberRoutesText(grant["room"], "id") == room->id;
               });
               kept.roomGrants.push_back({{"room", room->toJson()}, {"user_id", userId},
                                          {"permissions", body.value("permissions", Json::object())}});
               return jsonAnswer(Json::object(), 201);
             }));
  routes.add("PUT", "/accounts/projects/{project}/room-grants/{grant}",
             inProject([projectState](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                                      PlatformProject& project) {
               const Json body = memberRoutesBody(request);
               if (!body.is_object()) return errorAnswer(400, "A grant must be a JSON object.");
               for (auto& grant : projectState(project).roomGrants) {
                 // The grant is found by user_id and room_id from the body; the last part of the
                 // path isn't read.
                 if (memberRoutesText(grant, "user_id") == memberRoutesText(body, "user_id") &&
                     memberRoutesText(grant["room"], "id") == memberRoutesText(body, "room_id")) {
                   // Permissions are replaced as a whole, not merged, and become an empty object
                   // when the body has none.
                   grant["permissions"] = body.value("permissions", Json::object());
                   return jsonAnswer(grant);
                 }
               }
               return errorAnswer(404, "grant not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/room-grants/{room}/{user}",
             inProject([projectState](const HttpRequest&, const RouteMatch& m, const PlatformUser& user,
                                      PlatformProject& project) {
               // Refused even if no such grant is kept, because this comes before the lookup.
               if (m["user"] == user.id) return errorAnswer(409, "You cannot remove your own access to a room.");
               auto& grants = projectState(project).roomGrants;
               const auto before = grants.size();
               std::erase_if(grants, [&](const Json& grant) {
                 return memberRoutesText(grant, "user_id") == m["user"] && memberRoutesText(grant["room"], "id") == m["room"];
               });
               // The same size as before means nothing matched the user and room.
               if (grants.size() == before) return errorAnswer(404, "grant not found");
               return jsonAnswer(Json::object());
             }));
  routes.add("GET", "/accounts/projects/{project}/agent-room-grants/by-room/{room}",
             inProject([projectState, pageOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&,
                                              PlatformProject& project) {
               std::vector<Json> found;
               for (const auto& grant : projectState(project).agentGrants) {
                 if (memberRoutesText(grant["room"], "name") == m["room"]) found.push_back(grant);
               }
               return jsonAnswer(pageOf(found, "agent_room_grants", m, "limit"));
             }));
  routes.add("POST", "/accounts/projects/{project}/agent-room-grants",
             inProject([projectState](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                                      PlatformProject& project) {
               const Json body = memberRoutesBody(request);
               if (!body.is_object()) return errorAnswer(400, "A grant must be a JSON object.");
               // Called before the agent and room are looked up, since building the records may
               // grow both lists and invalidate pointers into them.
               auto& kept = projectState(project);
               const PlatformAgentRecord* agent = project.agentWithId(memberRoutesText(body, "agent_id"));
               const PlatformRoomRecord* room = nullptr;
               for (const auto& candidate : project.rooms) {
                 if (candidate.id == memberRoutesText(body, "room_id")) room = &candidate;
               }
               if (!agent || !room) return errorAnswer(404, "agent or room not found");
               // Stores copies of the agent and the room, so later changes to either don't reach
               // this grant.
               kept.agentGrants.push_back({{"agent", agent->toJson()}, {"room", room->toJson()},
                                           {"permissions", body.value("permissions", Json::object())}});
               return jsonAnswer(Json::object(), 201);
             }));
  routes.add("PUT", "/accounts/projects/{project}/agent-room-grants/{agent}",
             inProject([projectState](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                                      PlatformProject& project) {
               const Json body = memberRoutesBody(request);
               if (!body.is_object()) return errorAnswer(400, "A grant must be a JSON object.");
               for (auto& grant : projectState(project).agentGrants) {
                 // The agent comes from the path and the room from the body; both must match by
                 // id.
                 if (memberRoutesText(grant["agent"], "id") == m["agent"] &&
                     memberRoutesText(grant["room"], "id") == memberRoutesText(body, "room_id")) {
                   grant["permissions"] = body.value("permissions", Json::object());
                   return jsonAnswer(grant);
                 }
               }
               return errorAnswer(404, "grant not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/agent-room-grants/{agent}/{room}",
             inProject([projectState](const HttpRequest&, const RouteMatch& m, const PlatformUser&,
                                      PlatformProject& project) {
               auto& grants = projectState(project).agentGrants;
               const auto before = grants.size();
               std::erase_if(grants, [&](const Json& grant) {
                 // Both ids come from the path here, and both must match, so the agent keeps its
                 // grants on other rooms.
                 return memberRoutesText(grant["agent"], "id") == m["agent"] && memberRoutesText(grant["room"], "id") == m["room"];
               });
               if (grants.size() == before) return errorAnswer(404, "grant not found");
               return jsonAnswer(Json::object());
             }));
}

}  // namespace tandrel::loopback
