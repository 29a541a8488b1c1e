/*
 * Checks service specifications along their whole path: JSON or YAML text is read into nested
 * records of metadata, ports, endpoints, container or external service and agents, and toJson
 * writes them back in a fixed key order. Tables pair input with expected text; others list input
 * that must fail, with TypeError for wrong shapes and ArgumentError for bad port numbers. Further
 * tests cover copies that swap one kind of member for another, text forms that hide secrets, and
 * YAML reading, which is compared with fromJson and with a separate reader run under Node.
 */
#include "tandrel/specs/service_spec.h"

#include "core/errors.h"
#include "support/node_process.h"
#include "support/test_support.h"
#include "yaml/load_yaml.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sstream>

namespace tandrel {
namespace {

// A port wrapped in a minimal specification, and its written port.
Json portOf(const std::string& port) {
  // The port text is spliced in unquoted, so it must itself be a complete JSON value.
  return Json::parse(R"({"metadata": {"name": "s"}, "ports": [)" + port + "]}");
}
std::string writtenPort(const std::string& port) {
  return json::dump(ServiceSpec::fromJson(portOf(port)).toJson()["ports"][0]);
}

TEST(ServiceSpec, ReadsAndWritesTheDocument) {
  // Metadata annotations are written even when empty, but empty ports and agents are left out. An
  // empty "external" object still counts as present and comes out as {"url":null}.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"metadata": {"name": "svc"}})", R"({"version":"v1","kind":"Service","metadata":{"name":"svc","annotations":{}}})"},
      // Version and kind are always v1 and "Service".
      {R"({"version": "v2", "kind": "Other", "metadata": {"name": "svc"}, "ports": [], "agents": []})",
       R"({"version":"v1","kind":"Service","metadata":{"name":"svc","annotations":{}}})"},
      {R"({"agents": [{"name": "bot"}], "ports": [{"num": 80}], "external": {}, "container": {"image": "i"},
           "metadata": {"annotations": {"tandrel.agent.filter": "x"}, "icon": "ic", "repo": "r",
                        "description": "d", "name": "svc"},
           "id": "svc-1", "kind": "Service", "version": "v1"})",
       R"({"version":"v1","kind":"Service","id":"svc-1","metadata":{"name":"svc","description":"d","repo":"r",)"
       R"("icon":"ic","annotations":{"tandrel.agent.filter":"x"}},"container":{"image":"i"},"external":{"url":null},)"
       R"("ports":[{"num":80}],"agents":[{"name":"bot","annotations":{}}]})"},
      {R"({"metadata": {"name": "svc"}, "external": {"url": "https://mcp.example"}})",
       R"({"version":"v1","kind":"Service","metadata":{"name":"svc","annotations":{}},)"
       R"("external":{"url":"https://mcp.example"}})"},
  };
  for (const auto& [in, out] : cases) {
    const auto spec = ServiceSpec::fromJson(Json::parse(in));
    EXPECT_EQ(json::dump(spec.toJson()), out) << in;
    // Reading the written form again must give an equal record, so nothing the record compares is
    // lost in writing.
    EXPECT_EQ(ServiceSpec::fromJson(spec.toJson()), spec) << in;
  }
  const auto spec = ServiceSpec::fromJson(Json::parse(R"({"metadata": {"name": "svc"}})"));
  EXPECT_EQ(spec.version, ServiceSpec::Version::v1);
  EXPECT_EQ(spec.kind, ServiceSpec::Kind::service);
  EXPECT_EQ(spec.id, std::nullopt);
  EXPECT_EQ(spec.container, std::nullopt);
  EXPECT_EQ(spec.external, std::nullopt);
  EXPECT_TRUE(spec.ports.empty());
  EXPECT_TRUE(spec.agents.empty());
}

TEST(PortSpec, ReadsAndWritesPortsAndEndpoints) {
  // A missing, null or "*" number reads as the star and is written as "*". Empty members differ:
  // an empty annotations object on a port is kept, while an empty endpoint list is left out.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", R"({"num":"*"})"},
      {R"({"num": null})", R"({"num":"*"})"},
      {R"({"num": "*"})", R"({"num":"*"})"},
      {R"({"num": 8080, "endpoints": []})", R"({"num":8080})"},
      {R"({"num": 8080, "annotations": {}})", R"({"num":8080,"annotations":{}})"},
      {R"({"annotations": {"a": "b"}, "public": false, "published": true, "liveness": "/health",
           "endpoints": [{"path": "/"}], "type": "http", "host_port": 30080, "num": 80})",
       R"({"num":80,"host_port":30080,"type":"http","endpoints":[{"path":"/"}],"liveness":"/health",)"
       R"("published":true,"public":false,"annotations":{"a":"b"}})"},
      // An agent endpoint, with its scope in canonical form.
      {R"({"num": 1, "endpoints": [{"annotations": {}, "tandrel": {"api": {"llm": {}}, "identity": "agent"},
                                    "path": "/agent"}]})",
       R"({"num":1,"endpoints":[{"path":"/agent","tandrel":{"identity":"agent","api":{"llm":{}}},"annotations":{}}]})"},
      // An MCP endpoint: "description" always, "allowed_tools" kept when empty.
      {R"({"num": 1, "endpoints": [{"path": "/mcp", "mcp": {"label": "Tools"}}]})",
       R"({"num":1,"endpoints":[{"path":"/mcp","mcp":{"label":"Tools","description":null}}]})"},
      {R"({"num": 1, "endpoints": [{"path": "/mcp", "mcp": {"label": "Tools", "allowed_tools": []}}]})",
       R"({"num":1,"endpoints":[{"path":"/mcp","mcp":{"label":"Tools","description":null,"allowed_tools":[]}}]})"},
      {R"({"num": 1, "endpoints": [{"path": "/mcp", "mcp": {
            "openai_connector_id": "oc", "require_approval": "never",
            "oauth": {"scopes": ["a", "b"], "no_pkce": true, "client_secret": "cs", "token_endpoint": "t",
                      "authorization_endpoint": "a", "client_id": "ci"},
            "headers": {"Tandrel-OAuth-Client-Secret-Id": "sec-1", "X": "y"},
            "allowed_tools": [{"read_only": true, "tool_names": ["x"]}, {}],
            "description": "d", "label": "Tools"}}]})",
       R"({"num":1,"endpoints":[{"path":"/mcp","mcp":{"label":"Tools","description":"d",)"
       R"("allowed_tools":[{"tool_names":["x"],"read_only":true},{}],)"
       R"("headers":{"Tandrel-OAuth-Client-Secret-Id":"sec-1","X":"y"},"require_approval":"never",)"
       R"("oauth":{"client_id":"ci","authorization_endpoint":"a","token_endpoint":"t","client_secret":"cs",)"
       R"("no_pkce":true,"scopes":["a","b"]},"openai_connector_id":"oc"}}]})"},
      // Both endpoint kinds at once are read and written as they are.
      {R"({"num": 1, "endpoints": [{"path": "/", "mcp": {"label": "m"}, "tandrel": {"identity": "a"}}]})",
       R"({"num":1,"endpoints":[{"path":"/","tandrel":{"identity":"a"},"mcp":{"label":"m","description":null}}]})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(writtenPort(in), out) << in;

  // Copied out with auto because the parsed specification is a temporary that ends with this
  // statement; a reference into it would dangle.
  const auto mcp = ServiceSpec::fromJson(portOf(R"({"endpoints": [{"path": "/", "mcp": {"label": "m"}}]})"))
                       .ports[0].endpoints[0].mcp;
  ASSERT_TRUE(mcp.has_value());
  // A missing tool list is not the same as an empty one, which the table above shows being written
  // as [].
  EXPECT_EQ(mcp->allowedTools, std::nullopt);
  EXPECT_EQ(mcp->headers, std::nullopt);
}

TEST(ServiceSpec, FailsOnMissingRequiredValuesAndWrongTypes) {
  // Text in "version" is ignored when reading, yet a number there is refused, so the type is still
  // checked. A fractional host_port such as 1.5 fails and is not rounded, and "80" as text is not
  // converted.
  const char* failing[] = {
      "{}",
      "[]",
      R"({"metadata": null})",
      R"({"metadata": {}})",
      R"({"metadata": {"name": "s", "annotations": {"a": 1}}})",
      R"({"metadata": {"name": "s"}, "version": 1})",
      R"({"metadata": {"name": "s"}, "id": 7})",
      R"({"metadata": {"name": "s"}, "ports": {}})",
      R"({"metadata": {"name": "s"}, "ports": [80]})",
      R"({"metadata": {"name": "s"}, "ports": [{"host_port": 1.5}]})",
      R"({"metadata": {"name": "s"}, "ports": [{"host_port": "80"}]})",
      R"({"metadata": {"name": "s"}, "ports": [{"published": "yes"}]})",
      R"({"metadata": {"name": "s"}, "ports": [{"endpoints": [{}]}]})",
      R"({"metadata": {"name": "s"}, "ports": [{"endpoints": [{"path": "/", "tandrel": {}}]}]})",
      R"({"metadata": {"name": "s"}, "ports": [{"endpoints": [{"path": "/", "tandrel": {"identity": "a", "api": []}}]}]})",
      R"({"metadata": {"name": "s"}, "ports": [{"endpoints": [{"path": "/", "mcp": {}}]}]})",
      R"({"metadata": {"name": "s"}, "ports": [{"endpoints": [{"path": "/", "mcp": {"label": "m", "headers": {"h": 1}}}]}]})",
      R"({"metadata": {"name": "s"}, "ports": [{"endpoints": [{"path": "/", "mcp": {"label": "m", "allowed_tools": [{"tool_names": [1]}]}}]}]})",
      R"({"metadata": {"name": "s"}, "ports": [{"endpoints": [{"path": "/", "mcp": {"label": "m", "oauth": {"scopes": "x"}}}]}]})",
      R"({"metadata": {"name": "s"}, "container": {}})",
      R"({"metadata": {"name": "s"}, "external": {"url": 1}})",
      R"({"metadata": {"name": "s"}, "agents": [{}]})",
  };
  for (const char* in : failing) {
    EXPECT_THROW((void)ServiceSpec::fromJson(Json::parse(in)), TypeError) << in;
  }
}

// Numbers that do not parse as signed integers are refused by type. 8e3 is whole but parses as
// floating point, hence 8000.0 in the message, and 18446744073709551615 is above the signed 64-bit
// range; wrapped to -1 it would have given the "must be > 0" message instead.
TEST(PortNum, AcceptsPositiveIntegersAndStarOnly) {
  // The message quotes the value as JSON, except that text appears without its quotes: "8080"
  // gives 8080.
  const std::pair<const char*, const char*> failing[] = {
      {"0", "Port number must be > 0"},
      {"-1", "Port number must be > 0"},
      {R"("8080")", "Invalid PortNum value: 8080"},
      {"8080.5", "Invalid PortNum value: 8080.5"},
      {"8e3", "Invalid PortNum value: 8000.0"},
      {"true", "Invalid PortNum value: true"},
      {"{}", "Invalid PortNum value: {}"},
      {"[80]", "Invalid PortNum value: [80]"},
      {"18446744073709551615", "Invalid PortNum value: 18446744073709551615"},
  };
  for (const auto& [num, message] : failing) {
    // A rejected number fails the whole specification.
    try {
      (void)ServiceSpec::fromJson(portOf(std::string(R"({"num": )") + num + "}"));
      ADD_FAILURE() << num;
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  EXPECT_TRUE(PortNum::star().isStar());
  EXPECT_EQ(PortNum::star().toString(), "*");
  EXPECT_EQ(PortNum::fromInt(70000).toString(), "70000");  // no upper bound
  EXPECT_EQ(PortNum::fromInt(443).number(), 443);
  EXPECT_EQ(PortNum::fromJson(Json("*")), PortNum::star());
  EXPECT_THROW((void)PortNum::fromInt(0), ArgumentError);
}

// Giving a container drops the external service and the other way round, so a copy does not end up
// with both.
TEST(ServiceSpec, CopyWithSwitchesBetweenContainerAndExternal) {
  const auto spec = ServiceSpec::fromJson(Json::parse(
      R"({"id": "s1", "metadata": {"name": "svc"}, "container": {"image": "i"}, "ports": [{"num": 1}],
          "agents": [{"name": "a"}]})"));
  const ExternalServiceSpec external{.url = "https://x"};
  const ContainerSpec container{.image = "j"};

  const auto toExternal = spec.copyWith({.external = external});
  EXPECT_EQ(toExternal.container, std::nullopt);
  EXPECT_EQ(toExternal.external, external);
  EXPECT_EQ(toExternal.id, "s1");
  EXPECT_EQ(toExternal.agents, spec.agents);

  const auto back = toExternal.copyWith({.container = container});
  EXPECT_EQ(back.container, container);
  EXPECT_EQ(back.external, std::nullopt);

  // Each given member clears the other, so giving both leaves neither. Callers who want one of
  // them in the copy must pass that one alone.
  const auto neither = spec.copyWith({.container = container, .external = external});
  EXPECT_EQ(neither.container, std::nullopt);
  EXPECT_EQ(neither.external, std::nullopt);

  EXPECT_EQ(spec.copyWith({}), spec);
  // An empty list that is given replaces the ports; it is not taken as a member left out. The
  // container stays, since neither it nor external was given.
  const auto renamed = spec.copyWith({.metadata = ServiceMetadata{.name = "other"}, .ports = std::vector<PortSpec>{}});
  EXPECT_EQ(renamed.metadata.name, "other");
  EXPECT_TRUE(renamed.ports.empty());
  EXPECT_EQ(renamed.container, spec.container);
}

TEST(EndpointSpec, CopyOperationsReplaceOnlyWhatIsGiven) {
  const auto endpoint = EndpointSpec::fromJson(
      Json::parse(R"({"path": "/a", "tandrel": {"identity": "bot", "api": {}}, "annotations": {"k": "v"}})"));
  const MCPEndpointSpec mcp{.label = "m"};
  // The two endpoint kinds exclude each other in copies, though fromJson accepts both at once.
  // Giving mcp therefore clears tandrel.
  const auto switched = endpoint.copyWith({.mcp = mcp});
  EXPECT_EQ(switched.tandrel, std::nullopt);
  EXPECT_EQ(switched.mcp, mcp);
  EXPECT_EQ(switched.path, "/a");
  EXPECT_EQ(switched.annotations, endpoint.annotations);
  EXPECT_EQ(switched.copyWith({.tandrel = TandrelEndpointSpec{.identity = "x"}}).mcp, std::nullopt);
  EXPECT_EQ(endpoint.copyWith({.path = "/b"}).tandrel, endpoint.tandrel);

  // The agent endpoint takes the scope given, none included.
  EXPECT_EQ(endpoint.tandrel->copyWith(std::nullopt), (TandrelEndpointSpec{.identity = "bot"}));
  EXPECT_EQ(endpoint.tandrel->copyWith(ApiScope::full()).api, ApiScope::full());

  const MCPEndpointSpec full{.label = "m", .description = "d", .headers = TextMap{{"h", "v"}},
                             .oauth = OAuthClientConfig{.clientId = "c"}};
  const auto relabelled = full.copyWith({.label = "n", .requireApproval = "always"});
  EXPECT_EQ(relabelled.label, "n");
  EXPECT_EQ(relabelled.requireApproval, "always");
  EXPECT_EQ(relabelled.description, "d");
  EXPECT_EQ(relabelled.headers, full.headers);
  EXPECT_EQ(full.copyWith({}), full);

  const OAuthClientConfig oauth{.clientId = "c", .scopes = TextList{"a"}};
  EXPECT_EQ(oauth.copyWith({.clientSecret = "s", .noPkce = true}),
            (OAuthClientConfig{.clientId = "c", .clientSecret = "s", .noPkce = true, .scopes = TextList{"a"}}));

  // The port starts with its optional members set, apart from liveness, so one that copyWith
  // forgets to carry shows up below.
  const auto port = PortSpec::fromJson(Json::parse(
      R"({"num": 80, "host_port": 1, "type": "http", "published": true, "public": true, "annotations": {},
          "endpoints": [{"path": "/"}]})"));
  const auto moved = port.copyWith({.num = PortNum::fromInt(81), .liveness = "/h"});
  EXPECT_EQ(moved.num, PortNum::fromInt(81));
  EXPECT_EQ(moved.liveness, "/h");
  EXPECT_EQ(moved.hostPort, 1);
  EXPECT_EQ(moved.type, "http");
  EXPECT_EQ(moved.endpoints, port.endpoints);
  EXPECT_EQ(moved.published, true);
  EXPECT_EQ(moved.public_, true);
  // An empty map must stay a set value; turned into no value, it would vanish from the written
  // port.
  EXPECT_EQ(moved.annotations, TextMap{});
  EXPECT_TRUE(port.copyWith({.endpoints = std::vector<EndpointSpec>{}}).endpoints.empty());
}

TEST(MCPEndpointSpec, TextFormsLeaveOutSecretsAndHeaderValues) {
  const auto mcp = MCPEndpointSpec::fromJson(Json::parse(
      R"({"label": "Tools", "headers": {"Authorization": "Bearer tok-123", "Tandrel-OAuth-Client-Secret-Id": "sec-9"},
          "oauth": {"client_id": "ci", "client_secret": "cs-very-secret", "token_endpoint": "https://t",
                    "scopes": ["a", "b"], "no_pkce": false}})"));
  std::ostringstream out;
  out << mcp;
  // Headers are listed by name alone and the client secret becomes <hidden>. Members without a
  // value, such as description, are skipped, while no_pkce is shown because false was given.
  EXPECT_EQ(out.str(),
            "MCPEndpointSpec(label: Tools, headers: [Authorization, Tandrel-OAuth-Client-Secret-Id], "
            "oauth: OAuthClientConfig(client_id: ci, token_endpoint: https://t, client_secret: <hidden>, "
            "no_pkce: false, scopes: [a, b]))");
  std::ostringstream config;
  // The OAuth record is printed on its own too, since it has its own text form and must hide the
  // secret without help from the outer record.
  config << *mcp.oauth;
  EXPECT_EQ(config.str().find("cs-very-secret"), std::string::npos);
}

TEST(ServiceSpecYaml, ReadsTheSameSpecificationAsFromJson) {
  // The key '1' is quoted, which makes it text. The alias row keeps its anchor under a top-level
  // key the specification does not use, and the heartbeat's 2.5 minutes equal 2 once read.
  const std::pair<const char*, const char*> cases[] = {
      {"metadata:\n  name: svc\n", R"({"metadata": {"name": "svc"}})"},
      {"# a comment\nversion: v1\nmetadata: {name: svc, annotations: {'1': one}}\nports:\n  - num: '*'\n"
       "  - num: 8080\n    published: true\n",
       R"({"metadata": {"name": "svc", "annotations": {"1": "one"}}, "ports": [{"num": "*"},
           {"num": 8080, "published": true}]})"},
      // Aliases are expanded.
      {"base: &img {image: registry/app}\nmetadata: {name: svc}\ncontainer: *img\n",
       R"({"metadata": {"name": "svc"}, "container": {"image": "registry/app"}})"},
      {"---\nmetadata:\n  name: svc\nagents:\n  - name: bot\n    heartbeat: {queue: q, minutes: 2.5}\n...\n",
       R"({"metadata": {"name": "svc"}, "agents": [{"name": "bot", "heartbeat": {"queue": "q", "minutes": 2}}]})"},
  };
  for (const auto& [yaml, json] : cases) {
    EXPECT_EQ(ServiceSpec::fromYaml(yaml), ServiceSpec::fromJson(Json::parse(json))) << yaml;
  }
}

TEST(ServiceSpecYaml, FailsOnYamlErrorsValuesJsonCannotCarryAndNonMappings) {
  // Returns the message of a YamlException, or a marker text if nothing was thrown. Other
  // exception types pass through and fail the test, so wrong-shape errors cannot be mistaken for
  // YAML ones.
  auto yamlMessage = [](const char* text) {
    try {
      (void)ServiceSpec::fromYaml(text);
    } catch (const YamlException& e) {
      return e.message();
    }
    return std::string("no YamlException");
  };
  // A second document is refused, not ignored: quietly taking the first would hide the one named
  // b.
  EXPECT_EQ(yamlMessage("metadata: {name: a}\n---\nmetadata: {name: b}\n"), "Only expected one document.");
  // Unquoted 1, true and ~ resolve to a number, a boolean and null, none of which can be a JSON
  // key. The rule covers the whole document, so a top-level 1 fails although the specification has
  // no such key.
  EXPECT_EQ(yamlMessage("metadata:\n  name: s\n  annotations:\n    1: one\n"),
            "Mapping key cannot be converted to JSON.");
  EXPECT_EQ(yamlMessage("1: x\nmetadata: {name: s}\n"), "Mapping key cannot be converted to JSON.");
  EXPECT_EQ(yamlMessage("metadata: {name: s, annotations: {true: x}}\n"), "Mapping key cannot be converted to JSON.");
  EXPECT_EQ(yamlMessage("metadata: {name: s, annotations: {~: x}}\n"), "Mapping key cannot be converted to JSON.");
  // JSON has no infinity, so this fails in the conversion, before host_port's own type check could
  // raise a TypeError.
  EXPECT_EQ(yamlMessage("metadata: {name: s}\nports: [{num: 80, host_port: .inf}]\n"),
            "Non-finite number cannot be converted to JSON.");
  EXPECT_NE(yamlMessage("metadata: [\n"), "no YamlException");  // a syntax error

  // Not a mapping, an empty text included.
  for (const char* text : {"", "# only a comment\n", "- a\n- b\n", "just text\n", "42\n"}) {
    EXPECT_THROW((void)ServiceSpec::fromYaml(text), TypeError) << text;
  }
  // The document's own errors are those of fromJson.
  EXPECT_THROW((void)ServiceSpec::fromYaml("metadata: {name: 5}\n"), TypeError);
  EXPECT_THROW((void)ServiceSpec::fromYaml("metadata: {name: s}\nports: [{num: 0}]\n"), ArgumentError);
}

// Specifications read with the npm "yaml" package, an independent YAML
// reader, give the same records as fromYaml.
TEST(ServiceSpecYaml, AgreesWithAnIndependentYamlReader) {
  const std::string dir = testing::sourceDir() + "/tests/tandrel/specs/";
  const std::vector<std::string> files = {dir + "service_spec_fixtures/container_service.yaml",
                                          dir + "service_spec_fixtures/external_service.yaml"};
  // The script receives the fixture paths and prints one JSON object per line, holding the path as
  // "file" and the parsed document as "json".
  const auto result = testing::runNodeScript(dir + "service_spec_yaml_fixtures.js", files);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::size_t count = 0;
  while (std::getline(lines, line)) {
    const Json fixture = Json::parse(line);
    // The path comes from the output line, so each record is matched with its own file whatever
    // order the script prints in.
    const std::string file = fixture["file"].get<std::string>();
    QFile in(QString::fromStdString(file));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file;
    const QByteArray text = in.readAll();
    // The view borrows the bytes of text, which has to outlive this call; the size is passed
    // along, so no terminator is looked for.
    const ServiceSpec fromYaml = ServiceSpec::fromYaml(std::string_view(text.constData(), std::size_t(text.size())));
    const ServiceSpec fromJson = ServiceSpec::fromJson(fixture["json"]);
    // Comparing the written JSON shows which keys differ; the record comparison after it can also
    // see differences that writing leaves out.
    EXPECT_EQ(fromYaml.toJson(), fromJson.toJson()) << file;
    EXPECT_EQ(fromYaml, fromJson) << file;
    ++count;
  }
  // If the script printed nothing, the loop would not run and no check would fail; the count
  // catches that and skipped files.
  EXPECT_EQ(count, files.size());
}

}  // namespace
}  // namespace tandrel
