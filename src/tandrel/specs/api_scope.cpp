/*
 * Converts room permission scopes between JSON and typed grants, and builds the preset scopes.
 * ApiScope::fromJson reads one optional grant per area, and toJson mirrors that in a fixed key
 * order. Missing input means different things at two levels: a missing area stays unset and grants
 * nothing, whereas a missing boolean inside a present area takes its default, which is often true.
 * The presets start from full() and remove areas, and AgentRoomGrant wraps a finished scope.
 */
#include "tandrel/specs/api_scope.h"

namespace tandrel {

LivekitGrant LivekitGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.breakoutRooms = r.optTextList("breakout_rooms")};
}

Json LivekitGrant::toJson() const {
  return RecordWriter().whenSet("breakout_rooms", breakoutRooms).take();
}

QueuesGrant QueuesGrant::fromJson(const Json& object) {
  RecordReader r(object);
  // For example, {"send": []} is written back as {"send": [], "list": true}: send is set but
  // empty, receive is unset and skipped, and list takes its default.
  return {.send = r.optTextList("send"),
          .receive = r.optTextList("receive"),
          .list = r.boolOr("list", true)};
}

Json QueuesGrant::toJson() const {
  return RecordWriter().whenSet("send", send).whenSet("receive", receive).always("list", list).take();
}

MessagingGrant MessagingGrant::fromJson(const Json& object) {
  RecordReader r(object);
  // The fallbacks here and in the other grants repeat the member initializers in the header and
  // must change together with them; otherwise reading {} would differ from the MessagingGrant{}
  // that full() uses.
  return {.broadcast = r.boolOr("broadcast", true),
          .list = r.boolOr("list", true),
          .send = r.boolOr("send", true)};
}

Json MessagingGrant::toJson() const {
  return RecordWriter().always("broadcast", broadcast).always("list", list).always("send", send).take();
}

TableGrant TableGrant::fromJson(const Json& object) {
  RecordReader r(object);
  // A table given by name alone can be read but not written or altered; those two rights must be
  // asked for.
  return {.name = r.text("name"),
          .namespace_ = r.optTextList("namespace"),
          .write = r.boolOr("write", false),
          .read = r.boolOr("read", true),
          .alter = r.boolOr("alter", false)};
}

Json TableGrant::toJson() const {
  return RecordWriter()
      .always("name", name)
      .whenSet("namespace", namespace_)
      .always("write", write)
      .always("read", read)
      .always("alter", alter)
      .take();
}

DatasetGrant DatasetGrant::fromJson(const Json& object) {
  RecordReader r(object);
  // A table without a name fails the whole dataset grant, since no partial list is returned.
  return {.tables = r.optList<TableGrant>("tables"), .listTables = r.boolOr("list_tables", true)};
}

Json DatasetGrant::toJson() const {
  return RecordWriter().whenSet("tables", tables).always("list_tables", listTables).take();
}

MemoryPermissions MemoryPermissions::fromJson(const Json& object) {
  RecordReader r(object);
  // Each operation is granted unless set to false, so {"drop": false} leaves the other seven true.
  return {.create = r.boolOr("create", true),
          .drop = r.boolOr("drop", true),
          .inspect = r.boolOr("inspect", true),
          .query = r.boolOr("query", true),
          .upsert = r.boolOr("upsert", true),
          .ingest = r.boolOr("ingest", true),
          .recall = r.boolOr("recall", true),
          .optimize = r.boolOr("optimize", true)};
}

Json MemoryPermissions::toJson() const {
  return RecordWriter()
      .always("create", create)
      .always("drop", drop)
      .always("inspect", inspect)
      .always("query", query)
      .always("upsert", upsert)
      .always("ingest", ingest)
      .always("recall", recall)
      .always("optimize", optimize)
      .take();
}

MemoryEntryGrant MemoryEntryGrant::fromJson(const Json& object) {
  RecordReader r(object);
  // Missing permissions become a default MemoryPermissions, which allows everything. An entry that
  // holds just a name is therefore written back with all eight flags spelled out.
  return {.name = r.text("name"),
          .namespace_ = r.optTextList("namespace"),
          .permissions = r.optRecord<MemoryPermissions>("permissions").value_or(MemoryPermissions{})};
}

Json MemoryEntryGrant::toJson() const {
  return RecordWriter()
      .always("name", name)
      .whenSet("namespace", namespace_)
      .always("permissions", permissions)
      .take();
}

MemoryGrant MemoryGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.list = r.boolOr("list", true), .memories = r.optList<MemoryEntryGrant>("memories")};
}

Json MemoryGrant::toJson() const {
  return RecordWriter().always("list", list).whenSet("memories", memories).take();
}

SyncPathGrant SyncPathGrant::fromJson(const Json& object) {
  RecordReader r(object);
  // A path is limited to reading only when the JSON says so.
  return {.path = r.text("path"), .readOnly = r.boolOr("read_only", false)};
}

Json SyncPathGrant::toJson() const {
  return RecordWriter().always("path", path).always("read_only", readOnly).take();
}

SyncGrant SyncGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.paths = r.optList<SyncPathGrant>("paths")};
}

Json SyncGrant::toJson() const { return RecordWriter().whenSet("paths", paths).take(); }

StoragePathGrant StoragePathGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.path = r.text("path"), .readOnly = r.boolOr("read_only", false)};
}

Json StoragePathGrant::toJson() const {
  return RecordWriter().always("path", path).always("read_only", readOnly).take();
}

StorageGrant StorageGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.paths = r.optList<StoragePathGrant>("paths")};
}

Json StorageGrant::toJson() const { return RecordWriter().whenSet("paths", paths).take(); }

ContainersGrant ContainersGrant::fromJson(const Json& object) {
  RecordReader r(object);
  // Reading {} turns on logs and use_containers and leaves pull and run unset, the same value as
  // ContainersGrant{}.
  return {.logs = r.boolOr("logs", true),
          .pull = r.optTextList("pull"),
          .run = r.optTextList("run"),
          .useContainers = r.boolOr("use_containers", true)};
}

Json ContainersGrant::toJson() const {
  return RecordWriter()
      .always("logs", logs)
      .whenSet("pull", pull)
      .whenSet("run", run)
      .always("use_containers", useContainers)
      .take();
}

DeveloperGrant DeveloperGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.logs = r.boolOr("logs", true)};
}

Json DeveloperGrant::toJson() const { return RecordWriter().always("logs", logs).take(); }

AgentsGrant AgentsGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.registerAgent = r.boolOr("register_agent", true),
          .registerPublicToolkit = r.boolOr("register_public_toolkit", true),
          .registerPrivateToolkit = r.boolOr("register_private_toolkit", true),
          .call = r.boolOr("call", true),
          .useAgents = r.boolOr("use_agents", true),
          .useTools = r.boolOr("use_tools", true),
          .allowedToolkits = r.optTextList("allowed_toolkits")};
}

Json AgentsGrant::toJson() const {
  // The toolkit list goes through always, not whenSet as the other optional lists do, so that an
  // unset list still appears, as null. Switching it would change the canonical form.
  return RecordWriter()
      .always("register_agent", registerAgent)
      .always("register_public_toolkit", registerPublicToolkit)
      .always("register_private_toolkit", registerPrivateToolkit)
      .always("call", call)
      .always("use_agents", useAgents)
      .always("use_tools", useTools)
      .always("allowed_toolkits", allowedToolkits)
      .take();
}

LLMGrant LLMGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.models = r.optTextList("models")};
}

Json LLMGrant::toJson() const { return RecordWriter().whenSet("models", models).take(); }

AdminGrant AdminGrant::fromJson(const Json& object) {
  RecordReader r(object);  // any object will do
  return {};
}

// This grant carries no data, so its presence alone counts: {} under "admin" grants the area, a
// missing key does not.
Json AdminGrant::toJson() const { return Json::object(); }

OAuthEndpoint OAuthEndpoint::fromJson(const Json& object) {
  RecordReader r(object);
  return {.endpoint = r.text("endpoint"), .clientId = r.text("client_id")};
}

Json OAuthEndpoint::toJson() const {
  return RecordWriter().always("endpoint", endpoint).always("client_id", clientId).take();
}

SecretsGrant SecretsGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.requestOauthToken = r.optList<OAuthEndpoint>("request_oauth_token")};
}

Json SecretsGrant::toJson() const {
  return RecordWriter().whenSet("request_oauth_token", requestOauthToken).take();
}

TunnelsGrant TunnelsGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.ports = r.optTextList("ports")};
}

Json TunnelsGrant::toJson() const { return RecordWriter().whenSet("ports", ports).take(); }

ServicesGrant ServicesGrant::fromJson(const Json& object) {
  RecordReader r(object);
  return {.list = r.boolOr("list", true)};
}

Json ServicesGrant::toJson() const { return RecordWriter().always("list", list).take(); }

namespace {

// The first of "dataset", "database", "datasets" that is not missing decides;
// a value there that is not an object leaves the area absent without failing.
std::optional<DatasetGrant> datasetGrantFromJson(const RecordReader& r) {
  // The order is the precedence. With {"dataset": 5, "database": {}} the loop ends at "dataset"
  // with nullopt and "database" is not looked at. With only {"database": {}} it returns a default
  // grant, which ApiScope::toJson writes under "dataset".
  for (const char* key : {"dataset", "database", "datasets"}) {
    auto f = r.field(key);
    if (f.isMissing()) continue;
    // Keeps a value that is not an object away from DatasetGrant::fromJson, which would throw.
    // Errors inside an object, such as a table without a name, still throw.
    if (!f.value->is_object()) return std::nullopt;
    return DatasetGrant::fromJson(*f.value);
  }
  return std::nullopt;
}

}  // namespace

ApiScope ApiScope::fromJson(const Json& object) {
  RecordReader r(object);
  // The scope is filled as a local, so an exception from one area discards it and the caller gets
  // no half-read permissions.
  ApiScope scope;
  scope.livekit = r.optRecord<LivekitGrant>("livekit");
  scope.queues = r.optRecord<QueuesGrant>("queues");
  scope.messaging = r.optRecord<MessagingGrant>("messaging");
  // This area bypasses optRecord because it has alternative keys and tolerates a value of the
  // wrong kind.
  scope.dataset = datasetGrantFromJson(r);
  scope.memory = r.optRecord<MemoryGrant>("memory");
  scope.sync = r.optRecord<SyncGrant>("sync");
  scope.storage = r.optRecord<StorageGrant>("storage");
  scope.containers = r.optRecord<ContainersGrant>("containers");
  scope.developer = r.optRecord<DeveloperGrant>("developer");
  scope.agents = r.optRecord<AgentsGrant>("agents");
  scope.llm = r.optRecord<LLMGrant>("llm");
  scope.admin = r.optRecord<AdminGrant>("admin");
  scope.secrets = r.optRecord<SecretsGrant>("secrets");
  scope.tunnels = r.optRecord<TunnelsGrant>("tunnels");
  scope.services = r.optRecord<ServicesGrant>("services");
  return scope;
}

Json ApiScope::toJson() const {
  // whenSet tests presence, not content, so a grant whose own JSON is {} is still written.
  // Dropping it would turn a granted area into an ungranted one on the next read.
  return RecordWriter()
      .whenSet("livekit", livekit)
      .whenSet("queues", queues)
      .whenSet("messaging", messaging)
      .whenSet("dataset", dataset)
      .whenSet("memory", memory)
      .whenSet("sync", sync)
      .whenSet("storage", storage)
      .whenSet("containers", containers)
      .whenSet("developer", developer)
      .whenSet("agents", agents)
      .whenSet("llm", llm)
      .whenSet("admin", admin)
      .whenSet("secrets", secrets)
      .whenSet("tunnels", tunnels)
      .whenSet("services", services)
      .take();
}

ApiScope ApiScope::full() {
  // Each grant type is named because a bare {} would leave the optional empty and the area
  // ungranted. A new area must be added here as well as in fromJson and toJson; both other presets
  // then include it unless they reset it.
  return {.livekit = LivekitGrant{},
          .queues = QueuesGrant{},
          .messaging = MessagingGrant{},
          .dataset = DatasetGrant{},
          .memory = MemoryGrant{},
          .sync = SyncGrant{},
          .storage = StorageGrant{},
          .containers = ContainersGrant{},
          .developer = DeveloperGrant{},
          .agents = AgentsGrant{},
          .llm = LLMGrant{},
          .admin = AdminGrant{},
          .secrets = SecretsGrant{},
          .tunnels = TunnelsGrant{},
          .services = ServicesGrant{}};
}

ApiScope ApiScope::userDefault() {
  // Twelve of the fifteen areas remain. Secrets stay and memory goes, the reverse of agentDefault.
  ApiScope scope = full();
  scope.memory.reset();
  scope.admin.reset();
  scope.tunnels.reset();
  return scope;
}

ApiScope ApiScope::agentDefault() {
  // Because this subtracts from full(), an agent also receives any area added there later, unless
  // it is reset here.
  ApiScope scope = full();
  scope.admin.reset();
  scope.secrets.reset();
  scope.tunnels.reset();
  return scope;
}

AgentRoomGrant AgentRoomGrant::fromJson(const Json& object) {
  // Reading through ApiScope keeps the area rules, such as the alternative dataset keys, the same
  // for both types.
  return fromApiScope(ApiScope::fromJson(object));
}

AgentRoomGrant AgentRoomGrant::fromApiScope(const ApiScope& scope) {
  AgentRoomGrant grant;
  // Assigns only the base part of the grant. That carries everything over because AgentRoomGrant
  // has no fields of its own; one added there would keep its default here.
  static_cast<ApiScope&>(grant) = scope;
  return grant;
}

}  // namespace tandrel
