// The message feed over a thread document of the test room: rows and
// their reuse, ownership of messages, the bubble's action bar and menu,
// copying, deleting through document sync, pending rows, and the storage
// save surface against the test storage toolkit.

#include "components/chat/feed/chat_bubble.h"
#include "components/chat/feed/chat_thread_author_header.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/feed/chat_thread_preview.h"
#include "components/chat/feed/reaction_row.h"
#include "components/chat/feed/thread_storage_save_surface.h"
#include "components/chat/images/chat_thread_feed_images.h"
#include "components/chat/thread/chat_thread_processing_status_row.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/chat/views/feed_fixture.h"
#include "components/file_preview/attachment_cards.h"
#include "components/file_preview/image_preview.h"
#include "components/file_preview/markdown_viewer.h"
#include "components/storage/file_browser.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_theme.h"
#include "support/window_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QWindow>

#include "conversation/elements/thread_elements.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;
using testing::waitFor;

// Each test edits the thread document first and then calls show() with fresh params(), because the
// feed is checked only after it has been shown the changed document. Widgets are looked up from
// their elements through viewOf() and bubbleOf(), so a test can compare pointers before and after
// a change to tell a kept widget from a new one.
class MessageFeed : public testing::FeedFixture {
protected:
  void SetUp() override {
    FeedFixture::SetUp();
    QApplication::setActiveWindow(&window);
  }

  // Appends to the thread's list and stamps the message with the fixture's clock, so a later
  // clock.advance() makes it older. The round trip is done before the element is returned, and the
  // element stays usable as a handle for later edits.
  VornElementPtr message(const std::string& id, const std::string& author, const std::string& role,
                         const std::string& text) {
    auto element = list->createChildElement(
        "message", Json{{"id", id}, {"author_name", author}, {"role", role}, {"text", text},
                        {"created_at", clock.now().toIso8601()}});
    roundTrip();
    return element;
  }
  [[nodiscard]] std::vector<VornElementPtr> entries() const {
    return threadEntryElements(*document->root());
  }
  ChatThreadMessages::Params params() { return feedParams(); }
  // Null when the element has no row, and also when its row has no bubble, as for a message with a
  // file but no text.
  [[nodiscard]] ChatBubble* bubbleOf(const VornElementPtr& element) const {
    auto* view = viewOf(element);
    return view ? view->bubble() : nullptr;
  }
  // The newest shown button of the window labelled `text` (a dialog over
  // another comes later among the window's children), or null.
  [[nodiscard]] QPushButton* shownButton(const QString& text) const {
    // Each match overwrites the one before, so the last one wins: with a dialog over the save
    // dialog, "Cancel" means the upper one. The visibility test leaves out buttons of closed menus
    // and dialogs. The lookup has to be repeated after each opening or closing, since the same
    // label may then mean another button.
    QPushButton* found = nullptr;
    for (auto* button : window.findChildren<QPushButton*>()) {
      if (button->text() == text && button->isVisible()) found = button;
    }
    return found;
  }
  // The pointer comes onto the widget, or goes to the window's top left
  // corner, which no bubble covers.
  static void enter(QWidget* widget) { testing::hover(widget, QPoint(5, 5)); }
  static void leave(QWidget* widget) { testing::hover(widget->window(), QPoint(1, 1)); }
};

TEST_F(MessageFeed, OwnMessagesOtherPeopleAndAgents) {
  openRoom();
  const auto mine = message("m1", "Ann", "user", "mine");
  // The author name is compared exactly, without trimming, so "Ann " does not count as the local
  // user "Ann" and gets no "Delete".
  const auto blank = message("m2", "Ann ", "user", "a trailing blank is another name");
  const auto bob = message("m3", "Bob", "user", "another person's");
  // The role decides before the name: this message carries the local user's name, yet its bubble
  // is the agent's and not "mine".
  const auto agent = message("m4", "Ann", "agent", "the agent, named like me");
  show(params());

  struct Case {
    const char* what;
    VornElementPtr element;
    bool mine;
    bool agent;
    QStringList options;
  };
  // "Delete" is offered only where `mine` is true; the other two entries come with the room. The
  // labels are compared as a list, so their order counts too.
  const Case cases[] = {
      {"mine", mine, true, false, {"Copy", "Save as...", "Delete"}},
      {"not exactly my name", blank, false, false, {"Copy", "Save as..."}},
      {"another person", bob, false, false, {"Copy", "Save as..."}},
      {"an agent", agent, false, true, {"Copy", "Save as..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* bubble = bubbleOf(c.element);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->params().mine, c.mine);
    EXPECT_EQ(bubble->params().agent, c.agent);
    EXPECT_EQ(bubble->optionLabels(), c.options);
    // The colour depends on the agent flag alone: the local user's and another person's bubbles
    // share the accent colour.
    EXPECT_EQ(bubble->bubbleColor(), QColor(c.agent ? studio::colors::kBackground : studio::colors::kAccent));
  }
  // The local user's bubble stands at the right end, others' at the left;
  // the agent's takes the row.
  auto* own = bubbleOf(mine);
  // QRect::right() is left + width - 1, so a bubble touching the right end of a 400-pixel row has
  // its right at 399. Hence the - 1 here, while the left end is plainly 0.
  EXPECT_EQ(own->bubbleRect().right(), own->width() - 1);
  EXPECT_EQ(bubbleOf(bob)->bubbleRect().left(), 0);
  EXPECT_EQ(bubbleOf(agent)->bubbleRect().width(), bubbleOf(agent)->width());

  // Without a room: only "Copy".
  ChatBubble::Params plain;
  plain.text = "x";
  // The bubble lives on the stack with the window as its parent. It is destroyed before the
  // window, which makes Qt take it off the parent's child list, so it is not deleted twice.
  ChatBubble roomless(plain, &window);
  EXPECT_EQ(roomless.optionLabels(), QStringList{"Copy"});
}

TEST_F(MessageFeed, RowsAreKeptByKeyAndAnOpenMenuSurvivesADocumentChange) {
  openRoom();
  const auto first = message("m1", "Ann", "user", "first");
  const auto second = message("m2", "Bob", "user", "second");
  show(params());
  auto* bubble = bubbleOf(first);
  ASSERT_NE(bubble, nullptr);
  auto* viewer = bubble->textView();
  // The menu is opened before the document changes. If the row were built again, the menu would go
  // with the old bubble, so its staying open shows that the bubble itself was kept.
  bubble->optionsController().open();
  ASSERT_NE(shownButton("Copy"), nullptr);

  // Another message is edited and a new one arrives.
  second->setAttribute("text", Json("second, edited"));
  // The round trip inside message() also covers the edit of the second message just above, which
  // has none of its own.
  message("m3", "Bob", "agent", "third");
  show(params());
  EXPECT_EQ(bubbleOf(first), bubble);
  // The viewer is checked apart from the bubble, since a kept bubble could still have replaced its
  // text view.
  EXPECT_EQ(bubble->textView(), viewer);
  EXPECT_TRUE(bubble->optionsController().isOpen());
  EXPECT_EQ(bubbleOf(second)->textView()->data(), "second, edited");

  // Its own text changes: the same bubble lays out the new text.
  first->setAttribute("text", Json("first, longer"));
  roundTrip();
  show(params());
  EXPECT_EQ(bubbleOf(first), bubble);
  EXPECT_EQ(viewer->data(), "first, longer");
  bubble->optionsController().close();

  // Newest at the bottom, with 38-pixel gaps.
  const auto& rows = feed->rows();
  // Three messages with a gap between neighbours give 3 + 2 = 5 rows, so the rows at 1 and 3 are
  // the gaps and no gap follows the last message.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].kind, ThreadFeedRow::Kind::gap);
  EXPECT_EQ(feed->rowWidget(rows[1].key)->height(), 38);
  EXPECT_GT(viewOf(first)->mapTo(&window, QPoint()).y(), 0);
  // Both positions are mapped to the window, because the views sit in different rows and their own
  // coordinates cannot be compared.
  EXPECT_LT(viewOf(first)->mapTo(&window, QPoint()).y(), viewOf(second)->mapTo(&window, QPoint()).y());
}

// A streamed text changes only the text: the header, the attachment rows,
// the reactions row and the picker stay; a change elsewhere in the message
// makes its parts anew, and they show it.
TEST_F(MessageFeed, AGrowingTextKeepsTheMessagesOtherViewsUntilTheyChange) {
  openRoom();
  const auto element = message("m1", "Bob", "user", "first");
  element->createChildElement("file", Json{{"path", "a.txt"}});
  element->createChildElement("reaction", Json{{"user_name", "Bob"}, {"value", "👍"}});
  roundTrip();
  show(params());
  auto* view = viewOf(element);
  ASSERT_NE(view, nullptr);
  auto* header = dynamic_cast<ChatThreadAuthorHeader*>(view->header());
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(view->attachments().size(), 1u);
  QWidget* attachment = view->attachments()[0];
  QWidget* reactions = view->trailing();
  ASSERT_NE(reactions, nullptr);
  // Reads view->trailing() anew at each call, because the reactions row may have been replaced in
  // between; a row pointer captured once would go stale.
  const auto chips = [&] {
    QSet<QString> values;
    // The chip has no meta-object of its own: found as a button.
    for (auto* button : view->trailing()->findChildren<QAbstractButton*>()) {
      if (const auto* chip = dynamic_cast<const ReactionChip*>(button)) values.insert(chip->value());
    }
    return values;
  };
  ASSERT_EQ(chips(), QSet<QString>{QStringLiteral("👍")});
  QWidget* picker = view->bubble()->reactionSlot();
  // Kept as a copy of the text, since the same header widget is asked again after the clock has
  // moved.
  const QString timeBefore = header->timeText();

  // Without this step the relative time would read the same before and after, and the comparison
  // after the loop could not tell a refreshed header from a stale one.
  clock.advance(3min);
  // The second text adds a blank line and so a second Markdown paragraph: growth by a whole block
  // must leave the other views alone just as growth within a line does.
  for (const char* text : {"first, longer", "first, longer\n\nA second paragraph"}) {
    element->setAttribute("text", Json(text));
    roundTrip();
    show(params());
    ASSERT_EQ(viewOf(element), view);
    EXPECT_EQ(view->bubble()->textView()->data(), QString::fromUtf8(text));
    EXPECT_EQ(view->header(), header);
    EXPECT_EQ(view->attachments(), std::vector<QWidget*>{attachment});
    EXPECT_EQ(view->trailing(), reactions);
    EXPECT_EQ(view->bubble()->reactionSlot(), picker);
  }
  // The kept header works out its relative time again.
  EXPECT_NE(header->timeText(), timeBefore);

  // A reaction and a file arrive with more text: the rows are made again
  // and show them; the header stays.
  element->createChildElement("reaction", Json{{"user_name", "Ann"}, {"value", "🎉"}});
  element->createChildElement("file", Json{{"path", "b.txt"}});
  element->setAttribute("text", Json("first, longer still"));
  roundTrip();
  show(params());
  ASSERT_EQ(viewOf(element), view);
  EXPECT_EQ(view->header(), header);
  EXPECT_EQ(view->bubble()->textView()->data(), "first, longer still");
  ASSERT_NE(view->trailing(), nullptr);
  // The old pointer is only compared here and not followed, as the row it named has been replaced.
  EXPECT_NE(view->trailing(), reactions);
  EXPECT_TRUE(chips().contains(QStringLiteral("🎉")));
  EXPECT_EQ(view->attachments().size(), 2u);
  EXPECT_EQ(view->attachmentFrames().size(), 2u);

  // The reaction goes again while the text stays: the row follows.
  for (const auto& child : element->children()) {
    auto* childElement = child->asElement();
    // Not each child has to be an element, and an attribute may be absent, so both are tested for
    // null before use. The name is compared as a JSON string, which picks Ann's reaction and
    // passes over Bob's.
    if (childElement && childElement->tagName() == "reaction" && childElement->getAttribute("user_name") &&
        *childElement->getAttribute("user_name") == Json("Ann")) {
      // The cast holds because asElement() has just returned non-null for this child. The loop is
      // left right after the deletion, so it does not go on walking a child list that has changed
      // under it.
      std::static_pointer_cast<VornElement>(child)->deleteElement();
      break;
    }
  }
  roundTrip();
  show(params());
  // Bob's reaction is still there, so a reactions row must exist; only Ann's chip has to be gone
  // from it.
  ASSERT_NE(view->trailing(), nullptr);
  EXPECT_FALSE(chips().contains(QStringLiteral("🎉")));

  // A header for another author is made anew.
  element->setAttribute("author_name", Json("Carol"));
  roundTrip();
  show(params());
  // The message keeps its view while the header inside it is exchanged, so the header has to be
  // fetched from the view again rather than through the earlier pointer.
  ASSERT_EQ(viewOf(element), view);
  ASSERT_NE(view->header(), nullptr);
  EXPECT_EQ(dynamic_cast<ChatThreadAuthorHeader*>(view->header())->displayName(), "Carol");
}

// One entry of a thread changes: its row alone is brought up to date, the
// others keep their views; an entry that starts to show gets a row; a
// message without a time of its own keeps its header while its text grows.
TEST_F(MessageFeed, AChangedEntryUpdatesItsRowAlone) {
  openRoom();
  std::vector<VornElementPtr> shown;
  // Even numbers are the user's messages and odd ones the agent's, so both kinds of row stand on
  // either side of the one edited later, "m2".
  for (int i = 0; i < 6; ++i) {
    shown.push_back(message("m" + std::to_string(i), i % 2 ? "Bob" : "Ann", i % 2 ? "agent" : "user",
                            "text " + std::to_string(i)));
  }
  // It has no "created_at" and an empty text. With nothing to show it gets no row at first, which
  // the null view below confirms.
  const auto undated =
      list->createChildElement("message", Json{{"id", "u"}, {"author_name", "Bob"}, {"role", "agent"}, {"text", ""}});
  roundTrip();
  show(params());
  EXPECT_EQ(viewOf(undated), nullptr);
  // The views and text viewers are recorded before the edit; the loop after it compares by
  // pointer, so a row rebuilt with equal content would still be caught.
  std::vector<ChatThreadMessageView*> views;
  std::vector<studio::MarkdownViewer*> texts;
  for (const auto& element : shown) {
    views.push_back(viewOf(element));
    ASSERT_NE(views.back(), nullptr);
    texts.push_back(views.back()->bubble()->textView());
  }

  shown[2]->setAttribute("text", Json("text 2, longer"));
  roundTrip();
  show(params());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(viewOf(shown[i]), views[i]);
    EXPECT_EQ(views[i]->bubble()->textView(), texts[i]);
    // Only index 2 carries the edit: at 2 the text is "text 2, longer", at 3 it is still "text 3".
    EXPECT_EQ(texts[i]->data(), i == 2 ? QString("text 2, longer") : QString("text %1").arg(i));
  }

  undated->setAttribute("text", Json("Work"));
  roundTrip();
  show(params());
  ASSERT_NE(viewOf(undated), nullptr);
  QWidget* header = viewOf(undated)->header();
  ASSERT_NE(header, nullptr);
  for (const char* text : {"Working", "Working, step 1"}) {
    // The clock moves before each update. A header bound to the moment of showing would differ
    // every time, so keeping the same widget shows that the missing time does not force a new one.
    clock.advance(1min);
    undated->setAttribute("text", Json(text));
    roundTrip();
    show(params());
    ASSERT_NE(viewOf(undated), nullptr);
    EXPECT_EQ(viewOf(undated)->header(), header);
    EXPECT_EQ(viewOf(undated)->bubble()->textView()->data(), QString::fromUtf8(text));
  }
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(viewOf(shown[i]), views[i]);
}

TEST_F(MessageFeed, TheActionBarShowsOnHoverAndHides150msAfterTheMenuClosed) {
  openRoom();
  const auto element = message("m1", "Ann", "user", "hover me");
  show(params());
  auto* bubble = bubbleOf(element);
  ASSERT_NE(bubble, nullptr);
  EXPECT_FALSE(bubble->actionsVisible());
  EXPECT_FALSE(bubble->optionsButton()->isVisible());

  // The bar shows at once on entering; no clock step is needed, unlike for hiding.
  enter(bubble);
  EXPECT_TRUE(bubble->actionsVisible());
  EXPECT_TRUE(bubble->optionsButton()->isVisible());
  leave(bubble);
  // 149 ms and then 1 ms more test both sides of the 150 ms limit: the bar must still be there
  // just before it and be gone exactly on it.
  clock.advance(149ms);
  EXPECT_TRUE(bubble->actionsVisible());
  clock.advance(1ms);
  EXPECT_FALSE(bubble->actionsVisible());
  EXPECT_FALSE(bubble->optionsButton()->isVisible());

  // Moving onto the open menu keeps the bar; once the menu is closed and
  // the pointer gone, it goes 150 ms later.
  enter(bubble);
  testing::click(bubble->optionsButton());
  EXPECT_TRUE(bubble->optionsController().isOpen());
  leave(bubble);
  // A full second is far beyond the hiding delay, so the bar stays because of the open menu and
  // not because time is left.
  clock.advance(1s);
  EXPECT_TRUE(bubble->actionsVisible());
  bubble->optionsController().close();
  // The delay counts from the closing of the menu, not from the moment the pointer left: a second
  // has already passed since then, and the bar still gets its full 150 ms.
  clock.advance(149ms);
  EXPECT_TRUE(bubble->actionsVisible());
  clock.advance(1ms);
  EXPECT_FALSE(bubble->actionsVisible());

  // Coming back before the timer fires cancels it.
  enter(bubble);
  leave(bubble);
  clock.advance(100ms);
  enter(bubble);
  // Only 50 ms of the delay were left when the pointer came back. A timer that was merely hidden
  // and not cancelled would fire within this second.
  clock.advance(1s);
  EXPECT_TRUE(bubble->actionsVisible());

  // A long press opens the menu.
  leave(bubble);
  // Lets the bar go and any pending delay run out, so the long press starts from a bubble at rest.
  clock.advance(1s);
  QWindow* bubbleWindow = testing::windowOf(bubble->textView());
  // The press is sent to a window and not to a widget, so the point on the text has to be
  // converted to that window's coordinates. It lands on the text view inside the bubble, and the
  // bubble must still notice the long press.
  const QPoint onText = testing::windowPosition(bubble->textView(), QPoint(20, 10));
  testing::pressAt(bubbleWindow, onText);
  // The clock moves while the button is held down; the menu opens during the press and does not
  // wait for the release.
  clock.advance(ChatBubble::kLongPress);
  EXPECT_TRUE(bubble->optionsController().isOpen());
  testing::releaseAt(bubbleWindow, onText);
  // The release that ends the long press must not count as a click that closes the menu again.
  EXPECT_TRUE(bubble->optionsController().isOpen());
  bubble->optionsController().close();
}

TEST_F(MessageFeed, OneOptionsMenuIsOpenInTheApplication) {
  openRoom();
  const auto first = message("m1", "Ann", "user", "first");
  const auto second = message("m2", "Bob", "user", "second");
  show(params());
  auto* a = bubbleOf(first);
  auto* b = bubbleOf(second);
  a->optionsController().open();
  // The record is static and shared by all bubbles, so it is compared with the address of the
  // controller that is open now.
  EXPECT_EQ(ChatBubble::openOptionsMenu(), &a->optionsController());
  b->optionsController().open();
  EXPECT_FALSE(a->optionsController().isOpen());
  EXPECT_EQ(ChatBubble::openOptionsMenu(), &b->optionsController());
  b->optionsController().close();
  EXPECT_EQ(ChatBubble::openOptionsMenu(), nullptr);

  // A bubble that goes with its menu open leaves no record behind.
  {
    ChatBubble::Params plain;
    plain.text = "short-lived";
    // The bubble is destroyed at the closing brace with its menu still open. Its destruction has
    // to clear the shared record, which would otherwise point to a dead controller.
    ChatBubble gone(plain, &window);
    gone.optionsController().open();
    EXPECT_EQ(ChatBubble::openOptionsMenu(), &gone.optionsController());
  }
  EXPECT_EQ(ChatBubble::openOptionsMenu(), nullptr);
}

TEST_F(MessageFeed, CopyPutsTheMarkdownAndItsHtmlOnTheClipboard) {
  struct Case {
    QString text;
    QString html;
  };
  // In the second case the script address is dropped and only the label "x" remains in the HTML,
  // with no link around it. The plain text keeps the Markdown exactly as written.
  const Case cases[] = {
      {"word", "<p>word</p>\n"},
      {"**bold** [x](javascript:alert(1))", "<p><strong>bold</strong> x</p>\n"},
  };
  for (const auto& c : cases) {
    ChatBubble::Params plain;
    plain.text = c.text;
    ChatBubble bubble(plain, &window);
    bubble.optionsController().open();
    auto* copy = shownButton("Copy");
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_FALSE(bubble.optionsController().isOpen());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The list comparison is ordered: plain text has to be offered before HTML, and no other
    // format may be present.
    EXPECT_EQ(data->formats(), (QStringList{"text/plain", "text/html"}));
    EXPECT_EQ(data->text(), c.text);
    EXPECT_EQ(data->html(), c.html);
  }
}

TEST_F(MessageFeed, DeleteAsksAndRemovesTheMessageWithItsChildrenFromTheDocument) {
  openRoom();
  const auto element = message("m1", "Ann", "user", "remove me");
  element->createChildElement("file", Json{{"path", "a.txt"}});
  element->createChildElement("reaction", Json{{"user_name", "Bob"}, {"value", "👍"}});
  message("m2", "Bob", "user", "stays");
  roundTrip();
  show(params());
  auto* bubble = bubbleOf(element);
  ASSERT_NE(bubble, nullptr);

  // "Cancel" comes first, so the second pass also shows that the message survived it: the same
  // bubble must still be able to open its menu and offer "Delete".
  for (const char* answer : {"Cancel", "Delete"}) {
    SCOPED_TRACE(answer);
    bubble->optionsController().open();
    // At this point the label finds the menu entry. The dialog has a button with the same text,
    // and the lookups after this one find that button because it comes later.
    shownButton("Delete")->click();
    auto* dialog = studio::findDescendant<studio::Dialog>(&window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(shownButton("Cancel") && shownButton("Delete"));
    shownButton(answer)->click();
    // The order matters: the dialog's answer is delivered first, then the deletion it causes can
    // travel in the round trip, and Qt's own queued events run last.
    async::drainMicrotasks();
    roundTrip();
    QCoreApplication::processEvents();
  }
  // Cancel left it, Delete removed it (its file and reaction with it) on
  // the room's copy, which answered with the change.
  const auto left = messagesOf(*document);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front()->getAttribute("id")->get<std::string>(), "m2");
  auto reopened = waitFor(client->sync().open("t.thread", testing::threadTestSchema()));
  EXPECT_EQ(messagesOf(*reopened).size(), 1u);
}

TEST_F(MessageFeed, PendingRowsShowWithoutARoomAndFadeWhileWaitingForTheAgent) {
  // A pending message has no element in the document. Its row is found by a key made of a fixed
  // prefix and its id, here "pending-agent-message:p1".
  PendingAgentMessage waiting;
  waiting.id = "p1";
  waiting.type = "tandrel.agent.turn.start";
  waiting.text = "hello?";
  waiting.senderName = "Ann";
  waiting.awaitingAgentOnline = true;
  auto p = params();
  // Taking the room away leaves the pending bubble with "Copy" alone, while the sender's name
  // still makes it the local user's.
  p.room = nullptr;
  p.pendingMessages = {waiting};
  show(std::move(p));
  auto* row = ChatThreadMessages::pendingViewOf(feed->rowWidget("pending-agent-message:p1"));
  ASSERT_NE(row, nullptr);
  EXPECT_DOUBLE_EQ(row->opacity(), PendingChatThreadMessage::kWaitingOpacity);
  ASSERT_NE(row->view()->bubble(), nullptr);
  EXPECT_TRUE(row->view()->bubble()->params().mine);
  EXPECT_EQ(row->view()->bubble()->optionLabels(), QStringList{"Copy"});
  auto* header = dynamic_cast<ChatThreadAuthorHeader*>(row->view()->header());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->displayName(), "Ann");
  EXPECT_EQ(header->timeText(), "just now");

  waiting.awaitingAgentOnline = false;
  // The first parameters were moved into show(), so they are built anew. The feed received its own
  // copy of `waiting`, and changing the flag above takes effect only through this second show().
  p = params();
  p.room = nullptr;
  p.pendingMessages = {waiting};
  show(std::move(p));
  // The id, and with it the key, is unchanged, so the same widget goes from the waiting opacity to
  // full opacity in place.
  EXPECT_EQ(ChatThreadMessages::pendingViewOf(feed->rowWidget("pending-agent-message:p1")), row);
  EXPECT_DOUBLE_EQ(row->opacity(), 1.0);
}

TEST_F(MessageFeed, HeadersStatusSlotAndTheToolCallMenu) {
  openRoom();
  const auto element = message("m1", "ann@example.com", "user", "");
  element->createChildElement("file", Json{{"path", "a.txt"}});
  const auto texted = message("m2", "Bob", "user", "text");
  roundTrip();
  bool toggled = false;
  auto p = params();
  p.onShowCompletedToolCallsChanged = [&](bool show) { toggled = show; };
  p.showTyping = true;
  p.threadStatus = "Thinking";
  p.threadStatusStartedAt = clock.now();
  show(std::move(p));

  auto* narrow = dynamic_cast<ChatThreadAuthorHeader*>(viewOf(element)->header());
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->displayName(), "ann");
  EXPECT_EQ(narrow->width(), ChatThreadAuthorHeader::kNarrowWidth);
  EXPECT_EQ(viewOf(element)->bubble(), nullptr);
  EXPECT_FALSE(dynamic_cast<ChatThreadAuthorHeader*>(viewOf(texted)->header())->isNarrow());

  // The slot appears after the first frame; the spacer makes room for it.
  EXPECT_EQ(feed->statusRow(), nullptr);
  { const async::FrameScheduler::FrameScope frame(frames); }
  // Runs what the frame has queued; only after that does the status row exist.
  async::drainMicrotasks();
  ASSERT_NE(feed->statusRow(), nullptr);
  EXPECT_EQ(feed->statusRow()->statusText(), "Thinking");
  // Gives the spacer time to reach its final height, which is then compared with half a pixel of
  // tolerance.
  clock.advance(1s);
  EXPECT_NEAR(feed->body()->bottomSpacerHeight(), ChatThreadMessages::kStatusSpacer, 0.5);

  // The wide layout's menu switches tool calls; the narrow one has none.
  EXPECT_EQ(feed->menuLabels(), QStringList{"Show tool calls"});
  testing::click(feed->body(), Qt::RightButton, {}, QPoint(300, 200));
  ASSERT_NE(shownButton("Show tool calls"), nullptr);
  testing::click(shownButton("Show tool calls"));
  // The callback received true: tool calls were not shown before, so choosing the entry asks to
  // show them.
  EXPECT_TRUE(toggled);
  window.resize(560, 700);
  // The feed is resized by hand along with the window; its own width, now 560, is what makes the
  // layout narrow and empties the menu.
  feed->setGeometry(window.rect());
  EXPECT_TRUE(feed->menuLabels().isEmpty());
}

TEST_F(MessageFeed, AttachmentPreviewsShowImagesInASquareAndOtherFilesAsCards) {
  openRoom();
  const auto element = message("m1", "Bob", "user", "two files");
  // The upper-case extension still counts as an image, and the leading slash is dropped:
  // "/shots/Photo.JPG" is looked up as "shots/Photo.JPG".
  element->createChildElement("file", Json{{"path", "/shots/Photo.JPG"}});
  element->createChildElement("file", Json{{"path", "docs/Report.PDF"}});
  roundTrip();
  show(params());
  const auto& attachments = viewOf(element)->attachments();
  ASSERT_EQ(attachments.size(), 2u);
  // Image files are the feed's storage images; other files preview cards.
  auto* image = dynamic_cast<ThreadImageLookup*>(attachments[0]);
  auto* file = studio::findDescendant<ChatThreadPreview>(attachments[1]);
  ASSERT_TRUE(image && file);
  EXPECT_EQ(image->path(), "shots/Photo.JPG");

  // The preview of an image path shows it in a square once the storage's
  // address arrives.
  ChatThreadPreview preview(client.get(), "shots/Photo.JPG", &window);
  preview.show();
  EXPECT_TRUE(preview.showsImage());
  EXPECT_EQ(preview.size(), QSize(ChatThreadPreview::kImageSide, ChatThreadPreview::kImageSide));
  // The address is asked of the storage and arrives later, so the square has its size before it
  // has a picture.
  ASSERT_TRUE(pumpUntil([&] { return preview.picture() != nullptr; }));
  EXPECT_EQ(dynamic_cast<studio::ImagePreview*>(preview.picture())->url(),
            QUrl("https://storage.test/shots/Photo.JPG"));
  EXPECT_FALSE(file->showsImage());
  auto* card = dynamic_cast<studio::FileDefaultPreviewCard*>(file->card());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->name(), "Report.PDF");

  // No address: the box stays empty.
  host.removeTool("storage", "download_url");
  host.addTool("storage", "download_url", testing::HostedTool::answering([](testing::HostedToolCall&) {
                 return std::make_shared<ErrorContent>("no link for you");
               }));
  ChatThreadPreview unreachable(client.get(), "a.png", &window);
  // The round trips let the refused request finish; checking earlier would find no picture merely
  // because no answer had come yet.
  roundTrip();
  roundTrip();
  EXPECT_EQ(unreachable.picture(), nullptr);
}

// Adds the save dialog to the feed's fixture. One dialog is followed at a time: open() replaces
// `closed`, and surface() finds whichever save surface is visible, so the previous dialog should
// be closed before the next is opened.
class SaveSurface : public MessageFeed {
protected:
  ThreadStorageSaveSurface* open(StorageSaveContentLoader loader = {}) {
    ThreadStorageSaveSurfaceParams p;
    p.room = client.get();
    p.title = "Save comment file as ...";
    p.fieldLabel = "Enter File Name";
    p.suggestedFileName = "chat-comment.md";
    // An empty loader stands for the fixed "# notes" content, so a test passes its own only where
    // the bytes or a failure matter.
    p.loader = loader ? std::move(loader) : [] {
      return async::Future<StorageSaveContent>::value(
          StorageSaveContent::ofBytes("# notes", "chat-comment.md", "text/markdown"));
    };
    // Closed dialogs go at the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    closed = showThreadStorageSaveSurface(&window, std::move(p));
    EXPECT_NE(surface(), nullptr);
    return surface();
  }
  void save() {
    shownButton("Save")->click();
    // A save may end in three ways: the dialog closes, an error is shown, or a question opens on
    // top. isDone() has to be tested first, because after closing surface() may return null and
    // must not be followed.
    EXPECT_TRUE(pumpUntil([&] { return closed.isDone() || !surface()->errorText().isEmpty() || dialogs() > 1; }));
  }
  [[nodiscard]] int dialogs() const {
    int open = 0;
    // Closed dialogs can remain children of the window until Qt deletes them, so only the open
    // ones are counted.
    for (auto* dialog : studio::findDescendants<studio::Dialog>(&window)) open += dialog->isOpen() ? 1 : 0;
    return open;
  }
  // Opens the folder through the surface's browser.
  void chooseFolder(const std::string& name) {
    auto* browser = dynamic_cast<studio::FileBrowser*>(surface()->folderBrowser());
    ASSERT_NE(browser, nullptr);
    // The row is looked up only once the listing is complete. A failed ASSERT in this helper
    // returns from the helper alone, and the calling test goes on.
    ASSERT_TRUE(pumpUntil([&] { return browser->state() == studio::FileBrowser::State::listed && browser->rowOf(name); }));
    // The browser reports its starting selection after its first frame.
    QCoreApplication::processEvents();
    // The list's signal is emitted directly instead of sending a mouse click, so the row need not
    // be scrolled into view. The chosen folder reaches the surface later, hence the wait below.
    emit browser->list()->itemClicked(browser->rowOf(name));
    ASSERT_TRUE(pumpUntil([&] { return surface()->folder() == QString::fromStdString(name); }));
  }
  // The surface of the open save dialog.
  [[nodiscard]] ThreadStorageSaveSurface* surface() const {
    for (auto* surface : studio::findDescendants<ThreadStorageSaveSurface>(&window)) {
      if (surface->isVisible()) return surface;
    }
    return nullptr;
  }

  async::Future<void> closed;
};

TEST_F(SaveSurface, SavesAskingBeforeItOverwrites) {
  // The folder "notes" exists only through this file's path; without it the browser would have no
  // row to choose.
  storage.files["notes/keep.txt"] = {"keep", "text/plain"};
  startClient();
  auto* surface = open();
  EXPECT_EQ(surface->nameField()->placeholderText(), "chat-comment.md");
  chooseFolder("notes");
  // The name has no extension and takes the one of the suggested file: folder "notes" and "today"
  // are saved as "notes/today.md".
  surface->nameField()->setText("today");
  save();
  ASSERT_TRUE(closed.isDone());
  ASSERT_TRUE(storage.files.contains("notes/today.md"));
  EXPECT_EQ(storage.files.at("notes/today.md").data, "# notes");
  EXPECT_EQ(storage.files.at("notes/today.md").mimeType, "text/markdown");
  ASSERT_EQ(storage.uploads().size(), 1u);
  EXPECT_EQ(storage.uploads().back().start.value("name", ""), "today.md");

  // The same path again: "Cancel" keeps the dialog and uploads nothing,
  // "Overwrite" uploads with overwrite on.
  surface = open([] {
    return async::Future<StorageSaveContent>::value(StorageSaveContent::ofBytes("v2", "x", "text/markdown"));
  });
  // The new dialog has no folder chosen, so the folder is typed as part of the name. "notes/today"
  // leads to the same "notes/today.md" as before, which is what brings up the question.
  surface->nameField()->setText("notes/today");
  save();
  // Two are open: the save dialog and the question above it. "Cancel" below therefore reaches the
  // question, being the later of the two.
  ASSERT_EQ(dialogs(), 2);
  EXPECT_NE(shownButton("Overwrite"), nullptr);
  shownButton("Cancel")->click();
  async::drainMicrotasks();
  EXPECT_EQ(dialogs(), 1);
  EXPECT_EQ(storage.uploads().size(), 1u);
  EXPECT_EQ(surface->nameField()->text(), "notes/today");
  // Saving again asks again: the earlier "Cancel" is not remembered as an answer.
  save();
  shownButton("Overwrite")->click();
  EXPECT_TRUE(pumpUntil([&] { return closed.isDone(); }));
  EXPECT_EQ(storage.files.at("notes/today.md").data, "v2");
  // One upload from the first save and one from "Overwrite" make two; the cancelled attempt added
  // none.
  EXPECT_EQ(storage.uploads().size(), 2u);
}

TEST_F(SaveSurface, EachFailureIsShownInTheDialogWhichKeepsItsInput) {
  // Gives the browser a folder "x" to choose in each of the cases.
  storage.files["x/old.txt"] = {"old", "text/plain"};
  startClient();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    StorageSaveContentLoader loader;
    QString shown;
  };
  // The cases build on each other and must keep this order. The second replaces the failing
  // existence check with one that answers false, and the third relies on that answer to get as far
  // as the missing upload tool.
  const std::vector<Case> cases = {
      {"the existence check",
       [&] {
         host.removeTool("storage", "exists");
         host.addTool("storage", "exists", testing::HostedTool::answering([](testing::HostedToolCall&) {
                        return std::make_shared<ErrorContent>("storage is offline");
                      }));
       },
       {}, "storage is offline"},
      {"the loader",
       [&] {
         host.removeTool("storage", "exists");
         host.addTool("storage", "exists", testing::HostedTool::answering([](testing::HostedToolCall&) {
                        return std::make_shared<JsonContent>(Json{{"exists", false}});
                      }));
       },
       [] { return async::Future<StorageSaveContent>::failed(RoomServerException("download failed")); },
       "download failed"},
      {"the upload", [&] { host.removeTool("storage", "upload"); }, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // The loader is copied from the constant case, and open() moves from its own copy. An empty
    // one gets the default content.
    auto* surface = open(c.loader);
    chooseFolder("x");
    surface->nameField()->setText("kept");
    save();
    EXPECT_FALSE(closed.isDone());
    EXPECT_FALSE(surface->errorText().isEmpty());
    // An empty `shown` means that the wording is not fixed; that some error appears is already
    // checked above.
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(surface->errorText(), c.shown);
    }
    EXPECT_FALSE(surface->isSaving());
    // The button has to be usable again after a failure, so that the user can retry with the input
    // still in place.
    EXPECT_TRUE(shownButton("Save")->isEnabled());
    EXPECT_EQ(surface->nameField()->text(), "kept");
    EXPECT_EQ(surface->folder(), "x");
    EXPECT_FALSE(storage.files.contains("x/kept.md"));
    // The failed save leaves the dialog open, so it is closed here. Otherwise the next case would
    // start with two dialogs, and save() would take that for a question and stop waiting at once.
    shownButton("Cancel")->click();
    async::drainMicrotasks();
  }
}

}  // namespace
}  // namespace tandrel::chat
