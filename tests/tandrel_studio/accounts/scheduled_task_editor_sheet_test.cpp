/*
 * Checks the editor of scheduled tasks from its schedule and payload rules up to the requests it
 * sends. The rules are tested as plain functions. The sheet tests open the editor on a new or an
 * existing task, work its form with clicks and keys, press the primary button and compare the JSON
 * body that reached the test server. Server answers have to be set before the press, and a field
 * has to be chosen into view and scrolled to before it is typed in. Tests that expect a refusal
 * check instead that no request was sent.
 */
#include "tandrel_studio/accounts/scheduled_task_test_support.h"

#include "components/code_editor/code_editor.h"
#include "core/errors.h"
#include "core/format_exception.h"
#include "support/node_process.h"
#include "tandrel_studio/accounts/services/environment_list_editor.h"
#include "tandrel_studio/accounts/services/map_editor.h"
#include "tandrel_studio/accounts/services/permissions_editor.h"
#include "tandrel_studio/accounts/services/storage_mounts_editor.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QCheckBox>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

// Creating a task posts to the room it belongs to, here "r". The tests also use this path to prove
// that nothing was sent.
const QByteArray kCreatePath = "/accounts/projects/p1/rooms/r/scheduled-tasks";

// Adds server answers for both kinds of save, and helpers that act on the sheet as a user does.
class ScheduledTaskEditorTest : public ScheduledTaskFixture {
protected:
  // Creating is a POST to the room, updating a PUT to the task itself. Tests that hold or refuse
  // the save do not call this.
  void answerSaves() {
    server.answer("POST", kCreatePath, HttpAnswer::json(200, {{"task_id", "t-new"}}));
    server.answer("PUT", "/accounts/projects/p1/scheduled-tasks/t1", HttpAnswer::json(200, Json::object()));
  }
  // The result says nothing about the save: it is true even when the button is disabled or the
  // form is refused. Callers check the request or the field errors afterwards.
  bool pressPrimary(ScheduledTaskEditorSheet* sheet) {
    reveal(sheet->primaryButton());
    testing::click(sheet->primaryButton());
    // Runs what the click has queued, so that field errors can be read right after the call.
    testing::runQueued();
    return true;
  }
  // Null if the form has no such field or it is not a checkbox.
  QCheckBox* checkBox(ScheduledTaskEditorSheet* sheet, const char* id) {
    auto* field = dynamic_cast<CheckboxFormField*>(formOf(sheet).field(id));
    return field ? field->checkBox() : nullptr;
  }
  void toggle(QCheckBox* box) {
    reveal(box);
    // Clicks near the left edge, where the box is drawn. A checkbox can be wider than its box and
    // label, and a click in the empty part beside them, such as the middle, would not toggle it.
    testing::click(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2));
  }
  // Returns the first matching request, or an empty one when none came in time, so that a missing
  // save shows up as a failed comparison.
  HttpRequest waitForRequest(const QByteArray& method, const QByteArray& path) {
    testing::pumpUntil([&] { return !requestsTo(method, path).empty(); });
    const auto found = requestsTo(method, path);
    return found.empty() ? HttpRequest{} : found.front();
  }
};

// The whole trimmed text has to equal a preset's text. " 0 * * * * " is hourly after trimming, but
// "0  * * * *" with two blanks inside is custom although cron reads both alike, so the user's own
// spelling is kept.
TEST(ScheduledTaskRulesTest, SchedulesOpenOnTheirPresetOnlyWhenTheTrimmedTextIsOne) {
  const struct {
    const char* schedule;
    ScheduledTaskSchedule preset;
  } cases[] = {{"*/15 * * * *", ScheduledTaskSchedule::every15Minutes},
               {" 0 * * * * ", ScheduledTaskSchedule::everyHour},
               {"0 0 * * *", ScheduledTaskSchedule::everyDay},
               {"0 3 * * MON", ScheduledTaskSchedule::custom},
               {"0  * * * *", ScheduledTaskSchedule::custom},
               {"   ", ScheduledTaskSchedule::custom}};
  for (const auto& c : cases) EXPECT_EQ(schedulePresetFor(c.schedule), c.preset) << c.schedule;
  EXPECT_EQ(scheduledTaskScheduleLabel(ScheduledTaskSchedule::every15Minutes), "Every 15 Minutes");
  EXPECT_EQ(scheduledTaskActionLabel(ScheduledTaskAction::queue), "Place in Queue");
}

// The pinned independent cron parser reads each preset (and refuses a minute
// of 61, so a parser that accepts anything would show here).
TEST(ScheduledTaskRulesTest, ThePresetCronTextsAreValidExpressionsToAnIndependentParser) {
  Json expressions = Json::array();
  // The custom choice is left out: the cron text is optional, and only a fixed preset can be
  // dereferenced here.
  for (auto preset : {ScheduledTaskSchedule::every15Minutes, ScheduledTaskSchedule::everyHour,
                      ScheduledTaskSchedule::everyDay}) {
    expressions.push_back(*scheduledTaskCron(preset));
  }
  // The texts are pinned before the invalid one is added, which is why four expressions give the
  // output 1, 1, 1, 0 below.
  EXPECT_EQ(expressions, Json::parse(R"(["*/15 * * * *", "0 * * * *", "0 0 * * *"])"));
  expressions.push_back("61 * * * *");
  // Prints one line per expression, 1 if it parses and 0 if not. If the package cannot be loaded
  // it prints "missing" and still exits with 0, which turns into a skip and not a failure.
  const std::string script =
      "let p; try { p = require(process.argv[1] + '/tests/node_modules/cron-parser').CronExpressionParser; }"
      "catch (e) { console.log('missing'); process.exit(0); }"
      "for (const e of JSON.parse(process.argv[2])) {"
      "  try { p.parse(e, {tz: 'UTC'}); console.log('1'); } catch (x) { console.log('0'); } }";
  // With -e, Node puts the first extra argument at argv[1]: the source directory comes there and
  // the expressions follow as JSON in argv[2].
  const auto result = testing::runNode({"-e", QString::fromStdString(script), QString::fromStdString(testing::sourceDir()),
                                        QString::fromStdString(expressions.dump())});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  if (result.out == "missing\n") GTEST_SKIP() << "cron-parser is not installed in tests/node_modules (npm ci)";
  EXPECT_EQ(result.out, "1\n1\n1\n0\n");
}

// Blank text means an empty object. Other valid JSON, null included, is refused with one fixed
// message, while text that is no JSON keeps the parser's message.
TEST(ScheduledTaskRulesTest, APayloadMustBeAJsonObjectAndAnEmptyOneIsEmpty) {
  EXPECT_EQ(parseScheduledTaskPayload("  \n"), Json::object());
  // "b" stays before "a", so a payload is saved in the order in which it was typed.
  EXPECT_EQ(parseScheduledTaskPayload(R"({"b": 1, "a": [true]})").dump(), R"({"b":1,"a":[true]})") << "order kept";
  const std::string objectMessage = "FormatException: Payload must be a JSON object (e.g. {\"foo\": \"bar\"}).";
  for (const char* text : {"[1]", "3", "\"x\"", "null"}) {
    try {
      (void)parseScheduledTaskPayload(text);
      ADD_FAILURE() << text;
    } catch (const FormatException& e) {
      EXPECT_EQ(e.textForm(), objectMessage) << text;
    }
  }
  try {
    (void)parseScheduledTaskPayload("{");
    ADD_FAILURE();
  } catch (const FormatException& e) {
    // Only the beginning is compared, as the rest is the JSON library's own wording.
    EXPECT_TRUE(e.textForm().starts_with("FormatException: [json.exception.parse_error")) << e.textForm();
  }
  // Builds a payload of about a million characters, more than 28,000 entries of 35 characters
  // each. Finding "end" as the last item shows that nothing was cut off.
  std::string large = R"({"items": [)";
  while (large.size() < 1'000'000) large += R"("0123456789abcdef0123456789abcdef",)";
  // The last entry has no comma after it, which makes the list valid JSON.
  large += R"("end"]})";
  EXPECT_EQ(parseScheduledTaskPayload(large).at("items").back(), "end");
  EXPECT_EQ(prettyScheduledTaskPayload(Json::object()), "{}");
  EXPECT_EQ(prettyScheduledTaskPayload({{"a", 1}}), "{\n  \"a\": 1\n}");
}

// The body is compared as text and not as parsed JSON, so the order of its keys and the absence of
// extra ones are checked too.
TEST_F(ScheduledTaskEditorTest, AnHourlyQueueTaskInAFixedRoomSavesExactlyItsBody) {
  answerSaves();
  auto* sheet = openEditor(std::nullopt, "r");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(labelWithText(window(), "r")) << "a fixed room is only shown";
  EXPECT_FALSE(formOf(sheet).field("room"));
  EXPECT_EQ(sheet->primaryButton()->text(), "Create");
  // The action comes first: the queue's fields are hidden while a command is selected, and a
  // hidden field cannot be typed in.
  ASSERT_TRUE(choose(formOf(sheet).field("action"), "Place in Queue"));
  ASSERT_TRUE(choose(formOf(sheet).field("schedule_preset"), "Every Hour"));
  testing::type(reveal(input(&formOf(sheet), "queue_name")), "q");
  // An emptied payload is valid and is saved as {}.
  retype(reveal(textArea(&formOf(sheet), "payload")), "");
  pressPrimary(sheet);
  const HttpRequest request = waitForRequest("POST", kCreatePath);
  EXPECT_EQ(request.body.toStdString(),
            R"({"spec":{"version":"v1","kind":"ScheduledTask","metadata":{"annotations":{}},"schedule":"0 * * * *",)"
            R"("active":true,"once":false,"queue":{"name":"q","payload":{}}}})");
  // The callback runs only after the server has answered, so it is waited for and not read right
  // after the request.
  ASSERT_TRUE(testing::pumpUntil([&] { return saved == 1; }));
}

// Starts from the defaults of a new task, shows that an empty image stops the save, and then
// checks what a container with API access sends.
TEST_F(ScheduledTaskEditorTest, ANewTaskRunsACommandAndGrantsApiAccessAtTheEndOfItsEnvironment) {
  answerSaves();
  auto* sheet = openEditor(std::nullopt, std::nullopt);
  // Without a fixed room the sheet has a room field. The rooms must have been read before the
  // save, which goes to "r" although the test never picks a room.
  ASSERT_TRUE(roomField(waitForDialog("ScheduledTaskEditor")));
  EXPECT_EQ(sheet->action(), ScheduledTaskAction::command);
  EXPECT_EQ(sheet->schedulePreset(), ScheduledTaskSchedule::every15Minutes);
  EXPECT_FALSE(checkBox(sheet, "once")->isChecked());
  EXPECT_TRUE(checkBox(sheet, "active_checkbox")->isChecked());
  EXPECT_FALSE(sheet->serviceTokenEnabled());
  EXPECT_FALSE(input(&formOf(sheet), "service_token_environment_name")->isVisible());
  EXPECT_FALSE(formOf(sheet).field("payload")->isVisible());
  // The first press is meant to fail: the image is empty, so the error appears at its field and no
  // request goes out.
  pressPrimary(sheet);
  EXPECT_EQ(formOf(sheet).field("container_image")->error(), "Image is required");
  EXPECT_TRUE(requestsTo("POST", kCreatePath).empty());

  // The blanks around the image are trimmed in the body; a working directory of blanks disappears
  // from it altogether.
  testing::type(reveal(input(&formOf(sheet), "container_image")), " alpine ");
  testing::type(reveal(input(&formOf(sheet), "container_working_dir")), "   ");
  // Switching API access on brings up its fields, filled with defaults that are saved as they are
  // below.
  toggle(checkBox(sheet, "service_token"));
  EXPECT_EQ(input(&formOf(sheet), "service_token_environment_name")->text(), "TANDREL_TOKEN");
  EXPECT_EQ(input(&formOf(sheet), "service_token_identity")->text(), "scheduled-task");
  EXPECT_EQ(sheet->permissionsEditor()->currentTemplate(), PermTemplate::agentDefault);
  reveal(sheet->environmentEditor()->addButton());
  testing::click(sheet->environmentEditor()->addButton());
  // The name is typed and the value left alone, so the variable is saved with an empty string.
  testing::type(reveal(sheet->environmentEditor()->nameField(0)), "MODE");
  pressPrimary(sheet);
  const Json body = waitForRequest("POST", kCreatePath).jsonBody();
  const Json& container = body["spec"]["container"];
  EXPECT_EQ(container["image"], "alpine");
  EXPECT_FALSE(container.contains("command"));
  EXPECT_FALSE(container.contains("working_dir")) << "a blank directory is left out";
  ASSERT_EQ(container["environment"].size(), 2u);
  EXPECT_EQ(container["environment"][0], Json::parse(R"({"name":"MODE","value":"","secret":null})"));
  // The access token travels as an environment variable of its own, placed after those of the
  // editor.
  const Json& access = container["environment"][1];
  EXPECT_EQ(access["name"], "TANDREL_TOKEN");
  EXPECT_EQ(access["token"]["identity"], "scheduled-task");
  EXPECT_EQ(access["token"]["role"], "agent");
  EXPECT_EQ(access["token"]["api"], ApiScope::agentDefault().toJson());
  EXPECT_TRUE(access["secret"].is_null());
  // The key has to be written out with null, as for the plain variable, and not left out.
  ASSERT_TRUE(access.contains("secret"));
}

// The form edits only part of a container. Whatever it does not show must come back unchanged, or
// saving a small edit would silently delete secrets, mounts or flags.
TEST_F(ScheduledTaskEditorTest, SavingAnEditedContainerKeepsEveryFieldTheFormDoesNotShow) {
  answerSaves();
  // Holds the four kinds of variable (plain, another token, the access token, a secret) together
  // with a pull secret, further mount kinds and flags that the form does not edit.
  const Json container = Json::parse(R"({
    "command": "run.sh", "working_dir": "/work", "image": "registry.x/app:1",
    "environment": [
      {"name": "PLAIN", "value": "1", "secret": null},
      {"name": "OTHER_TOKEN", "token": {"identity": "helper", "api": null, "role": "user"}, "secret": null},
      {"name": "TANDREL_TOKEN", "token": {"identity": "bot", "api": {"storage": {}}, "role": "agent"}, "secret": null},
      {"name": "DB_PASSWORD", "secret": {"identity": "db", "id": "sec-1"}}],
    "secrets": ["sec-1"], "pull_secret": "pull-1",
    "storage": {"room": [{"path": "/data", "read_only": true}], "project": [{"path": "/p", "read_only": true}],
                "images": [{"path": "/img", "read_only": true, "image": "tools:1"}],
                "files": [{"path": "/etc/x", "read_only": true, "text": "x"}],
                "empty_dirs": [{"path": "/tmp", "read_only": false}], "configs": [{"path": "/var/run/tandrel"}]},
    "on_demand": true, "writable_root_fs": true, "private": true})");
  // Takes a complete queue spec as the base and swaps its queue for the container, since a task
  // has one action or the other.
  Json spec = queueSpecJson("0 3 * * MON", "unused");
  spec.erase("queue");
  spec["container"] = container;
  spec["metadata"]["annotations"] = {{"team", "ops"}};
  auto* sheet = openEditor(scheduledTaskJson("t1", "r", spec), "r");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->primaryButton()->text(), "Save");
  EXPECT_EQ(sheet->schedulePreset(), ScheduledTaskSchedule::custom);
  EXPECT_EQ(input(&formOf(sheet), "schedule_custom")->text(), "0 3 * * MON");
  EXPECT_TRUE(sheet->serviceTokenEnabled());
  EXPECT_EQ(input(&formOf(sheet), "service_token_identity")->text(), "bot");
  // Kept variables and mounts are listed as text, so the user can see that they exist although
  // they cannot be edited here.
  ASSERT_TRUE(sheet->keptVariablesView());
  EXPECT_TRUE(labelWithText(sheet->keptVariablesView(), "OTHER_TOKEN — token for helper"));
  EXPECT_TRUE(labelWithText(sheet->keptVariablesView(), "DB_PASSWORD — secret sec-1"));
  EXPECT_TRUE(labelWithText(sheet->keptVariablesView(), "Pull secret — pull-1"));
  EXPECT_TRUE(labelWithText(sheet->keptVariablesView(), "Other mounts — images, files, empty directories, configs"));
  // Of the four variables only PLAIN gets a row; two are listed as kept, and TANDREL_TOKEN fills
  // the API access fields.
  EXPECT_EQ(sheet->environmentEditor()->rows().size(), 1u) << "only plain variables are edited";
  EXPECT_EQ(sheet->environmentEditor()->objectName(), "scheduled-task-env-t1");

  // Types without selecting first, so the text is added at the end: "registry.x/app:1" becomes
  // "registry.x/app:1-b".
  testing::type(reveal(input(&formOf(sheet), "container_image")), "-b");
  reveal(sheet->storageEditor()->addButton(StorageMountsEditor::Kind::room));
  testing::click(sheet->storageEditor()->addButton(StorageMountsEditor::Kind::room));
  pressPrimary(sheet);
  const Json saved = waitForRequest("PUT", "/accounts/projects/p1/scheduled-tasks/t1").jsonBody()["spec"];
  // The expectation is the original container plus the two edits, so any field lost on the way
  // makes the comparison fail.
  Json expected = container;
  expected["image"] = "registry.x/app:1-b";
  // A mount just added has the path "/" and no read_only key, unlike the one that was there
  // before.
  expected["storage"]["room"].push_back({{"path", "/"}});
  // The access variable goes last; the kept ones keep their order after the plain one.
  expected["environment"] = Json::array({container["environment"][0], container["environment"][1],
                                         container["environment"][3], container["environment"][2]});
  EXPECT_EQ(saved["container"], expected);
  EXPECT_EQ(saved["schedule"], "0 3 * * MON");
  EXPECT_EQ(saved["metadata"]["annotations"], Json({{"team", "ops"}}));
  EXPECT_TRUE(requestsTo("POST", kCreatePath).empty()) << "an existing task is updated";
}

// The save depends on the permissions text only while API access is on. The test goes through
// broken text, access off, access on again and repaired text.
TEST_F(ScheduledTaskEditorTest, PermissionsThatAreNoSetKeepTheSaveOff) {
  answerSaves();
  auto* sheet = openEditor(std::nullopt, "r");
  testing::type(reveal(input(&formOf(sheet), "container_image")), "alpine");
  toggle(checkBox(sheet, "service_token"));
  auto* select = sheet->permissionsEditor()->select();
  ASSERT_TRUE(reveal(select) && chooseOption(select, "Custom"));
  auto* control = sheet->permissionsEditor()->editor()->control();
  reveal(control);
  testing::click(control);
  // The template's text is removed first, so that the editor holds only what is typed next.
  testing::pressKey(control, Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(control, Qt::Key_Delete);
  // A lone brace is not valid JSON, so there is no permission set to save.
  testing::type(control, "{");
  ASSERT_TRUE(testing::pumpUntil([&] { return !sheet->primaryButton()->isEnabled(); }));
  // A click on the disabled button must send nothing.
  testing::click(sheet->primaryButton());
  testing::runQueued();
  EXPECT_TRUE(requestsTo("POST", kCreatePath).empty());
  toggle(checkBox(sheet, "service_token"));
  EXPECT_TRUE(sheet->primaryButton()->isEnabled()) << "without API access the permissions are not saved";
  // The broken "{" is still in the editor after access was off and on, so typing "}" completes it
  // to "{}".
  toggle(checkBox(sheet, "service_token"));
  testing::type(control, "}");
  ASSERT_TRUE(testing::pumpUntil([&] { return sheet->primaryButton()->isEnabled(); }));
  pressPrimary(sheet);
  const Json body = waitForRequest("POST", kCreatePath).jsonBody();
  // The empty object is saved as shown and is not replaced by the default template.
  EXPECT_EQ(body["spec"]["container"]["environment"][0]["token"]["api"], Json::object()) << "what was shown";
}

TEST_F(ScheduledTaskEditorTest, ADoublePressSendsOneRequestAndARefusalKeepsWhatWasTyped) {
  auto* sheet = openEditor(std::nullopt, "r");
  ASSERT_TRUE(choose(formOf(sheet).field("action"), "Place in Queue"));
  testing::type(reveal(input(&formOf(sheet), "queue_name")), "jobs");
  TestAccountServer::Reply held;
  // Keeps the reply of the POST so that the test decides when the server answers. Returning true
  // takes the request over; other requests are answered as usual.
  server.setDeferredResponder([&](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (request.method != "POST") return false;
    held = reply;
    return true;
  });
  reveal(sheet->primaryButton());
  testing::click(sheet->primaryButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return bool(held); }));
  // Both buttons are off while the request is open: a second save would create a second task, and
  // closing would lose a refusal.
  EXPECT_FALSE(sheet->primaryButton()->isEnabled());
  EXPECT_FALSE(sheet->closeButton()->isEnabled());
  // Pressed while the first request is still unanswered, which is the moment when a double press
  // could do harm.
  testing::click(sheet->primaryButton());
  testing::runQueued();
  // The refusal is sent only now, after the second press has been handled.
  held(HttpAnswer::text(409, "exists"));
  ASSERT_TRUE(testing::pumpUntil([&] { return !sheet->isSaving(); }));
  EXPECT_EQ(requestsTo("POST", kCreatePath).size(), 1u);
  // The line carries the status and the server's own text, so the user can tell why the save was
  // refused.
  EXPECT_EQ(sheet->failureLine()->text(),
            "HttpException: Failed to create scheduled task. Status code: 409, body: exists");
  EXPECT_EQ(input(&formOf(sheet), "queue_name")->text(), "jobs");
  EXPECT_TRUE(sheet->primaryButton()->isEnabled());
  EXPECT_EQ(saved, 0);
}

// Errors belong to the field that caused them, and refused text stays in place to be corrected.
TEST_F(ScheduledTaskEditorTest, BadInputIsRefusedWhereItWasTyped) {
  auto* sheet = openEditor(std::nullopt, "r");
  ASSERT_TRUE(choose(formOf(sheet).field("schedule_preset"), "Custom"));
  auto* custom = input(&formOf(sheet), "schedule_custom");
  // Choosing custom starts from the cron text of the preset selected before, here every 15
  // minutes.
  EXPECT_EQ(custom->text(), "*/15 * * * *");
  retype(reveal(custom), "   ");
  ASSERT_TRUE(choose(formOf(sheet).field("action"), "Place in Queue"));
  testing::type(reveal(input(&formOf(sheet), "queue_name")), "q");
  const struct {
    const char* payload;
    const char* error;
  } payloads[] = {{"[1]", "FormatException: Payload must be a JSON object (e.g. {\"foo\": \"bar\"})."},
                  {"3", "FormatException: Payload must be a JSON object (e.g. {\"foo\": \"bar\"})."},
                  {"{", "FormatException: [json.exception.parse_error"}};
  // The blank schedule stays wrong in each round, so both errors must appear together: the check
  // does not stop at the first bad field.
  for (const auto& c : payloads) {
    retype(reveal(textArea(&formOf(sheet), "payload")), c.payload);
    pressPrimary(sheet);
    EXPECT_TRUE(formOf(sheet).field("payload")->error().startsWith(c.error)) << formOf(sheet).field("payload")->error().toStdString();
    EXPECT_EQ(formOf(sheet).field("schedule_custom")->error(), "Schedule is required");
  }
  EXPECT_TRUE(requestsTo("POST", kCreatePath).empty());
  EXPECT_EQ(textArea(&formOf(sheet), "payload")->toPlainText(), "{") << "the form keeps what was typed";

  // Back to a preset and to custom again: the last custom text.
  retype(reveal(custom), "0 4 * * *");
  ASSERT_TRUE(choose(formOf(sheet).field("schedule_preset"), "Every Day"));
  // The field is hidden but not destroyed, so the pointer stays valid and the typed text can come
  // back.
  EXPECT_FALSE(custom->isVisible());
  ASSERT_TRUE(choose(formOf(sheet).field("schedule_preset"), "Custom"));
  EXPECT_EQ(custom->text(), "0 4 * * *");
}

// Switching the action must not carry anything over into the container, and switching back must
// not lose the queue's name and payload.
TEST_F(ScheduledTaskEditorTest, AQueueTaskSwitchedToACommandStartsFromAnEmptyContainer) {
  answerSaves();
  // The blanks around the schedule let it open as hourly, and the save writes it trimmed as "0 * *
  // * *".
  Json spec = queueSpecJson(" 0 * * * * ", "jobs", {{"n", 1}});
  spec["queue"]["storage_write_path"] = "out";
  // The annotation keys differ only in their blanks: " team " is saved as "team", and the key that
  // is all blanks is dropped.
  spec["metadata"]["annotations"] = {{" team ", "ops"}, {"  ", "dropped"}};
  auto* sheet = openEditor(scheduledTaskJson("t1", "r", spec), "r");
  EXPECT_EQ(sheet->action(), ScheduledTaskAction::queue);
  EXPECT_EQ(sheet->schedulePreset(), ScheduledTaskSchedule::everyHour);
  EXPECT_EQ(textArea(&formOf(sheet), "payload")->toPlainText(), "{\n  \"n\": 1\n}");
  EXPECT_EQ(input(&formOf(sheet), "storage_write_path")->text(), "out");
  ASSERT_TRUE(choose(formOf(sheet).field("action"), "Run a Command"));
  EXPECT_EQ(input(&formOf(sheet), "container_image")->text(), "");
  // Equal to a default container, so no field has picked up a value from the queue task.
  EXPECT_EQ(sheet->containerSpec(), ContainerSpec{});
  ASSERT_TRUE(choose(formOf(sheet).field("action"), "Place in Queue"));
  // Clearing the path removes its key from the body; an empty string is not sent.
  retype(reveal(input(&formOf(sheet), "storage_write_path")), "");
  pressPrimary(sheet);
  const Json saved = waitForRequest("PUT", "/accounts/projects/p1/scheduled-tasks/t1").jsonBody()["spec"];
  EXPECT_EQ(saved["queue"], Json::parse(R"({"name":"jobs","payload":{"n":1}})")) << "no empty write path";
  EXPECT_EQ(saved["metadata"]["annotations"], Json::parse(R"({"team":"ops"})")) << "trimmed; a blank key dropped";
  EXPECT_EQ(saved["schedule"], "0 * * * *");
}

// A test run goes through the same form check as a save. Only a run that really started reports
// its failure in a toast.
TEST_F(ScheduledTaskEditorTest, AFailedTestSaysSoAndKeepsTheValues) {
  auto* sheet = openEditor(std::nullopt, "r");
  testing::click(sheet->testButton());
  testing::runQueued();
  EXPECT_EQ(formOf(sheet).field("container_image")->error(), "Image is required") << "the form is checked first";
  EXPECT_TRUE(toastTexts().isEmpty());
  // Switching to the queue also takes the empty image out of play, so the next press gets past the
  // form check.
  ASSERT_TRUE(choose(formOf(sheet).field("action"), "Place in Queue"));
  testing::type(reveal(input(&formOf(sheet), "queue_name")), " jobs ");
  reveal(sheet->testButton());
  testing::click(sheet->testButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return !toastTexts().isEmpty(); }));
  // The test account server knows no room "r".
  EXPECT_TRUE(toastTexts().front().startsWith("Test failed: HttpException: ")) << toastTexts().front().toStdString();
  // Waited for on its own, since the toast can appear before the sheet has finished testing.
  ASSERT_TRUE(testing::pumpUntil([&] { return !sheet->isTesting(); }));
  EXPECT_TRUE(sheet->testButton()->isEnabled());
  // The blanks are still there: testing does not rewrite what the user typed.
  EXPECT_EQ(input(&formOf(sheet), "queue_name")->text(), " jobs ");
}

}  // namespace
}  // namespace tandrel::studio
