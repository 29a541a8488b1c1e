/*
 * Checks the rules behind the project pages: where to land, which tabs a role sees, how ids become
 * paths, which names and JSON texts are accepted, and how stored session rows become telemetry.
 * The tests share no state; they pass literals to a function and compare the result, often from a
 * table. In the telemetry tests rows are converted into export events and unusable ones are
 * counted as skipped. Log rows also have a direct route into viewer records, which has to agree
 * with exporting them, appending the events to a log and reading that back.
 */
#include "tandrel_studio/home/home_page.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/project_session_page.h"
#include "tandrel_studio/home/project_tabs.h"
#include "tandrel_studio/home/room_fields.h"
#include "tandrel_studio/home/room_list.h"
#include "tandrel_studio/home/session_telemetry.h"

#include "core/errors.h"
#include "devtools/room_event_log.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// Keeps the order of the visible tabs, so comparisons check order as well as membership. A visible
// tab must have an item, because it is dereferenced here.
QStringList itemsFor(const std::optional<ProjectRoleInfo>& role) {
  QStringList items;
  for (const auto* tab : visibleProjectTabs(role)) items << *tab->item;
  return items;
}

// A stored project wins without being looked up: "stale" is returned before any list has arrived,
// and "p2" even though the list is empty. With nothing stored, a missing list and an empty one
// both give no project.
TEST(HomeRulesTest, LandsOnTheStoredProjectElseTheFirstListedOne) {
  const std::vector<Json> two = {{{"id", "p1"}}, {{"id", "p2"}}};
  EXPECT_EQ(landingProject(std::string("stale"), std::nullopt), "stale");
  EXPECT_EQ(landingProject(std::string("p2"), std::vector<Json>{}), "p2");
  EXPECT_EQ(landingProject(std::nullopt, two), "p1");
  EXPECT_FALSE(landingProject(std::nullopt, std::vector<Json>{}));
  EXPECT_FALSE(landingProject(std::nullopt, std::nullopt));
}

// Old names are mapped to current ones, such as "usage" to "llm-proxy", and no tab means rooms. An
// unknown tab passes through unchanged and is recognised by having no title, so titles are looked
// up on the resolved name.
TEST(HomeRulesTest, TabAliasesAndTitles) {
  const struct {
    std::optional<QString> tab;
    QString resolved;
    std::optional<QString> title;
  } cases[] = {
      {std::nullopt, "rooms", "Rooms"},
      {"registries", "registry", "Registry"},
      {"usage", "llm-proxy", "LLM Proxy"},
      {"mail", "mail", "Mailboxes"},
      {"domains", "domains", "Routes"},
      {"billing", "billing", "Billing"},
      {"nonsense", "nonsense", std::nullopt},
  };
  for (const auto& c : cases) {
    const QString resolved = resolveProjectTab(c.tab);
    EXPECT_EQ(resolved, c.resolved);
    EXPECT_EQ(projectPageTitle(resolved), c.title) << resolved.toStdString();
  }
  // Adding or removing a tab means changing this number along with the lists of the next test.
  EXPECT_EQ(projectTabs().size(), 17u);
}

// Sessions depends on the flag in ProjectRoleInfo, not on the role: a developer without the flag
// does not see it, while ProjectRole::none with the flag does. No role information is treated like
// ProjectRole::none without the flag.
TEST(HomeRulesTest, NavigationItemsByRoleWithSessionsAfterAgentsForDevelopers) {
  const QStringList everyone = {"Rooms", "Agents", "LLM Proxy"};
  const QStringList member = {"Rooms", "Agents", "Members & Roles", "Feeds", "LLM Proxy"};
  const QStringList developer = {"Rooms",   "Agents",          "Members & Roles", "Scheduled Tasks",
                                 "Mailboxes", "Feeds",          "System Services", "Registry",
                                 "Project Secrets", "Webhooks", "LLM Proxy",       "OAuth Clients"};
  const QStringList admin = {"Rooms",   "Agents",   "Members & Roles", "Routes",   "Scheduled Tasks",
                             "Mailboxes", "Feeds",  "API Keys",        "System Services", "Registry",
                             "Project Secrets", "Webhooks", "LLM Proxy", "OAuth Clients", "Integrations"};
  // Takes the list by value, so the originals stay usable for the rows without the flag. Index 2
  // is the place right after Agents, which is second in each list.
  auto with = [](QStringList items) {
    items.insert(2, "Sessions");
    return items;
  };
  const struct {
    std::optional<ProjectRoleInfo> role;
    QStringList items;
  } cases[] = {
      {std::nullopt, everyone},
      {ProjectRoleInfo{ProjectRole::none, false}, everyone},
      {ProjectRoleInfo{ProjectRole::none, true}, with(everyone)},
      {ProjectRoleInfo{ProjectRole::member, false}, member},
      {ProjectRoleInfo{ProjectRole::member, true}, with(member)},
      {ProjectRoleInfo{ProjectRole::developer, false}, developer},
      {ProjectRoleInfo{ProjectRole::admin, false}, admin},
      {ProjectRoleInfo{ProjectRole::admin, true}, with(admin)},
  };
  for (const auto& c : cases) EXPECT_EQ(itemsFor(c.role), c.items) << c.items.join(", ").toStdString();
}

// Separators inside an id must be escaped, or they would change the route: a raw "/" would start a
// new segment and a raw "#" would begin a fragment. "a/ b" becomes "a%2F%20b", and decodedSegment
// turns it back.
TEST(HomeRulesTest, PathsCarryIdsAndNamesAsOneEncodedSegment) {
  EXPECT_EQ(projectPath("p1", "rooms"), "/projects/p1/rooms");
  EXPECT_EQ(roomPath("p 1", "a/b?c"), "/projects/p%201/rooms/a%2Fb%3Fc");
  EXPECT_EQ(sessionPath("p1", "a/ b"), "/projects/p1/sessions/a%2F%20b");
  EXPECT_EQ(agentPath("p1", "bot#1"), "/projects/p1/agents/bot%231");
  EXPECT_EQ(decodedSegment("a%2F%20b"), "a/ b");
}

TEST(HomeRulesTest, RoomNamesFollowTheServiceNameRuleWithin36Characters) {
  const struct {
    QString name;
    bool valid;
  } cases[] = {
      {"main", true},       {QString(36, 'a'), true}, {QString(37, 'a'), false}, {"", false},
      {"Main", false},      {"-main", false},         {"main-", false},          {"team.room", false},
      {"design-review", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidRoomName(c.name), c.valid) << c.name.toStdString();
    // The message and the validity check have to agree: an error is present exactly when the name
    // is refused.
    EXPECT_EQ(roomNameError(c.name).has_value(), !c.valid);
  }
  EXPECT_EQ(*roomNameError(""),
            "May only contain lowercase letters, numbers, dashes, or periods and be up to 36 characters.");
}

// Returns the text of whatever was thrown, or an empty string when the read succeeds. A reader
// that wrongly accepts its input therefore fails the comparison with the expected message.
std::string fieldFailure(const std::function<void()>& read) {
  try {
    read();
  } catch (...) {
    return failureTextForm(std::current_exception());
  }
  return "";
}

// The string map is checked in two steps with separate messages: "[]" is not an object at all,
// while {"a":"x","b":1} is one but has a value that is not text. The plain object reader accepts
// nested values such as [1].
TEST(HomeRulesTest, JsonFieldReadersRefuseOtherShapesWithTheirTexts) {
  EXPECT_EQ(parseJsonObjectField(R"({"a":[1]})"), Json::parse(R"({"a":[1]})"));
  EXPECT_EQ(fieldFailure([] { (void)parseJsonObjectField("[1]"); }), "Exception: Metadata must be a JSON object.");
  EXPECT_EQ(fieldFailure([] { (void)parseJsonStringMapField("[]"); }), "Exception: Annotations must be a JSON object.");
  EXPECT_EQ(fieldFailure([] { (void)parseJsonStringMapField(R"({"a":"x","b":1})"); }),
            "Exception: Annotations must be a JSON object with string keys and string values.");
  EXPECT_EQ(parseJsonStringMapField(R"({"b":"2","a":"1"})"), (TextMap{{"b", "2"}, {"a", "1"}}));
  // Malformed JSON must fail, but its wording is left open here; the check below fixes the error
  // type instead.
  EXPECT_NE(fieldFailure([] { (void)parseJsonObjectField("{"); }), "");
  EXPECT_EQ(errorAs<FormatError>([] {
              try {
                (void)parseJsonObjectField("not json");
              } catch (...) {
                return std::current_exception();
              }
              return std::exception_ptr();
            }()) != nullptr,
            true);
}

// Blank input gives no value instead of an empty filter, so callers can tell "no filter" from a
// text to search for.
TEST(HomeRulesTest, FiltersAreTrimmedAndLowerCasedAndBlanksAreNoFilter) {
  EXPECT_EQ(roomFilterOf("  Design "), "design");
  EXPECT_FALSE(roomFilterOf("   "));
  EXPECT_FALSE(roomFilterOf(""));
}

// Admin rights are expressed by the presence of the value alone; an empty AdminGrant is enough,
// and leaving it unset makes a grant without them.
ProjectRoomGrant grantOn(const std::string& room, bool admin) {
  ProjectRoomGrant grant;
  grant.room.name = room;
  if (admin) grant.permissions.admin = AdminGrant{};
  return grant;
}

// Project admins and developers may edit whatever the page holds, even when it is null. Others
// need an admin grant on that very room: "ops" passes, while "main" has a grant without admin
// rights and is refused. A missing role does not block such a grant.
TEST(HomeRulesTest, RoomServicesEditableByDevelopersAdminsOrAnAdminGrantOnTheRoom) {
  RoomListPage mine;
  mine.grantsByRoom.emplace("ops", grantOn("ops", true));
  mine.grantsByRoom.emplace("main", grantOn("main", false));
  const RoomListPage all;
  const struct {
    std::optional<ProjectRole> role;
    const RoomListPage* page;
    std::string room;
    bool editable;
  } cases[] = {
      {ProjectRole::admin, nullptr, "x", true},        {ProjectRole::developer, &all, "x", true},
      {ProjectRole::member, &mine, "ops", true},       {ProjectRole::member, &mine, "main", false},
      {std::nullopt, &mine, "ops", true},              {ProjectRole::member, &all, "ops", false},
      {std::nullopt, nullptr, "ops", false},
  };
  for (const auto& c : cases) EXPECT_EQ(canEditRoomServices(c.role, c.page, c.room), c.editable) << c.room;
}

// The slash and the space in "a/ b" form one run, so the name holds "a-b" and not "a--b". Periods,
// underscores and hyphens are kept, which leaves UUIDs unchanged.
TEST(HomeRulesTest, ExportNamesReplaceRunsOfOtherCharactersByOneHyphen) {
  EXPECT_EQ(sessionExportFileName("a/ b", ProjectSessionView::logs), "tandrel-session-a-b-logs.json");
  // The traces view is exported under the word "spans", not its own name.
  EXPECT_EQ(sessionExportFileName("a/ b", ProjectSessionView::traces), "tandrel-session-a-b-spans.json");
  EXPECT_EQ(sessionExportFileName("0d5c7a4e-1b2f-4c3d-9e8f-a1b2c3d4e5f6", ProjectSessionView::metrics),
            "tandrel-session-0d5c7a4e-1b2f-4c3d-9e8f-a1b2c3d4e5f6-metrics.json");
  EXPECT_EQ(sessionExportFileName("x.y_z", ProjectSessionView::logs), "tandrel-session-x.y_z-logs.json");
  EXPECT_EQ(sessionExportContent({Json{{"a", 1}}}), "[\n  {\n    \"a\": 1\n  }\n]");
}

// Follows each key and then takes element 0 of the array found there. The path must exist, since a
// const lookup cannot create a missing key, and the returned reference points into data, which has
// to outlive it.
const Json& firstOf(const Json& data, std::initializer_list<const char*> path) {
  const Json* at = &data;
  for (const char* key : path) at = &(*at)[key][0];
  return *at;
}

// The first two rows convert. The others are skipped and counted: one has no time, one has
// severity 25, and one has no log text. A missing severity is no reason to skip a row.
TEST(HomeRulesTest, LogRowsBecomeLogExportsInNanosecondsAndBadRowsAreCounted) {
  const std::vector<Json> rows = {
      Json::parse(R"({"created_at":"2025-01-02T03:04:05.000001Z","data":{"log":"  hello \n","severity_number":13,
         "severity_text":"WARN","scope_name":"agent","resource_attributes":{"service.name":"r"},
         "log_attributes":{"n":1}}})"),
      Json::parse(R"({"created_at":"2025-01-02T03:04:05Z","data":{"log":"plain"}})"),
      Json::parse(R"({"data":{"log":"no time"}})"),
      Json::parse(R"({"created_at":"2025-01-02T03:04:05Z","data":{"log":"loud","severity_number":25}})"),
      Json::parse(R"({"created_at":"2025-01-02T03:04:05Z","data":{"severity_number":9}})"),
  };
  const auto converted = convertSessionLogs(rows);
  ASSERT_EQ(converted.events.size(), 2u);
  EXPECT_EQ(converted.skipped, 3u);
  EXPECT_EQ(converted.events[0]->type(), "otel.log");
  const Json& data = converted.events[0]->data();
  const Json& record = firstOf(data, {"resourceLogs", "scopeLogs", "logRecords"});
  // Whole seconds are multiples of 10000 ns, so the remainder is the fraction: .000001 s is 1000
  // ns. Passing the time through a double would spoil this, as doubles of this size lie 256 apart
  // and the remainder would become 1024.
  EXPECT_EQ(record["timeUnixNano"].get<std::int64_t>() % 10000, 1000);
  EXPECT_EQ(record["severityNumber"], "SEVERITY_NUMBER_WARN");
  EXPECT_EQ(record["severityText"], "WARN");
  // The body is trimmed, then wrapped as an OpenTelemetry value.
  EXPECT_EQ(record["body"], Json({{"stringValue", "hello"}}));
  EXPECT_EQ(record["attributes"], Json::parse(R"([{"key":"n","value":{"intValue":1}}])"));
  EXPECT_EQ(data["resourceLogs"][0]["scopeLogs"][0]["scope"]["name"], "agent");
  EXPECT_EQ(data["resourceLogs"][0]["resource"]["attributes"][0]["key"], "service.name");
  const Json& plain = firstOf(converted.events[1]->data(), {"resourceLogs", "scopeLogs", "logRecords"});
  EXPECT_EQ(plain["severityNumber"], "SEVERITY_NUMBER_UNSPECIFIED");
  // A row without attributes has no such key, not an empty list.
  EXPECT_FALSE(plain.contains("attributes"));
}

// Trimming goes by characters, not ASCII bytes: the no-break space (C2 A0) and the ideographic
// space (E3 80 80) are removed, while an accented letter at either end stays whole. A log of
// nothing but white space still gives an event, with an empty body.
TEST(HomeRulesTest, LogBodiesLoseTheWhiteSpaceAtTheirEndsUnicodeIncluded) {
  const struct {
    const char* log;
    const char* body;
  } cases[] = {
      {"plain", "plain"},
      {" \t\r\n", ""},
      {"\xc2\xa0 no-break \xe3\x80\x80", "no-break"},
      {"  \xc3\xa9t\xc3\xa9  ", "\xc3\xa9t\xc3\xa9"},
      {"inner  space", "inner  space"},
  };
  for (const auto& c : cases) {
    const auto converted = convertSessionLogs({{{"created_at", "2025-01-02T03:04:05Z"}, {"data", {{"log", c.log}}}}});
    ASSERT_EQ(converted.events.size(), 1u);
    EXPECT_EQ(firstOf(converted.events[0]->data(), {"resourceLogs", "scopeLogs", "logRecords"})["body"]["stringValue"],
              c.body)
        << c.log;
  }
}

// The logs view reads the rows straight into records: they must be the
// records the viewer would read back from the rows' exports.
TEST(HomeRulesTest, LogRowsReadStraightIntoRecordsAreTheirExportsReadBack) {
  // The first row holds one attribute of each JSON kind, including the largest unsigned 64-bit
  // number, which does not fit a signed one. Later rows bring colour codes, a time with an offset,
  // a severity written as 24.0, a null severity text, and attributes given as a list.
  std::vector<Json> rows = {
      Json::parse(R"({"created_at":"2025-01-02T03:04:05.000001Z","data":{"log":"  hello \n","severity_number":13,
         "severity_text":"WARN","scope_name":"agent","resource_attributes":{"service.name":"r"},
         "log_attributes":{"n":1,"big":18446744073709551615,"neg":-3,"ratio":0.25,"whole":2.0,"ok":false,
           "none":null,"list":[1,"a",[true]],"map":{"k":{"deep":"v"}},"text":"\u00e9t\u00e9"}}})"),
      Json::parse(R"({"created_at":"2025-01-02T03:04:05Z","data":{"log":"\u001b[31mred\u001b[0m \u00c9CLAT"}})"),
      Json::parse(R"({"data":{"log":"no time"}})"),
      Json::parse(R"({"created_at":"2025-01-02T03:04:05Z","data":{"log":"loud","severity_number":25}})"),
      Json::parse(R"({"created_at":"2025-01-02T03:04:05Z","data":{"severity_number":9}})"),
      Json::parse(R"({"created_at":"2025-01-02T03:04:05+02:00","data":{"log":"","severity_number":24.0,
         "severity_text":null,"log_attributes":[1]}})"),
      Json::parse(R"("not a row")"),
  };
  const auto lines = convertSessionLogLines(rows);
  const auto exported = convertSessionLogs(rows);
  EXPECT_EQ(lines.skipped, exported.skipped);
  // The reference result comes from replaying the exports through the viewer's own log and record
  // reader, so a change to either route shows up as a difference.
  devtools::RoomEventLog log;
  for (const auto& event : exported.events) log.append(event);
  devtools::LiveLogRecords readBack;
  (void)readBack.update(&log);
  ASSERT_EQ(lines.records.records().size(), readBack.records().size());
  // Three of the seven rows are usable. Without this count, two routes that both dropped
  // everything would agree; the size check before it also keeps the indexing below in range.
  ASSERT_EQ(lines.records.records().size(), 3u);
  for (std::size_t i = 0; i < readBack.records().size(); ++i) {
    const auto& line = lines.records.records()[i];
    const auto& expected = readBack.records()[i];
    EXPECT_EQ(line.id, expected.id);
    EXPECT_TRUE(line.record == expected.record) << i;
    EXPECT_EQ(line.body, expected.body);
    EXPECT_EQ(line.plain, expected.plain);
    EXPECT_EQ(line.lowered, expected.lowered);
  }
  // The escape sequences around "red" are gone, and the capitals remain, since lower-casing goes
  // into its own field.
  EXPECT_EQ(lines.records.records()[1].plain, "red \u00c9CLAT");
}

// A span row stores its start and a duration, so the end is computed. Of the three rows, the
// second gives its duration as text and the third has no trace id; both are counted as skipped.
TEST(HomeRulesTest, SpanRowsEndTheirDurationAfterTheStartAndMetricRowsAreNonMonotonicSums) {
  const auto spans = convertSessionSpans({
      Json::parse(R"({"created_at":"2025-01-02T03:04:05.5Z","duration":1500,"trace_id":"t","span_id":"s",
         "parent_span_id":"p","span_name":"call","span_attributes":{"k":"v"}})"),
      Json::parse(R"({"created_at":"2025-01-02T03:04:05Z","duration":"1500","trace_id":"t","span_id":"s"})"),
      Json::parse(R"({"created_at":"2025-01-02T03:04:05Z","duration":10,"span_id":"s"})"),
  });
  ASSERT_EQ(spans.events.size(), 1u);
  EXPECT_EQ(spans.skipped, 2u);
  const Json& span = firstOf(spans.events[0]->data(), {"resourceSpans", "scopeSpans", "spans"});
  // The duration 1500 is added unscaled to a start in nanoseconds, so it is itself in nanoseconds.
  EXPECT_EQ(span["endTimeUnixNano"].get<std::int64_t>() - span["startTimeUnixNano"].get<std::int64_t>(), 1500);
  EXPECT_EQ(span["kind"], "SPAN_KIND_INTERNAL");
  EXPECT_EQ(span["parentSpanId"], "p");
  EXPECT_EQ(span["name"], "call");

  // The two times of a metric row become the start and end of one data point, here 1 s or
  // 1'000'000'000 ns apart. The integer 2 is written as a double, while a value given as text does
  // not convert.
  const auto metrics = convertSessionMetrics({
      Json::parse(R"({"started_at":"2025-01-02T03:04:05Z","ended_at":"2025-01-02T03:04:06Z","value":2,
         "metric_name":"tokens","metric_unit":"1"})"),
      Json::parse(R"({"started_at":"2025-01-02T03:04:05Z","ended_at":"2025-01-02T03:04:06Z","value":"2"})"),
  });
  ASSERT_EQ(metrics.events.size(), 1u);
  EXPECT_EQ(metrics.skipped, 1u);
  const Json& metric = firstOf(metrics.events[0]->data(), {"resourceMetrics", "scopeMetrics", "metrics"});
  EXPECT_EQ(metric["name"], "tokens");
  EXPECT_EQ(metric["sum"]["isMonotonic"], false);
  EXPECT_EQ(metric["sum"]["aggregationTemporality"], "AGGREGATION_TEMPORALITY_UNSPECIFIED");
  const Json& point = metric["sum"]["dataPoints"][0];
  EXPECT_EQ(point["timeUnixNano"].get<std::int64_t>() - point["startTimeUnixNano"].get<std::int64_t>(), 1'000'000'000);
  EXPECT_EQ(point["asDouble"], 2.0);
}

TEST(HomeRulesTest, SessionTitlesAndTargets) {
  const QString uuid = "0d5c7a4e-1b2f-4c3d-9e8f-a1b2c3d4e5f6";
  const std::string uuidText = uuid.toStdString();
  EXPECT_EQ(sessionTitle(std::nullopt, uuid), "Session loading...");
  // A bare UUID is too long for a title, so it is shown in another form; the next lines check that
  // the full id is not used, while a short id such as "x" appears whole.
  EXPECT_TRUE(sessionTitle(Json{{"id", uuidText}, {"is_active", false}}, uuid).startsWith("Session "));
  EXPECT_NE(sessionTitle(Json{{"id", uuidText}}, uuid), "Session " + uuid);
  EXPECT_EQ(sessionTitle(Json{{"id", "x"}}, "x"), "Session x");
  EXPECT_EQ(sessionTitle(Json{{"room_name", "main"}}, "x"), "main");
  // The room name alone is the title until a creation time is known, which then gives "Session
  // started ... in main". Just the two ends are checked, leaving the wording of the time open.
  EXPECT_TRUE(sessionTitle(Json{{"room_name", "main"}, {"created_at", "2020-01-01T00:00:00Z"}}, "x")
                  .startsWith("Session started "));
  EXPECT_TRUE(sessionTitle(Json{{"room_name", "main"}, {"created_at", "2020-01-01T00:00:00Z"}}, "x").endsWith(" in main"));
  // The kind marks this as an agent session, but without an agent_name the target falls back to
  // the room. When both names are present the agent's wins, and a room name alone does not make an
  // agent session.
  const Json agentByKind = {{"kind", "agent"}, {"room_name", "main"}};
  EXPECT_TRUE(isAgentSession(agentByKind));
  EXPECT_EQ(sessionRecordTarget(agentByKind), "main");
  EXPECT_EQ(sessionRecordTarget(Json{{"agent_name", "bot"}, {"room_name", "main"}}), "bot");
  EXPECT_FALSE(isAgentSession(Json{{"room_name", "main"}}));
}

}  // namespace
}  // namespace tandrel::studio
