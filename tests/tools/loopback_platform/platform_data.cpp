/*
 * Builds and serves the in-memory records behind the platform's account interface. `seeded` makes
 * three contrasting projects, using the helpers above it for times relative to now, secrets drawn
 * at random and computed usage figures. The lookups return pointers into the vectors of these
 * records, or null when nothing matches, so callers can edit in place but must not keep a pointer
 * across an insertion or removal. The JSON methods choose which fields a client gets to see, and
 * `page` cuts long lists into parts.
 */
#include "tools/loopback_platform/platform_data.h"

#include "core/timestamp.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <cmath>

namespace tandrel::loopback {

namespace {

// Negative seconds give a past time. The sum is done in microseconds, so -3600 takes 3,600,000,000
// from the current time.
std::string isoTime(std::int64_t secondsFromNow) {
  const Timestamp now = Timestamp::systemNow();
  return Timestamp::fromMicros(now.micros() + secondsFromNow * 1'000'000).toIso8601();
}

// Widened before the multiplication, so the seconds are computed in 64 bits.
std::string hoursAgo(int hours) { return isoTime(-std::int64_t(hours) * 3600); }

// Secret values are drawn for each run: no value is built in.
std::string randomSecretBase64(const std::string& prefix) {
  // `fillRange` counts 32-bit words, not bytes: 16 bytes are 4 words. A size that is no multiple
  // of four would leave its last bytes zero.
  QByteArray bytes(16, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  // The secret is wrapped as a "value" field after its prefix, with 32 hex digits for the 16
  // bytes. It is this whole JSON text that gets encoded, so a reader decodes base64 first and then
  // parses.
  const Json value = {{"value", prefix + bytes.toHex().toStdString()}};
  return QByteArray::fromStdString(value.dump()).toBase64().toStdString();
}

Json service(const std::string& id, const std::string& name, const std::string& description, const std::string& image,
             int port) {
  Json spec = Json::object();
  spec["version"] = "v1";
  spec["kind"] = "Service";
  spec["id"] = id;
  spec["metadata"] = {{"name", name}, {"description", description}};
  spec["container"] = {{"image", image}};
  spec["ports"] = Json::array({Json{{"num", port}, {"type", "http"}}});
  return spec;
}

// Hourly model-proxy usage over the last `days`, two models, figures that
// rise and fall over the day so the graph has a shape.
std::vector<Json> usageRows(int days, double scale) {
  std::vector<Json> rows;
  // Whole hours since the epoch; the division discards the part of the current hour that has
  // passed.
  const std::int64_t hourNow = Timestamp::systemNow().micros() / 3'600'000'000LL;
  // Counts down so that the rows run from oldest to newest, and stops at 1 to leave out the
  // unfinished hour. Fourteen days make 336 hours and, with two models, 672 rows; zero days make
  // none.
  for (int h = days * 24; h >= 1; --h) {
    const std::int64_t hour = hourNow - h;
    // Swings between 0 and 2 over a UTC day: 2 at hour 6, 1 at hours 0 and 12, and 0 at hour 18.
    const double wave = 1.0 + std::sin(double(hour % 24) / 24.0 * 6.283185307);
    const std::string start = Timestamp::fromMicros(hour * 3'600'000'000LL).toIso8601();
    const struct {
      const char* provider;
      const char* model;
      double perToken;
    } models[] = {{"openai", "gpt-4.1", 0.000008}, {"anthropic", "claude-sonnet-4", 0.000015}};
    for (const auto& m : models) {
      // The last term varies the curve by 0 to 399 tokens, fixed by the hour, so the same hour
      // gives the same figure in every run. At scale 1 a row lies between 1200 and 3399 tokens: a
      // wave of 2 and a remainder of 222 give 3222. Both models get the same number of tokens for
      // an hour and differ only in cost.
      const double tokens = std::round(scale * (1200.0 + 900.0 * wave + double((hour * 37) % 400)));
      Json row = Json::object();
      row["provider"] = m.provider;
      row["model"] = m.model;
      row["type"] = "output_tokens";
      row["total"] = tokens;
      // Rounded to four decimals: 3222 tokens at 0.000008 are 0.025776, stored as 0.0258.
      row["cost"] = std::round(tokens * m.perToken * 10000.0) / 10000.0;
      row["fees"] = 0.0;
      row["period_start"] = start;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace

Json PlatformUser::profileJson() const {
  return {{"id", id}, {"email", email}, {"first_name", firstName}, {"last_name", lastName},
          {"name", displayName()}};
}

// Unlike the profile, this carries the role flags and what follows from them: being an
// administrator or a developer is enough to create rooms and agents. Of the seeded members, only
// the third has neither role and so may create nothing.
Json PlatformUser::memberJson() const {
  return {{"id", id},
          {"email", email},
          {"first_name", firstName},
          {"last_name", lastName},
          {"is_admin", isAdmin},
          {"is_developer", isDeveloper},
          {"can_create_rooms", isAdmin || isDeveloper},
          {"can_create_agents", isAdmin || isDeveloper},
          {"can_use_llm_proxy", true}};
}

Json PlatformRoomRecord::toJson() const {
  return {{"id", id}, {"name", name}, {"metadata", metadata}, {"annotations", annotations}};
}

Json PlatformProject::toJson() const {
  // Computed at each call, so the project is 90 days old whenever it is asked for.
  Json project = {{"id", id}, {"name", name}, {"created_at", hoursAgo(24 * 90)}};
  // A project without a key has no "project_key" field at all, rather than an empty one.
  if (!key.empty()) project["project_key"] = key;
  return project;
}

// Compares the exact name and returns the first match.
PlatformRoomRecord* PlatformProject::room(const std::string& roomName) {
  for (auto& r : rooms) {
    if (r.name == roomName) return &r;
  }
  return nullptr;
}

// Leaves out the grants and the secrets that the record also holds.
Json PlatformAgentRecord::toJson() const { return {{"id", id}, {"name", name}, {"configuration", configuration}}; }

PlatformAgentRecord* PlatformProject::agentNamed(const std::string& agentName) {
  for (auto& a : agents) {
    if (a.name == agentName) return &a;
  }
  return nullptr;
}

// Agents can be found by id as well as by name; both searches cover this project's agents only.
PlatformAgentRecord* PlatformProject::agentWithId(const std::string& agentId) {
  for (auto& a : agents) {
    if (a.id == agentId) return &a;
  }
  return nullptr;
}

PlatformProject* PlatformData::project(const std::string& id) {
  for (auto& p : projects) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// Searches `members`, which holds the signed-in user too, as its first entry.
const PlatformUser* PlatformData::member(const std::string& id) const {
  for (const auto& m : members) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// Assembles the projects one by one and moves them into the result at the end. Times and secrets
// are made afresh on each call, while the ids are fixed, so tests can rely on them.
PlatformData PlatformData::seeded() {
  PlatformData data;
  data.user = {"6f1c2b8e-3d4a-4f5b-9c6d-7e8f9a0b1c2d", "ada@loopback.test", "Ada", "Lovelace", true, true};
  // The first entry is a copy of `user`, so a later change to one does not reach the other. The
  // agents' grants below refer to the second entry by its index, so the order matters.
  data.members = {data.user,
                  {"8a2d3c4b-5e6f-4a7b-8c9d-0e1f2a3b4c5d", "grace@loopback.test", "Grace", "Hopper", false, true},
                  {"9b3e4d5c-6f7a-4b8c-9d0e-1f2a3b4c5d6e", "alan@loopback.test", "Alan", "Turing", false, false}};

  PlatformProject research;
  research.id = "3c9f8e7d-6b5a-4c3d-8e2f-1a0b9c8d7e6f";
  research.name = "Research";
  research.key = "research";
  research.rooms = {{"b1a2c3d4-e5f6-4a7b-8c9d-aa0000000001", "lobby", {{"purpose", "the team's room"}}, {}, true},
                    {"b1a2c3d4-e5f6-4a7b-8c9d-aa0000000002", "design-review", Json::object(), {{"team", "design"}},
                     true}};
  research.apiKeys = {
      {{"id", "key-research-ci"}, {"name", "ci"}, {"description", "Continuous integration"},
       {"created_at", hoursAgo(24 * 12)}},
      {{"id", "key-research-notebook"}, {"name", "notebook"}, {"description", "Ada's notebook"},
       {"created_at", hoursAgo(5)}}};
  // Enough for a second page of the list.
  for (int i = 3; i <= 130; ++i) {
    // Pads to three digits (3 gives "003", 42 gives "042"), so that sorting by name follows the
    // numbers.
    const std::string n = (i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i);
    // Each key is an hour older than the one before. With the two above, the list comes to 130
    // keys.
    research.apiKeys.push_back({{"id", "key-research-" + n}, {"name", "worker-" + n},
                                {"description", "Batch worker " + n}, {"created_at", hoursAgo(24 * 30 + i)}});
  }
  research.secrets = {{{"id", "secret-research-openai"}, {"type", "api_key"}, {"name", "openai"},
                       {"data_base64", randomSecretBase64("sk-loopback-")}},
                      {{"id", "secret-research-github"}, {"type", "oauth"}, {"name", "github"},
                       {"data_base64", randomSecretBase64("gho_loopback_")}}};
  research.services = {service("svc-research-notebook", "notebook", "A notebook server for the team",
                               "registry.loopback.test/research/notebook:1.4", 8888),
                       service("svc-research-search", "search", "Full-text search over the room's files",
                               "registry.loopback.test/research/search:0.9", 9200)};
  // Ada holds a grant on the first agent; the second is Grace's alone.
  const auto agentSpec = [](const std::string& name, Json models, const std::string& instructions) {
    return Json{{"version", "v1"},
                {"kind", "ManagedAgent"},
                {"metadata", {{"name", name}, {"annotations", Json::object()}}},
                {"allowed_models", std::move(models)},
                {"instructions", instructions}};
  };
  // The secret repeats its agent's id in "agent_id", so the two have to be changed together.
  research.agents = {
      {"c1d2e3f4-a5b6-4c7d-8e9f-ab0000000001", "support-bot",
       agentSpec("support-bot",
                 Json::array({{{"provider", "openai"}, {"model", "gpt-5.5"}}, {{"provider", "anthropic"}, {"model", "haiku"}}}),
                 "Answer the team's support questions.\nAsk before closing a ticket.\n"),
       {{data.user.id, true}, {data.members[1].id, false}},
       {{{"id", "ticket-token"}, {"type", "opaque"}, {"name", "ticket-token"}, {"agent_id", "c1d2e3f4-a5b6-4c7d-8e9f-ab0000000001"},
         {"data_base64", randomSecretBase64("tt-loopback-")}}}},
      {"c1d2e3f4-a5b6-4c7d-8e9f-ab0000000002", "triage",
       agentSpec("triage", Json::array({{{"provider", "openai"}, {"model", "gpt-5.5-mini"}}}), "Sort incoming issues.\n"),
       {{data.members[1].id, true}},
       {}}};
  research.usage = usageRows(14, 1.0);
  // The last recharge lies 72 hours back and the recharge amount is 5000, which matches the first
  // transaction below.
  research.balance = {{"balance", 4250}, {"auto_recharge_threshold", 1000}, {"auto_recharge_amount", 5000},
                      {"last_recharge", hoursAgo(24 * 3)}, {"monthly_budget", 20000}};
  research.transactions = {
      {{"id", "txn-1"}, {"amount", 5000}, {"description", "Automatic recharge"}, {"created_at", hoursAgo(72)}},
      {{"id", "txn-2"}, {"amount", -750}, {"description", "Model proxy usage"}, {"created_at", hoursAgo(24)}}};
  research.subscribed = true;

  PlatformProject operations;
  operations.id = "7d6c5b4a-3f2e-4d1c-9b8a-0f1e2d3c4b5a";
  operations.name = "Operations";
  operations.key = "";  // made before project keys: the registry tab says so
  operations.rooms = {{"b1a2c3d4-e5f6-4a7b-8c9d-aa0000000003", "standup", Json::object(), Json::object(), true}};
  operations.apiKeys = {{{"id", "key-ops-deploy"}, {"name", "deploy"}, {"description", "Deployments"},
                         {"created_at", hoursAgo(24 * 40)}}};
  operations.secrets = {{{"id", "secret-ops-pager"}, {"type", "api_key"}, {"name", "pager"},
                         {"data_base64", randomSecretBase64("pg-loopback-")}}};
  operations.services = {service("svc-ops-status", "status", "The status page", "registry.loopback.test/ops/status:2.0",
                                 8080)};
  // Half as many days as Research at three tenths of the volume: 336 rows of at most 1020 tokens.
  // The rows are there although the project may not use the model proxy now.
  operations.usage = usageRows(7, 0.3);
  operations.canUseLlmProxy = false;
  // Only the balance, with no recharge or budget fields, so readers have to cope with their
  // absence.
  operations.balance = {{"balance", 500}};

  PlatformProject fieldNotes;
  fieldNotes.id = "5e4d3c2b-1a0f-4e9d-8c7b-6a5f4e3d2c1b";
  fieldNotes.name = "Field Notes";
  fieldNotes.key = "field-notes";
  fieldNotes.rooms = {{"b1a2c3d4-e5f6-4a7b-8c9d-aa0000000004", "notes", Json::object(), Json::object(), false}};
  fieldNotes.balance = {{"balance", 12.0}};
  // The one project here that sets the user's role to "member".
  fieldNotes.userRole = "member";

  // The order counts: the room tests take the first project to be Research.
  data.projects.push_back(std::move(research));
  data.projects.push_back(std::move(operations));
  data.projects.push_back(std::move(fieldNotes));
  return data;
}

// Returns up to `count` items from `offset` on, with the size of the whole list as "total" so that
// a client knows whether to ask again. Of 130 items, offset 100 and count 50 give the last 30 and
// a total of 130.
Json page(const std::vector<Json>& items, const std::string& key, std::size_t offset, std::size_t count) {
  Json list = Json::array();
  // An offset at or past the end never enters the loop and gives an empty list, not an error.
  for (std::size_t i = offset; i < items.size() && list.size() < count; ++i) list.push_back(items[i]);
  return {{key, std::move(list)}, {"total", items.size()}};
}

}  // namespace tandrel::loopback
