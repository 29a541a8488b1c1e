// What the message feed draws of a thread, without widgets: the entry
// filter, the rows newest first with their gaps, pending turns shown once,
// and the naming and HTML helpers of the message actions.

#include "conversation/threads/thread_feed_rows.h"
#include "conversation/attachments/storage_save_path.h"
#include "conversation/threads/message_clipboard_html.h"
#include "conversation/tool_calls/tool_or_shell_call_event.h"

#include "async/clock.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/thread_document_schema.h"
#include "tandrel/documents/document.h"

#include "conversation/elements/thread_elements.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace chat;

// Appends elements to the message list of a test document and compares the rows made from them,
// written out as short strings. An element goes through the filter first; the survivors are turned
// into rows, with gaps between them and with the pending turns merged in by id. The fixture keeps
// the clock, document runtime, document and list alive for each test. The save path and clipboard
// tests at the end call plain functions and use none of it.
class ThreadFeedRows : public ::testing::Test {
protected:
  // Appends at the end of the list, so the order of the calls is the order of the thread, oldest
  // first.
  VornElementPtr entry(const std::string& tag, Json attributes = Json::object()) {
    return list->createChildElement(tag, attributes);
  }
  // Sets the author, role and text because the filter drops a message that lacks one of them.
  VornElementPtr message(const std::string& id, const std::string& text, const std::string& role = "user") {
    return entry("message", {{"id", id}, {"text", text}, {"author_name", "Ann"}, {"role", role}});
  }
  // Reads the document afresh on each call, so entries added between two checks are included.
  [[nodiscard]] std::vector<VornElementPtr> all() const {
    return threadEntryElements(*document->root());
  }
  // The rows as "kind:what", newest first: entries by tag and id or
  // command, gaps by height, pending turns by id.
  [[nodiscard]] static std::vector<std::string> describe(const std::vector<ThreadFeedRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
      switch (row.kind) {
        case ThreadFeedRow::Kind::gap: out.push_back(std::to_string(row.height)); break;
        case ThreadFeedRow::Kind::pending: out.push_back("pending:" + row.pending.id); break;
        case ThreadFeedRow::Kind::entry: {
          // Messages made here have an id and commands have none, so the id is tried first. An
          // entry with neither is written as its tag and a bare colon.
          const auto* id = row.element->getAttribute("id");
          const auto* command = row.element->getAttribute("command");
          out.push_back(row.element->tagName() + ":" +
                        (id ? id->get<std::string>() : command ? command->get<std::string>() : ""));
          break;
        }
      }
    }
    return out;
  }
  // Leaves the turn waiting to be applied, which is the default; the tests clear that flag where
  // the agent has taken it up.
  static PendingAgentMessage pending(const std::string& id, const std::string& text) {
    PendingAgentMessage message;
    message.id = id;
    message.type = "tandrel.agent.turn.start";
    message.path = "t.thread";
    message.text = text;
    return message;
  }

  // Members are built in this order and destroyed in reverse. The fake clock and the runtime have
  // to be in place before the document is created and must outlast it, so do not reorder them.
  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  // The entries are looked up from the root through this element, so it must exist before the
  // first entry is added.
  VornElementPtr list = document->root()->createChildElement("messages");
};

TEST_F(ThreadFeedRows, TheEntryFilter) {
  // The two results read as a pair: false then true marks a tool call, shown on request, and false
  // twice marks something that is not drawn either way.
  struct Case {
    const char* what;
    std::string tag;
    Json attributes;
    bool shownWithoutToolCalls;
    bool shownWithToolCalls;
  };
  // A complete message; the message rows that follow each spoil one part of it.
  const Json person = {{"author_name", "Ann"}, {"role", "user"}, {"text", "hi"}};
  // Kinds are trimmed and compared without case, so " EXEC " is a command. A function call in
  // item_type makes an event a tool call whatever its kind. A called-tool headline does so only
  // when the details are all "tool:" lines, given as a JSON list or as plain lines; the extra
  // "result: b" keeps that event visible, and so do missing details.
  const Case cases[] = {
      {"a message", "message", person, true, true},
      {"a message without an author", "message", {{"role", "user"}, {"text", "hi"}}, false, false},
      {"a message with blank text", "message", {{"author_name", "Ann"}, {"role", "user"}, {"text", " "}}, false,
       false},
      {"a message whose role is a number", "message", {{"author_name", "Ann"}, {"role", 3}, {"text", "x"}}, false,
       false},
      {"reasoning with a summary", "reasoning", {{"summary", " Thinking "}}, true, true},
      {"reasoning with a blank summary", "reasoning", {{"summary", "  "}}, false, false},
      {"a command", "exec", {{"command", "ls"}}, false, true},
      {"an event of kind exec", "event", {{"kind", " EXEC "}}, false, true},
      {"a tool event", "event", {{"kind", "tool"}}, false, true},
      {"a web event", "event", {{"kind", "web"}}, true, true},
      {"a diff event that is a function call", "event", {{"kind", "diff"}, {"item_type", "Function_Call"}}, false,
       true},
      {"a called-tool headline with tool details", "event",
       {{"kind", "plan"}, {"headline", "Called tool: search"}, {"details", "[\" tool: search\", \"Tool: x\"]"}},
       false, true},
      {"a called-tool headline with other details", "event",
       {{"kind", "plan"}, {"headline", "Called tool"}, {"details", "tool: a\nresult: b"}}, true, true},
      {"a called-tool headline without details", "event", {{"kind", "plan"}, {"summary", "calling tool"}}, true,
       true},
      {"an event of an unknown kind", "event", {{"kind", "weather"}}, false, false},
      {"an event without a kind", "event", Json::object(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The elements pile up in one list, which does no harm, since the filter is given one element
    // at a time.
    auto element = entry(c.tag, c.attributes);
    EXPECT_EQ(shouldRenderThreadMessageElement(*element, false), c.shownWithoutToolCalls);
    EXPECT_EQ(shouldRenderThreadMessageElement(*element, true), c.shownWithToolCalls);
  }
  // A tag the feed does not know is drawn (as a message).
  const auto unknown = document->root()->createChildElement("members");
  EXPECT_TRUE(shouldRenderThreadMessageElement(*unknown, false));

  // Without text the message has no content to draw until it gets a file; an image child is enough
  // and needs no text beside it.
  auto withFile = entry("message", {{"author_name", "Ann"}, {"role", "user"}});
  EXPECT_FALSE(hasRenderableStandardThreadMessageContent(*withFile));
  withFile->createChildElement("image", Json{{"path", "a.png"}});
  EXPECT_TRUE(hasRenderableStandardThreadMessageContent(*withFile));
  EXPECT_TRUE(shouldRenderThreadMessageElement(*withFile, false));
}

TEST_F(ThreadFeedRows, RowsAreNewestFirstWithGapsAndNoneBetweenCommands) {
  message("m1", "question");
  entry("exec", {{"command", "ls"}});
  entry("exec", {{"command", "pwd"}});
  message("m2", "answer", "agent");
  entry("event", {{"kind", "weather"}});  // not drawn: no gap for it
  // Follows the event that is not drawn, so the gap between this command and m2 shows that the
  // event left no trace.
  entry("exec", {{"command", "make"}});

  // Five drawn entries give four gaps, nine rows in all. Between two commands the gap row is still
  // there with height 0, so entries and gaps keep alternating.
  EXPECT_EQ(describe(buildThreadFeedRows(all(), true, {})),
            (std::vector<std::string>{"exec:make", "38", "message:m2", "38", "exec:pwd", "0", "exec:ls", "38",
                                      "message:m1"}));
  // Hidden commands take their gaps with them; the neighbours keep 38.
  EXPECT_EQ(describe(buildThreadFeedRows(all(), false, {})),
            (std::vector<std::string>{"message:m2", "38", "message:m1"}));
  // No entries means no rows at all, not a lone gap.
  EXPECT_TRUE(buildThreadFeedRows({}, false, {}).empty());

  // Keys are the node ids, the previous and next shown entries are given.
  const auto rows = buildThreadFeedRows(all(), false, {});
  // Row 0 is m2, row 1 the gap and row 2 is m1, which is why the neighbour checks skip an index.
  EXPECT_EQ(rows[0].key, QString::fromStdString(*rows[0].element->id()));
  // Previous and next follow the thread's time and not the row order: the older m1 is previous to
  // m2 although it stands further down.
  EXPECT_EQ(rows[0].previous, rows[2].element);
  EXPECT_EQ(rows[2].next, rows[0].element);
}

TEST_F(ThreadFeedRows, ASentMessageShowsOnceAsItsPendingRowUntilTheAgentAppliesIt) {
  message("m1", "earlier");
  auto sent = pending("p1", "hello");
  EXPECT_EQ(describe(buildThreadFeedRows(all(), false, {sent})),
            (std::vector<std::string>{"pending:p1", "38", "message:m1"}));

  // The element arrives before the agent applied the turn: still the pending row only.
  message("p1", " hello ");
  // The element and the pending turn share the id p1, which is how they are known to be one
  // message. The blanks around the element's text do not matter.
  EXPECT_EQ(describe(buildThreadFeedRows(all(), false, {sent})),
            (std::vector<std::string>{"pending:p1", "38", "message:m1"}));
  // This row has no element to take a node id from, so its key is made from the turn's id.
  EXPECT_EQ(buildThreadFeedRows(all(), false, {sent}).front().key, "pending-agent-message:p1");

  // Applied: the element takes its place.
  sent.awaitingApplication = false;
  EXPECT_EQ(describe(buildThreadFeedRows(all(), false, {sent})),
            (std::vector<std::string>{"message:p1", "38", "message:m1"}));

  // A steer and the first turn of a new thread never have a row; an
  // accepted turn without an element keeps its row.
  auto steer = pending("s1", "faster");
  steer.type = "tandrel.agent.turn.steer";
  auto first = pending("n1", "start");
  // Marks the turn as the first of a new thread, which keeps it out of the rows although its type
  // is a start.
  first.isNewThread = true;
  auto accepted = pending("a1", "later");
  accepted.awaitingApplication = false;
  // The sent turn is not passed in this time, so p1 comes from the document alone. The accepted
  // turn has no element to take over, and it stands above the entries as the newest.
  EXPECT_EQ(describe(buildThreadFeedRows(all(), false, {steer, first, accepted})),
            (std::vector<std::string>{"pending:a1", "38", "message:p1", "38", "message:m1"}));
  // Without any entry (a feed without a room) the pending rows still show.
  EXPECT_EQ(describe(buildThreadFeedRows({}, false, {sent, accepted})),
            (std::vector<std::string>{"pending:a1", "38", "pending:p1"}));
}

TEST_F(ThreadFeedRows, TheFingerprintFollowsAttributesAndChildren) {
  auto element = message("m1", "hello");
  // Taken twice without a change in between: the value has to be stable, or an untouched message
  // would look edited.
  const auto before = threadElementFingerprint(*element);
  EXPECT_EQ(threadElementFingerprint(*element), before);
  element->setAttribute("text", Json("hello!"));
  const auto edited = threadElementFingerprint(*element);
  EXPECT_NE(edited, before);
  // The message's own attributes stay as they were here, so a fingerprint of attributes alone
  // would miss the reaction.
  element->createChildElement("reaction", Json{{"user_name", "Ann"}, {"value", "👍"}});
  EXPECT_NE(threadElementFingerprint(*element), edited);
}

TEST(StorageSavePath, SuggestedExtensionsAndResolvedPaths) {
  // Four texts in a row, filled by position: what was typed, the current folder, the suggested
  // name and the expected path.
  struct Case {
    const char* typed;
    const char* folder;
    const char* suggested;
    const char* path;
  };
  // A blank entry takes the suggested name, and a trailing slash marks a folder for it to go into.
  // A typed path with a slash in it ignores the current folder: "z/d" becomes "z/d.txt", not
  // "x/y/z/d.txt". An extension is looked for in the last part only, so "docs.old/d" still gets
  // ".txt". Names like ".env" and "archive." have no extension to lend.
  const Case cases[] = {
      {"", "", "c.txt", "c.txt"},
      {"  ", "x/y", "c.txt", "x/y/c.txt"},
      {"d", "x/y", "c.txt", "x/y/d.txt"},
      {"d.md", "x/y", "c.txt", "x/y/d.md"},
      {"z/d", "x/y", "c.txt", "z/d.txt"},
      {"docs.old/d", "", "c.txt", "docs.old/d.txt"},
      {"d", "", ".env", "d"},
      {"d", "", "archive.", "d"},
      {" notes/ ", "", "chat-comment.md", "notes/chat-comment.md"},
      {"notes", "", "chat-comment.md", "notes.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(resolvedSaveFullPath(c.typed, c.folder, c.suggested), QString(c.path));
  }
  // A blank name is replaced by the whole suggested name, not just given its extension.
  EXPECT_EQ(applySuggestedFileExtension(" ", "a.md"), "a.md");
}

TEST(MessageClipboardHtml, GithubExtensionsWithoutRawHtmlOrUnsafeLinks) {
  // The html is a piece to be found in the output, not necessarily all of it, so a row can check
  // one detail such as the task list class.
  struct Case {
    const char* markdown;
    const char* html;
  };
  const Case cases[] = {
      {"word", "<p>word</p>\n"},
      {"~~gone~~ and **bold**", "<p><del>gone</del> and <strong>bold</strong></p>\n"},
      {"- [x] done\n- [ ] open", "class=\"task-list-item\""},
      {"| a | b |\n|---|---|\n| 1 | 2 |", "<table>"},
      {"see www.example.com", "<a href=\"http://www.example.com\">www.example.com</a>"},
      {"[site](https://example.com)", "<a href=\"https://example.com\">site</a>"},
      {"[mail](mailto:a@example.com)", "<a href=\"mailto:a@example.com\">mail</a>"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<b onclick=x>hi</b>", "&lt;b onclick=x&gt;hi&lt;/b&gt;"},
      {"[click](javascript:alert(1)) end", "<p>click end</p>\n"},
      {"[file](file:///etc/passwd)", "<p>file</p>\n"},
      {"[rel](notes.md)", "<p>rel</p>\n"},
      {"![pic](javascript:x)", "<p>pic</p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    const QString html = markdownClipboardHtml(QString::fromUtf8(c.markdown));
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.html))) << html.toStdString();
    // Checked for each row as well, because finding the expected piece says nothing about the rest
    // of the output.
    EXPECT_FALSE(html.contains("javascript:")) << html.toStdString();
  }
}

}  // namespace
}  // namespace tandrel
