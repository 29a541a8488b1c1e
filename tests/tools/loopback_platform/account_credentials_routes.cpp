// The credential side of the account server (account_routes.h): project
// secrets written with their contents (listed without them), webhooks with
// a signing secret of their own and writes for administrators only, OAuth
// clients whose secret only the creation answers, and the project storage's
// settings file (404 until written).

#include "core/text_codec.h"
#include "core/timestamp.h"
#include "tools/loopback_platform/account_routes.h"

#include <QRandomGenerator>
#include <QString>
#include <QUuid>

namespace tandrel::loopback {
namespace {

// Serves project secrets, webhooks, OAuth clients and the settings file, and gives the second
// project sample credentials when the routes are added. The records live in the PlatformProject
// that inProject hands to a handler, so the next request sees each change. A write parses the
// body, checks its shape and answers 400 if that fails. Creation and update of webhooks and OAuth
// clients share webhookFrom and oauthClientFrom, which lay the body's fields over a base record
// that holds the ids. Updates and deletions find their record by id and answer 404 when none
// matches.
constexpr auto kCredentialsSettingsPath = ".tandrel/project-settings.json";

// Invalid JSON gives a discarded value instead of an exception. is_object() is false for it, so
// the handlers' object checks catch it.
Json credentialsBody(const HttpRequest& request) {
  return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

std::string credentialsId(const char* prefix) {
  // Id128 writes the UUID as 32 hex digits without braces or dashes, and 12 of them are kept:
  // "webhook-" gives an id of 20 characters.
  return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
}

std::string credentialsToken(const char* prefix) {
  // 24 random bytes become 48 hex digits after the prefix.
  QByteArray bytes(24, '\0');
  // bounded(256) excludes its limit, so a byte can be 0 to 255.
  for (auto& byte : bytes) byte = char(QRandomGenerator::global()->bounded(256));
  return prefix + bytes.toHex().toStdString();
}

// Reads the paging values from the query and leaves the cutting to page(); without them a listing
// starts at 0 with a count of 100.
Json credentialsPage(const std::vector<Json>& items, const std::string& key, const RouteMatch& m) {
  const auto number = [&m](const char* name, std::size_t fallback) {
    bool ok = false;
    // An absent parameter becomes an empty string, which fails to parse just as "abc" does. Both
    // take the fallback, and so does -5, while 0 is accepted.
    const qlonglong value = QString::fromStdString(m.queryValue(name).value_or("")).toLongLong(&ok);
    return ok && value >= 0 ? std::size_t(value) : fallback;
  };
  return page(items, key, number("offset", 0), number("count", 100));
}

bool isCredentialsAdmin(const PlatformUser& user, const PlatformProject& project) {
  // A role set on the project wins over the user's own flags, so a user with isAdmin whose role
  // here is "member" is refused. Without a project role, isAdmin is looked at before isDeveloper.
  return project.userRole.value_or(user.isAdmin ? "admin" : user.isDeveloper ? "developer" : "member") == "admin";
}

// A secret body needs a name, a type and Base64 data.
std::optional<std::string> secretBodyError(const Json& body) {
  if (!body.is_object()) return "A secret needs a JSON body.";
  // The first key that fails is the one reported, so a body with neither name nor type is told
  // about the name.
  for (const char* key : {"name", "type", "data_base64"}) {
    if (!body.contains(key) || !body[key].is_string()) return std::string("A secret needs \"") + key + "\".";
  }
  // Decoding is tried only for the exception it may throw. The result is dropped, because the
  // record keeps the Base64 text as it was sent.
  try {
    (void)base64Decode(body["data_base64"].get<std::string>());
  } catch (const std::exception&) {
    return "data_base64 is not Base64.";
  }
  // An empty optional means the body may be stored; callers answer any text with a 400.
  return std::nullopt;
}

// The base comes in by value and only these six fields are overwritten, so an id, secret or
// created_at in it survives an update. A field the body leaves out becomes null and does not keep
// its former value.
Json webhookFrom(const Json& body, Json webhook) {
  for (const char* key : {"name", "description", "url", "events", "payload", "action"}) {
    webhook[key] = body.contains(key) ? body[key] : Json();
  }
  return webhook;
}

std::optional<std::string> webhookBodyError(const Json& body) {
  if (!body.is_object()) return "A webhook needs a JSON body.";
  // The type is tested before get, which would throw on anything but text. An empty url is
  // refused, whereas an empty list of events passes the check below.
  if (!body.contains("url") || !body["url"].is_string() || body["url"].get<std::string>().empty()) {
    return "A webhook needs a url.";
  }
  if (!body.contains("events") || !body["events"].is_array()) return "A webhook needs a list of events.";
  return std::nullopt;
}

// Works like webhookFrom: client_id and project_id stay as the base has them, and the other fields
// are rebuilt from the body. A list that is missing or of another type becomes an empty list, so
// readers can rely on finding an array.
Json oauthClientFrom(const Json& body, Json client) {
  for (const char* key : {"grant_types", "response_types", "redirect_uris"}) {
    client[key] = body.contains(key) && body[key].is_array() ? body[key] : Json::array();
  }
  // A missing scope becomes an empty string, not null.
  client["scope"] = body.value("scope", Json(""));
  client["metadata"] = body.contains("metadata") && body["metadata"].is_object() ? body["metadata"] : Json::object();
  return client;
}

bool oauthClientMatches(const Json& client, const std::string& filter) {
  const QString needle = QString::fromStdString(filter).trimmed();
  // A blank filter lets a client through, which is also what a request without a filter gets.
  if (needle.isEmpty()) return true;
  // A client without a name can still match by its id. For the seeded client, "note" matches the
  // name Notebook and "OPS" matches the id oauth-ops-notebook.
  const QString name = QString::fromStdString(client["metadata"].value("name", std::string()));
  return name.contains(needle, Qt::CaseInsensitive) ||
         QString::fromStdString(client["client_id"].get<std::string>()).contains(needle, Qt::CaseInsensitive);
}

// The contents of a keys secret are a JSON object from key names to values, encoded as a whole.
Json seededKeysSecret() {
  return {{"id", "secret-ops-search"},
          {"type", "keys"},
          {"name", "search-keys"},
          {"data_base64", base64Encode(QByteArray(R"({"SEARCH_API_KEY":"sk-search-loopback","SEARCH_REGION":"eu"})"))}};
}

// The contents of a docker secret are one JSON object with the fields of a registry login; its
// name repeats the name of the record.
Json seededPullSecret() {
  return {{"id", "secret-ops-registry"},
          {"type", "docker"},
          {"name", "registry-login"},
          {"data_base64",
           base64Encode(QByteArray(
               R"({"name":"registry-login","server":"registry.loopback.test","username":"ada","password":"pull-loopback","email":"ada@loopback.test"})"))}};
}

}  // namespace

void AccountRoutes::addCredentialsRoutes(HttpRoutes& routes) {
  // Seeds for the second project (the first keeps the listings other
  // tests count): a keys and a pull secret, a webhook and an OAuth client.
  if (data_.projects.size() > 1) {
    // Taken by reference, so the seeds go into the platform's own project. They are added once at
    // registration, not per request, so a seed that a test deletes stays deleted.
    auto& seeded = data_.projects[1];
    seeded.secrets.push_back(seededKeysSecret());
    seeded.secrets.push_back(seededPullSecret());
    // The id is fixed so that it can be referred to, while the signing secret and the creation
    // time are made anew at each registration.
    seeded.webhooks.push_back({{"id", "webhook-ops-ci"},
                              {"name", "ci"},
                              {"description", "Tells the build server about new files"},
                              {"url", "https://ci.loopback.test/hooks/tandrel"},
                              {"events", {"file.updated", "file.deleted"}},
                              {"payload", nullptr},
                              {"action", "call"},
                              {"secret", credentialsToken("whsec_")},
                              {"created_at", Timestamp::systemNow().toIso8601()}});
    // Like the clients that the creation route stores, this record holds no client_secret.
    seeded.oauthClients.push_back({{"client_id", "oauth-ops-notebook"},
                                  {"grant_types", {"authorization_code", "refresh_token"}},
                                  {"response_types", {"code"}},
                                  {"redirect_uris", {"https://notebook.loopback.test/callback"}},
                                  {"scope", "profile project/*"},
                                  {"project_id", seeded.id},
                                  {"metadata", {{"name", "Notebook"}}}});
  }
  routes.add("POST", "/accounts/projects/{project}/secrets",
             inProject([](const HttpRequest& request, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               const Json body = credentialsBody(request);
               if (auto error = secretBodyError(body)) return errorAnswer(400, *error);
               const std::string id = credentialsId("secret-");
               // Only the three checked fields are copied, so anything else in the body is
               // dropped.
               project.secrets.push_back({{"id", id},
                                          {"type", body["type"]},
                                          {"name", body["name"]},
                                          {"data_base64", body["data_base64"]}});
               // The answer carries the id alone and does not send the contents back.
               return jsonAnswer({{"id", id}});
             }));
  routes.add("PUT", "/accounts/projects/{project}/secrets/{secret}",
             inProject([](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const Json body = credentialsBody(request);
               if (auto error = secretBodyError(body)) return errorAnswer(400, *error);
               for (Json& secret : project.secrets) {
                 if (secret["id"] != m["secret"]) continue;
                 // All three fields are replaced, and secretBodyError has already shown them to be
                 // present; the id stays.
                 for (const char* key : {"name", "type", "data_base64"}) secret[key] = body[key];
                 return jsonAnswer(Json::object());
               }
               return errorAnswer(404, "secret not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/secrets/{secret}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const auto before = project.secrets.size();
               // An unchanged size afterwards means that no id matched, and that is how the 404 is
               // told from a deletion.
               std::erase_if(project.secrets, [&](const Json& s) { return s["id"] == m["secret"]; });
               return project.secrets.size() == before ? errorAnswer(404, "secret not found") : jsonAnswer(Json::object());
             }));

  routes.add("GET", "/accounts/projects/{project}/webhooks",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer(credentialsPage(project.webhooks, "webhooks", m));
             }));
  routes.add("POST", "/accounts/projects/{project}/webhooks",
             inProject([](const HttpRequest& request, const RouteMatch&, const PlatformUser& user, PlatformProject& project) {
               // The role is checked before the body is parsed, so a member gets 403 even for a
               // malformed webhook.
               if (!isCredentialsAdmin(user, project)) return errorAnswer(403, "Only administrators can add webhooks.");
               const Json body = credentialsBody(request);
               if (auto error = webhookBodyError(body)) return errorAnswer(400, *error);
               // The secret and the creation time are set after this call, and webhookFrom does
               // not copy such fields from the body, so a client cannot choose them.
               Json webhook = webhookFrom(body, {{"id", credentialsId("webhook-")}});
               webhook["secret"] = credentialsToken("whsec_");
               webhook["created_at"] = Timestamp::systemNow().toIso8601();
               project.webhooks.push_back(webhook);
               // The whole record is answered, signing secret included, and the listing shows that
               // secret as well.
               return jsonAnswer(webhook);
             }));
  routes.add("PUT", "/accounts/projects/{project}/webhooks/{webhook}",
             inProject([](const HttpRequest& request, const RouteMatch& m, const PlatformUser& user, PlatformProject& project) {
               if (!isCredentialsAdmin(user, project)) return errorAnswer(403, "Only administrators can change webhooks.");
               const Json body = credentialsBody(request);
               if (auto error = webhookBodyError(body)) return errorAnswer(400, *error);
               for (Json& webhook : project.webhooks) {
                 if (webhook["id"] != m["webhook"]) continue;
                 // The old record is passed as the base and then overwritten with the result, so
                 // the signing secret outlives a change of url.
                 webhook = webhookFrom(body, webhook);
                 return jsonAnswer(webhook);
               }
               return errorAnswer(404, "webhook not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/webhooks/{webhook}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser& user, PlatformProject& project) {
               if (!isCredentialsAdmin(user, project)) return errorAnswer(403, "Only administrators can remove webhooks.");
               const auto before = project.webhooks.size();
               std::erase_if(project.webhooks, [&](const Json& w) { return w["id"] == m["webhook"]; });
               return project.webhooks.size() == before ? errorAnswer(404, "webhook not found")
                                                        : jsonAnswer(Json::object());
             }));

  routes.add("GET", "/accounts/projects/{project}/oauth/clients",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               // Filtering comes before paging, so offset and count apply to the matches and not
               // to the whole list.
               std::vector<Json> matching;
               for (const Json& client : project.oauthClients) {
                 if (oauthClientMatches(client, m.queryValue("filter").value_or(""))) matching.push_back(client);
               }
               return jsonAnswer(credentialsPage(matching, "clients", m));
             }));
  routes.add("POST", "/accounts/projects/{project}/oauth/clients",
             inProject([](const HttpRequest& request, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               const Json body = credentialsBody(request);
               if (!body.is_object()) return errorAnswer(400, "An OAuth client needs a JSON body.");
               Json client = oauthClientFrom(body, {{"client_id", credentialsId("oauth-")}, {"project_id", project.id}});
               // The record is stored before the secret is added to the local copy. Swapping these
               // two lines would put the secret into the listings.
               project.oauthClients.push_back(client);
               client["client_secret"] = credentialsToken("ocs_");  // answered once, never listed
               return jsonAnswer({{"client", client}});
             }));
  routes.add("PUT", "/accounts/projects/{project}/oauth/clients/{client}",
             inProject([](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const Json body = credentialsBody(request);
               if (!body.is_object()) return errorAnswer(400, "An OAuth client needs a JSON body.");
               for (Json& client : project.oauthClients) {
                 if (client["client_id"] != m["client"]) continue;
                 // The old record serves as the base, so the id is kept. The answer holds no
                 // secret, since none was stored.
                 client = oauthClientFrom(body, client);
                 return jsonAnswer({{"client", client}});
               }
               return errorAnswer(404, "client not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/oauth/clients/{client}",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const auto before = project.oauthClients.size();
               std::erase_if(project.oauthClients, [&](const Json& c) { return c["client_id"] == m["client"]; });
               return project.oauthClients.size() == before ? errorAnswer(404, "client not found")
                                                            : jsonAnswer(Json::object());
             }));

  routes.add("GET", "/projects/{project}/storage/download",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               // Serves any path that the project's files hold, whereas the upload below accepts a
               // single one.
               const auto file = project.files.find(m.queryValue("path").value_or(""));
               if (file == project.files.end()) return errorAnswer(404, "file was not found");
               return HttpAnswer::text(200, file->second, "application/octet-stream");
             }));
  routes.add("POST", "/projects/{project}/storage/upload",
             inProject([](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const std::string path = m.queryValue("path").value_or("");
               // The path must match exactly.
               if (path != kCredentialsSettingsPath) return errorAnswer(400, "only the project settings file is kept");
               // A later upload overwrites the earlier one. The body is kept as raw bytes without
               // being parsed, so a download answers just what was sent.
               project.files[path] = request.body;
               return jsonAnswer(Json::object());
             }));
}

}  // namespace tandrel::loopback
