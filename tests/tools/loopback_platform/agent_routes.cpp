// The account server's managed agents: listing (all, or those the user holds
// a grant on), create (409 for a taken name), update, delete, connections to
// an agent's own socket, the grants by agent and by e-mail, and each agent's
// own secrets.

#include "tools/loopback_platform/account_routes.h"

#include <QString>
#include <QUuid>

#include <algorithm>

namespace tandrel::loopback {
namespace {

// Serves managed agents from the project's own records, where each agent carries its grants and
// secrets with it. Handlers find the agent, check the body, change the record in place and answer,
// so a change shows in the next request. Reading one agent, connecting to it and listing its
// members take the agent's name, while changes, grants and secrets take its id, which survives a
// rename. Malformed JSON becomes a discarded value rather than an exception, so handlers test for
// an object before they read members.
Json agentBody(const HttpRequest& request) {
  return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

// Never refuses a request over its paging: an absent, unreadable or negative number gives the
// fallback. "limit=20" gives 20 and "limit=-5" the default of the route.
std::size_t agentNumber(const RouteMatch& m, const char* key, std::size_t fallback) {
  bool ok = false;
  const qlonglong value = QString::fromStdString(m.queryValue(key).value_or("")).toLongLong(&ok);
  return ok && value >= 0 ? std::size_t(value) : fallback;
}

// No filter lets every name through. Otherwise the filter may stand anywhere in the name and in
// either case, so "BOT" finds "notes-bot".
bool agentNameMatches(const std::string& name, const RouteMatch& m) {
  const auto filter = m.queryValue("filter");
  return !filter || QString::fromStdString(name).contains(QString::fromStdString(*filter), Qt::CaseInsensitive);
}

// The service-name rule within 36 characters.
bool isAgentName(const std::string& name) {
  // The empty test comes first because front() and back() are undefined on an empty string. A name
  // of 36 characters passes and one of 37 does not; "-bot" and "bot-" are refused, while a hyphen
  // inside is fine.
  if (name.empty() || name.size() > 36 || name.front() == '-' || name.back() == '-') return false;
  // Only lower-case ASCII letters, digits and hyphens are left, so "Bot", "my_bot" and "my.bot"
  // fail.
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Walks down to metadata.name and gives an empty string as soon as a step is missing or has the
// wrong type. Since isAgentName refuses the empty name, callers need no separate check for a
// broken configuration.
std::string agentSpecName(const Json& configuration) {
  if (!configuration.is_object()) return {};
  const auto metadata = configuration.find("metadata");
  if (metadata == configuration.end() || !metadata->is_object()) return {};
  const auto name = metadata->find("name");
  return name != metadata->end() && name->is_string() ? name->get<std::string>() : std::string();
}

// Listings are ordered by agent name.
std::vector<const PlatformAgentRecord*> agentsByName(const PlatformProject& project) {
  // Collects pointers so that sorting leaves the stored order alone and copies no records. They
  // point into project.agents and are valid only until an agent is added or removed, so use them
  // within one request.
  std::vector<const PlatformAgentRecord*> agents;
  for (const auto& agent : project.agents) agents.push_back(&agent);
  std::sort(agents.begin(), agents.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  return agents;
}

// Works on its own copy, so removing the value here does not touch the stored secret.
Json secretInfo(Json secret) {
  secret.erase("data_base64");  // a listing never carries values
  return secret;
}

}  // namespace

void AccountRoutes::addAgentRoutes(HttpRoutes& routes) {
  const std::string base = "/accounts/projects/{project}";
  routes.add("GET", base + "/agents",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               std::vector<Json> agents;
               for (const auto* agent : agentsByName(project)) {
                 // Filtered before paging, so offset and limit count matching agents only.
                 if (agentNameMatches(agent->name, m)) agents.push_back(agent->toJson());
               }
               return jsonAnswer(page(agents, "agents", agentNumber(m, "offset", 0), agentNumber(m, "limit", 100)));
             }));
  routes.add("GET", base + "/agent-grants/by-user/{user}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser& user, PlatformProject& project) {
               // "me" stands for the signed-in user; any other text is taken as a user id as it
               // is.
               const std::string userId = m["user"] == "me" ? user.id : m["user"];
               std::vector<Json> grants;
               for (const auto* agent : agentsByName(project)) {
                 const auto grant = agent->grants.find(userId);
                 // Having a grant is what counts, not its flag: an agent whose grant is not admin
                 // is listed too, with admin false.
                 if (grant == agent->grants.end() || !agentNameMatches(agent->name, m)) continue;
                 grants.push_back({{"agent", agent->toJson()}, {"user_id", userId}, {"permissions", {{"admin", grant->second}}}});
               }
               return jsonAnswer(
                   page(grants, "agent_grants", agentNumber(m, "offset", 0), agentNumber(m, "limit", 100)));
             }));
  routes.add("POST", base + "/agents",
             inProject([this](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                              PlatformProject& project) {
               const Json body = agentBody(request);
               // A body that is no object gives a null configuration, then an empty name, and so
               // ends in the 400 below.
               const Json configuration = body.is_object() ? body.value("configuration", Json()) : Json();
               const std::string name = agentSpecName(configuration);
               if (!isAgentName(name)) return errorAnswer(400, "Invalid agent name: " + name);
               // Names must be unique within the project, because several routes find an agent by
               // name alone.
               if (project.agentNamed(name)) return errorAnswer(409, "The agent name is already in use");
               PlatformAgentRecord agent;
               // The id is independent of the name, so a later rename does not break grants or
               // secrets that refer to it. Braces are left off because the id is used as a path
               // segment.
               agent.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
               agent.name = name;
               agent.configuration = configuration;
               // The body is known to be an object by now, since a valid name could not have been
               // read from anything else.
               if (body.value("permissions", Json()).is_object()) {
                 for (const auto& [userId, grant] : body["permissions"].items()) {
                   // Ids of unknown members are dropped without an error. Admin is given only for
                   // a JSON true; the text "true" or the number 1 counts as false.
                   if (data_.member(userId)) agent.grants[userId] = grant.value("admin", Json(false)) == Json(true);
                 }
               }
               project.agents.push_back(agent);
               return jsonAnswer(agent.toJson());
             }));
  routes.add("GET", base + "/agents/{agent}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const PlatformAgentRecord* agent = project.agentNamed(m["agent"]);
               return agent ? jsonAnswer(agent->toJson()) : errorAnswer(404, "agent not found");
             }));
  routes.add("POST", base + "/agents/{agent}/connect",
             inProject([this](const HttpRequest&, const RouteMatch& m, const PlatformUser& user,
                              PlatformProject& project) {
               // Looked up by name, unlike the update and deletion below, which use the id.
               const PlatformAgentRecord* agent = project.agentNamed(m["agent"]);
               return agent ? jsonAnswer(rooms_.connectAgent(project, *agent, user)) : errorAnswer(404, "agent not found");
             }));
  routes.add("PUT", base + "/agents/{agent}",
             inProject([](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                          PlatformProject& project) {
               // Found by id, because the body may bring a new name.
               PlatformAgentRecord* agent = project.agentWithId(m["agent"]);
               if (!agent) return errorAnswer(404, "agent not found");
               const Json body = agentBody(request);
               const Json configuration = body.is_object() ? body.value("configuration", Json()) : Json();
               const std::string name = agentSpecName(configuration);
               if (!isAgentName(name)) return errorAnswer(400, "Invalid agent name: " + name);
               // The first half lets an agent keep its own name. Without it the search would find
               // the agent itself, and each update that does not rename would answer 409.
               if (name != agent->name && project.agentNamed(name)) {
                 return errorAnswer(409, "The agent name is already in use");
               }
               // The stored name repeats the one in the configuration, so both must change
               // together or listing and lookup would disagree with it. Id, grants and secrets are
               // left as they were.
               agent->name = name;
               agent->configuration = configuration;
               return jsonAnswer(Json::object());
             }));
  routes.add("DELETE", base + "/agents/{agent}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const auto before = project.agents.size();
               // The agent's grants and secrets are part of its record and go with it.
               std::erase_if(project.agents, [&](const PlatformAgentRecord& a) { return a.id == m["agent"]; });
               return project.agents.size() == before ? errorAnswer(404, "agent not found") : jsonAnswer(Json::object());
             }));

  routes.add("GET", base + "/members/by-agent/{agent}",
             inProject([this](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const PlatformAgentRecord* agent = project.agentNamed(m["agent"]);
               if (!agent) return errorAnswer(404, "agent not found");
               std::vector<Json> users;
               for (const auto& [userId, admin] : agent->grants) {
                 const PlatformUser* member = data_.member(userId);
                 // A grant may refer to a user who is not among the members; it is passed over
                 // instead of failing the whole listing.
                 if (!member) continue;
                 Json user = member->memberJson();
                 // Puts this agent's grant into the member's entry, replacing any "permissions"
                 // that entry already had.
                 user["permissions"] = {{"admin", admin}};
                 users.push_back(std::move(user));
               }
               // The default page is 1000 here, where the agent listings use 100.
               return jsonAnswer(page(users, "users", agentNumber(m, "offset", 0), agentNumber(m, "limit", 1000)));
             }));
  routes.add("POST", base + "/agent-grants",
             inProject([this](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                              PlatformProject& project) {
               const Json body = agentBody(request);
               if (!body.is_object()) return errorAnswer(400, "A grant needs an agent and an e-mail address.");
               PlatformAgentRecord* agent = project.agentWithId(body.value("agent_id", ""));
               if (!agent) return errorAnswer(404, "agent not found");
               const std::string email = body.value("email", "");
               for (const auto& member : data_.members) {
                 if (QString::fromStdString(member.email).compare(QString::fromStdString(email).trimmed(),
                                                                  Qt::CaseInsensitive) != 0) {
                   continue;
                 }
                 // A new grant starts without admin. emplace leaves an existing entry alone, so
                 // granting again does not take admin from a user who has it, and the answer is
                 // the same either way.
                 agent->grants.emplace(member.id, false);
                 return jsonAnswer(Json::object());
               }
               return errorAnswer(404, "No member of this project has the e-mail address " + email);
             }));
  // The last path segment is not read; agent and user come from the body.
  routes.add("PUT", base + "/agent-grants/{unused}",
             inProject([](const HttpRequest& request, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               const Json body = agentBody(request);
               if (!body.is_object()) return errorAnswer(400, "A grant needs an agent and a user.");
               PlatformAgentRecord* agent = project.agentWithId(body.value("agent_id", ""));
               if (!agent) return errorAnswer(404, "agent not found");
               const auto grant = agent->grants.find(body.value("user_id", ""));
               // Changes existing grants only. A user without one must be given it by the POST
               // route first.
               if (grant == agent->grants.end()) return errorAnswer(404, "grant not found");
               // Leaving out the permissions or the admin flag counts as false, so such a request
               // takes admin away.
               grant->second = body.value("permissions", Json::object()).value("admin", Json(false)) == Json(true);
               return jsonAnswer(Json::object());
             }));
  routes.add("DELETE", base + "/agent-grants/{agent}/{user}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               PlatformAgentRecord* agent = project.agentWithId(m["agent"]);
               // The null test comes first so that erase is not reached without an agent. erase
               // returns 0 when the user had no grant, and both cases give the same 404.
               if (!agent || agent->grants.erase(m["user"]) == 0) return errorAnswer(404, "grant not found");
               return jsonAnswer(Json::object());
             }));

  routes.add("GET", base + "/agents/{agent}/secrets",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const PlatformAgentRecord* agent = project.agentWithId(m["agent"]);
               if (!agent) return errorAnswer(404, "agent not found");
               Json secrets = Json::array();
               // Passes through secretInfo, so the listing shows id, type, name and agent but no
               // value.
               for (const auto& secret : agent->secrets) secrets.push_back(secretInfo(secret));
               return jsonAnswer({{"secrets", secrets}});
             }));
  routes.add("POST", base + "/agents/{agent}/secrets",
             inProject([](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                          PlatformProject& project) {
               PlatformAgentRecord* agent = project.agentWithId(m["agent"]);
               if (!agent) return errorAnswer(404, "agent not found");
               const Json body = agentBody(request);
               // The value must be a string, but it is stored as received: nothing here decodes it
               // or checks that it is base64.
               if (!body.is_object() || !body.value("data_base64", Json()).is_string()) {
                 return errorAnswer(400, "A secret needs a value.");
               }
               const std::string id = body.value("secret_id", "");
               const std::string name = body.value("name", "");
               for (const auto& secret : agent->secrets) {
                 // Either match is enough to refuse. The id has to be unique as well as the name,
                 // because reading, changing and deleting find a secret by its id.
                 if (secret["id"] == id || secret["name"] == name) {
                   return errorAnswer(409, "This agent already has a secret named " + name);
                 }
               }
               // The type falls back to "opaque" when the body names none.
               agent->secrets.push_back({{"id", id}, {"type", body.value("type", "opaque")}, {"name", name},
                                         {"agent_id", agent->id}, {"data_base64", body["data_base64"]}});
               // Answers with the id only, so the value is not sent back.
               return jsonAnswer({{"id", id}});
             }));
  routes.add("GET", base + "/agents/{agent}/secrets/{secret}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const PlatformAgentRecord* agent = project.agentWithId(m["agent"]);
               if (!agent) return errorAnswer(404, "agent not found");
               for (const auto& secret : agent->secrets) {
                 // Reading a single secret returns it whole, value included, in contrast to the
                 // listing.
                 if (secret["id"] == m["secret"]) return jsonAnswer(secret);
               }
               return errorAnswer(404, "secret not found");
             }));
  routes.add("PUT", base + "/agents/{agent}/secrets/{secret}",
             inProject([](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                          PlatformProject& project) {
               PlatformAgentRecord* agent = project.agentWithId(m["agent"]);
               if (!agent) return errorAnswer(404, "agent not found");
               const Json body = agentBody(request);
               for (auto& secret : agent->secrets) {
                 if (secret["id"] != m["secret"]) continue;
                 // Value and name are changed independently: a body with only a name renames the
                 // secret and keeps its value. A body with neither changes nothing and still
                 // answers with success.
                 if (body.is_object() && body.value("data_base64", Json()).is_string()) {
                   secret["data_base64"] = body["data_base64"];
                 }
                 if (body.is_object() && body.value("name", Json()).is_string()) secret["name"] = body["name"];
                 return jsonAnswer(Json::object());
               }
               return errorAnswer(404, "secret not found");
             }));
  routes.add("DELETE", base + "/agents/{agent}/secrets/{secret}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               PlatformAgentRecord* agent = project.agentWithId(m["agent"]);
               if (!agent) return errorAnswer(404, "agent not found");
               const auto before = agent->secrets.size();
               std::erase_if(agent->secrets, [&](const Json& s) { return s["id"] == m["secret"]; });
               // The size taken beforehand tells whether a secret was removed; an unknown id
               // leaves it equal and gives 404.
               return agent->secrets.size() == before ? errorAnswer(404, "secret not found") : jsonAnswer(Json::object());
             }));
}

}  // namespace tandrel::loopback
