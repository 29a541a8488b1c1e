/*
 * Drives a tool invocation dialog with simulated clicks, keys and pointer moves while a hosted
 * tool on the other side answers, then compares what the view shows with what the tool received. A
 * test registers a tool where it needs one, opens the dialog on a separately built description,
 * and presses Invoke or Connect. The call crosses an event loop, so results are read after
 * pumpUntil has seen the state they depend on. Layout number 1 is the tabs page, 2 follows a sent
 * request and 3 a connected stream.
 */
#include "tandrel_studio/rooms/tools/tool_invocation_dialog.h"

#include "components/code_editor/code_line_editing_controller.h"
#include "support/peers/test_storage_toolkit.h"
#include "tandrel_studio/rooms/tools/tool_dialog_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>

namespace tandrel::studio {
namespace {

using testing::HostedTool;
using testing::HostedToolCall;
using testing::pumpUntil;

using T = ToolContentType;

// Leaving input as nullopt describes a tool that declares nothing about its input, which is a
// different case from a declared spec. The description is independent of the handler registered
// with host.addTool; the two meet through the tool's name.
ToolDescription describedTool(std::string name, std::optional<ToolContentSpec> input,
                              std::optional<ToolContentSpec> output = std::nullopt) {
  ToolDescription tool;
  tool.name = std::move(name);
  tool.title = "A tool";
  tool.inputSpec = std::move(input);
  tool.outputSpec = std::move(output);
  return tool;
}

// Adds to the dialog fixture a way to open the view and readers that turn its log, status line and
// tabs into plain values to compare.
class ToolInvocationDialogTest : public ToolDialogFixture {
protected:
  // Overwrites closed with the future of the new dialog, so a test that opens several must wait
  // for the earlier one first. The checks here don't stop the test, and the result is null when no
  // view was found.
  ToolInvocationView* open(const ToolDescription& tool) {
    const ToolkitDescription toolkit("lab", "Lab", std::nullopt, std::nullopt, {tool});
    closed = invokeTool(&window, *client, tool, toolkit);
    auto* dialog = topDialog();
    auto* view = dialog ? findDescendant<ToolInvocationView>(dialog) : nullptr;
    EXPECT_TRUE(view);
    EXPECT_TRUE(view && pumpUntil([&] { return view->isVisible(); }));
    return view;
  }
  // Pairs the label of each entry's kind with its text, so one comparison covers order, kind and
  // wording.
  [[nodiscard]] static std::vector<std::pair<QString, QString>> logOf(const ToolInvocationView* view) {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& entry : view->log().entries()) out.emplace_back(activityLabel(entry.kind), entry.text);
    return out;
  }
  // A missing or hidden status line reads as an empty string, so comparing with "" means that the
  // user sees no status.
  [[nodiscard]] static QString shownStatus(const ToolInvocationView* view) {
    auto* status = findDescendant<QLabel>(view, "toolStatusLine");
    return status && status->isVisible() ? status->text() : QString();
  }
  // A missing or hidden tab bar gives an empty list, which is what the case without a usable tab
  // expects.
  [[nodiscard]] static QStringList tabs(const ToolInvocationView* view) {
    QStringList out;
    if (auto* bar = findDescendant<QTabBar>(view); bar && bar->isVisible()) {
      for (int i = 0; i < bar->count(); ++i) out.push_back(bar->tabText(i));
    }
    return out;
  }
  // Types the line into the line field and presses Enter, through the window.
  static void sendLine(ToolInvocationView* view, const QString& line) {
    testing::type(view->lineField(), line);
    testing::pressKey(view->lineField(), Qt::Key_Return);
  }
  // Clicks the "Stream Input" tab through the window.
  static void selectStreamTab(ToolInvocationView* view) {
    auto* bar = findDescendant<QTabBar>(view);
    ASSERT_TRUE(bar);
    testing::click(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    // Waits for the Connect button as well as the tab's selection, because the callers press it
    // next.
    ASSERT_TRUE(pumpUntil([&] { return view->selectedTab() == "stream" && buttonIn(view, "Connect"); }));
  }
  // A streamed text tool whose calls the test answers.
  void hostStreamingTool() {
    // The handler records each chunk and returns null instead of an answer, so output comes only
    // from what a test sends through host.lastCall().
    host.addTool("lab", "chat", HostedTool::streamed([this](HostedToolCall&, const ContentPtr& chunk) -> ContentPtr {
      received.push_back(chunk);
      return nullptr;
    }));
  }

  // Completes when the dialog opened last has closed.
  async::Future<void> closed;
  // The chunks that reached the hosted streaming tool, in order of arrival; input refused by the
  // view doesn't show up here.
  std::vector<ContentPtr> received;
};

// Each row gives a declared input, the tabs it should produce and a text the view must show. A
// schema adds the "Schema" tab even where the input itself has no tab, as with the streamed file.
TEST_F(ToolInvocationDialogTest, TabsFollowTheModesTheToolTakes) {
  const Json schema{{"type", "object"}};
  const struct {
    const char* name;
    std::optional<ToolContentSpec> input;
    QStringList tabs;
    const char* shows;
  } cases[] = {
      {"undeclared", std::nullopt, {"Request", "Stream Input"}, "Input: not declared"},
      {"single json with a schema", ToolContentSpec({T::json}, false, schema), {"Request", "Schema"}, "single json"},
      {"streamed text", ToolContentSpec({T::text}, true), {"Stream Input"}, "stream text"},
      {"single text", ToolContentSpec({T::text}), {}, "This tool does not expose a compatible Studio input tab."},
      {"streamed file with a schema", ToolContentSpec({T::file}, true, schema), {"Schema"}, "stream file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* view = open(describedTool("t", c.input));
    ASSERT_TRUE(view);
    EXPECT_EQ(tabs(view), c.tabs);
    EXPECT_TRUE(showsText(view, c.shows));
    topDialog()->dismiss();
    // The old dialog has to be gone before the next round, since open() looks for the top dialog
    // and replaces closed.
    ASSERT_TRUE(pumpUntil([&] { return closed.isDone(); }));
  }
}

TEST_F(ToolInvocationDialogTest, TheDefaultRequestSendsAnEmptyObjectAndLogsTheResult) {
  host.addTool("lab", "echo", HostedTool::answering([](HostedToolCall&) {
    return std::make_shared<TextContent>("pong");
  }));
  auto* view = open(describedTool("echo", ToolContentSpec({T::json})));
  // The default text spans two lines, but the check on the sent content compares parsed JSON, so
  // its white space doesn't matter there.
  EXPECT_EQ(view->requestEditor().text(), "{\n}");
  press(view, "Invoke");
  ASSERT_TRUE(pumpUntil([&] { return view->isFinished(); }));
  // Must stop the test on failure, because the next line indexes the first call.
  ASSERT_EQ(host.callsOf("lab", "echo").size(), 1u);
  const auto* sent = contentAs<JsonContent>(host.callsOf("lab", "echo")[0]->input());
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->json(), Json::object());
  EXPECT_EQ(view->layoutNumber(), 2);
  EXPECT_EQ(logOf(view), (std::vector<std::pair<QString, QString>>{{"Output", "pong"}}));
  EXPECT_EQ(shownStatus(view), "");
}

TEST_F(ToolInvocationDialogTest, ARequestThatIsNotAnObjectStaysOnTheTabs) {
  // The tool is really hosted, so a request that slipped through would be counted by the last
  // check of this test.
  host.addTool("lab", "echo", HostedTool::replying(std::make_shared<EmptyContent>()));
  const struct {
    // The parser's message for "{nope" isn't pinned down: an empty prefix matches any text, and
    // the separate check for a non-empty status covers that case.
    const char* text;
    const char* status;  // the start of the status line
  } cases[] = {{"[1]", "Request JSON must be an object"}, {"{nope", ""}, {"\"text\"", "Request JSON must be an object"}};
  auto* view = open(describedTool("echo", ToolContentSpec({T::json})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    view->requestEditor().setText(c.text);
    press(view, "Invoke");
    ASSERT_TRUE(pumpUntil([&] { return !view->isRunning(); }));
    EXPECT_FALSE(view->isStarted());
    EXPECT_EQ(view->layoutNumber(), 1);
    EXPECT_FALSE(shownStatus(view).isEmpty());
    EXPECT_TRUE(shownStatus(view).startsWith(c.status)) << shownStatus(view).toStdString();
    // The rejected text stays in the editor for the user to correct.
    EXPECT_EQ(view->requestEditor().text(), c.text);
  }
  EXPECT_TRUE(host.callsOf("lab", "echo").empty());
}

// Sends two valid and two refused lines, lets the tool answer, ends the input and then lets the
// tool finish. The complete log at the end also proves that neither the refused lines nor "/end"
// were logged.
TEST_F(ToolInvocationDialogTest, AStreamLogsInOrderAndEndsItsInputOnRequest) {
  hostStreamingTool();
  auto* view = open(describedTool("chat", ToolContentSpec({T::text, T::json}, true)));
  press(view, "Connect");
  ASSERT_TRUE(pumpUntil([&] { return view->layoutNumber() == 3; }));
  auto call = host.lastCall();
  ASSERT_TRUE(call);
  // Plain text becomes a text chunk, while the "json: " prefix makes the rest of the line a JSON
  // chunk.
  sendLine(view, "hello");
  sendLine(view, "json: {\"n\": 1}");
  sendLine(view, "empty");  // refused: the tool takes text and JSON only
  EXPECT_EQ(shownStatus(view).toStdString(),
            "Unable to send stream chunk: This tool accepts streamed input types: stream text | json");
  // This line fails while being read, unlike "empty", which is understood but is of a type the
  // tool doesn't take. The two errors therefore differ after their common prefix.
  sendLine(view, "json: [1]");
  EXPECT_TRUE(shownStatus(view).startsWith("Unable to send stream chunk: Invalid stream line 1: "));
  ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));
  call->sendChunk(TextContent("first"));
  // Four entries are the connection notice, the two inputs and "first". Waiting for them here
  // fixes the order before the input ends.
  ASSERT_TRUE(pumpUntil([&] { return view->log().entries().size() == 4; }));
  sendLine(view, "/end");
  // Checks the tool's side of the connection first; the view's own flag and its controls follow.
  ASSERT_TRUE(pumpUntil([&] { return call->isInputClosed(); }));
  EXPECT_TRUE(view->isInputClosed());
  EXPECT_FALSE(view->lineField()->isEnabled());
  EXPECT_FALSE(buttonIn(view, "Send")->isEnabled());
  EXPECT_FALSE(buttonIn(view, "End Input")->isEnabled());
  EXPECT_TRUE(buttonIn(view, "Close")->isEnabled());
  // Output may still come after the input ended.
  call->sendChunk(TextContent("last"));
  call->close();
  ASSERT_TRUE(pumpUntil([&] { return view->isFinished(); }));
  EXPECT_EQ(logOf(view), (std::vector<std::pair<QString, QString>>{
                             {"System", "Connected to stream; waiting for tool output"},
                             {"Input", "hello"},
                             {"Input", "{\n  \"n\": 1\n}"},
                             {"Output", "first"},
                             {"Output", "last"},
                             {"System", "Stream closed"},
                         }));
  // The JSON's three lines stand in three lines of the 13 px face.
  auto* log = findDescendant<ToolActivityView>(view);
  ASSERT_TRUE(log);
  // Row heights can be compared once no row is waiting to be laid out.
  ASSERT_TRUE(pumpUntil([&] { return log->pendingRows() == 0; }));
  // Row 1 is the single line "hello" and row 2 the JSON in three lines, so row 2 must be at least
  // 26 pixels taller.
  EXPECT_GE(log->entryRect(2).height(), log->entryRect(1).height() + 2 * 13);
  EXPECT_FALSE(view->lineField()->isEnabled());
  // Called directly because the disabled field can no longer be used to send a line.
  view->sendLiveStreamLine();
  EXPECT_EQ(shownStatus(view), "Unable to send stream chunk: Tool stream is no longer active");
}

TEST_F(ToolInvocationDialogTest, PartOfALoggedTextIsSelectedAndCopiedWithThePointer) {
  hostStreamingTool();
  auto* view = open(describedTool("chat", ToolContentSpec({T::text}, true)));
  press(view, "Connect");
  ASSERT_TRUE(pumpUntil([&] { return view->layoutNumber() == 3; }));
  host.lastCall()->sendChunk(TextContent("alpha beta gamma"));
  // Entry 0 is the connection notice, so the chunk is entry 1, the index used below.
  ASSERT_TRUE(pumpUntil([&] { return view->log().entries().size() == 2; }));
  ToolActivityView* log = nullptr;
  // The lookup is repeated on each turn, and a height above zero shows that the row has been laid
  // out and can be aimed at.
  ASSERT_TRUE(pumpUntil([&] { return (log = findDescendant<ToolActivityView>(view)) && log->entryRect(1).height() > 0; }));
  // The pointer enters the log and comes to rest over the entry (aimed
  // again while the dialog may still be fitting itself to its content).
  QPlainTextEdit* text = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    const QRect entry = log->entryRect(1);
    testing::hover(log->viewport(), QPoint(entry.center().x(), 2));
    testing::hover(log->viewport(), entry.center());
    // The entry's text widget is asked for after the hover and may be null at first, hence the
    // check before isVisible().
    return (text = log->selectableText(1)) && text->isVisible();
  }));
  EXPECT_EQ(text->toPlainText(), "alpha beta gamma");
  // From the start of "beta" to the end of the line.
  const QRect line = text->cursorRect(QTextCursor(text->document()));
  const int advance = text->fontMetrics().horizontalAdvance("alpha ");
  // One pixel past the width of "alpha " lands in the left part of the "b", so the selection
  // starts before that letter.
  const QPoint from(line.left() + advance + 1, line.center().y());
  // Ends near the right edge of the viewport, beyond the text, so that the drag takes in the rest
  // of the line.
  const QPoint to(text->viewport()->width() - 2, line.center().y());
  testing::drag(text->viewport(), from, text->viewport(), to);
  EXPECT_EQ(text->textCursor().selectedText(), "beta gamma");
  testing::pressKey(text, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta gamma");
  // The selection stays while the pointer passes over other entries.
  testing::hover(log->viewport(), log->entryRect(0).center());
  // The same widget must still serve the entry, since replacing it would lose the selection.
  EXPECT_EQ(log->selectableText(1), text);
  EXPECT_EQ(text->textCursor().selectedText(), "beta gamma");
}

TEST_F(ToolInvocationDialogTest, TheStreamLogFollowsItsNewestEntryUntilTheUserScrollsUp) {
  hostStreamingTool();
  auto* view = open(describedTool("chat", ToolContentSpec({T::text}, true)));
  press(view, "Connect");
  ASSERT_TRUE(pumpUntil([&] { return view->layoutNumber() == 3; }));
  // The tabs' page left the view with the layout change, not a turn later.
  EXPECT_EQ(findDescendant<QTabBar>(view), nullptr);
  EXPECT_EQ(findDescendants<ToolActivityView>(view).size(), 1u);
  // Looks the log up afresh on each use instead of holding a pointer across layout changes.
  const auto log = [&] { return findDescendant<ToolActivityView>(view); };
  // A row counts as in view only when its whole rectangle fits in the viewport; a partly visible
  // one doesn't.
  const auto inView = [&](int row) {
    auto* shown = log();
    return shown && shown->viewport()->rect().contains(shown->entryRect(row));
  };
  auto call = host.lastCall();
  for (int i = 0; i < 40; ++i) call->sendChunk(TextContent("chunk " + std::to_string(i)));
  // The connection notice is row 0, so 40 chunks make 41 entries and the newest is row 40.
  ASSERT_TRUE(pumpUntil([&] { return view->log().entries().size() == 41 && inView(40); }));
  // Shows that the log is taller than its viewport; otherwise seeing the last row would prove
  // nothing about following.
  EXPECT_FALSE(inView(1));
  // Scrolled up by the wheel, the log stays where the user reads.
  testing::wheelAt(testing::windowOf(log()),
                   testing::windowPosition(log()->viewport(), log()->viewport()->rect().center()), QPoint(0, 360));
  ASSERT_TRUE(pumpUntil([&] { return !inView(40); }));
  // Taken after the wheel has moved the log, as the position that the next chunk must not change.
  const int readAt = log()->verticalScrollBar()->value();
  call->sendChunk(TextContent("later"));
  // Waits until the new row is laid out, because an unchanged scroll position means nothing before
  // that.
  ASSERT_TRUE(pumpUntil([&] { return view->log().entries().size() == 42 && log()->pendingRows() == 0; }));
  EXPECT_TRUE(log()->entryRect(41).isValid());
  EXPECT_EQ(log()->verticalScrollBar()->value(), readAt);
  EXPECT_FALSE(inView(41));
}

// Both rounds close with the same reason text. Status 1000 drops it and leaves the status line
// empty, while 4001 puts code and reason in the log and the status line.
TEST_F(ToolInvocationDialogTest, AnAbnormalCloseIsLoggedWithItsCode) {
  const struct {
    std::optional<std::int64_t> status;
    const char* lastEntry;
    const char* shown;
  } cases[] = {
      {1000, "Stream closed", ""},
      {4001, "Stream closed abnormally (status 4001): quota exceeded", "Tool call failed (status 4001): quota exceeded"},
  };
  hostStreamingTool();
  for (const auto& c : cases) {
    // Dereferences the optional, so each case must carry a status.
    SCOPED_TRACE(*c.status);
    auto* view = open(describedTool("chat", ToolContentSpec({T::text}, true)));
    press(view, "Connect");
    ASSERT_TRUE(pumpUntil([&] { return view->layoutNumber() == 3; }));
    host.lastCall()->close(c.status, std::string("quota exceeded"));
    ASSERT_TRUE(pumpUntil([&] { return view->isFinished(); }));
    ASSERT_FALSE(view->log().entries().empty());
    EXPECT_EQ(view->log().entries().back().text, c.lastEntry);
    // The connection notice and one closing line: an abnormal close must not add a second entry
    // for the same event.
    EXPECT_EQ(view->log().entries().size(), 2u) << "one line ends the stream";
    EXPECT_EQ(shownStatus(view), c.shown);
    topDialog()->dismiss();
    ASSERT_TRUE(pumpUntil([&] { return closed.isDone(); }));
  }
}

// Status 1000 ends a stream normally, but a single request that closes with it has no answer and
// so counts as failed.
TEST_F(ToolInvocationDialogTest, ARequestClosedBeforeItsAnswerReadsAsAFailure) {
  HostedTool hosted;
  hosted.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    call.close();
    // Returning nullopt gives no content as the answer, after the call has already been closed.
    return std::nullopt;
  };
  host.addTool("lab", "echo", hosted);
  auto* view = open(describedTool("echo", std::nullopt));
  press(view, "Invoke");
  ASSERT_TRUE(pumpUntil([&] { return view->isFinished(); }));
  ASSERT_EQ(view->log().entries().size(), 1u);
  EXPECT_EQ(view->log().entries()[0].kind, _ToolActivityKind::system);
  EXPECT_TRUE(view->log().entries()[0].text.startsWith("Tool call failed (status 1000): "));
  EXPECT_EQ(shownStatus(view), view->log().entries()[0].text);
  EXPECT_FALSE(showsText(view, "No output received."));
}

TEST_F(ToolInvocationDialogTest, AFileResultIsSavedOnceWithoutReplacingAnything) {
  // Hosts the storage that the dialog saves into, on the same host as the tool.
  testing::TestStorageToolkit storage{host};
  storage.files["taken.txt"] = testing::StoredFile{QByteArray("old"), "text/plain"};
  host.addTool("lab", "report", HostedTool::replying(std::make_shared<FileContent>(QByteArray("new bytes"), "r.txt",
                                                                                   "text/plain")));
  auto* view = open(describedTool("report", ToolContentSpec({T::json})));
  press(view, "Invoke");
  ASSERT_TRUE(pumpUntil([&] { return view->isFinished(); }));
  // "new bytes" is nine bytes long, the size the entry reports.
  EXPECT_EQ(view->log().entries().back().text, "[file] r.txt (text/plain, 9 bytes)");
  const struct {
    const char* path;
    const char* status;  // the start of the status line
    // Null skips the storage check, as a blank path names no file to look up.
    const char* stored;  // what the path then holds
  } cases[] = {
      {"   ", "Unable to save file: Path is required", nullptr},
      {"taken.txt", "Unable to save file: ", "old"},
      {" out/r.txt ", "", "new bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Counted before saving: a success shows up as one more log entry, a failure as a status text.
    const auto entries = view->log().entries().size();
    view->savePathField()->clear();
    testing::type(view->savePathField(), c.path);
    press(view, "Save File");
    ASSERT_TRUE(pumpUntil([&] { return !shownStatus(view).isEmpty() || view->log().entries().size() > entries; }))
        << storage.uploads().size() << " uploads";
    if (*c.status) {
      EXPECT_TRUE(shownStatus(view).startsWith(c.status)) << shownStatus(view).toStdString();
    }
    if (*c.status == 0) {
      EXPECT_EQ(shownStatus(view), "");
      EXPECT_EQ(view->log().entries().back().text, "Saved file to out/r.txt");
    }
    if (c.stored) {
      // Trimmed because the view stores " out/r.txt " under "out/r.txt".
      const std::string path = QString(c.path).trimmed().toStdString();
      ASSERT_TRUE(storage.files.contains(path));
      EXPECT_EQ(storage.files[path].data, QByteArray(c.stored));
    }
  }
  // The default of true makes a missing "overwrite" field fail the check, so the upload must say
  // false explicitly.
  EXPECT_EQ(storage.uploads().back().start.value("overwrite", true), false);
}

TEST_F(ToolInvocationDialogTest, ClosingDuringAStreamEndsTheToolsInput) {
  hostStreamingTool();
  // Undeclared input offers both tabs, so the stream tab has to be chosen before Connect exists.
  auto* view = open(describedTool("chat", std::nullopt));
  selectStreamTab(view);
  press(view, "Connect");
  ASSERT_TRUE(pumpUntil([&] { return view->layoutNumber() == 3; }));
  // Taken before closing, so that the tool's side can still be observed and used once the dialog
  // is gone.
  auto call = host.lastCall();
  press(view, "Close");
  ASSERT_TRUE(pumpUntil([&] { return closed.isDone() && call->isInputClosed(); }));
  // Nothing listens any more: later output goes nowhere.
  call->sendChunk(TextContent("after"));
  call->close();
  // Runs queued continuations now, so that a late reaction to the output would happen within this
  // test.
  async::drainMicrotasks();
  EXPECT_TRUE(openDialogs().empty());
}

}  // namespace
}  // namespace tandrel::studio
