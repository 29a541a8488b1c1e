// Reading thread-document elements: kinds, trimming, defaults and the
// rules of what is drawn, over elements of a real document.

#include "conversation/elements/thread_elements.h"

#include "async/clock.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/thread_document_schema.h"
#include "tandrel/documents/document.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace chat;

class ThreadElements : public ::testing::Test {
protected:
  // Each call appends to the one shared list, so entries made earlier in a test stay in the
  // document beside the new one.
  VornElementPtr entry(const std::string& tag, Json attributes) {
    return list->createChildElement(tag, attributes);
  }
  VornElementPtr message(Json attributes) { return entry("message", std::move(attributes)); }

  // Members are built in this order, so the fake clock is in place before the document exists and
  // is removed after it. The date checks need time to stand still, as they compare a default date
  // with the clock's time exactly.
  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  VornElementPtr list = document->root()->createChildElement("messages");
};

TEST_F(ThreadElements, MessagesIdentityContentAndDates) {
  struct Case {
    const char* what;
    Json attributes;
    std::vector<std::string> files;
    bool drawn;
    bool agent;
  };
  // A message is drawn when author and role are non-blank strings and there is either non-blank
  // text or a file. Each undrawn row breaks one of these conditions. The role is compared trimmed
  // and without regard to case, so "Agent " still counts as the agent.
  const Case cases[] = {
      {"agent with a capital and a blank", {{"author_name", "Bot"}, {"role", "Agent "}, {"text", "hi"}}, {}, true, true},
      {"any other role is a person", {{"author_name", "Ann"}, {"role", "owner"}, {"text", "hi"}}, {}, true, false},
      {"no author", {{"role", "user"}, {"text", "hi"}}, {}, false, false},
      {"blank role", {{"author_name", "Ann"}, {"role", "  "}, {"text", "hi"}}, {}, false, false},
      {"author of the wrong kind", {{"author_name", 7}, {"role", "user"}, {"text", "hi"}}, {}, false, false},
      {"empty text and a file", {{"author_name", "Ann"}, {"role", "user"}, {"text", ""}}, {"a.txt"}, true, false},
      {"blank text and nothing else", {{"author_name", "Ann"}, {"role", "user"}, {"text", "  \n"}}, {}, false, false},
      {"text of the wrong kind", {{"author_name", "Ann"}, {"role", "user"}, {"text", Json::array()}}, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto element = message(c.attributes);
    // The files have to be added before the element is read, because the reader returns a finished
    // value that the checks then use.
    for (const auto& path : c.files) element->createChildElement("file", Json{{"path", path}});
    const auto read = readThreadMessage(*element);
    EXPECT_EQ(read.isDrawn(), c.drawn);
    EXPECT_EQ(read.isAgent(), c.agent);
  }

  // Taken before the bad dates are read. It equals their fallback only because nothing advances
  // the fake clock in this test.
  const auto now = clock.now();
  const auto dated = readThreadMessage(*message({{"id", " m1 "}, {"text", " hello "},
                                                 {"author_name", " Ann "}, {"created_at", "2026-03-01T10:00:00Z"}}));
  EXPECT_EQ(dated.id, "m1");
  EXPECT_EQ(dated.key(), "m1");
  EXPECT_EQ(dated.text, "hello");
  EXPECT_EQ(dated.authorName, QString(" Ann "));  // compared exactly with the local name
  EXPECT_EQ(dated.createdAt, *Timestamp::parseIso8601("2026-03-01T10:00:00Z"));
  // Text that is no date, a number and a null all fall back to the current time instead of failing
  // the read.
  for (const Json& bad : {Json("yesterday"), Json(12), Json(nullptr)}) {
    EXPECT_EQ(readThreadMessage(*message({{"created_at", bad}})).createdAt, now) << bad.dump();
  }
  // A blank id counts as no id, so the key falls back to the element's own id in the document,
  // which is there even when the attributes name none.
  const auto unnamed = readThreadMessage(*message({{"id", "  "}}));
  EXPECT_EQ(unnamed.key(), unnamed.nodeId);
  EXPECT_FALSE(unnamed.nodeId.isEmpty());
}

TEST_F(ThreadElements, AttachmentsImagesAndReactions) {
  auto element = message({{"author_name", "Ann"}, {"role", "user"}});
  // The path is read without its blanks and its leading slash, but keeps its capitals. Whether a
  // file shows as an image goes by the extension in any case: "JPEG" does and "PDF" does not.
  const auto file = element->createChildElement("file", Json{{"path", " /docs/Report.PDF "}});
  element->createChildElement("file", Json{{"path", "/shots/a.JPEG"}});
  struct Dimension {
    Json value;
    std::optional<double> read;
  };
  // Numbers and numeric text above zero are read as sizes. Zero, negative numbers, words and
  // booleans leave the size empty, and the image is still kept and shown.
  const Dimension dimensions[] = {{Json("120.5"), 120.5}, {Json(64), 64.0},       {Json(0), std::nullopt},
                                  {Json(-3), std::nullopt}, {Json("wide"), std::nullopt}, {Json(true), std::nullopt}};
  for (const auto& d : dimensions) {
    // The status is matched trimmed and in any case, so " Queued " makes the image one that is
    // being generated.
    element->createChildElement("image", Json{{"width", d.value}, {"height", d.value}, {"status", " Queued "}});
  }
  element->createChildElement("image", Json{{"status", "CANCELLED"}, {"id", "img-1"}});
  // This reaction names both a target and an attachment, to show which of them decides.
  element->createChildElement("reaction", Json{{"value", "👍"}, {"target", "Message"},
                                               {"attachment_ref", *file->id()}, {"user_name", " Bob "}});
  element->createChildElement("reaction", Json{{"value", "👍🎉"}, {"target", "attachment"},
                                               {"attachment_ref", *file->id()}});
  element->createChildElement("reaction", Json{{"value", " 👨‍👩‍👧 "}, {"target", "attachment"}});

  const auto read = readThreadMessage(*element);
  // Two files, six sized images and the cancelled one make nine. The checks by index rely on
  // creation order: files at 0 and 1, sized images from 2 to 7, the cancelled one last.
  ASSERT_EQ(read.attachments.size(), 2 + std::size(dimensions) + 1);
  EXPECT_EQ(read.attachments[0].path, "docs/Report.PDF");
  EXPECT_EQ(read.attachments[0].nodeId, QString::fromStdString(*file->id()));
  EXPECT_FALSE(read.attachments[0].showsAsImage());
  EXPECT_TRUE(read.attachments[1].showsAsImage());
  for (std::size_t i = 0; i < std::size(dimensions); ++i) {
    const auto& image = read.attachments[2 + i];
    EXPECT_EQ(image.width, dimensions[i].read) << dimensions[i].value.dump();
    EXPECT_EQ(image.height, dimensions[i].read);
    EXPECT_TRUE(image.showsAsImage());
    EXPECT_TRUE(image.isGenerating());
  }
  EXPECT_TRUE(read.attachments.back().hasFailed());
  EXPECT_EQ(read.attachments.back().imageId, "img-1");

  ASSERT_EQ(read.reactions.size(), 3u);
  const auto& toMessage = read.reactions[0];
  EXPECT_TRUE(toMessage.belongsToMessage());  // "message" wins over an attachment reference
  EXPECT_TRUE(toMessage.hasShowableValue());
  EXPECT_EQ(toMessage.userName, "Bob");
  // The key is the trimmed name in lower case, while the name shown keeps its capital.
  EXPECT_EQ(toMessage.userKey, "bob");
  EXPECT_EQ(read.reactions[1].attachment(), QString::fromStdString(*file->id()));
  EXPECT_FALSE(read.reactions[1].hasShowableValue());  // two emoji
  EXPECT_TRUE(read.reactions[2].belongsToMessage());    // no reference
  EXPECT_TRUE(read.reactions[2].hasShowableValue());    // one cluster of joined emoji
}

TEST_F(ThreadElements, EventsDefaultsDetailsAndLogs) {
  // With no attributes the method gets a default, and both other texts derive from it: the name is
  // the method with dots for slashes, the summary is the method itself.
  const auto bare = readThreadEvent(*entry("event", Json::object()));
  EXPECT_FALSE(bare.hasDrawnKind());
  EXPECT_EQ(bare.method, "agent/event");
  EXPECT_EQ(bare.name, "agent.event");
  EXPECT_EQ(bare.summary, "agent/event");
  EXPECT_EQ(bare.state, "info");

  // Without a name attribute the event type supplies the name, ahead of the one derived from the
  // method.
  const auto tool = readThreadEvent(*entry("event", {{"kind", " Tool"}, {"method", "item/tool"},
                                                     {"event_type", "tool.started"}, {"state", " Running"}}));
  EXPECT_TRUE(tool.hasDrawnKind());
  EXPECT_EQ(tool.name, "tool.started");
  EXPECT_EQ(tool.summary, "item/tool");
  EXPECT_EQ(tool.state, " running");  // lower-cased, not trimmed
  EXPECT_EQ(readThreadEvent(*entry("event", {{"kind", "turn"}})).hasDrawnKind(), false);
  // A blank name counts as missing, so the method supplies it, with every slash turned into a dot.
  EXPECT_EQ(readThreadEvent(*entry("event", {{"method", "a/b/c"}, {"name", " "}})).name, "a.b.c");

  struct Details {
    const char* text;
    QStringList lines;
  };
  // Text that parses as a JSON array gives its string items, trimmed, without blanks and other
  // kinds: the second row drops 3 and null and turns " c " into "c". Anything else is split into
  // trimmed, non-empty lines, so a broken array such as "[1, 2" stays as it was written.
  const Details details[] = {
      {R"(["a", " ", "b"])", {"a", "b"}},
      {R"( ["a", 3, null, " c "] )", {"a", "c"}},
      {"[not json", {"[not json"}},
      {"[1, 2", {"[1, 2"}},
      {"[\"a\",\n\"b\"", {"[\"a\",", "\"b\""}},
      {"[oops]", {"[oops]"}},
      {"first\r\n\n  second  \nthird", {"first", "second", "third"}},
  };
  for (const auto& d : details) EXPECT_EQ(parseEventDetailLines(d.text), d.lines) << d.text;

  // A log line needs a non-blank source and a text that is a string, so only the first of these
  // three is kept. Its source is trimmed, but its text keeps the indentation.
  auto event = entry("event", {{"kind", "exec"}, {"details", "one\ntwo"}});
  event->createChildElement("log", Json{{"source", " stdout "}, {"text", "  indented"}});
  event->createChildElement("log", Json{{"source", "  "}, {"text", "dropped"}});
  event->createChildElement("log", Json{{"source", "stderr"}, {"text", 4}});
  const auto read = readThreadEvent(*event);
  EXPECT_EQ(read.details, (QStringList{"one", "two"}));
  ASSERT_EQ(read.logs.size(), 1u);
  EXPECT_EQ(read.logs[0].source, "stdout");
  EXPECT_EQ(read.logs[0].text, "  indented");
}

TEST_F(ThreadElements, EntriesAndOtherTags) {
  entry("reasoning", {{"summary", "  "}});
  entry("exec", {{"command", " ls "}, {"stdout", "  a\n"}});
  // The function takes the root and finds the list itself. The blank reasoning is still returned,
  // because whether an entry is drawn is decided only after it is read.
  const auto entries = threadEntryElements(*document->root());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(threadEntryTag(*entries[0]), ThreadEntryTag::reasoning);
  EXPECT_FALSE(readThreadReasoning(*entries[0]).isDrawn());
  const auto exec = readThreadExec(*entries[1]);
  EXPECT_EQ(exec.command, "ls");
  // Output is kept exactly as it came, unlike the command, since its blanks and line ends carry
  // the layout.
  EXPECT_EQ(exec.stdoutText, "  a\n");
  EXPECT_EQ(threadEntryTag(*document->root()), ThreadEntryTag::other);

  // A root where no message list was created gives no entries instead of an error.
  auto empty = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  EXPECT_TRUE(threadEntryElements(*empty->root()).empty());
  auto members = empty->root()->createChildElement("members");
  EXPECT_EQ(readThreadMemberName(*members->createChildElement("member", Json{{"name", " Ann "}})), "Ann");
}

}  // namespace
}  // namespace tandrel
