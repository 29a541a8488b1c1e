// The model proxy of the account server (account_routes.h): the signed-in
// user's usage and the project's loggers, kept per project from the first
// request. The first project's usage looks real: every hour of the last 40
// days for a few providers, models and types, a free row each day (cost 0,
// which the usage page leaves out), a row priced by "price" instead of
// "cost" every six hours, and a provider spelled in two cases. Other
// projects answer their own hourly rows; a project without proxy access
// answers 403. The query's times are local date-times without a zone, as
// the account server takes them; daily rows are summed per local day.

#include "tools/loopback_platform/account_routes.h"

#include "core/timestamp.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace tandrel::loopback {

// Answers the model proxy's usage and logger requests from memory. The handlers registered by
// addLlmProxyRoutes share one state object, and each reaches its project's part through a common
// lambda that fills it on first use. Usage requests then filter or sum the stored rows without
// changing them, while logger requests check the body and edit the stored list in place, so later
// requests see the edits.
struct LlmProxyState {
  struct Project {
    std::vector<Json> usage;
    std::vector<Json> loggers;
  };
  // Keyed by project id. References into a std::map survive later insertions, so a handler's
  // project entry stays valid when another project is added.
  std::map<std::string, Project> projects;
};

namespace {

constexpr std::int64_t kProxyHourMicros = 3'600'000'000LL;
// Shared by seeded and newly created loggers, so this field is the same in every run.
constexpr const char* kProxyCreated = "2026-01-02T03:04:05Z";

// costKey names the field that holds the amount, so a row has either "cost" or "price". Fees are
// 5% of the amount, rounded to four decimals: 0.1234 gives 0.00617, stored as 0.0062.
Json proxyUsageRow(const char* provider, const char* model, const char* type, double total, const char* costKey,
                   double cost, const std::string& start) {
  Json row = {{"provider", provider}, {"model", model}, {"type", type}, {"total", total}};
  row[costKey] = cost;
  row["fees"] = std::round(cost * 0.05 * 10000.0) / 10000.0;
  row["period_start"] = start;
  return row;
}

std::vector<Json> proxySeededUsage(int days) {
  std::vector<Json> rows;
  // Whole hours since the epoch in UTC; the division drops the minutes, so every row starts on a
  // full hour.
  const std::int64_t hourNow = Timestamp::systemNow().micros() / kProxyHourMicros;
  const struct {
    const char* provider;
    const char* model;
    const char* type;
    double base;
    double perUnit;
  } series[] = {{"openai", "gpt-4.1", "input_tokens", 9000, 0.000002},
                {"openai", "gpt-4.1", "output_tokens", 2400, 0.000008},
                {"openai", "gpt-4.1-mini", "cached_input_tokens", 15000, 0.0000001},
                {"anthropic", "claude-sonnet-4", "input_tokens", 7000, 0.000003},
                {"anthropic", "claude-sonnet-4", "output_tokens", 1800, 0.000015}};
  // Runs oldest to newest with both ends included: 40 days give 961 hours, the last being the
  // current one.
  for (std::int64_t h = std::int64_t(days) * 24; h >= 0; --h) {
    const std::int64_t hour = hourNow - h;
    const std::string start = Timestamp::fromMicros(hour * kProxyHourMicros).toIso8601();
    // Busy in the working day, quiet at night, with a weekly rhythm.
    const double daytime = 1.0 + std::sin(double(hour % 24 - 6) / 24.0 * 6.283185307);
    // Counts days since the epoch modulo 7, which scales the figures between about 0.6 and 1.4.
    // The daytime factor above goes from about 0 at 00:00 UTC through 1 at 06:00 to 2 at noon.
    const double week = 1.0 + 0.4 * std::sin(double(hour / 24 % 7) / 7.0 * 6.283185307);
    for (const auto& s : series) {
      // The last term adds 0 to 499 units derived from the hour itself, so the figures vary
      // without a random source and an hour always gets the same ones.
      const double units = std::round(s.base * daytime * week + double((hour * 37) % 500));
      // Possible at 00:00 UTC, when the daytime factor is about 0 and the added term can be 0 as
      // well.
      if (units <= 0) continue;
      // The cost keeps six decimals, as the unit prices are tiny: 9000 units at 0.000002 come to
      // 0.018.
      rows.push_back(proxyUsageRow(s.provider, s.model, s.type, units, "cost",
                                   std::round(units * s.perUnit * 1'000'000.0) / 1'000'000.0, start));
    }
    if (hour % 6 == 0) rows.push_back(proxyUsageRow("OpenAI", "gpt-4.1", "web_search", 1, "price", 0.025, start));
    // A multiple of 24 is midnight UTC, which need not be the start of a local day in the summed
    // answer.
    if (hour % 24 == 0) rows.push_back(proxyUsageRow("loopback", "free-tier", "input_tokens", 120, "cost", 0, start));
  }
  return rows;
}

// A time that does not parse gives no value, and proxyUsageIn then leaves that side of the range
// open.
std::optional<Timestamp> proxyQueryTime(const RouteMatch& m, const char* key) {
  return Timestamp::parseIso8601(m.queryValue(key).value_or(""));
}

// The rows inside [start, end), by hour or summed per local day.
std::vector<Json> proxyUsageIn(const std::vector<Json>& rows, const RouteMatch& m) {
  const auto start = proxyQueryTime(m, "start");
  const auto end = proxyQueryTime(m, "end");
  // Any other interval, or none, gives the hourly rows.
  const bool daily = m.queryValue("interval") == "day";
  std::vector<Json> out;
  // Holds positions in the output rather than pointers, because push_back may move the rows.
  std::map<std::string, std::size_t> buckets;
  for (const Json& row : rows) {
    const auto at = Timestamp::parseIso8601(row["period_start"].get<std::string>());
    // The end is exclusive: a row starting at 10:00 is in a range that starts at 10:00 but not in
    // one that ends there. Ranges that meet therefore never count a row twice.
    if (!at || (start && *at < *start) || (end && !(*at < *end))) continue;
    if (!daily) {
      out.push_back(row);
      continue;
    }
    // The day is that of this process's time zone. At UTC+2 a row from 23:00 UTC belongs to the
    // next day. The result has no zone suffix, unlike an hourly row's start.
    const std::string day =
        at->toQDateTime().toLocalTime().date().toString(Qt::ISODate).toStdString() + "T00:00:00";
    const char* costKey = row.contains("cost") ? "cost" : "price";
    // Provider spellings are compared exactly, so "OpenAI" and "openai" stay separate rows. The
    // cost key is part of the key so that a "price" row is never added to a bucket that has only
    // "cost".
    const std::string key = day + "|" + row["provider"].get<std::string>() + "|" + row["model"].get<std::string>() +
                            "|" + row["type"].get<std::string>() + "|" + costKey;
    // out.size() is the position the new bucket is about to take. For a key already present,
    // emplace keeps the old position.
    auto [it, fresh] = buckets.emplace(key, out.size());
    if (fresh) {
      // The first row of a group becomes its bucket, with only the start replaced by the day;
      // later rows just add their figures.
      Json bucket = row;
      bucket["period_start"] = day;
      out.push_back(std::move(bucket));
      continue;
    }
    Json& bucket = out[it->second];
    for (const char* figure : {"total", costKey, "fees"}) {
      bucket[figure] = bucket[figure].get<double>() + row[figure].get<double>();
    }
  }
  return out;
}

Json proxyLogger(const std::string& id, const std::string& project, const std::string& feed, const std::string& filter,
                 bool paused, Json annotations = Json::object()) {
  return {{"id", id},          {"project_id", project},           {"destination_feed_id", feed},
          {"filter_expression", filter}, {"paused", paused},      {"created_at", kProxyCreated},
          {"annotations", std::move(annotations)}};
}

// A logger's body, or the reason it is refused.
std::optional<std::string> proxyLoggerRefusal(const Json& body) {
  if (!body.is_object()) return "the body is not an object";
  const auto feed = body.find("destination_feed_id");
  // The end check has to come first, since the other two read through the iterator.
  if (feed == body.end() || !feed->is_string() || feed->get<std::string>().empty()) {
    return "destination_feed_id is required";
  }
  const auto filter = body.find("filter_expression");
  // Unlike the feed, the filter may be empty, as in the seeded audit logger, but it has to be
  // present.
  if (filter == body.end() || !filter->is_string()) return "filter_expression must be a string";
  const auto annotations = body.find("annotations");
  // Annotations may be left out; if given, each value must be a string.
  if (annotations != body.end()) {
    if (!annotations->is_object()) return "annotations must be an object";
    for (const auto& [key, value] : annotations->items()) {
      if (!value.is_string()) return "annotation " + key + " must be a string";
    }
  }
  return std::nullopt;
}

}  // namespace

void AccountRoutes::addLlmProxyRoutes(HttpRoutes& routes) {
  llmProxy_ = std::make_shared<LlmProxyState>();
  // The handlers hold this shared pointer through the lambda, so the state lives as long as they
  // do. The lambda also captures this, so the AccountRoutes object must outlive the routes.
  auto state = llmProxy_;
  auto of = [this, state](PlatformProject& project) -> LlmProxyState::Project& {
    // Only the first request for a project fills its entry; afterwards made is false and logger
    // edits are kept.
    auto [it, made] = state->projects.try_emplace(project.id);
    if (made) {
      const bool first = !data_.projects.empty() && data_.projects.front().id == project.id;
      // Other projects get a copy here, so later changes to project.usage do not show. The seeded
      // hours count back from this first request, whichever route it came through.
      it->second.usage = first ? proxySeededUsage(40) : project.usage;
      if (first) {
        it->second.loggers = {
            proxyLogger("logger-openai", project.id, "feed-orders", "provider == 'openai' && type == 'response'", false,
                        {{"team", "ml"}}),
            proxyLogger("logger-audit", project.id, "feed-audit", "", true)};
      }
    }
    return it->second;
  };
  routes.add("GET", "/accounts/projects/{project}/llm-proxy/usage",
             inProject([of](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               // Checked before the project's state is touched, so a refused request does not fill
               // it.
               if (!project.canUseLlmProxy) return errorAnswer(403, "llm proxy access is not enabled");
               return jsonAnswer({{"usage", proxyUsageIn(of(project).usage, m)}});
             }));
  routes.add("GET", "/accounts/projects/{project}/llm-loggers",
             inProject([of](const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer({{"loggers", of(project).loggers}});
             }));
  routes.add("POST", "/accounts/projects/{project}/llm-loggers",
             inProject([of](const HttpRequest& request, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               const Json body = request.jsonBody();
               if (auto refusal = proxyLoggerRefusal(body)) return errorAnswer(400, *refusal);
               // The id ends in the first eight characters of a random UUID. Paused defaults to
               // false and annotations to an empty object when the body omits them.
               Json logger = proxyLogger("logger-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toStdString(),
                                         project.id, body["destination_feed_id"].get<std::string>(),
                                         body["filter_expression"].get<std::string>(), body.value("paused", false),
                                         body.value("annotations", Json::object()));
               of(project).loggers.push_back(logger);
               return jsonAnswer({{"logger", logger}});
             }));
  routes.add("PUT", "/accounts/projects/{project}/llm-loggers/{logger}",
             inProject([of](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const Json body = request.jsonBody();
               if (auto refusal = proxyLoggerRefusal(body)) return errorAnswer(400, *refusal);
               for (Json& logger : of(project).loggers) {
                 if (logger["id"] != m["logger"]) continue;
                 // Only these fields can change; id, project and creation time stay whatever the
                 // body says. The check above guarantees feed and filter, while omitted "paused"
                 // or "annotations" keep their stored values.
                 for (const char* key : {"destination_feed_id", "filter_expression", "paused", "annotations"}) {
                   if (body.contains(key)) logger[key] = body[key];
                 }
                 // Answers the bare logger, whereas creation wraps it under "logger".
                 return jsonAnswer(logger);
               }
               return errorAnswer(404, "logger not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/llm-loggers/{logger}",
             inProject([of](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto& loggers = of(project).loggers;
               const auto before = loggers.size();
               std::erase_if(loggers, [&m](const Json& logger) { return logger["id"] == m["logger"]; });
               // An unchanged size means no logger had that id, so deleting the same one twice
               // answers 404 the second time.
               if (loggers.size() == before) return errorAnswer(404, "logger not found");
               return jsonAnswer(Json::object());
             }));
}

}  // namespace tandrel::loopback
