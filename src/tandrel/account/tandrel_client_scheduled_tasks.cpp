// Scheduled tasks and their runs.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

#include <algorithm>
#include <cctype>

namespace tandrel {

using namespace account;

namespace {

// True if at least one character is not whitespace: "" and "  " give false, " a" gives true. The
// lambda takes unsigned char because std::isspace is undefined for negative values, which plain
// char can hold for non-ASCII bytes.
bool hasNonBlank(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) == 0; });
}

// The list answers are checked for their list before the page is read.
void requireList(const Json& answer, const char* key, const char* message) {
  // isPresent must be tested before value is dereferenced; the short circuit keeps that order. A
  // missing key and a value of another type end in the same message.
  auto list = json::field(answer, key);
  if (!list.isPresent() || !list.value->is_array()) throw TandrelException(message);
}

// Create and update share this wrapper, so the task fields sit under "spec" in both requests.
Json specBody(const ScheduledTaskSpec& spec) {
  const Json body = RecordWriter()
                          .always("spec", spec)
                          .take();
  return body;
}

}  // namespace

// Paging values are sent on each call, while the room and the filter are added only when given.
// The answer then passes three steps in order: judge, the check for a "tasks" list, and the page
// parser.
async::Future<ScheduledTasksPage> Tandrel::listScheduledTasksPage(const std::string& projectId, std::int64_t limit,
                                                                  std::int64_t offset,
                                                                  const std::optional<std::string>& roomId,
                                                                  const std::string& filter) const {
  QueryParameters query{{"limit", std::to_string(limit)}, {"offset", std::to_string(offset)}};
  // Presence decides here, not content: a roomId that holds an empty string is still sent, whereas
  // a blank filter is dropped.
  if (roomId) query.emplace_back("room_id", *roomId);
  // The blank test does not trim what is sent, so a filter of " a " goes out with its spaces.
  if (hasNonBlank(filter)) query.emplace_back("filter", filter);
  return send(getRequest(projectUrl(projectId, "/scheduled-tasks"), query)).then([](const HttpResponse& r) {
    judge(r, "Failed to list scheduled tasks. Status code: ");
    const Json answer = r.object();
    // Running this before fromJson gives a malformed answer a message that names the expected key.
    requireList(answer, "tasks", "Invalid scheduled-tasks payload: expected 'tasks' to be a list");
    return ScheduledTasksPage::fromJson(answer);
  });
}

// Creation goes through the room's path, but the task id it returns is then used directly under
// the project by the update, delete and run-listing calls, which need no room name.
async::Future<std::string> Tandrel::createScheduledTask(const std::string& projectId, const std::string& roomName,
                                                        const ScheduledTaskSpec& spec) const {
  return send(postRequest(projectUrl(projectId, "/rooms/" + seg(roomName) + "/scheduled-tasks"), specBody(spec)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to create scheduled task. Status code: ");
        const Json answer = r.object();
        auto id = json::field(answer, "task_id");
        // The type is tested before get<std::string>, so a numeric id such as 7 is reported as
        // this TandrelException and not as a conversion error from the JSON library.
        if (!id.isPresent() || !id.value->is_string()) {
          throw TandrelException("Invalid create scheduled task response: missing \"task_id\"");
        }
        return id.value->get<std::string>();
      });
}

// The task id travels in the path only; the body has the same form as at creation and carries the
// whole spec.
async::Future<void> Tandrel::updateScheduledTask(const std::string& projectId, const std::string& taskId,
                                                 const ScheduledTaskSpec& spec) const {
  return send(putRequest(projectUrl(projectId, "/scheduled-tasks/" + seg(taskId)), specBody(spec)))
      .then(judgeOnly("Failed to update scheduled task. Status code: "));
}

async::Future<void> Tandrel::deleteScheduledTask(const std::string& projectId, const std::string& taskId) const {
  return send(deleteRequest(projectUrl(projectId, "/scheduled-tasks/" + seg(taskId))))
      .then(judgeOnly("Failed to delete scheduled task. Status code: "));
}

// Works like the task listing but has no filters: limit 20 with offset 40 is sent as exactly those
// two parameters. The list is expected under "runs" here, not "tasks".
async::Future<ScheduledTaskRunsPage> Tandrel::listScheduledTaskRunsPage(const std::string& projectId,
                                                                        const std::string& taskId,
                                                                        std::int64_t limit,
                                                                        std::int64_t offset) const {
  return send(getRequest(projectUrl(projectId, "/scheduled-tasks/" + seg(taskId) + "/runs"),
                         {{"limit", std::to_string(limit)}, {"offset", std::to_string(offset)}}))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list scheduled task runs. Status code: ");
        const Json answer = r.object();
        requireList(answer, "runs", "Invalid scheduled-task-runs payload: expected 'runs' to be a list");
        return ScheduledTaskRunsPage::fromJson(answer);
      });
}

}  // namespace tandrel
