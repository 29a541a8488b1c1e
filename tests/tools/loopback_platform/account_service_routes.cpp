// The services of the account server (account_routes.h): a project's and
// each room's, created from a specification or from a template with its
// values, updated and deleted; template rendering ("{{name}}" replaced by
// the values given, a text that is no YAML map answering 400 with its
// "error"), MCP discovery (an address without http or https answers 400),
// the unauthenticated service directory at "/directory" (three templates,
// the last of which does not render), and the project's "settings" (read
// with the project, replaced whole by PUT; the first project pins
// "room_version" beside a setting of its own). Added first, so these take
// their paths.

#include "tools/loopback_platform/account_routes.h"

#include "yaml/load_yaml.h"

#include <QString>
#include <QUrl>

namespace tandrel::loopback {

// Keeps what the service routes remember beyond the project records, and registers the handlers
// that read and change it. A project's own services live in its record, while room services and
// settings live here, shared by the handlers through one pointer. A creation parses the body, then
// either renders a template and reduces it to a service or checks a given specification, and
// appends the result to the list it was handed. The same create, update and remove helpers
// therefore serve projects and rooms alike. Rendering on its own and creating from a template go
// through the same function, so they refuse the same texts.
struct ServiceState {
  // An entry appears when a project's settings are first asked for, not when the state is made.
  std::map<std::string, Json> settings;                                   // by project id
  // A room without services may have no entry at all; looking it up through the helper below adds
  // an empty list.
  std::map<std::string, std::map<std::string, std::vector<Json>>> rooms;  // by project id, then room name
};

namespace {

// Sent out as raw text, so rendering is left to whoever reads the directory. The quotes around the
// greeting placeholder matter: with no value given it stays in the text, and unquoted braces would
// be read as YAML mappings instead of a string.
const char* const kServiceDirectoryTemplates[] = {
    "version: v1\n"
    "kind: ServiceTemplate\n"
    "variables:\n"
    "  - name: greeting\n"
    "    title: Greeting\n"
    "    description: What the notes server says to a new participant\n"
    "metadata:\n"
    "  name: notes-server\n"
    "  description: Shared notes for everyone in the room\n"
    "container:\n"
    "  image: registry.loopback.test/tools/notes:1.4\n"
    "  environment:\n"
    "    - name: GREETING\n"
    "      value: \"{{greeting}}\"\n"
    "ports:\n"
    "  - num: 8080\n"
    "    type: http\n",
    "version: v1\n"
    "kind: ServiceTemplate\n"
    "metadata:\n"
    "  name: weather-mcp\n"
    "  description: Forecasts as MCP tools\n"
    "external:\n"
    "  url: https://weather.loopback.test/mcp\n",
    // Does not render: the directory shows it disabled with the failure.
    "version: v1\n"
    "kind: ServiceTemplate\n"
    "metadata: [the list is never closed\n",
};

// Reads a paging number from the query and falls back instead of refusing. "offset=50" gives 50,
// while a missing key, "abc" or "-1" gives the fallback, because the empty string and other text
// fail to parse and a negative number would turn into a huge size.
std::size_t serviceRoutesNumber(const RouteMatch& m, const char* key, std::size_t fallback) {
  bool ok = false;
  const qlonglong value = QString::fromStdString(m.queryValue(key).value_or("")).toLongLong(&ok);
  return ok && value >= 0 ? std::size_t(value) : fallback;
}

// The page size comes from "count" here, with 100 when the query names none or one that cannot be
// used.
Json servicesPage(const std::vector<Json>& items, const RouteMatch& m) {
  return page(items, "services", serviceRoutesNumber(m, "offset", 0), serviceRoutesNumber(m, "count", 100));
}

// Parses without exceptions: malformed JSON gives a discarded value, which is not an object.
// Callers must therefore test is_object() before reading members, and that one test covers broken
// text as well as JSON of another kind.
Json serviceRoutesBody(const HttpRequest& request) {
  return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

// The template with "{{name}}" replaced by each value given.
std::string serviceRoutesSubstituted(std::string text, const Json& values) {
  // Values are optional. When the request has none the caller passes null, and the text goes on
  // with its placeholders untouched.
  if (!values.is_object()) return text;
  for (const auto& [name, value] : values.items()) {
    // Only strings are put in; a number or a flag leaves its placeholder standing.
    if (!value.is_string()) continue;
    const std::string placeholder = "{{" + name + "}}";
    // Replaces each occurrence of one name from left to right. With greeting set to "hello",
    // "notes:{{greeting}}" becomes "notes:hello".
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
      text.replace(at, placeholder.size(), value.get<std::string>());
      // Continues behind the inserted text. A value that contains its own placeholder would
      // otherwise be found again and the loop would never end.
      at += value.get<std::string>().size();
    }
  }
  return text;
}

// The rendered template, or the 400 answer.
std::variant<Json, HttpAnswer> serviceRoutesRender(const Json& body) {
  // The null default makes a missing template fail the string test in the same way as one of the
  // wrong type.
  if (!body.is_object() || !body.value("template", Json()).is_string()) {
    return errorAnswer(400, "A rendering needs a template.");
  }
  // Values go in before the YAML is parsed, so they become part of the text and can change how it
  // reads: a value with a line break or a colon may alter the structure, not just one field.
  const std::string text = serviceRoutesSubstituted(body["template"].get<std::string>(), body.value("values", Json()));
  Json rendered;
  try {
    rendered = loadYamlAsJson(text);
  } catch (const std::exception& error) {
    // The parser's own message goes into "error", so the client can show what is wrong with the
    // text instead of a bare status.
    return jsonAnswer({{"error", std::string("Template is not valid YAML: ") + error.what()}}, 400);
  }
  // A plain word or a list is valid YAML too, but nothing further on could look up members in it.
  if (!rendered.is_object()) return jsonAnswer({{"error", "Template must be a YAML mapping."}}, 400);
  // The order of the two tests counts: value() throws on anything but an object, so metadata must
  // be known to be a map before its name is read. After this line callers may rely on both.
  if (!rendered.value("metadata", Json()).is_object() || !rendered["metadata"].value("name", Json()).is_string()) {
    return jsonAnswer({{"error", "Template metadata.name is required."}}, 400);
  }
  return rendered;
}

// The service a rendered template makes.
Json serviceFromTemplate(const Json& rendered) {
  // Expects a template that passed the rendering checks, as metadata is taken without another
  // look. Each call draws a new id, so creating twice from one template gives two separate
  // services.
  Json spec = {{"version", "v1"}, {"kind", "Service"}, {"id", randomToken("svc-")}};
  Json metadata = rendered["metadata"];
  // Annotations stay with the template; the rest of its metadata, the name among it, passes to the
  // service.
  metadata.erase("annotations");
  spec["metadata"] = metadata;
  if (rendered.contains("container") && rendered["container"].is_object()) {
    // Only the image is carried over. The notes template of the directory gives a container with
    // its image but without the GREETING environment entry. An absent image becomes an empty
    // string.
    spec["container"] = {{"image", rendered["container"].value("image", Json(""))}};
  }
  // These two parts are copied as they stand, and only when they have the expected shape;
  // otherwise the service simply lacks them.
  if (rendered.contains("external") && rendered["external"].is_object()) spec["external"] = rendered["external"];
  if (rendered.contains("ports") && rendered["ports"].is_array()) spec["ports"] = rendered["ports"];
  return spec;
}

// Returns nothing when the specification is acceptable. Only the object itself and a non-empty
// metadata.name are required; container, external and ports are stored as sent. The tests run from
// the outside in, so the name is read only after metadata is known to be an object.
std::optional<HttpAnswer> serviceSpecError(const Json& body) {
  if (!body.is_object()) return errorAnswer(400, "A service must be a JSON object.");
  if (!body.value("metadata", Json()).is_object() || !body["metadata"].value("name", Json()).is_string() ||
      body["metadata"]["name"].get<std::string>().empty()) {
    return errorAnswer(400, "A service needs metadata.name.");
  }
  return std::nullopt;
}

}  // namespace

void AccountRoutes::addServiceRoutes(HttpRoutes& routes) {
  // Each call starts with empty state. The handlers below hold copies of the pointer, so the state
  // lives at least as long as they do.
  services_ = std::make_shared<ServiceState>();
  auto state = services_;
  // The explicit reference return type is essential: without it the lambda would return a copy,
  // and the assignment in the PUT handler would change that copy and be lost.
  auto settingsOf = [this, state](const PlatformProject& project) -> Json& {
    auto [it, made] = state->settings.try_emplace(project.id);
    // The starting settings are filled in only when the entry is new. Whatever a PUT stored later,
    // even an empty object, is left alone by the next read.
    if (made) {
      const bool first = !data_.projects.empty() && data_.projects.front().id == project.id;
      it->second = first ? Json{{"room_version", "2025.11.2"}, {"region", "eu-west"}} : Json::object();
    }
    return it->second;
  };
  // Adds the project and the room on first use, so it does not tell whether such a room exists;
  // handlers that care ask the project first. References into these maps stay valid when other
  // rooms are added.
  auto roomServicesOf = [state](const PlatformProject& project, const std::string& room) -> std::vector<Json>& {
    return state->rooms[project.id][room];
  };
  routes.add("GET", "/accounts/projects/{project}",
             inProject([settingsOf](const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               Json record = project.toJson();
               // Settings are joined to the record on each read and are not part of the project's
               // own JSON here.
               record["settings"] = settingsOf(project);
               return jsonAnswer(record);
             }));
  routes.add("PUT", "/accounts/projects/{project}/settings",
             inProject([settingsOf](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                                    PlatformProject& project) {
               const Json body = serviceRoutesBody(request);
               if (!body.is_object()) return errorAnswer(400, "Settings must be a JSON object.");
               // Assignment, not a merge: a key missing from the body is gone afterwards, and a
               // key sent as null is kept as null.
               settingsOf(project) = body;
               return jsonAnswer(Json::object());
             }));

  // A creation from a template, or from a specification; `store` keeps it.
  const auto create = [](const HttpRequest& request, std::vector<Json>& store, bool answerIdOnly) {
    const Json body = serviceRoutesBody(request);
    // The presence of "template" alone decides the path. A body with that key is never treated as
    // a specification, even if it also has metadata.
    if (body.is_object() && body.contains("template")) {
      auto rendered = serviceRoutesRender(body);
      // The variant holds either the rendered map or a finished refusal, which is passed on before
      // anything is stored.
      if (auto* refused = std::get_if<HttpAnswer>(&rendered)) return *refused;
      Json spec = serviceFromTemplate(std::get<Json>(rendered));
      store.push_back(spec);
      // A service made from a template is answered whole, whatever answerIdOnly says, since the
      // caller has not seen the specification that came out.
      return jsonAnswer(spec);
    }
    if (auto refused = serviceSpecError(body)) return *refused;
    Json spec = body;
    // Overwrites any id in the body, so a client cannot pick one or collide with an existing
    // service.
    spec["id"] = randomToken("svc-");
    store.push_back(spec);
    // Rooms ask for the id alone and projects for the stored specification; the client reads a
    // different answer from each.
    return answerIdOnly ? jsonAnswer({{"id", spec["id"]}}) : jsonAnswer(spec);
  };
  const auto update = [](const HttpRequest& request, std::vector<Json>& store, const std::string& id) {
    const Json body = serviceRoutesBody(request);
    // The body is checked before the search, so a nameless specification gets 400 even when the
    // service does not exist.
    if (auto refused = serviceSpecError(body)) return *refused;
    for (Json& spec : store) {
      if (spec.value("id", Json()) == id) {
        // Replaces the whole entry in place, which keeps its position in the listing. Fields left
        // out of the body are dropped.
        spec = body;
        // The id from the path is put back, because the body may lack one or carry another.
        spec["id"] = id;
        return jsonAnswer(spec);
      }
    }
    return errorAnswer(404, "service not found");
  };
  const auto remove = [](std::vector<Json>& store, const std::string& id) {
    const auto before = store.size();
    std::erase_if(store, [&](const Json& spec) { return spec.value("id", Json()) == id; });
    // An unchanged size means nothing matched, so deleting the same service twice answers 404 the
    // second time.
    return store.size() == before ? errorAnswer(404, "service not found") : jsonAnswer(Json::object());
  };

  routes.add("GET", "/accounts/projects/{project}/services",
             inProject([](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer(servicesPage(project.services, m));
             }));
  routes.add("POST", "/accounts/projects/{project}/services",
             inProject([create](const HttpRequest& request, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               return create(request, project.services, false);
             }));
  routes.add("PUT", "/accounts/projects/{project}/services/{service}",
             inProject([update](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               return update(request, project.services, m["service"]);
             }));
  routes.add("DELETE", "/accounts/projects/{project}/services/{service}",
             inProject([remove](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               return remove(project.services, m["service"]);
             }));
  routes.add("GET", "/accounts/projects/{project}/rooms/{room}/services",
             inProject([roomServicesOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               // Tested before the list is looked up, so asking for an unknown room does not leave
               // an empty entry for it.
               if (!project.room(m["room"])) return errorAnswer(404, "room not found");
               return jsonAnswer(servicesPage(roomServicesOf(project, m["room"]), m));
             }));
  routes.add("POST", "/accounts/projects/{project}/rooms/{room}/services",
             inProject([roomServicesOf, create](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                                                PlatformProject& project) {
               if (!project.room(m["room"])) return errorAnswer(404, "room not found");
               // Passes true, so a creation from a specification answers with the id only.
               return create(request, roomServicesOf(project, m["room"]), true);
             }));
  routes.add("PUT", "/accounts/projects/{project}/rooms/{room}/services/{service}",
             inProject([roomServicesOf, update](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                                                PlatformProject& project) {
               // The room is not checked here: an unknown one has an empty list, and the answer is
               // that the service was not found.
               return update(request, roomServicesOf(project, m["room"]), m["service"]);
             }));
  routes.add("DELETE", "/accounts/projects/{project}/rooms/{room}/services/{service}",
             inProject([roomServicesOf, remove](const HttpRequest&, const RouteMatch& m, const PlatformUser&,
                                                PlatformProject& project) {
               return remove(roomServicesOf(project, m["room"]), m["service"]);
             }));

  // Needs a signed-in user but no project, since rendering stores nothing.
  routes.add("POST", "/templates/render", signedIn([](const HttpRequest& request, const RouteMatch&, const PlatformUser&) {
               auto rendered = serviceRoutesRender(serviceRoutesBody(request));
               if (auto* refused = std::get_if<HttpAnswer>(&rendered)) return *refused;
               return jsonAnswer(std::get<Json>(rendered));
             }));
  routes.add("POST", "/mcp/discover", signedIn([](const HttpRequest& request, const RouteMatch&, const PlatformUser&) {
               const Json body = serviceRoutesBody(request);
               const QUrl url(QString::fromStdString(body.is_object() ? body.value("url", std::string()) : ""));
               // All three tests are needed. "tools.example.test/mcp" is a valid relative URL
               // without a scheme, and an address may have the right scheme and still name no
               // host.
               if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty()) {
                 return errorAnswer(400, "Invalid MCP server URL.");
               }
               // Takes the host up to its first dot: "tools.example.test" gives "tools" and so
               // "tools-mcp". A host without a dot is used whole.
               const std::string name = url.host().section('.', 0, 0).toStdString() + "-mcp";
               // The answer is built from the address alone; the server it names is not contacted.
               // The token is marked obscure and optional, so a template can be used without one.
               return jsonAnswer({{"version", "v1"},
                                  {"kind", "ServiceTemplate"},
                                  {"variables", Json::array({Json{{"name", "token"},
                                                                  {"title", "Access token"},
                                                                  {"description", "Sent to the server as a bearer token"},
                                                                  {"obscure", true},
                                                                  {"optional", true}}})},
                                  {"metadata", {{"name", name}, {"description", "Tools of " + url.host().toStdString()}}},
                                  {"external", {{"url", url.toString().toStdString()}}}});
             }));
  // Without a token, as the directory is read before anything is chosen.
  routes.add("GET", "/directory", [](const HttpRequest&, const RouteMatch&) {
    Json templates = Json::array();
    // Goes out unrendered, the broken template included, so each reader meets the failure when it
    // renders that entry.
    for (const char* text : kServiceDirectoryTemplates) templates.push_back({{"template", text}});
    return jsonAnswer({{"templates", templates}});
  });
}

}  // namespace tandrel::loopback
