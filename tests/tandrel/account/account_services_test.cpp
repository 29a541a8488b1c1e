// Services, templates, and scheduled tasks with their runs.

#include "account_fixture.h"

namespace tandrel::testing {
namespace {

using ServicesTest = AccountClientTest;

// This is compact JSON in the key order toJson writes, because the rows compare it as text. It
// serves as the spec's source, the server's answer and the expected result, so a changed key order
// or a dropped empty annotations object shows up as a failed row.
const std::string kService = R"({"version":"v1","kind":"Service","id":"svc-1","metadata":{"name":"svc","annotations":{}}})";
// The same service as kService without its id. The create rows expect this as the request body
// even though the spec they pass carries svc-1.
const std::string kNewService = R"({"version":"v1","kind":"Service","metadata":{"name":"svc","annotations":{}}})";
// Used both as the server's answer and as the expected result, so the template has to survive
// being read and written again with nothing added, lost or reordered.
const std::string kTemplate = R"({"version":"v1","kind":"ServiceTemplate","metadata":{"name":"t","annotations":{}}})";

// The rows compare outcomes as text, so each helper turns one kind of result into the string that
// follows "ok: ". Going through toJson means that a field read wrongly from the answer changes the
// string.
std::string serviceJson(const ServiceSpec& s) { return s.toJson().dump(); }
std::string templateJson(const ServiceTemplateSpec& t) { return t.toJson().dump(); }
// The records come first and the total after a space, so a page with one service and a total of 12
// reads as "[{...}] 12", and an empty one as "[] 0".
std::string servicesPage(const TandrelServicesPage& p) { return dumpRecords(p.services) + " " + std::to_string(p.total); }

// Covers services of a project and of a room. The project and room forms of a call differ in path
// and failure text, and at creation in result too: createService gives back the whole service,
// createRoomService only its id. That is why both forms have rows of their own.
TEST_F(ServicesTest, Services) {
  // The parsed spec has the id svc-1. One spec thus serves both directions: the create rows show
  // that the id is left out of the body, the update rows that it is sent.
  const ServiceSpec spec = ServiceSpec::fromJson(Json::parse(kService));
  // The value holds a space to show that it stays a plain space in the JSON body, whereas the room
  // name "lab 1" becomes lab%201 in the path.
  const TextMap values{{"token", "a b"}};
  // Each row holds a label, the call, the expected verb, path, body and content type, then the
  // answer to give and the expected outcome. Rows that send a body expect kText, rows without one
  // kJson. In the first row the entries 3 and "x" are skipped because they are not objects, and
  // the total "12" is read from text; an answer of {} gives an empty page with total 0.
  // createRoomService reads nothing but the id, so a metadata of 7 does no harm, while a numeric
  // id is a TypeError. updateRoomService succeeds on an answer that is not JSON.
  checkRows({
      {"listServicesPage", [](const Tandrel& c) { return c.listServicesPage("p", 10, 0).then(servicesPage); },
       "GET", "/accounts/projects/p/services?count=10&offset=0", "", kJson,
       {200, kJson, R"({"services":[)" + kService + R"(,3,"x"],"total":"12"})"}, "ok: [" + kService + "] 12"},
      {"listServicesPage without services", [](const Tandrel& c) { return c.listServicesPage("p", 10, 0).then(servicesPage); },
       "GET", "/accounts/projects/p/services?count=10&offset=0", "", kJson, {200, kJson, "{}"}, "ok: [] 0"},
      {"listServicesPage refused", [](const Tandrel& c) { return c.listServicesPage("p", 10, 0).then(servicesPage); },
       "GET", "/accounts/projects/p/services?count=10&offset=0", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to list project services keys. Status code: 500, body: x"},
      {"listRoomServicesPage", [](const Tandrel& c) { return c.listRoomServicesPage("p", "lab 1", 10, 0).then(servicesPage); },
       "GET", "/accounts/projects/p/rooms/lab%201/services?count=10&offset=0", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list room services keys. Status code: 400, body: x"},
      {"createService drops the id", [spec](const Tandrel& c) { return c.createService("p", spec).then(serviceJson); },
       "POST", "/accounts/projects/p/services", kNewService, kText, {200, kJson, kService}, "ok: " + kService},
      {"createService refused", [spec](const Tandrel& c) { return c.createService("p", spec).then(serviceJson); },
       "POST", "/accounts/projects/p/services", kNewService, kText, {400, kJson, "x"},
       "Tandrel: Request failed.Status code: 400, body: x"},
      {"createRoomService", [spec](const Tandrel& c) { return c.createRoomService("p", "lab", spec); },
       "POST", "/accounts/projects/p/rooms/lab/services", kNewService, kText, {200, kJson, R"({"id":"s2","metadata":7})"},
       "ok: s2"},
      {"createRoomService id not text", [spec](const Tandrel& c) { return c.createRoomService("p", "lab", spec); },
       "POST", "/accounts/projects/p/rooms/lab/services", kNewService, kText, {200, kJson, R"({"id":2})"}, "TypeError"},
      {"createRoomService refused", [spec](const Tandrel& c) { return c.createRoomService("p", "lab", spec); },
       "POST", "/accounts/projects/p/rooms/lab/services", kNewService, kText, {409, kJson, "x"},
       "Tandrel: Request failed.Status code: 409, body: x"},
      {"updateService sends the id", [spec](const Tandrel& c) { return c.updateService("p", "svc-1", spec).then(serviceJson); },
       "PUT", "/accounts/projects/p/services/svc-1", kService, kText, {200, kJson, kService}, "ok: " + kService},
      {"updateService refused", [spec](const Tandrel& c) { return c.updateService("p", "svc-1", spec).then(serviceJson); },
       "PUT", "/accounts/projects/p/services/svc-1", kService, kText, {400, kJson, "x"},
       "Tandrel: Request failed.Status code: 400, body: x"},
      {"updateRoomService", [spec](const Tandrel& c) { return c.updateRoomService("p", "lab", "svc-1", spec).then(done); },
       "PUT", "/accounts/projects/p/rooms/lab/services/svc-1", kService, kText, {200, "text/plain", "not read"}, "ok: done"},
      {"updateRoomService refused", [spec](const Tandrel& c) { return c.updateRoomService("p", "lab", "svc-1", spec).then(done); },
       "PUT", "/accounts/projects/p/rooms/lab/services/svc-1", kService, kText, {400, kJson, "x"},
       "Tandrel: Request failed.Status code: 400, body: x"},
      {"deleteService", [](const Tandrel& c) { return c.deleteService("p", "svc-1").then(done); },
       "DELETE", "/accounts/projects/p/services/svc-1", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete project serviceStatus code: 400, body: x"},
      {"deleteRoomService", [](const Tandrel& c) { return c.deleteRoomService("p", "lab", "svc-1").then(done); },
       "DELETE", "/accounts/projects/p/rooms/lab/services/svc-1", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete room serviceStatus code: 400, body: x"},
      {"createServiceFromTemplate", [values](const Tandrel& c) { return c.createServiceFromTemplate("p", "tpl", values).then(serviceJson); },
       "POST", "/accounts/projects/p/services", R"({"template":"tpl","values":{"token":"a b"}})", kText,
       {200, kJson, kService}, "ok: " + kService},
      {"createServiceFromTemplate refused", [values](const Tandrel& c) { return c.createServiceFromTemplate("p", "tpl", values).then(serviceJson); },
       "POST", "/accounts/projects/p/services", R"({"template":"tpl","values":{"token":"a b"}})", kText,
       {422, kJson, "x"}, "Tandrel: Failed to create service from template. Status code: 422, body: x"},
      {"createRoomServiceFromTemplate", [](const Tandrel& c) { return c.createRoomServiceFromTemplate("p", "lab", "tpl", {}).then(serviceJson); },
       "POST", "/accounts/projects/p/rooms/lab/services", R"({"template":"tpl","values":{}})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to create room service from template. Status code: 400, body: x"},
  });
}

// Discovery posts the server address with a fixed format of "template". Rendering posts the
// template's text and its values. Both read the answer as a template spec, but only rendering has
// a special case for status 400.
TEST_F(ServicesTest, Templates) {
  // Five rows make this same call and differ only in the answer they get, so the call and its
  // expected body are written once. Changing the values here means changing renderBody too.
  const auto render = [](const Tandrel& c) { return c.renderTemplate("tpl", TextMap{{"a", "1"}}).then(templateJson); };
  const std::string renderBody = R"({"template":"tpl","values":{"a":"1"}})";
  // On status 400 renderTemplate takes the answer's "error" text as the entire message, so the
  // caller sees "unknown variable b" with no status code. That path needs a JSON object holding
  // the text: without "error" it ends in a TypeError, and a body that is not JSON ends in a
  // FormatError. With 401 the same kind of body is not unpacked but quoted whole behind the
  // general failure text.
  checkRows({
      {"discoverMcpServiceTemplate", [](const Tandrel& c) { return c.discoverMcpServiceTemplate("https://mcp.example/x").then(templateJson); },
       "POST", "/mcp/discover", R"({"url":"https://mcp.example/x","format":"template"})", kText,
       {200, kJson, kTemplate}, "ok: " + kTemplate},
      {"discoverMcpServiceTemplate refused", [](const Tandrel& c) { return c.discoverMcpServiceTemplate("u").then(templateJson); },
       "POST", "/mcp/discover", R"({"url":"u","format":"template"})", kText, {502, kJson, "x"},
       "Tandrel: Failed to discover MCP service template. Status code: 502, body: x"},
      {"renderTemplate", render, "POST", "/templates/render", renderBody, kText, {200, kJson, kTemplate}, "ok: " + kTemplate},
      {"renderTemplate 400 gives the server's text", render, "POST", "/templates/render", renderBody, kText,
       {400, kJson, R"({"error":"unknown variable b"})"}, "Tandrel: unknown variable b"},
      {"renderTemplate 400 without error", render, "POST", "/templates/render", renderBody, kText,
       {400, kJson, R"({"message":"x"})"}, "TypeError"},
      {"renderTemplate 400 not json", render, "POST", "/templates/render", renderBody, kText,
       {400, "text/plain", "bad"}, "FormatError"},
      {"renderTemplate 401", render, "POST", "/templates/render", renderBody, kText, {401, kJson, R"({"error":"x"})"},
       R"(Tandrel: Failed to render template. Status code: 401, body: {"error":"x"})"},
  });
}

// Embedded as is in the answers, in the expected request bodies and in the expected records, so it
// must be exactly what ScheduledTaskSpec writes after reading it. Active and once are spelled out
// here for that reason.
const std::string kTaskSpec =
    R"({"version":"v1","kind":"ScheduledTask","metadata":{"annotations":{}},"schedule":"0 * * * *","active":true,"once":false,"queue":{"name":"q","payload":{}}})";

// Builds one task of a listing with the extra fields spliced in before the closing brace. The
// extra text must be empty or start with a comma, as in task(R"(,"container":"x")"), or the answer
// is not valid JSON.
std::string task(const std::string& extra) {
  // Payload, active and once are left out of the task itself, so the row with no extras shows what
  // they read as when absent: {}, true and false.
  return R"({"id":"t1","project_id":"p","room_id":"r1","room_name":"lab","spec":)" + kTaskSpec +
         R"(,"schedule":"0 * * * *","annotations":{"k":"v"})" + extra + "}";
}

// The listing rows pin down the query. A filter of blanks alone is not sent, but " a b " goes out
// untrimmed as +a+b+. An unset room id adds nothing, whereas an empty one is still sent, as a bare
// room_id with no equals sign. Treating empty and unset alike would break the last of these.
TEST_F(ServicesTest, ScheduledTasks) {
  // Create and update wrap this spec as {"spec":...}, so their rows also check that it is written
  // back exactly as kTaskSpec has it.
  const ScheduledTaskSpec spec = ScheduledTaskSpec::fromJson(Json::parse(kTaskSpec));
  // Makes the call for a listing row from the two arguments that vary. The room id is optional
  // because unset and empty give different queries.
  const auto list = [](std::optional<std::string> roomId, std::string filter) {
    // Both arguments are captured by value because the returned function runs after this one has
    // ended; references to the parameters would dangle.
    return [roomId, filter](const Tandrel& c) {
      return c.listScheduledTasksPage("p", 20, 0, roomId, filter).then([](const ScheduledTasksPage& p) {
        // The total follows the records, and reads 0 when the answer has none, as in the row with
        // all fields.
        return dumpRecords(p.tasks) + " " + std::to_string(p.total);
      });
    };
  };
  // The task id holds a space to show that it is escaped in the path, as t%201. The page size 5
  // and offset 10 differ so that swapping the two would be noticed in the query.
  const auto runs = [](const Tandrel& c) {
    return c.listScheduledTaskRunsPage("p", "t 1", 5, 10).then([](const ScheduledTaskRunsPage& p) {
      std::string out;
      for (const auto& r : p.runs) {
        // Times are printed again rather than copied, so 00:00:00Z in the answer comes out as
        // 00:00:00.000Z. For the completion time only its presence is shown, as "/done".
        out += r.id + "/" + r.status + "/" + std::to_string(r.attemptCount) + "/" + r.scheduledTime.toIso8601() +
               (r.completedAt ? "/done" : "") + " ";
      }
      // Each run leaves a space behind it, so the total can follow directly: two runs and a total
      // of 2 end in "... 2".
      return out + std::to_string(p.total);
    });
  };
  // The closing brace is left off on purpose. The rows add either more fields and a brace, or the
  // brace alone, so one text gives both a run with two attempts that is done and a run with
  // neither field set, whose attempt count reads 0.
  const std::string run =
      R"({"id":"u","task_id":"t","project_id":"p","room_id":"r","room_name":"lab","target":"queue","status":"ok","scheduled_time":"2025-01-01T00:00:00Z")";
  // Unlike the services listing, a missing or null "tasks" is an error with its own message, not
  // an empty page; "runs" as an object is refused likewise. Within the list a text entry such as
  // "x" is skipped, but an object with missing annotations or a text container fails the whole
  // call. Numbers are read loosely: a last_run_id of 17.9 becomes 17 and an attempt_count of "2"
  // becomes 2. A timeout_at of "soon" fails even though the runs helper never prints that field. A
  // numeric task_id from creation gets a message of its own, not a TypeError.
  checkRows({
      {"listScheduledTasksPage defaults", list(std::nullopt, "   "), "GET",
       "/accounts/projects/p/scheduled-tasks?limit=20&offset=0", "", kJson,
       {200, kJson, R"({"tasks":[)" + task("") + R"(,"x"],"total":1})"},
       R"(ok: [{"id":"t1","project_id":"p","room_name":"lab","spec":)" + kTaskSpec +
           R"(,"room_id":"r1","payload":{},"schedule":"0 * * * *","active":true,"once":false,"annotations":{"k":"v"}}] 1)"},
      {"listScheduledTasksPage all fields", list("r1", " a b "), "GET",
       "/accounts/projects/p/scheduled-tasks?limit=20&offset=0&room_id=r1&filter=+a+b+", "", kJson,
       {200, kJson, R"({"tasks":[)" +
                        task(R"(,"queue_name":"q","container":{"image":"i"},"payload":{"a":1},"active":false,"once":true,)"
                             R"("storage_write_path":"/o","last_run_id":17.9,"last_start_time":"2025-01-01T00:00:00Z",)"
                             R"("last_status":"ok","last_return_message":"m")") +
                        "]}"},
       R"(ok: [{"id":"t1","project_id":"p","room_name":"lab","spec":)" + kTaskSpec +
           R"(,"room_id":"r1","queue_name":"q","payload":{"a":1},"container":{"image":"i"},"schedule":"0 * * * *","active":false,"once":true,)"
           R"("annotations":{"k":"v"},"storage_write_path":"/o","last_run_id":17,"last_start_time":"2025-01-01T00:00:00.000Z",)"
           R"("last_status":"ok","last_return_message":"m"}] 0)"},
      {"listScheduledTasksPage empty room id", list(std::string(), ""), "GET",
       "/accounts/projects/p/scheduled-tasks?limit=20&offset=0&room_id", "", kJson, {200, kJson, R"({"tasks":[]})"},
       "ok: [] 0"},
      {"listScheduledTasksPage null tasks", list(std::nullopt, ""), "GET", "/accounts/projects/p/scheduled-tasks?limit=20&offset=0",
       "", kJson, {200, kJson, R"({"tasks":null})"},
       "Tandrel: Invalid scheduled-tasks payload: expected 'tasks' to be a list"},
      {"listScheduledTasksPage without tasks", list(std::nullopt, ""), "GET",
       "/accounts/projects/p/scheduled-tasks?limit=20&offset=0", "", kJson, {200, kJson, "{}"},
       "Tandrel: Invalid scheduled-tasks payload: expected 'tasks' to be a list"},
      {"listScheduledTasksPage container not an object", list(std::nullopt, ""), "GET",
       "/accounts/projects/p/scheduled-tasks?limit=20&offset=0", "", kJson,
       {200, kJson, R"({"tasks":[)" + task(R"(,"container":"x")") + "]}"}, "TypeError"},
      {"listScheduledTasksPage without annotations", list(std::nullopt, ""), "GET",
       "/accounts/projects/p/scheduled-tasks?limit=20&offset=0", "", kJson,
       {200, kJson, R"({"tasks":[{"id":"t1","project_id":"p","room_id":"r1","room_name":"lab","spec":)" + kTaskSpec +
                        R"(,"schedule":"s"}]})"},
       "TypeError"},
      {"listScheduledTasksPage refused", list(std::nullopt, ""), "GET", "/accounts/projects/p/scheduled-tasks?limit=20&offset=0",
       "", kJson, {500, kJson, "x"}, "Tandrel: Failed to list scheduled tasks. Status code: 500, body: x"},
      {"createScheduledTask", [spec](const Tandrel& c) { return c.createScheduledTask("p", "my lab", spec); },
       "POST", "/accounts/projects/p/rooms/my%20lab/scheduled-tasks", R"({"spec":)" + kTaskSpec + "}", kText,
       {200, kJson, R"({"task_id":"t9"})"}, "ok: t9"},
      {"createScheduledTask id not text", [spec](const Tandrel& c) { return c.createScheduledTask("p", "lab", spec); },
       "POST", "/accounts/projects/p/rooms/lab/scheduled-tasks", R"({"spec":)" + kTaskSpec + "}", kText,
       {200, kJson, R"({"task_id":9})"}, R"(Tandrel: Invalid create scheduled task response: missing "task_id")"},
      {"createScheduledTask refused", [spec](const Tandrel& c) { return c.createScheduledTask("p", "lab", spec); },
       "POST", "/accounts/projects/p/rooms/lab/scheduled-tasks", R"({"spec":)" + kTaskSpec + "}", kText,
       {400, kJson, "x"}, "Tandrel: Failed to create scheduled task. Status code: 400, body: x"},
      {"updateScheduledTask", [spec](const Tandrel& c) { return c.updateScheduledTask("p", "t1", spec).then(done); },
       "PUT", "/accounts/projects/p/scheduled-tasks/t1", R"({"spec":)" + kTaskSpec + "}", kText, {400, kJson, "x"},
       "Tandrel: Failed to update scheduled task. Status code: 400, body: x"},
      {"deleteScheduledTask", [](const Tandrel& c) { return c.deleteScheduledTask("p", "t1").then(done); },
       "DELETE", "/accounts/projects/p/scheduled-tasks/t1", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete scheduled task. Status code: 400, body: x"},
      {"listScheduledTaskRunsPage", runs, "GET", "/accounts/projects/p/scheduled-tasks/t%201/runs?limit=5&offset=10", "",
       kJson, {200, kJson, R"({"runs":[)" + run + R"(,"attempt_count":"2","completed_at":"2025-01-01T00:01:00Z"},)" + run + "}],\"total\":2}"},
       "ok: u/ok/2/2025-01-01T00:00:00.000Z/done u/ok/0/2025-01-01T00:00:00.000Z 2"},
      {"listScheduledTaskRunsPage bad unused time", runs, "GET",
       "/accounts/projects/p/scheduled-tasks/t%201/runs?limit=5&offset=10", "", kJson,
       {200, kJson, R"({"runs":[)" + run + R"(,"timeout_at":"soon"}]})"}, "FormatError"},
      {"listScheduledTaskRunsPage without target", runs, "GET",
       "/accounts/projects/p/scheduled-tasks/t%201/runs?limit=5&offset=10", "", kJson,
       {200, kJson, R"({"runs":[{"id":"u","task_id":"t","project_id":"p","room_id":"r","room_name":"lab","status":"ok","scheduled_time":"2025-01-01T00:00:00Z"}]})"},
       "TypeError"},
      {"listScheduledTaskRunsPage runs not a list", runs, "GET",
       "/accounts/projects/p/scheduled-tasks/t%201/runs?limit=5&offset=10", "", kJson, {200, kJson, R"({"runs":{}})"},
       "Tandrel: Invalid scheduled-task-runs payload: expected 'runs' to be a list"},
      {"listScheduledTaskRunsPage refused", runs, "GET", "/accounts/projects/p/scheduled-tasks/t%201/runs?limit=5&offset=10",
       "", kJson, {400, kJson, "x"}, "Tandrel: Failed to list scheduled task runs. Status code: 400, body: x"},
  });
}

}  // namespace
}  // namespace tandrel::testing
