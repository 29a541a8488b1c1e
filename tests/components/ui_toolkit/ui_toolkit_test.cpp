// The "ui" toolkit served into the test room: its registration and
// schemas (key for key, and judged by ajv), and calls from a named agent
// through the room, answered after the user acts in the window.

#include "components/ui_toolkit/ui_toolkit.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/searchable_select.h"
#include "components/ui/toast.h"
#include "components/ui_toolkit/json_form.h"
#include "components/ui_toolkit/room_document_location.h"
#include "components/ui_toolkit/ui_toolkit_schemas.h"
#include "core/url_query.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_toolkit_registry.h"
#include "support/room_client_fixture.h"
#include "support/schema_oracle.h"
#include "support/window_input.h"
#include "tandrel/room/hosted_toolkit.h"
#include "tandrel/room/tool_validation.h"
#include "tandrel/services/messaging_client.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using studio::AgentPrompts;
using studio::Dialog;
using studio::PickedFile;

std::string errorText(const ContentPtr& content) {
  const auto* error = contentAs<ErrorContent>(content);
  return error ? error->text() : "<" + (content ? content->toString() : std::string("none")) + ">";
}

// Collects the labels at any depth, hidden ones included, and leaves out empty texts.
QStringList labelTexts(const QWidget* root) {
  QStringList texts;
  for (auto* label : root->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

// The text must match exactly. Null when there is no such button, which also lets a test assert
// its absence.
QPushButton* buttonOf(const QWidget* root, const QString& text) {
  for (auto* button : root->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Tap down, as the form's OK reacts to.
void pressDown(QPushButton* button) {
  // A failed ASSERT leaves this helper and not the calling test: the click is skipped and the test
  // goes on to its next line.
  ASSERT_NE(button, nullptr);
  testing::click(button);
}

// Serves a toolkit bound to the test's window into the room and plays the agents that call it. A
// test runs serve() first, sends a request with call(), acts on the dialog or toast, and reads the
// reply with answerOf(). Server, host and clock come from the base fixture.
class UIToolkitTest : public testing::RoomClientFixture {
protected:
  UIToolkitTest() {
    // agent-7 has a name and agent-8 has none, so the tests can see both ways in which a prompt
    // refers to its caller.
    messaging.participants = {{"agent-7", "agent", Json{{"name", "Research Agent"}}}, {"agent-8", "agent"}};
    window.resize(1000, 760);
    window.show();
  }
  // The order matters: dismissing the dialogs ends the calls that wait on them, then the hosted
  // toolkit is stopped and released before the toolkit it serves. The last drain runs whatever
  // that left queued while the window, a member, still exists.
  ~UIToolkitTest() override {
    for (auto* dialog : studio::findDescendants<Dialog>(&window)) dialog->dismiss();
    async::drainMicrotasks();
    // Empty in tests that never call serve().
    if (hosted) (void)testing::waitFor(hosted->stop());
    hosted.reset();
    toolkit.reset();
    async::drainMicrotasks();
  }

  void serve() {
    auto& room = startClient();
    room.messaging().enable();
    // Prompts take the agent's name from this list, so serving waits until both participants are
    // in it; a call made earlier could find its caller unknown.
    ASSERT_TRUE(testing::pumpUntil([&] { return room.messaging().remoteParticipants().size() == 2; }));
    // File requests go to pick(), and the opener given to the toolkit just records paths, so a
    // test decides what the user picked and sees what would have been opened.
    studio::UIContext context{&window, studio::participantNames(room.messaging()),
                              [this](const QString&) { return pick(); }};
    toolkit = std::make_shared<studio::UIToolkit>(context, [this](const std::string& path) { opened.push_back(path); });
    hosted = testing::waitFor(startHostedToolkit(room, toolkit));
  }

  // Sends the call as if the given agent had made it and returns its id at once. The answer is
  // fetched separately with answerOf(), because the user has to act in between.
  std::uint64_t call(const std::string& tool, const Json& arguments, const std::string& caller = "agent-7") {
    return registry.callTool(*server.lastConnection(), "ui", tool, JsonContent(arguments), caller);
  }
  ContentPtr answerOf(std::uint64_t id) { return registry.waitForAnswer(id); }

  // The open dialogs, oldest first.
  std::vector<Dialog*> openDialogs() {
    std::vector<Dialog*> open;
    for (auto* dialog : studio::findDescendants<Dialog>(&window)) {
      if (dialog->isOpen()) open.push_back(dialog);
    }
    return open;
  }
  // Waits until at least count dialogs are open and gives the last of them. Null if that does not
  // happen, so callers check it before use.
  Dialog* waitForDialog(std::size_t count = 1) {
    if (!testing::pumpUntil([&] { return openDialogs().size() >= count; })) return nullptr;
    return openDialogs().back();
  }

  // Plays the file picker: counts the request and returns a future that stays pending until the
  // test completes pickerAnswer. Each request replaces the completer, so a test can answer the
  // latest request only.
  async::Future<std::optional<std::vector<PickedFile>>> pick() {
    ++picks;
    pickerAnswer = {};
    return pickerAnswer.future();
  }

  QWidget window;
  testing::TestToolkitRegistry registry{server};
  testing::TestMessagingToolkit messaging{host};
  std::shared_ptr<studio::UIToolkit> toolkit;
  std::optional<HostedToolkit> hosted;
  std::vector<std::string> opened;
  async::Completer<std::optional<std::vector<PickedFile>>> pickerAnswer;
  int picks = 0;
};

// The schemas as agents must receive them, key order included.
const char* const kAskUserSchema = R"({"type":"object","additionalProperties":false,"required":["subject","form","help"],"properties":{
"subject":{"type":"string","description":"a very short description suitable for a dialog title"},
"help":{"type":"string","description":"helpful information that explains why this information is being collected and how it will be used"},
"form":{"type":"array","items":{"anyOf":[
{"type":"object","additionalProperties":false,"required":["input"],"properties":{"input":{"type":"object","additionalProperties":false,"required":["multiline","name","description","default_value"],"properties":{"name":{"type":"string"},"description":{"type":"string"},"multiline":{"type":"boolean"},"default_value":{"type":"string"}}}}},
{"type":"object","additionalProperties":false,"required":["checkbox"],"properties":{"checkbox":{"type":"object","additionalProperties":false,"required":["name","description","default_value"],"properties":{"name":{"type":"string"},"description":{"type":"string"},"default_value":{"type":"boolean"}}}}},
{"type":"object","additionalProperties":false,"required":["radio_group"],"description":"allows the user to select a single option from a list of options. best for multiple choice questions or surveys","properties":{"radio_group":{"type":"object","additionalProperties":false,"required":["name","default_value","description","options"],"properties":{"name":{"type":"string"},"description":{"type":"string"},"default_value":{"type":"string"},"options":{"type":"array","items":{"type":"object","additionalProperties":false,"required":["name","value"],"properties":{"name":{"type":"string"},"value":{"type":"string"}}}}}}}},
{"type":"object","additionalProperties":false,"required":["select"],"properties":{"select":{"type":"object","additionalProperties":false,"required":["name","options","description","default_value"],"properties":{"name":{"type":"string"},"description":{"type":"string"},"default_value":{"type":"string"},"options":{"type":"array","items":{"type":"object","additionalProperties":false,"required":["name","value"],"properties":{"name":{"type":"string"},"value":{"type":"string"}}}}}}}}
]}}}})";

TEST_F(UIToolkitTest, RegistersItsFourToolsWithTheirSchemas) {
  serve();
  const auto registrations = registry.registrations();
  ASSERT_EQ(registrations.size(), 1u);
  const Json& request = *registrations[0].header;
  EXPECT_EQ(request["name"], "ui");
  EXPECT_EQ(request["title"], "interface");
  EXPECT_EQ(request["description"], "user interface tools");
  const Json& tools = request["tools"];
  std::vector<std::string> names;
  // The names are gathered in the order in which the request lists them, so the check covers that
  // order as well as the set.
  for (const auto& [name, tool] : tools.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"ask_user", "display_document", "ask_user_for_file", "show_toast"}));

  const struct {
    const char* tool;
    const char* title;
    const char* description;
    std::string schema;
    const char* output;
  } cases[] = {
      {"ask_user", "ask user", "ask the user a question", Json::parse(kAskUserSchema).dump(), "json"},
      {"display_document", "display document", "display a document to the user",
       R"({"type":"object","additionalProperties":false,"required":["path"],"properties":{"path":{"type":"string"}}})",
       "empty"},
      {"ask_user_for_file", "ask user for file",
       "ask the user for a file (will be accessible as a blob url to other tools)",
       R"({"type":"object","additionalProperties":false,"required":["title","description"],"properties":{"title":{"type":"string","description":"a very short description suitable for a dialog title"},"description":{"type":"string","description":"helpful information that explains why this information is being collected and how it will be used"}}})",
       "file"},
      {"show_toast", "show toast", "show a toast notification",
       R"({"type":"object","additionalProperties":false,"required":["title","description"],"properties":{"title":{"type":"string"},"description":{"type":"string"}}})",
       "empty"},
  };
  for (const auto& c : cases) {
    const Json& tool = tools[c.tool];
    EXPECT_EQ(tool["title"], c.title);
    EXPECT_EQ(tool["description"], c.description);
    // Compared as text, because a changed key order must fail too. The ask_user schema was parsed
    // and dumped again to lose the line breaks of its literal.
    EXPECT_EQ(tool["input_spec"]["schema"].dump(), c.schema) << c.tool;
    EXPECT_EQ(tool["output_spec"]["types"], Json::array({c.output})) << c.tool;
    EXPECT_EQ(tool["output_spec"]["stream"], false);
    EXPECT_EQ(tool["defs"], nullptr);
  }
}

// Two judges see every case: ajv and firstSchemaError(). Both must reach the expected verdict, so
// a call that one accepts is not refused by the other.
TEST(UIToolkitSchemas, AjvAndTheHostedCheckJudgeSampleCallsAlike) {
  const Json input = {{"input", {{"multiline", false}, {"name", "n"}, {"description", "d"}, {"default_value", ""}}}};
  const Json select = {{"select",
                        {{"name", "s"}, {"options", Json::array({{{"name", "A"}, {"value", "a"}}})}, {"description", ""},
                         {"default_value", "a"}}}};
  // Each refused call breaks one rule: a missing help, a form item of a kind the schema does not
  // list, an extra key, a string for the checkbox's boolean, a number as title, a toast without a
  // description, and an extra key beside path. An empty form is valid.
  const struct {
    Json schema;
    Json value;
    bool valid;
  } cases[] = {
      {studio::askUserSchema(), {{"subject", "S"}, {"help", "H"}, {"form", Json::array({input, select})}}, true},
      {studio::askUserSchema(), {{"subject", "S"}, {"help", "H"}, {"form", Json::array()}}, true},
      {studio::askUserSchema(), {{"subject", "S"}, {"form", Json::array()}}, false},
      {studio::askUserSchema(), {{"subject", "S"}, {"help", "H"}, {"form", Json::array({{{"file_path", {{"name", "p"}}}}})}}, false},
      {studio::askUserSchema(), {{"subject", "S"}, {"help", "H"}, {"form", Json::array()}, {"extra", 1}}, false},
      {studio::askUserSchema(),
       {{"subject", "S"}, {"help", "H"}, {"form", Json::array({{{"checkbox", {{"name", "c"}, {"description", ""}, {"default_value", "yes"}}}}})}},
       false},
      {studio::askUserForFileSchema(), {{"title", "T"}, {"description", "D"}}, true},
      {studio::askUserForFileSchema(), {{"title", 3}, {"description", "D"}}, false},
      {studio::toastSchema(), {{"title", "T"}, {"description", "D"}}, true},
      {studio::toastSchema(), {{"title", "T"}}, false},
      {studio::pathSchema(), {{"path", "a/b.md"}}, true},
      {studio::pathSchema(), {{"path", "a"}, {"mode", "x"}}, false},
  };
  // All pairs go to ajv in one batch and the verdicts are matched by position, so their number is
  // checked before the loop relies on it.
  Json pairs = Json::array();
  for (const auto& c : cases) pairs.push_back({{"schema", c.schema}, {"value", c.value}});
  const auto verdicts = testing::ajvVerdicts(pairs);
  ASSERT_EQ(verdicts.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(verdicts[i], cases[i].valid) << cases[i].value.dump();
    // firstSchemaError() returns nothing for a valid value, hence the negation.
    EXPECT_EQ(!firstSchemaError(cases[i].schema, cases[i].value).has_value(), cases[i].valid) << cases[i].value.dump();
  }
}

TEST_F(UIToolkitTest, AskUserShowsTheFormNamingTheAgentAndAnswersItsValues) {
  serve();
  // Names and values differ on purpose: the answer must carry "r" and "g", not "Red" and "Green".
  const Json options = Json::array({{{"name", "Red"}, {"value", "r"}}, {{"name", "Green"}, {"value", "g"}}});
  const Json arguments = {
      {"subject", "Trip details"},
      {"help", "Used to book the train."},
      {"form", Json::array({
                   {{"input", {{"multiline", false}, {"name", "city"}, {"description", "Where to"}, {"default_value", "Oslo"}}}},
                   {{"input", {{"multiline", true}, {"name", "notes"}, {"description", ""}, {"default_value", ""}}}},
                   {{"checkbox", {{"name", "a.window"}, {"description", ""}, {"default_value", false}}}},
                   {{"radio_group", {{"name", "a.colour"}, {"description", ""}, {"default_value", "g"}, {"options", options}}}},
                   {{"select", {{"name", "class"}, {"description", ""}, {"default_value", "r"}, {"options", options}}}},
               })},
  };
  const auto id = call("ask_user", arguments);
  auto* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  const auto texts = labelTexts(dialog);
  // "Research Agent" is the name that messaging holds for agent-7, the default caller; the call
  // itself carries just the id.
  for (const char* expected : {"Trip details", "Research Agent asks:", "Used to book the train.", "city", "Where to"}) {
    EXPECT_TRUE(texts.contains(expected)) << expected << " in " << texts.join("|").toStdString();
  }
  // A multi-line input shows at least three lines; the closed select shows the value.
  auto* notes = static_cast<studio::TextFormField*>(studio::Form::of(dialog->findChildren<QPlainTextEdit*>()[0])->field("notes"));
  ASSERT_NE(notes->textEdit(), nullptr);
  EXPECT_GE(notes->textEdit()->minimumHeight(), notes->textEdit()->fontMetrics().lineSpacing() * 3);
  auto* select = studio::findDescendant<studio::SearchableSelect>(dialog);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(labelTexts(select->button()), QStringList{"r"});

  // The first line edit belongs to "city", the first item of the form. The other fields stay
  // untouched and must answer with their defaults.
  dialog->findChildren<QLineEdit*>()[0]->setText("Bergen");
  pressDown(buttonOf(dialog, "OK"));
  const auto answer = answerOf(id);
  ASSERT_TRUE(contentAs<JsonContent>(answer)) << errorText(answer);
  // Dots in a field's name nest its value: "a.window" and "a.colour" come back together in one
  // object "a".
  EXPECT_EQ(contentAs<JsonContent>(answer)->json(),
            Json({{"city", "Bergen"}, {"notes", ""}, {"a", {{"window", false}, {"colour", "g"}}}, {"class", "r"}}));
}

TEST_F(UIToolkitTest, AskUserFailuresReachTheAgent) {
  serve();
  // An empty form answers an empty object.
  const Json empty = {{"subject", "S"}, {"help", "H"}, {"form", Json::array()}};
  auto id = call("ask_user", empty);
  ASSERT_NE(waitForDialog(), nullptr);
  pressDown(buttonOf(openDialogs()[0], "OK"));
  EXPECT_EQ(contentAs<JsonContent>(answerOf(id))->json(), Json::object());

  // A dismissal.
  id = call("ask_user", empty);
  ASSERT_NE(waitForDialog(), nullptr);
  openDialogs()[0]->dismiss();
  // Through the room the tool's error arrives with "Exception: " in front; a tool run directly, as
  // in the next test, gives the bare message.
  EXPECT_EQ(errorText(answerOf(id)), "Exception: The user cancelled the request");

  // Arguments that break the schema never reach the tool.
  id = call("ask_user", {{"subject", "S"}, {"form", Json::array()}});
  const auto refused = errorText(answerOf(id));
  EXPECT_NE(refused.find("input does not match"), std::string::npos) << refused;
  EXPECT_TRUE(openDialogs().empty());
}

TEST_F(UIToolkitTest, AFormItemOfNoKnownKindShowsInvalidFieldAndFailsTheCall) {
  QWidget view;
  view.resize(600, 400);
  view.show();
  // The schema check would refuse a "slider" item before the tool saw it, so AskUser is run
  // directly here, on a window of its own.
  studio::UIContext context{&view, {}, {}};
  studio::AskUser tool(context);
  auto running = tool.execute({{"subject", "S"}, {"help", ""}, {"form", Json::array({{{"slider", {{"name", "x"}}}}})}});
  Dialog* dialog = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] {
    for (auto* d : studio::findDescendants<Dialog>(&view)) dialog = d->isOpen() ? d : dialog;
    return dialog != nullptr;
  }));
  // Without an OK button the user cannot submit a form that could not be built; closing the dialog
  // ends the call.
  EXPECT_EQ(buttonOf(dialog, "OK"), nullptr);
  EXPECT_EQ(studio::findDescendant<studio::Alert>(dialog)->text(), "Invalid field");
  dialog->dismiss();
  // Although the dialog was dismissed, the error names the bad field and does not say that the
  // user cancelled.
  EXPECT_EQ(testing::errorOf(running), "Invalid field");
}

TEST_F(UIToolkitTest, DialogsWaitTheirTurnUpToTheCap) {
  serve();
  // The cap counts the dialog on screen as well as those behind it: with 2, "First" is shown,
  // "Second" waits and a third request is refused.
  AgentPrompts::of(&window)->setLimits({.maxPendingDialogs = 2});
  const Json first = {{"subject", "First"}, {"help", ""}, {"form", Json::array()}};
  const Json second = {{"subject", "Second"}, {"help", ""}, {"form", Json::array()}};
  const auto a = call("ask_user", first);
  const auto b = call("ask_user", second, "agent-8");
  // Both calls must be counted before the third is sent; otherwise it could take the place of one
  // of them.
  ASSERT_TRUE(testing::pumpUntil([&] { return AgentPrompts::of(&window)->pendingDialogs() == 2; }));
  const auto c = call("ask_user", first);
  // The cap is shared by all callers: agent-7 has one request pending and agent-8 the other, yet
  // agent-7's second is refused.
  EXPECT_EQ(errorText(answerOf(c)),
            "Exception: Too many requests are waiting for the user (at most 2); try again later");
  ASSERT_EQ(openDialogs().size(), 1u);
  EXPECT_TRUE(labelTexts(openDialogs()[0]).contains("First"));

  pressDown(buttonOf(openDialogs()[0], "OK"));
  ASSERT_TRUE(contentAs<JsonContent>(answerOf(a)));
  // Answering "First" makes room for "Second". The wait covers the change-over, until the old
  // dialog is closed and the new one is the only one open.
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialogs().size() == 1 && labelTexts(openDialogs()[0]).contains("Second"); }));
  // A participant without a name is named by its id.
  EXPECT_TRUE(labelTexts(openDialogs()[0]).contains("agent-8 asks:"));
  // Being shown is not an answer: the call stays open until the user acts on its dialog.
  EXPECT_FALSE(registry.hasAnswer(b));
  openDialogs()[0]->dismiss();
  EXPECT_EQ(errorText(answerOf(b)), "Exception: The user cancelled the request");
}

TEST_F(UIToolkitTest, ToastsNameTheAgentAndAreLimitedPerCaller) {
  serve();
  auto* toasts = studio::ToastHost::of(&window);
  auto shown = [&] { return toasts->toasts().size(); };
  // Four calls give three toasts. The fourth is answered with empty content like the rest, so the
  // agent gets no sign that its toast was left out.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(answerOf(call("show_toast", {{"title", "Done " + std::to_string(i)}, {"description", "Saved"}}))->kind(),
              ContentKind::empty);
  }
  EXPECT_EQ(shown(), 3u);
  EXPECT_TRUE(labelTexts(toasts->toasts()[0]).contains("Research Agent: Done 0"));
  // Another caller has its own allowance.
  (void)answerOf(call("show_toast", {{"title", "Hi"}, {"description", ""}}, "agent-8"));
  EXPECT_EQ(shown(), 4u);
  // After 3 s agent-7 is still held back, and "Later" is not shown. After 7 s more, 10 s from the
  // burst, "Again" gets through. Both checks look at the newest toast and not at the number, as
  // earlier ones may have run out by then.
  clock.advance(std::chrono::seconds(3));
  (void)answerOf(call("show_toast", {{"title", "Later"}, {"description", ""}}));
  EXPECT_FALSE(labelTexts(toasts->toasts().back()).contains("Research Agent: Later"));
  clock.advance(std::chrono::seconds(7));
  (void)answerOf(call("show_toast", {{"title", "Again"}, {"description", ""}}));
  EXPECT_TRUE(labelTexts(toasts->toasts().back()).contains("Research Agent: Again"));
}

TEST_F(UIToolkitTest, AskUserForFileAnswersThePickedFile) {
  serve();
  const Json arguments = {{"title", "Your CV"}, {"description", "To fill in the application."}};
  // Four outcomes of the picker: a file whose name gives a known type, one whose name does not and
  // which falls back to application/octet-stream, an empty selection, and no value at all, which
  // counts as a cancel. The last two must give different errors.
  const struct {
    std::optional<std::vector<PickedFile>> picked;
    std::string answer;  // the MIME type, or the error
  } cases[] = {
      {std::vector<PickedFile>{{"cv.txt", "plain words"}}, "text/plain"},
      {std::vector<PickedFile>{{"data.zzqx", "raw"}}, "application/octet-stream"},
      {std::vector<PickedFile>{}, "Exception: The user did not pick any files"},
      {std::nullopt, "Exception: The user cancelled the request"},
  };
  for (const auto& c : cases) {
    const auto id = call("ask_user_for_file", arguments);
    auto* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(labelTexts(dialog).contains("Research Agent asks you for a file:"));
    EXPECT_TRUE(labelTexts(dialog).contains("To fill in the application."));
    testing::click(buttonOf(dialog, "Continue"));
    // The picker is asked after Continue, and pick() installs a new completer. Completing before
    // that would reach the completer of the previous round.
    ASSERT_TRUE(testing::pumpUntil([&] { return picks > 0; }));
    // Reset so that the next round waits for its own request and not for this one.
    picks = 0;
    pickerAnswer.complete(c.picked);
    const auto answer = answerOf(id);
    if (const auto* file = contentAs<FileContent>(answer)) {
      EXPECT_EQ(file->mimeType(), c.answer);
      EXPECT_EQ(file->name(), c.picked->front().name.toStdString());
      EXPECT_EQ(file->data(), c.picked->front().data);
    } else {
      EXPECT_EQ(errorText(answer), c.answer);
    }
    // The dialog must be gone before the next round, or waitForDialog() would return this one
    // again.
    ASSERT_TRUE(testing::pumpUntil([&] { return openDialogs().empty(); }));
  }

  // Closing the dialog while the picker is open fails at once; the file chosen later is dropped.
  const auto id = call("ask_user_for_file", arguments);
  auto* dialog = waitForDialog();
  testing::click(buttonOf(dialog, "Continue"));
  ASSERT_TRUE(testing::pumpUntil([&] { return picks > 0; }));
  dialog->dismiss();
  EXPECT_EQ(errorText(answerOf(id)), "Exception: The user cancelled the request");
  // The call has already been answered with the cancel error. Completing the picker now and
  // draining gives the late file its chance to do harm, and nothing may come of it.
  pickerAnswer.complete(std::vector<PickedFile>{{"late.txt", "x"}});
  async::drainMicrotasks();
}

TEST_F(UIToolkitTest, DisplayDocumentOpensThePathAndAnswersAtOnce) {
  serve();
  // The path contains &, # and ?, which have a meaning in a URL. The opener must receive it
  // unchanged, and the answer comes without any action by the user.
  EXPECT_EQ(answerOf(call("display_document", {{"path", "docs/a&b#c?.md"}}))->kind(), ContentKind::empty);
  EXPECT_EQ(opened, std::vector<std::string>{"docs/a&b#c?.md"});

  // The room page's location keeps every character inside its own part.
  const struct {
    const char* room;
    const char* path;
  } cases[] = {{"team room", "docs/a&b#c?.md"}, {"a/b?c#d", "x&p=y"}, {"r%2Fs", "100%.txt"}};
  for (const auto& c : cases) {
    const QUrl location(studio::roomDocumentLocation("proj-1", c.room, c.path));
    // The fully encoded form keeps an escaped slash as %2F, so the split sees real separators
    // only.
    const auto segments = location.path(QUrl::FullyEncoded).split('/');
    // Four parts after a leading slash split into five, the first one empty. The slash in
    // "a/b?c#d" would add a sixth if it were left unescaped.
    ASSERT_EQ(segments.size(), 5) << location.toString().toStdString();
    EXPECT_EQ(segments[2], "proj-1");
    // "r%2Fs" already looks encoded: its percent sign has to be escaped as well, or decoding would
    // turn the room into "r/s".
    EXPECT_EQ(QUrl::fromPercentEncoding(segments[4].toUtf8()), c.room);
    // An unescaped # in the room or the path would begin a fragment and cut off what follows.
    EXPECT_TRUE(location.fragment().isEmpty());
    // For "x&p=y" a bare & would end the value at "x" and begin a second "p".
    EXPECT_EQ(queryValue(location, "p"), QString(c.path));
  }
}

}  // namespace
}  // namespace tandrel
