// The reactions row of the feed over a thread document of the test room:
// chips and their presses with and without a reaction of the local user,
// the add controls, the popover and the picker dialog.

#include "components/chat/feed/reaction_row.h"

#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/chat/views/feed_fixture.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/popover.h"
#include "conversation/elements/thread_elements.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::waitFor;

// The option buttons of a picker's popover or dialog, by emoji.
QAbstractButton* optionIn(const QWidget* surface, const QString& emoji) {
  for (auto* button : studio::findDescendants<QAbstractButton>(surface)) {
    if (button->accessibleName() == emoji && !dynamic_cast<ReactionChip*>(button)) return button;
  }
  return nullptr;
}

class ReactionRow : public testing::FeedFixture {
protected:
  void SetUp() override {
    FeedFixture::SetUp();
    openRoom();
  }
  VornElementPtr message(const std::string& id, const std::string& author) {
    auto element = list->createChildElement(
        "message", Json{{"id", id}, {"author_name", author}, {"role", "user"}, {"text", "hello " + id}});
    roundTrip();
    return element;
  }
  void react(const VornElementPtr& on, const std::string& user, const std::string& value) {
    on->createChildElement("reaction", Json{{"user_name", user}, {"value", value}, {"target", "message"}});
    roundTrip();
  }
  // The feed over the document as it is now (the thread view does this on every change).
  void show() { FeedFixture::show(feedParams()); }
  // The press's write goes out after the press, then comes back.
  void settle() {
    QCoreApplication::processEvents();
    roundTrip();
    show();
  }
  [[nodiscard]] QList<ReactionChip*> chipsOf(const VornElementPtr& element) const {
    return studio::findDescendants<ReactionChip>(viewOf(element));
  }
  [[nodiscard]] ReactionChip* chip(const VornElementPtr& element, const QString& value) const {
    for (auto* found : chipsOf(element)) {
      if (found->value() == value) return found;
    }
    return nullptr;
  }
  [[nodiscard]] std::vector<std::string> summary(const VornElementPtr& element) const {
    std::vector<std::string> out;
    for (auto* found : chipsOf(element)) {
      out.push_back(found->value().toStdString() + std::to_string(found->count()) + (found->isMine() ? "*" : ""));
    }
    return out;
  }
  // The add button of a view's reactions row (not the bubble's bar).
  [[nodiscard]] static QPushButton* addButtonOf(const QWidget* view) {
    const auto* message = dynamic_cast<const ChatThreadMessageView*>(view);
    for (auto* button : studio::findDescendants<QPushButton>(view)) {
      if (message && message->bubble()->isAncestorOf(button)) continue;
      if (button->accessibleName() == "Add reaction") return button;
    }
    return nullptr;
  }
};

TEST_F(ReactionRow, ChipPressesWithAndWithoutTheLocalUsersReaction) {
  const auto element = message("m1", "Bob");
  react(element, "Bob", "👍");
  react(element, "Ann", "✨");
  react(element, "bob", "♥");
  show();
  using Chips = std::vector<std::string>;
  EXPECT_EQ(summary(element), (Chips{"✨1*", "\u2764\uFE0F1", "👍1"}));
  EXPECT_EQ(chip(element, "👍")->tooltipText(), "Bob");
  // Ann has reacted: no add button in the row, none in the bubble's bar.
  EXPECT_EQ(addButtonOf(viewOf(element)), nullptr);

  // A chip opens the picker with Ann's emoji highlighted; another emoji replaces hers.
  chip(element, "👍")->click();
  auto* picker = dynamic_cast<ReactionPickerButton*>(chip(element, "👍")->parentWidget());
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->controller().isOpen());
  ASSERT_TRUE(picker->popover()->isShowing());
  optionIn(picker->popover(), "🎉")->click();
  EXPECT_FALSE(picker->controller().isOpen());
  settle();
  EXPECT_EQ(summary(element), (Chips{"\u2764\uFE0F1", "🎉1*", "👍1"}));

  // Her own emoji again removes it; now the row has the add button.
  chip(element, "🎉")->click();
  picker = dynamic_cast<ReactionPickerButton*>(chip(element, "🎉")->parentWidget());
  optionIn(picker->popover(), "🎉")->click();
  settle();
  EXPECT_EQ(summary(element), (Chips{"\u2764\uFE0F1", "👍1"}));
  EXPECT_NE(addButtonOf(viewOf(element)), nullptr);

  // Without a reaction of hers, a chip adds her to its group.
  chip(element, "👍")->click();
  settle();
  EXPECT_EQ(summary(element), (Chips{"\u2764\uFE0F1", "👍2*"}));
  EXPECT_EQ(chip(element, "👍")->tooltipText(), "Ann, Bob");
}

// A bubble makes its bar, menu and picker the first time the pointer comes
// over it, not when it is made: the bar then shows and acts as it always did.
TEST_F(ReactionRow, TheBubbleBarIsMadeWhenThePointerFirstComesOver) {
  const auto quiet = message("m1", "Ann");
  const auto other = message("m2", "Bob");
  show();
  auto* bubble = viewOf(quiet)->bubble();
  for (const auto& element : {quiet, other}) {
    auto* shown = viewOf(element)->bubble();
    EXPECT_FALSE(shown->hasActionBar());
    EXPECT_EQ(studio::findDescendant<ReactionPickerButton>(shown), nullptr);
    EXPECT_TRUE(studio::findDescendants<QPushButton>(shown).isEmpty());
  }
  // Streamed text leaves it unmade.
  quiet->setAttribute("text", Json("hello m1, and more"));
  roundTrip();
  show();
  ASSERT_EQ(viewOf(quiet)->bubble(), bubble);
  EXPECT_FALSE(bubble->hasActionBar());
  const QRect before = bubble->bubbleRect();

  testing::hover(bubble, QPoint(5, 5));
  ASSERT_TRUE(bubble->hasActionBar());
  EXPECT_FALSE(viewOf(other)->bubble()->hasActionBar());
  // The bubble keeps its place: the bar's was kept for it.
  EXPECT_EQ(bubble->bubbleRect(), before);
  auto* picker = studio::findDescendant<ReactionPickerButton>(bubble);
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->isVisible());
  QPushButton* options = nullptr;
  for (auto* button : studio::findDescendants<QPushButton>(bubble)) {
    if (button->accessibleName() == "Message options") options = button;
  }
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->isVisible());
  EXPECT_TRUE(bubble->actionBar()->geometry().intersects(QRect(QPoint(), bubble->size())));

  // The menu opens from its button, the picker adds a reaction.
  testing::click(options);
  EXPECT_TRUE(bubble->optionsController().isOpen());
  EXPECT_EQ(bubble->optionLabels(), (QStringList{"Copy", "Save as...", "Delete"}));
  bubble->optionsController().close();
  testing::hover(bubble, QPoint(5, 5));
  testing::click(studio::findDescendant<QPushButton>(picker));
  ASSERT_TRUE(picker->controller().isOpen());
  testing::click(optionIn(picker->popover(), "\u2764\uFE0F"));
  settle();
  EXPECT_EQ(summary(quiet), std::vector<std::string>{"\u2764\uFE0F1*"});
}

TEST_F(ReactionRow, AddControlsInTheBubbleAndTheRow) {
  const auto quiet = message("m1", "Ann");
  const auto reacted = message("m2", "Bob");
  react(reacted, "Bob", "👍");
  show();
  // No chips: no row, the bubble's bar holds the add control.
  EXPECT_TRUE(chipsOf(quiet).empty());
  auto* bubble = viewOf(quiet)->bubble();
  auto* picker = studio::findDescendant<ReactionPickerButton>(bubble->reactionSlot());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(&picker->controller(), &bubble->reactionController());
  bubble->reactionController().open();
  optionIn(picker->popover(), "\u2764\uFE0F")->click();
  settle();
  EXPECT_EQ(summary(quiet), std::vector<std::string>{"\u2764\uFE0F1*"});

  // Chips of others only: the add control at the end of the row, none in the bar.
  EXPECT_NE(addButtonOf(viewOf(reacted)), nullptr);
  EXPECT_FALSE(viewOf(reacted)->bubble()->params().showReactionAction);
  EXPECT_FALSE(viewOf(quiet)->bubble()->params().showReactionAction);  // it has a chip now
}

TEST_F(ReactionRow, WithoutALocalUserChipsAreDisabledAndNothingIsAdded) {
  const auto element = message("m1", "Bob");
  react(element, "Bob", "👍");
  std::unique_ptr<QWidget> row(buildReactionRow({.message = element, .localName = QStringLiteral("  ")}));
  ASSERT_NE(row, nullptr);
  const auto chips = studio::findDescendants<ReactionChip>(row.get());
  ASSERT_EQ(chips.size(), 1);
  EXPECT_FALSE(chips.front()->isEnabled());
  EXPECT_EQ(addButtonOf(row.get()), nullptr);
  // Nothing to show and no actions: no row.
  const auto empty = message("m2", "Bob");
  EXPECT_EQ(buildReactionRow({.message = empty, .localName = std::nullopt}), nullptr);
}

TEST_F(ReactionRow, PickerDialogHighlightsTheSelectionAndClosesOnAChoice) {
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose);
    std::vector<QString> picked;
    auto closed = showReactionPickerDialog(
        &window, [&](const QString& value) { picked.push_back(value); }, QStringLiteral("\u2764"));
    auto* dialog = studio::findDescendant<studio::Dialog>(&window);
    ASSERT_NE(dialog, nullptr);
    int options = 0;
    QStringList highlighted;
    for (auto* button : studio::findDescendants<QAbstractButton>(dialog->body())) {
      ++options;
      if (button->property("highlighted").toBool()) highlighted << button->accessibleName();
    }
    EXPECT_EQ(options, 67);
    EXPECT_EQ(highlighted, QStringList{"\u2764\uFE0F"});
    if (choose) {
      optionIn(dialog, "🚀")->click();
    } else {
      for (auto* button : studio::findDescendants<QPushButton>(dialog)) {
        if (button->text() == "Close") button->click();
      }
    }
    waitFor(closed);
    EXPECT_EQ(picked, choose ? std::vector<QString>{"🚀"} : std::vector<QString>{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace tandrel::chat
