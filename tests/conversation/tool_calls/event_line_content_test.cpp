// What an event line shows for an `event` entry, over elements of a real
// thread document: the headline rules, the hide rule for tool and shell
// calls, the blocks (command, diffs from patch envelopes and JSON changes,
// logs), the detail lines, the approval's decision id and the sweep.

#include "conversation/tool_calls/event_line_content.h"

#include "conversation/tool_calls/tool_or_shell_call_event.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/thread_document_schema.h"
#include "tandrel/documents/document.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace event_content_tests {

// Supplies the tests with `event` elements made in a real document of the thread schema, and turns
// each into its line content. GoogleTest builds a fresh fixture for each test, so elements do not
// carry over from one test to another.
class EventLineContentTest : public ::testing::Test {
protected:
  // Every call appends one more child to the same list, so elements from earlier calls stay in the
  // document beside the new one.
  VornElementPtr event(Json attributes) { return list->createChildElement("event", std::move(attributes)); }
  // With the default inputs tool and shell calls are hidden, so a test that wants such a row must
  // pass `showToolCalls`.
  std::optional<EventLineContent> contentOf(Json attributes, EventLineInputs inputs = {}) {
    return eventLineContent(*event(std::move(attributes)), inputs);
  }

  // Members are built in this order and destroyed in reverse: the runtime is there before the
  // document and outlives it, and the list comes from the document's root.
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  VornElementPtr list = document->root()->createChildElement("messages");
};

// Goes from the two helpers, `humanize` and `useSummaryAsHeadline`, to the headline that
// `eventLineContent` picks with their rules.
TEST_F(EventLineContentTest, HeadlineRules) {
  struct Text {
    const char* in;
    const char* out;
  };
  // Runs of blanks, dots, dashes and underscores part the words and come out as one space, or as
  // nothing at the start. Only a word's first letter is raised; the rest stays as it was, so
  // "mIxed" gives "MIxed".
  for (const auto& t : std::vector<Text>{{"web_search", "Web Search"},
                                         {"  ", ""},
                                         {"a.-_b--c", "A B C"},
                                         {"..lead  ing", "Lead Ing"},
                                         {"mIxed case", "MIxed Case"}}) {
    EXPECT_EQ(humanize(t.in), t.out) << t.in;
  }
  // The arguments are name, method and summary. A summary is used when it says more than the other
  // two: "Ran the tests" does not begin with "run", while "run tests" does.
  EXPECT_TRUE(useSummaryAsHeadline("n", "run", "Ran the tests"));
  EXPECT_FALSE(useSummaryAsHeadline("n", "run", "run tests"));  // starts with the method
  // The comparison with the name ignores case.
  EXPECT_FALSE(useSummaryAsHeadline("Tool.Started", "m", "tool.started"));
  EXPECT_FALSE(useSummaryAsHeadline("n", "m", "  "));

  struct Case {
    const char* what;
    Json attributes;
    std::optional<QString> headline;  // none: the row is empty
  };
  // A row's own headline beats its summary. A summary that only repeats the method gives way to
  // the name: "run tests" begins with "run", so "web_search" becomes "Web Search". Plan, diff and
  // exec rows have one phrase for the completed state and another for the rest. For a dotted name
  // the part after the last dot counts, and when that is blank, as in "agent.", the row is empty.
  const std::vector<Case> cases = {
      {"own headline, trimmed", {{"kind", "web"}, {"headline", "  Searched  "}, {"summary", "s"}}, "Searched"},
      {"a summary that says more", {{"kind", "web"}, {"method", "item/web"}, {"summary", "Looked up the docs"}},
       "Looked up the docs"},
      {"a summary repeating the method", {{"kind", "web"}, {"method", "run"}, {"summary", "run tests"},
                                          {"name", "web_search"}}, "Web Search"},
      {"plan ready", {{"kind", "plan"}, {"state", "completed"}}, "Plan Ready"},
      {"planning", {{"kind", "plan"}, {"state", "running"}}, "Planning"},
      {"diff", {{"kind", "diff"}, {"state", "completed"}}, "Diff Ready"},
      {"preparing diff", {{"kind", "diff"}}, "Preparing Diff"},
      {"command", {{"kind", "exec"}, {"state", "completed"}}, "Command Complete"},
      {"running command", {{"kind", "exec"}, {"state", "in_progress"}}, "Running Command"},
      {"name's last segment", {{"kind", "web"}, {"name", "agent.web_search"}}, "Web Search"},
      {"no name: the method's", {{"kind", "image"}, {"method", "agent/image_generation"}}, "Image Generation"},
      {"blank name segment", {{"kind", "image"}, {"name", "agent."}}, std::nullopt},
      {"kind message", {{"kind", "message"}, {"headline", "Hi"}}, std::nullopt},
      {"no kind", {{"headline", "Hi"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The exec rows are shell calls and would give no content at all without `showToolCalls`,
    // whatever their headline.
    const auto content = contentOf(c.attributes, {.showToolCalls = true});
    // Stops here on a mismatch, so below a present content also means a present expected headline
    // to dereference.
    ASSERT_EQ(content.has_value(), c.headline.has_value());
    if (content) {
      EXPECT_EQ(content->headline, *c.headline);
    }
  }
  // A tool call shown: named agent.tool_call.started with nothing else.
  const auto tool = contentOf({{"kind", "tool"}, {"name", "agent.tool_call.started"}}, {.showToolCalls = true});
  ASSERT_TRUE(tool);
  // Only the segment after the last dot is left of "agent.tool_call.started"; "tool_call" does not
  // reach the headline.
  EXPECT_EQ(tool->headline, "Started");
}

// Checks the predicate and the hide rule together: a row is hidden exactly when
// `isToolOrShellCallEvent` holds and the inputs do not ask for tool calls.
TEST_F(EventLineContentTest, ToolAndShellCallsHideUnlessShown) {
  struct Case {
    const char* what;
    Json attributes;
    bool toolCall;
  };
  // Kind and item type are compared trimmed and without regard to case. A row of another kind
  // counts as a tool call by its wording only if its details agree: "called tool" with "tool:
  // search" does, but a further line "result: 3" or missing details make it an ordinary row.
  // Details may be plain lines or a JSON list in a string.
  const std::vector<Case> cases = {
      {"kind tool", {{"kind", " Tool "}, {"headline", "x"}}, true},
      {"kind exec", {{"kind", "exec"}, {"headline", "x"}}, true},
      {"function call item", {{"kind", "search"}, {"item_type", " Function_Call"}, {"headline", "x"}}, true},
      {"mcp call item", {{"kind", "web"}, {"item_type", "mcp_call"}, {"headline", "x"}}, true},
      {"called tool, tool details", {{"kind", "search"}, {"headline", "CALLED TOOL"}, {"details", "tool: search"}},
       true},
      {"calling tool: with a name", {{"kind", "search"}, {"summary", "Calling tool: grep"},
                                     {"details", "[\"  Tool: grep\"]"}}, true},
      {"a second detail that is not a tool", {{"kind", "search"}, {"headline", "called tool"},
                                              {"details", "tool: search\nresult: 3"}}, false},
      {"called tool without details", {{"kind", "search"}, {"headline", "called tool"}}, false},
      {"a blank summary is not the method", {{"kind", "search"}, {"method", "called tool"}, {"summary", " "},
                                             {"details", "tool: a"}, {"name", "search"}}, false},
      {"a plain search", {{"kind", "search"}, {"headline", "Searched"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto element = event(c.attributes);
    EXPECT_EQ(isToolOrShellCallEvent(*element), c.toolCall);
    // Empty inputs must act like an explicit `showToolCalls = false`, which the next line checks.
    EXPECT_EQ(eventLineContent(*element, {}).has_value(), !c.toolCall);
    EXPECT_EQ(eventLineContent(*element, {.showToolCalls = false}).has_value(), !c.toolCall);
    // Each row has something to show, so where content is missing above, the hide rule is the
    // cause and not an empty headline.
    EXPECT_TRUE(eventLineContent(*element, {.showToolCalls = true}).has_value());
  }
  // An `exec` element counts by its tag alone, without a `kind` attribute.
  EXPECT_TRUE(isToolOrShellCallEvent(*list->createChildElement("exec", Json{{"command", "ls"}})));
  EXPECT_FALSE(isToolOrShellCallEvent(*list->createChildElement("reasoning", Json{{"summary", "s"}})));
}

// Covers the two sources of diff blocks, patch text with "***" markers and JSON with a `changes`
// list, and then which attribute of an event is read for them.
TEST_F(EventLineContentTest, DiffBlocksFromPatchEnvelopesAndChanges) {
  // Mixes "\r\n" and "\n" on purpose; the expected blocks hold "\n" only. For a.txt one "+" and
  // one "-" line give "(+1 -1)", while "@@" and the context line are kept in the text but not
  // counted.
  const QString envelope =
      "*** Begin Patch\r\n*** Update File: a.txt\n@@\n-old\n+new\n keep\n*** Add File: b.txt\n+hello\n*** End Patch\n";
  struct Case {
    const char* what;
    QString text;
    std::optional<QString> eventPath;
    std::vector<DiffPreviewBlock> blocks;
  };
  // The function under test takes encoded text, so the JSON is dumped first.
  const auto changes = [](const Json& value) { return QString::fromStdString(value.dump()); };
  // Text with a marker but no usable file section becomes one block under the event's path, or
  // under "Edited" without one. In JSON a change is titled by its path, then its move path, then
  // the event's path; the arrow appears only if the two paths differ. Entries with a blank or
  // non-text diff are skipped. The lists are tried in the order `item`, `msg.item`, top level, and
  // an empty one passes the search on.
  const std::vector<Case> cases = {
      {"envelope, two files", envelope, std::nullopt,
       {{"a.txt (+1 -1)", "@@\n-old\n+new\n keep"}, {"b.txt (+1 -0)", "+hello"}}},
      {"marker, no file header", "*** Begin Patch\n+x\n", "src/x.ts", {{"src/x.ts", "*** Begin Patch\n+x"}}},
      {"marker, no header, no path", "*** Begin Patch\n+x", std::nullopt, {{"Edited", "*** Begin Patch\n+x"}}},
      {"header lines only", "*** Update File: a.txt\n*** End Patch", "p", {{"p", "*** Update File: a.txt\n*** End Patch"}}},
      {"changes, moves and fallbacks",
       changes({{"changes",
                 {{{"path", "a"}, {"move_path", "b"}, {"diff", "+1\r\n"}},
                  {{"path", "a"}, {"kind", {{"movePath", "a"}}}, {"diff", "-2"}},
                  {{"kind", {{"move_path", " c "}}}, {"diff", "+3"}},
                  {{"diff", "+4"}},
                  {{"path", "skipped"}, {"diff", "  \n"}},
                  {{"path", "not text"}, {"diff", 5}},
                  "not a map"}}}),
       "ev.txt", {{"a -> b", "+1"}, {"a", "-2"}, {"c", "+3"}, {"ev.txt", "+4"}}},
      {"item first", changes({{"item", {{"changes", {{{"path", "i"}, {"diff", "+i"}}}}}},
                              {"changes", {{{"path", "top"}, {"diff", "+t"}}}}}),
       std::nullopt, {{"i", "+i"}}},
      {"msg.item, then the map", changes({{"msg", {{"item", {{"changes", Json::array()}}}}},
                                          {"changes", {{{"path", "top"}, {"diff", "+t"}}}}}),
       std::nullopt, {{"top", "+t"}}},
      {"changes not a list", changes({{"changes", {{"path", "x"}}}}), std::nullopt, {}},
      {"not a map", "[1, 2]", std::nullopt, {}},
      {"not json", "plain words", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // "Edited" is the title of last resort, used when neither the text nor the event names a path.
    EXPECT_EQ(extractDiffPreviewBlocksFromEncoded(c.text, c.eventPath, "Edited"), c.blocks);
  }
  EXPECT_EQ(diffPreviewHeader(3, 1, "src/app.ts"), "src/app.ts (+3 -1)");
  // The counts are left out only when both are zero; a single zero stays, as in "b.txt (+1 -0)"
  // above.
  EXPECT_EQ(diffPreviewHeader(0, 0, "src/app.ts"), "src/app.ts");

  // `preview` first, then `data`; a diff without blocks shows its details.
  const auto fromData = contentOf({{"kind", "diff"}, {"preview", "no diff here"}, {"details", "d"},
                                   {"data", changes({{"changes", {{{"path", "x"}, {"diff", "+x"}}}}}).toStdString()}});
  ASSERT_TRUE(fromData);
  // The preview holds no diff, so the block comes from `data`; because there is a block, the
  // details "d" are not shown.
  EXPECT_EQ(fromData->diffBlocks, (std::vector<DiffPreviewBlock>{{"x", "+x"}}));
  EXPECT_TRUE(fromData->detailText.isEmpty());
  const auto none = contentOf({{"kind", "diff"}, {"preview", "  "}, {"details", "[\" d \", 3, \"\"]"}});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->diffBlocks.empty());
  // Of the encoded list only text entries that are not blank remain, trimmed: the number 3 and the
  // empty string drop out.
  EXPECT_EQ(none->detailText, "d");
}

TEST_F(EventLineContentTest, BlocksDetailsApprovalsAndTheSweep) {
  // The command keeps the logs; the last ten, blank sources dropped.
  auto exec = event({{"kind", "exec"}, {"preview", "npm test\r\n\n"}, {"item_id", " call-1 "}, {"state", "running"}});
  // Twelve entries, 0 to 11, and the last has a blank source. Dropping it first leaves 0 to 10, of
  // which the last ten are 1 to 10. Cutting to ten before dropping would leave nine.
  for (int i = 0; i < 12; ++i) {
    exec->createChildElement("log", Json{{"source", i == 11 ? " " : "stdout"}, {"text", " line " + std::to_string(i)}});
  }
  const auto command = eventLineContent(*exec, {.showToolCalls = true, .pendingItemId = "call-1"});
  ASSERT_TRUE(command);
  EXPECT_EQ(command->command, "npm test");
  // The logs are filled in all the same; false only says that they belong to the command's block.
  EXPECT_FALSE(command->hasLogsBlock());
  ASSERT_EQ(command->logs.size(), 10u);
  EXPECT_EQ(command->logs.front().text, " line 1");
  EXPECT_EQ(command->logs.back().text, " line 10");
  // The item id " call-1 " matches the pending id once trimmed. With "call-2" pending, the same
  // running element is not processing.
  EXPECT_TRUE(command->processing);
  EXPECT_EQ(command->tone, EventLineContent::Tone::primary);
  EXPECT_FALSE(eventLineContent(*exec, {.showToolCalls = true, .pendingItemId = "call-2"})->processing);

  // Logs without a command get a block of their own.
  auto web = event({{"kind", "web"}, {"headline", "Fetched"}});
  web->createChildElement("log", Json{{"source", "stderr"}, {"text", "x"}});
  EXPECT_TRUE(eventLineContent(*web, {})->hasLogsBlock());

  // A failed tool call's details are its tooltip only; a completed one shows them.
  const auto failed = contentOf({{"kind", "web"}, {"item_type", "tool_call"}, {"state", "failed"}, {"headline", "h"},
                                 {"details", "boom\nat line 3"}},
                                {.showToolCalls = true});
  // For a tool call that failed the details move to the tooltip and `detailText` stays empty, so a
  // row never shows them twice.
  EXPECT_EQ(failed->tooltip, "boom\nat line 3");
  EXPECT_TRUE(failed->detailText.isEmpty());
  // Failure does not change the tone here, whereas the cancelled row below is muted.
  EXPECT_EQ(failed->tone, EventLineContent::Tone::normal);
  const auto done = contentOf({{"kind", "web"}, {"item_type", "tool_call"}, {"state", "completed"}, {"headline", "h"},
                               {"details", "boom"}},
                              {.showToolCalls = true});
  EXPECT_TRUE(done->tooltip.isEmpty());
  EXPECT_EQ(done->detailText, "boom");
  EXPECT_EQ(contentOf({{"kind", "web"}, {"state", "cancelled"}, {"headline", "h"}})->tone,
            EventLineContent::Tone::muted);

  struct Approval {
    const char* what;
    Json attributes;
    std::optional<QString> decision;
  };
  // Only an open approval has a decision id. The state is matched without regard to case but is
  // not trimmed: "QUEUED" is open, " running" is not. An item id goes before the approval id even
  // when blank, so "  " leaves no id instead of falling back to "a-1".
  const std::vector<Approval> approvals = {
      {"open, item id", {{"state", "in_progress"}, {"item_id", " i-1 "}, {"approval_id", "a-1"}}, "i-1"},
      {"open, approval id", {{"state", "QUEUED"}, {"approval_id", "a-1"}}, "a-1"},
      {"blank item id wins", {{"state", "running"}, {"item_id", "  "}, {"approval_id", "a-1"}}, std::nullopt},
      {"state with a leading blank", {{"state", " running"}, {"approval_id", "a-1"}}, std::nullopt},
      {"decided", {{"state", "completed"}, {"approval_id", "a-1"}}, std::nullopt},
  };
  for (const auto& a : approvals) {
    SCOPED_TRACE(a.what);
    // A copy, since the table is const. The kind and a headline are the same for all rows, which
    // gives each of them content to read the id from.
    Json attributes = a.attributes;
    attributes["kind"] = "approval";
    attributes["headline"] = "Run rm?";
    EXPECT_EQ(contentOf(attributes)->decisionId, a.decision);
  }

  // Paths open for files, and for threads other than this one.
  const EventLineInputs opens{.threadPath = "t.thread", .canOpenFiles = true};
  EXPECT_EQ(contentOf({{"kind", "file"}, {"path", " a.md "}, {"headline", "a"}}, opens)->openPath, "a.md");
  EXPECT_EQ(contentOf({{"kind", "thread"}, {"path", "b.thread"}, {"headline", "b"}}, opens)->openPath, "b.thread");
  // The path equals `threadPath`, so the row would open the thread it stands in.
  EXPECT_FALSE(contentOf({{"kind", "thread"}, {"path", "t.thread"}, {"headline", "t"}}, opens)->openPath);
  // The same kind of row as the first one, but with default inputs, where `canOpenFiles` is not
  // set.
  EXPECT_FALSE(contentOf({{"kind", "file"}, {"path", "a.md"}, {"headline", "a"}})->openPath);
  EXPECT_FALSE(contentOf({{"kind", "web"}, {"path", "a.md"}, {"headline", "a"}}, opens)->openPath);
}

}  // namespace event_content_tests
}  // namespace tandrel::chat
