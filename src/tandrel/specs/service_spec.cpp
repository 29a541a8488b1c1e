/*
 * Builds service specifications from YAML or JSON and writes them back as JSON. YAML text is
 * loaded as a node graph, its mapping keys are checked, and then it is converted to JSON and
 * handed to ServiceSpec::fromJson, which reads ports, container and the other parts through the
 * nested types. The toJson methods choose key by key whether an absent value is dropped or written
 * as null. The copyWith methods return new values and leave their source alone. The toString
 * methods give readable text without client secrets or header values.
 */
#include "tandrel/specs/service_spec.h"

#include "core/errors.h"
#include "yaml/load_yaml.h"
#include "yaml/yaml_json.h"

#include <unordered_set>
#include <variant>
#include <vector>

namespace tandrel {

namespace {

// Replaces `current` with `given` when given.
template <class T>
std::optional<T> givenOr(const std::optional<T>& given, const std::optional<T>& current) {
  // value_or would return a T and lose the unset state. Only presence counts, so a given false or
  // empty list replaces the current value, while an unset one cannot clear it.
  return given ? given : current;
}

void appendList(std::string& text, const TextList& items) {
  text += '[';
  // The separator goes before each item but the first: a and b give [a, b], and no items give [].
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
  text += ']';
}

// JSON objects take text keys only; the YAML reader would turn a number or
// boolean key into its text, which a specification must not silently accept.
// Walks the node graph once (aliases may share nodes or form cycles) without
// recursion, so deep nesting cannot exhaust the stack here.
void requireTextKeys(const YamlNode& root) {
  // Nodes are told apart by address, so an alias to a node already expanded is skipped and a cycle
  // ends. The pointers are borrowed, so the document has to outlive the walk.
  std::unordered_set<const YamlNode*> seen;
  std::vector<const YamlNode*> pending{&root};
  while (!pending.empty()) {
    // Taking from the back visits later siblings first. For a list of {1: a} and {2: b} the error
    // therefore points at key 2.
    const YamlNode* node = pending.back();
    pending.pop_back();
    if (!seen.insert(node).second) continue;
    if (const YamlList* list = node->asList()) {
      pending.insert(pending.end(), list->nodes().begin(), list->nodes().end());
    } else if (const YamlMap* map = node->asMap()) {
      for (const YamlMap::Entry& entry : map->nodes()) {
        // asScalar gives null for a list or map used as a key, which is rejected like a number: 1:
        // a fails while "1": a passes. An accepted key is a scalar without children, so only the
        // value is queued.
        const YamlScalar* key = entry.key->asScalar();
        if (!key || !std::holds_alternative<std::string_view>(key->value())) {
          throw YamlException("Mapping key cannot be converted to JSON.", entry.key->span());
        }
        pending.push_back(entry.value);
      }
    }
  }
}

}  // namespace

ServiceMetadata ServiceMetadata::fromJson(const Json& object) {
  RecordReader r(object);
  return {.name = r.text("name"),
          .description = r.optText("description"),
          .repo = r.optText("repo"),
          .icon = r.optText("icon"),
          .annotations = r.textMap("annotations")};
}

Json ServiceMetadata::toJson() const {
  return RecordWriter()
      .always("name", name)
      .whenSet("description", description)
      .whenSet("repo", repo)
      .whenSet("icon", icon)
      .always("annotations", annotations)
      .take();
}

ExternalServiceSpec ExternalServiceSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.url = r.optText("url")};
}

Json ExternalServiceSpec::toJson() const { return RecordWriter().always("url", url).take(); }

PortNum PortNum::fromInt(std::int64_t number) {
  if (number <= 0) throw ArgumentError("", "Port number must be > 0", std::to_string(number));
  return PortNum(number);
}

PortNum PortNum::fromJson(const Json& value) {
  // Null counts as the star, so toJson writes it back as "*".
  if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>() == "*")) return star();
  if (value.is_number_integer()) {
    // is_number_integer also holds for unsigned values, so one above INT64_MAX has to be caught
    // before the signed conversion: 9223372036854775808 would turn negative. It ends in the error
    // below, as do 80.5 and the text "80". 0 is in range here and fails in fromInt with a
    // different message.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
      // Beyond the 64-bit range: not a number this record can hold.
    } else {
      return fromInt(value.get<std::int64_t>());
    }
  }
  const std::string text = record::textForm(value);
  throw ArgumentError("", "Invalid PortNum value: " + text, text);
}

Json PortNum::toJson() const { return number_ ? Json(*number_) : Json("*"); }

std::string PortNum::toString() const { return number_ ? std::to_string(*number_) : "*"; }

AllowedMcpToolFilter AllowedMcpToolFilter::fromJson(const Json& object) {
  RecordReader r(object);
  return {.toolNames = r.optTextList("tool_names"), .readOnly = r.optBool("read_only")};
}

// A set but empty tool_names is written as [], which keeps it distinct from a filter without the
// key.
Json AllowedMcpToolFilter::toJson() const {
  return RecordWriter().whenSet("tool_names", toolNames).whenSet("read_only", readOnly).take();
}

OAuthClientConfig OAuthClientConfig::copyWith(const Changes& changes) const {
  return {.clientId = givenOr(changes.clientId, clientId),
          .clientSecret = givenOr(changes.clientSecret, clientSecret),
          .authorizationEndpoint = givenOr(changes.authorizationEndpoint, authorizationEndpoint),
          .tokenEndpoint = givenOr(changes.tokenEndpoint, tokenEndpoint),
          .noPkce = givenOr(changes.noPkce, noPkce),
          .scopes = givenOr(changes.scopes, scopes)};
}

OAuthClientConfig OAuthClientConfig::fromJson(const Json& object) {
  RecordReader r(object);
  return {.clientId = r.optText("client_id"),
          .clientSecret = r.optText("client_secret"),
          .authorizationEndpoint = r.optText("authorization_endpoint"),
          .tokenEndpoint = r.optText("token_endpoint"),
          .noPkce = r.optBool("no_pkce"),
          .scopes = r.optTextList("scopes")};
}

// Writes the real client_secret, which toString replaces with a marker.
Json OAuthClientConfig::toJson() const {
  return RecordWriter()
      .whenSet("client_id", clientId)
      .whenSet("authorization_endpoint", authorizationEndpoint)
      .whenSet("token_endpoint", tokenEndpoint)
      .whenSet("client_secret", clientSecret)
      .whenSet("no_pkce", noPkce)
      .whenSet("scopes", scopes)
      .take();
}

std::string OAuthClientConfig::toString() const {
  std::string text = "OAuthClientConfig(";
  const char* separator = "";
  // separator is empty until the first call, so whichever member comes first gets no comma:
  // token_endpoint t and no_pkce false give OAuthClientConfig(token_endpoint: t, no_pkce: false).
  auto member = [&](const char* name, const std::string& value) {
    text += separator;
    text += name;
    text += ": ";
    text += value;
    separator = ", ";
  };
  if (clientId) member("client_id", *clientId);
  if (authorizationEndpoint) member("authorization_endpoint", *authorizationEndpoint);
  if (tokenEndpoint) member("token_endpoint", *tokenEndpoint);
  if (clientSecret) member("client_secret", "<hidden>");
  if (noPkce) member("no_pkce", *noPkce ? "true" : "false");
  if (scopes) {
    std::string list;
    appendList(list, *scopes);
    member("scopes", list);
  }
  return text + ")";
}

std::ostream& operator<<(std::ostream& out, const OAuthClientConfig& config) { return out << config.toString(); }

// Unlike the other copyWith methods here, an unset argument clears api instead of keeping it. To
// keep the current scope, the caller has to pass it in.
TandrelEndpointSpec TandrelEndpointSpec::copyWith(std::optional<ApiScope> scope) const {
  return {.identity = identity, .api = std::move(scope)};
}

TandrelEndpointSpec TandrelEndpointSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.identity = r.text("identity"), .api = r.optRecord<ApiScope>("api")};
}

Json TandrelEndpointSpec::toJson() const {
  return RecordWriter().always("identity", identity).whenSet("api", api).take();
}

MCPEndpointSpec MCPEndpointSpec::copyWith(const Changes& changes) const {
  return {.label = changes.label.value_or(label),
          .description = givenOr(changes.description, description),
          .allowedTools = givenOr(changes.allowedTools, allowedTools),
          .headers = givenOr(changes.headers, headers),
          .requireApproval = givenOr(changes.requireApproval, requireApproval),
          .oauth = givenOr(changes.oauth, oauth),
          .openaiConnectorId = givenOr(changes.openaiConnectorId, openaiConnectorId)};
}

MCPEndpointSpec MCPEndpointSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.label = r.text("label"),
          .description = r.optText("description"),
          .allowedTools = r.optList<AllowedMcpToolFilter>("allowed_tools"),
          .headers = r.optTextMap("headers"),
          .requireApproval = r.optText("require_approval"),
          .oauth = r.optRecord<OAuthClientConfig>("oauth"),
          .openaiConnectorId = r.optText("openai_connector_id")};
}

// An unset description is written as null, while the other optional members are dropped.
Json MCPEndpointSpec::toJson() const {
  return RecordWriter()
      .always("label", label)
      .always("description", description)
      .whenSet("allowed_tools", allowedTools)
      .whenSet("headers", headers)
      .whenSet("require_approval", requireApproval)
      .whenSet("oauth", oauth)
      .whenSet("openai_connector_id", openaiConnectorId)
      .take();
}

std::string MCPEndpointSpec::toString() const {
  std::string text = "MCPEndpointSpec(label: " + label;
  if (headers) {
    TextList names;
    // Only the header names are collected, because a value may carry a credential. description and
    // allowedTools are not shown at all.
    for (const auto& [name, value] : *headers) names.push_back(name);
    text += ", headers: ";
    appendList(text, names);
  }
  if (requireApproval) text += ", require_approval: " + *requireApproval;
  if (oauth) text += ", oauth: " + oauth->toString();
  if (openaiConnectorId) text += ", openai_connector_id: " + *openaiConnectorId;
  return text + ")";
}

std::ostream& operator<<(std::ostream& out, const MCPEndpointSpec& endpoint) {
  return out << endpoint.toString();
}

// Giving only mcp resets tandrel, and giving only tandrel resets mcp, so an endpoint can change
// its kind in one call. With neither given both stay as they are.
EndpointSpec EndpointSpec::copyWith(const Changes& changes) const {
  return {.path = changes.path.value_or(path),
          .tandrel = changes.mcp ? std::nullopt : givenOr(changes.tandrel, tandrel),
          .mcp = changes.tandrel ? std::nullopt : givenOr(changes.mcp, mcp),
          .annotations = annotations};
}

EndpointSpec EndpointSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.path = r.text("path"),
          .tandrel = r.optRecord<TandrelEndpointSpec>("tandrel"),
          .mcp = r.optRecord<MCPEndpointSpec>("mcp"),
          .annotations = r.optTextMap("annotations")};
}

Json EndpointSpec::toJson() const {
  return RecordWriter()
      .always("path", path)
      .whenSet("tandrel", tandrel)
      .whenSet("mcp", mcp)
      .whenSet("annotations", annotations)
      .take();
}

// A given endpoints list replaces the old one as a whole, and an empty one removes all endpoints.
// hostPort, published, public_ and annotations are carried over.
PortSpec PortSpec::copyWith(const Changes& changes) const {
  return {.num = changes.num.value_or(num),
          .hostPort = hostPort,
          .type = givenOr(changes.type, type),
          .endpoints = changes.endpoints.value_or(endpoints),
          .liveness = givenOr(changes.liveness, liveness),
          .published = published,
          .public_ = public_,
          .annotations = annotations};
}

PortSpec PortSpec::fromJson(const Json& object) {
  RecordReader r(object);
  // num may be a number or the text "*", so the raw field goes to PortNum::fromJson instead of
  // through a reader for a single type. Without it the port is the star.
  const auto num = r.field("num");
  return {.num = num.isPresent() ? PortNum::fromJson(*num.value) : PortNum::star(),
          .hostPort = r.optInt("host_port"),
          .type = r.optText("type"),
          .endpoints = r.list<EndpointSpec>("endpoints"),
          .liveness = r.optText("liveness"),
          .published = r.optBool("published"),
          .public_ = r.optBool("public"),
          .annotations = r.optTextMap("annotations")};
}

Json PortSpec::toJson() const {
  return RecordWriter()
      .always("num", num)
      .whenSet("host_port", hostPort)
      .whenSet("type", type)
      .whenNotEmpty("endpoints", endpoints)
      .whenSet("liveness", liveness)
      .whenSet("published", published)
      .whenSet("public", public_)
      .whenSet("annotations", annotations)
      .take();
}

// container and external follow the rule of tandrel and mcp in EndpointSpec::copyWith: giving only
// an external drops the current container, and the reverse. id and agents are carried over.
ServiceSpec ServiceSpec::copyWith(const Changes& changes) const {
  return {.metadata = changes.metadata.value_or(metadata),
          .id = id,
          .ports = changes.ports.value_or(ports),
          .container = changes.external ? std::nullopt : givenOr(changes.container, container),
          .agents = agents,
          .external = changes.container ? std::nullopt : givenOr(changes.external, external)};
}

ServiceSpec ServiceSpec::fromJson(const Json& object) {
  RecordReader r(object);
  (void)r.optText("version");  // checked for type; the record is always v1
  (void)r.optText("kind");     // and always "Service"
  return {.metadata = r.record<ServiceMetadata>("metadata"),
          .id = r.optText("id"),
          .ports = r.list<PortSpec>("ports"),
          .container = r.optRecord<ContainerSpec>("container"),
          .agents = r.list<AgentSpec>("agents"),
          .external = r.optRecord<ExternalServiceSpec>("external")};
}

ServiceSpec ServiceSpec::fromYaml(std::string_view text) {
  const YamlDocument document = loadYamlDocument(text);
  // The check has to come before the conversion, since afterwards a key 1 and a key "1" are both
  // text. document stays alive across both calls, as the borrowed node pointers need.
  requireTextKeys(document.contentsNode());
  return fromJson(yaml::toJson(document));
}

// version and kind are constants, so a specification read with version "v2" is written as "v1".
// Empty ports and agents are dropped.
Json ServiceSpec::toJson() const {
  return RecordWriter()
      .always("version", "v1")
      .always("kind", "Service")
      .whenSet("id", id)
      .always("metadata", metadata)
      .whenSet("container", container)
      .whenSet("external", external)
      .whenNotEmpty("ports", ports)
      .whenNotEmpty("agents", agents)
      .take();
}

}  // namespace tandrel
