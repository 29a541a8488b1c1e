// Model-proxy loggers, usage and access, pricing and the project settings file.

#include "account_fixture.h"

namespace tandrel::testing {
namespace {

using ModelProxyTest = AccountClientTest;


// Lists are read leniently and their records strictly. The stray 1 in the loggers array is dropped
// and a null list reads as empty, but a logger without filter_expression fails the whole call with
// a TypeError. The create call takes its logger from under the "logger" key.
TEST_F(ModelProxyTest, Loggers) {
  const std::string logger = R"({"id":"l","project_id":"p","destination_feed_id":"f","filter_expression":"","created_at":"2025-01-01T00:00:00Z"})";
  // What the logger above must look like once read and written out again: paused defaults to
  // false, annotations to an empty map, and the time gains milliseconds. The comparison is on
  // text, so key order counts too.
  const std::string loggerRead =
      R"({"id":"l","project_id":"p","destination_feed_id":"f","filter_expression":"","paused":false,"created_at":"2025-01-01T00:00:00.000Z","annotations":{}})";
  // Create and update send this same body; the logger id of an update travels only in the path.
  // The create answer says neither paused nor this filter, so its expected result shows paused
  // false and an empty filter: the caller gets what the server answered, not an echo of the
  // arguments.
  const std::string body = R"({"destination_feed_id":"f","filter_expression":"type=='request'","paused":true,"annotations":{"k":"v"}})";
  const TextMap annotations{{"k", "v"}};
  // A row holds its name, the call, the HTTP method, the encoded target, the request body, the
  // request's content type, the canned answer and the expected outcome as text.
  checkRows({
      {"listLlmLoggers", [](const Tandrel& c) { return c.listLlmLoggers("p").then(dumpRecords<LlmLogger>); },
       "GET", "/accounts/projects/p/llm-loggers", "", kJson, {200, kJson, R"({"loggers":[)" + logger + ",1]}"}, "ok: [" + loggerRead + "]"},
      {"listLlmLoggers null", [](const Tandrel& c) { return c.listLlmLoggers("p").then(dumpRecords<LlmLogger>); },
       "GET", "/accounts/projects/p/llm-loggers", "", kJson, {200, kJson, R"({"loggers":null})"}, "ok: []"},
      {"listLlmLoggers without filter expression", [](const Tandrel& c) { return c.listLlmLoggers("p").then(dumpRecords<LlmLogger>); },
       "GET", "/accounts/projects/p/llm-loggers", "", kJson,
       {200, kJson, R"({"loggers":[{"id":"l","project_id":"p","destination_feed_id":"f","created_at":"2025-01-01T00:00:00Z"}]})"}, "TypeError"},
      {"listLlmLoggers refused", [](const Tandrel& c) { return c.listLlmLoggers("p").then(dumpRecords<LlmLogger>); },
       "GET", "/accounts/projects/p/llm-loggers", "", kJson, {500, kJson, "x"}, "Tandrel: Failed to list LLM loggers. Status code: 500, body: x"},
      {"createLlmLogger", [annotations](const Tandrel& c) {
         return c.createLlmLogger("p", "f", "type=='request'", true, annotations).then([](const LlmLogger& l) { return l.toJson().dump(); });
       },
       "POST", "/accounts/projects/p/llm-loggers", body, kText, {200, kJson, R"({"logger":)" + logger + "}"}, "ok: " + loggerRead},
      {"createLlmLogger refused", [annotations](const Tandrel& c) {
         return c.createLlmLogger("p", "f", "type=='request'", true, annotations).then([](const LlmLogger&) { return done(); });
       },
       "POST", "/accounts/projects/p/llm-loggers", body, kText, {400, kJson, "x"}, "Tandrel: Failed to create LLM logger. Status code: 400, body: x"},
      {"updateLlmLogger", [annotations](const Tandrel& c) { return c.updateLlmLogger("p", "l", "f", "type=='request'", true, annotations).then(done); },
       "PUT", "/accounts/projects/p/llm-loggers/l", body, kText, {400, kJson, "x"}, "Tandrel: Failed to update LLM logger. Status code: 400, body: x"},
      {"deleteLlmLogger", [](const Tandrel& c) { return c.deleteLlmLogger("p", "l").then(done); },
       "DELETE", "/accounts/projects/p/llm-loggers/l", "", kJson, {400, kJson, "x"}, "Tandrel: Failed to delete LLM logger. Status code: 400, body: x"},
  });
}

TEST_F(ModelProxyTest, UsageAccessAndPricing) {
  const auto usage = [](const Tandrel& c) {
    // 1735689600000 ms is 2025-01-01T00:00:00.000Z. The end is 604800500 ms later, seven days and
    // half a second, so the target must end in 00.500Z; a client that cut times to whole seconds
    // would fail here.
    return c.getCurrentUserLlmProxyUsage("p", Timestamp::fromMillis(1735689600000), Timestamp::fromMillis(1736294400500), "day")
        .then(dumpList);
  };
  const std::string usageTarget =
      "/accounts/projects/p/llm-proxy/usage?start=2025-01-01T00%3A00%3A00.000Z&end=2025-01-08T00%3A00%3A00.500Z&interval=day";
  // Access is read from the role endpoint, not from one of its own. The bool becomes a word so
  // that a plain "no" stays distinct from a failed call.
  const auto access = [](const Tandrel& c) { return c.canUseLlmProxy("p").then([](bool can) { return std::string(can ? "yes" : "no"); }); };
  // A missing usage list is empty, but an answer that is an array instead of an object is a
  // TypeError. A missing can_use_llm_proxy means no access, while the text "true" is refused
  // rather than converted. Status 403 has its own Forbidden outcome in both calls, apart from
  // other failures.
  checkRows({
      {"getCurrentUserLlmProxyUsage", usage, "GET", usageTarget, "", kJson,
       {200, kJson, R"({"usage":[{"model":"m","cost":1.5},7]})"}, R"(ok: [{"model":"m","cost":1.5}])"},
      {"getCurrentUserLlmProxyUsage without usage", usage, "GET", usageTarget, "", kJson, {200, kJson, "{}"}, "ok: []"},
      {"getCurrentUserLlmProxyUsage not an object", usage, "GET", usageTarget, "", kJson, {200, kJson, "[]"}, "TypeError"},
      {"getCurrentUserLlmProxyUsage forbidden", usage, "GET", usageTarget, "", kJson, {403, kJson, "no"},
       "Forbidden: User does not have LLM proxy access to this project. Status code: 403, body: no"},
      {"getCurrentUserLlmProxyUsage refused", usage, "GET", usageTarget, "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to retrieve current user LLM proxy usage. Status code: 500, body: x"},
      {"canUseLlmProxy", access, "GET", "/accounts/projects/p/role", "", kJson, {200, kJson, R"({"can_use_llm_proxy":true})"}, "ok: yes"},
      {"canUseLlmProxy missing", access, "GET", "/accounts/projects/p/role", "", kJson, {200, kJson, R"({"role":"member"})"}, "ok: no"},
      {"canUseLlmProxy text", access, "GET", "/accounts/projects/p/role", "", kJson, {200, kJson, R"({"can_use_llm_proxy":"true"})"}, "TypeError"},
      {"canUseLlmProxy forbidden", access, "GET", "/accounts/projects/p/role", "", kJson, {403, kJson, "no"},
       "Forbidden: User does not have access to this project. Status code: 403, body: no"},
      {"canUseLlmProxy refused", access, "GET", "/accounts/projects/p/role", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to check llm proxy access. Status code: 500, body: x"},
      {"getPricing", [](const Tandrel& c) { return c.getPricing().then(dumpJson); },
       "GET", "/pricing", "", kJson, {200, kJson, R"({"models":{}})"}, R"(ok: {"models":{}})"},
      {"getPricing refused", [](const Tandrel& c) { return c.getPricing().then(dumpJson); },
       "GET", "/pricing", "", kJson, {503, kJson, "x"}, "Tandrel: Failed to get pricing data. Status code: 503, body: x"},
  });
}

TEST_F(ModelProxyTest, ProjectSettingsFile) {
  // The two bytes after the closing brace make this more than JSON text: a zero byte ends a C
  // string early, and 0xFF cannot occur in UTF-8. Any detour through either would change the data.
  static constexpr char kBytes[] = "{\"a\":\"\xC3\xA9\"}\x00\xFF";
  // The length must be explicit, since a QByteArray built from the pointer alone would stop at the
  // zero byte after 10 bytes. sizeof gives 13 with the literal's own terminator, so 12 bytes are
  // kept.
  const QByteArray bytes(kBytes, sizeof kBytes - 1);
  const auto download = [](const Tandrel& c) {
    // Hex makes each byte visible in the outcome, including the zero byte: 12 bytes become 24
    // digits.
    return c.download("p 1").then([](const QByteArray& b) { return b.toHex().toStdString(); });
  };
  // The file's path is fixed and goes into the query with its slash as %2F, while the space in the
  // project id becomes %20 in the path. Only a 404 on download turns into NotFound; a 500 gives
  // the general message with status and body.
  checkRows({
      {"upload", [bytes](const Tandrel& c) { return c.upload(bytes, "p 1").then(done); },
       "POST", "/projects/p%201/storage/upload?path=.tandrel%2Fproject-settings.json", bytes.toStdString(), kJson,
       {200, kJson, ""}, "ok: done"},
      {"upload refused", [](const Tandrel& c) { return c.upload("{}", "p").then(done); },
       "POST", "/projects/p/storage/upload?path=.tandrel%2Fproject-settings.json", "{}", kJson, {500, kJson, "x"},
       "Tandrel: Request failed.Status code: 500, body: x"},
      {"download keeps the bytes", download, "GET", "/projects/p%201/storage/download?path=.tandrel%2Fproject-settings.json", "",
       kJson, {200, "application/octet-stream", bytes.toStdString()}, "ok: " + bytes.toHex().toStdString()},
      {"download without a file", download, "GET", "/projects/p%201/storage/download?path=.tandrel%2Fproject-settings.json", "",
       kJson, {404, kJson, "x"}, "NotFound: file was not found"},
      {"download refused", download, "GET", "/projects/p%201/storage/download?path=.tandrel%2Fproject-settings.json", "",
       kJson, {500, kJson, "x"}, "Tandrel: Request failed.Status code: 500, body: x"},
  });
}

}  // namespace
}  // namespace tandrel::testing
