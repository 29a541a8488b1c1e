/*
 * Tests the chip input, the user picker built around addresses, and a form locked through its
 * controller. Typing starts a debounce on a fake clock; once a test advances it, the fixture's
 * search callback answers at once, fails or holds the answer back. Chosen values are then read
 * from the controller and suggestions from the view. Answers and validation arrive as futures, so
 * the tests call settle() before they check such results, while closing, clearing and key movement
 * are checked directly.
 */
#include "components/forms/controlled_form.h"
#include "components/forms/multi_select_autocomplete.h"
#include "components/forms/select_users.h"

#include "async/clock.h"
#include "async/event_loop.h"
#include "core/errors.h"
#include "core/logging.h"
#include "support/window_input.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;

// Accepts every value that does not start with "bad".
class PlainController final : public MultiSelectController {
protected:
  // The answer is already complete, so adding a value needs only settle() and no clock time.
  async::Future<bool> validate(const QString& value) override {
    return async::Future<bool>::value(!value.startsWith("bad"));
  }
};

// Supplies a visible window, a controller and a scripted search. The script is read at the moment
// a search runs, so change results_, failNext_ or hold_ before advancing the clock.
class ChipInputTest : public ::testing::Test {
protected:
  ChipInputTest() {
    window_.resize(800, 600);
    window_.show();
  }

  // The window owns the view. The callbacks write into this fixture, and the input is given focus
  // so that keys can be sent at once.
  MultiSelectAutocomplete* make(std::optional<QStringList> initial = std::nullopt) {
    MultiSelectParams params;
    params.search = [this](const QString& query) {
      // Recorded before the outcome is chosen, so failed and held searches count as well.
      queries_ << query;
      if (failNext_) {
        // Only one search fails; the next one answers normally again.
        failNext_ = false;
        return async::Future<QStringList>::failed(StateError("search down"));
      }
      // The future stays open until the test completes it. Entries are in the order the searches
      // started, so a test can answer them in another order.
      if (hold_) return held_.emplace_back().future();
      return async::Future<QStringList>::value(results_);
    };
    params.onChanged = [this](const QStringList& values) { changes_ << values; };
    params.placeholder = "Type an agent name";
    params.initialValues = std::move(initial);
    auto* view = new MultiSelectAutocomplete(std::move(params), controller_, nullptr, &window_);
    view->setGeometry(10, 10, 500, 60);
    view->show();
    view->input()->setFocus();
    return view;
  }
  // Runs the continuations first, then the Qt events they may have posted. It does not move the
  // fake clock, so a debounce still waiting stays waiting.
  void settle() {
    async::drainMicrotasks();
    QApplication::processEvents();
  }
  void type(MultiSelectAutocomplete* view, const QString& text) { testing::type(view->input(), text); }

  async::FakeClock clock_;
  async::ScopedClock scoped_{clock_};
  QWidget window_;
  PlainController controller_;
  QStringList results_;
  QStringList queries_;
  QList<QStringList> changes_;
  bool failNext_ = false;
  bool hold_ = false;
  std::vector<async::Completer<QStringList>> held_;
};

// The first 299 ms are thrown away by the next letter, so 598 ms pass without a search. One more
// millisecond completes the second wait, and the search gets the whole text.
TEST_F(ChipInputTest, SearchesOncePerPauseOf300Milliseconds) {
  results_ = {"alpha", "alphabet"};
  auto* view = make();
  type(view, "alp");
  clock_.advance(299ms);
  EXPECT_TRUE(queries_.isEmpty());
  type(view, "h");  // restarts the wait
  clock_.advance(299ms);
  EXPECT_TRUE(queries_.isEmpty());
  clock_.advance(1ms);
  settle();
  EXPECT_EQ(queries_, QStringList{"alph"});
  EXPECT_TRUE(view->popoverController().isOpen());
  EXPECT_EQ(view->suggestions(), (QStringList{"alpha", "alphabet"}));
  // Clearing the input closes the popover at once, without a search.
  view->input()->clear();
  EXPECT_FALSE(view->popoverController().isOpen());
  EXPECT_FALSE(view->isDebouncing());
  // Goes well past the debounce to show that clearing left no timer behind: the count stays at
  // one.
  clock_.advance(1s);
  EXPECT_EQ(queries_.size(), 1);
}

TEST_F(ChipInputTest, ChosenValuesAreNotSuggestedAndThePopoverSizesToItsRows) {
  results_ = {"Alpha", "beta", "gamma"};
  auto* view = make(QStringList{"alpha"});
  EXPECT_TRUE(changes_.isEmpty());  // initial values call no onChanged
  type(view, "a");
  clock_.advance(300ms);
  settle();
  // The search returned "Alpha" as well, but the chosen value "alpha" hides it, so the comparison
  // ignores case.
  EXPECT_EQ(view->suggestions(), (QStringList{"beta", "gamma"}));
  auto* list = view->popover()->content();
  // Each row is 40 high, so two suggestions give 80.
  EXPECT_EQ(list->height(), 2 * 40);
  // Twelve suggestions: ten rows tall, scrolling.
  for (int i = 0; i < 12; ++i) results_ << QString("s%1").arg(i);
  type(view, "b");
  clock_.advance(300ms);
  settle();
  // The height stops at 10 * 40, however many more rows there are.
  EXPECT_EQ(view->popover()->content()->height(), 400);
  // Every suggestion chosen already: the popover closes.
  results_ = {"ALPHA"};
  type(view, "c");
  clock_.advance(300ms);
  settle();
  EXPECT_FALSE(view->popoverController().isOpen());
}

// Walks through the keys in one session, each step starting from the state the last one left. The
// order therefore matters when a step is added.
TEST_F(ChipInputTest, TheKeyTableMovesChoosesAndRemoves) {
  results_ = {"one", "two", "three"};
  auto* view = make();
  type(view, "o");
  clock_.advance(300ms);
  settle();
  auto* input = view->input();
  testing::pressKey(input, Qt::Key_Up);
  // Up on the first row stays there instead of wrapping to the last.
  EXPECT_EQ(view->highlightedIndex(), 0);
  testing::pressKey(input, Qt::Key_Down);
  testing::pressKey(input, Qt::Key_Down);
  testing::pressKey(input, Qt::Key_Down);
  // Three presses from row 0 reach only row 2, the last of three. Wrapping would have ended on row
  // 0.
  EXPECT_EQ(view->highlightedIndex(), 2);
  testing::pressKey(input, Qt::Key_Up, Qt::MetaModifier);
  // With the Meta modifier the arrows jump straight to the first or the last row.
  EXPECT_EQ(view->highlightedIndex(), 0);
  testing::pressKey(input, Qt::Key_Down, Qt::MetaModifier);
  EXPECT_EQ(view->highlightedIndex(), 2);
  // Another modifier is not the binding.
  testing::pressKey(input, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(view->highlightedIndex(), 2);
  // With the popover open, Return takes the highlighted suggestion and not the typed "o".
  testing::pressKey(input, Qt::Key_Return);
  settle();
  EXPECT_EQ(controller_.values(), QStringList{"three"});
  EXPECT_EQ(input->text(), "");
  EXPECT_FALSE(view->popoverController().isOpen());
  ASSERT_EQ(view->chips().size(), 1u);
  EXPECT_EQ(changes_.last(), QStringList{"three"});
  // Enter with the popover closed adds the typed text when valid, keeps it when not.
  type(view, "bad value");
  // The clock has not moved since the typing, so no search has opened the popover and Return acts
  // on the text itself.
  testing::pressKey(input, Qt::Key_Return);
  settle();
  EXPECT_EQ(controller_.values(), QStringList{"three"});
  EXPECT_EQ(input->text(), "bad value");
  // Backspace with text deletes a character; with none, the last chip.
  testing::pressKey(input, Qt::Key_Backspace);
  EXPECT_EQ(input->text(), "bad valu");
  // Emptied first, so that the next Backspace finds no character to delete and removes the chip
  // instead.
  input->clear();
  testing::pressKey(input, Qt::Key_Backspace);
  EXPECT_TRUE(controller_.values().isEmpty());
  // Escape closes an open popover.
  type(view, "t");
  clock_.advance(300ms);
  settle();
  ASSERT_TRUE(view->popoverController().isOpen());
  testing::pressKey(input, Qt::Key_Escape);
  EXPECT_FALSE(view->popoverController().isOpen());
  EXPECT_TRUE(view->suggestions().isEmpty());
}

TEST_F(ChipInputTest, PressingASuggestionOrAChipsCloseGlyph) {
  results_ = {"one", "two"};
  auto* view = make();
  type(view, "t");
  clock_.advance(300ms);
  settle();
  auto buttons = view->popover()->content()->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  // The buttons are expected in the order of the suggestions, so the second one stands for "two".
  testing::click(buttons[1]);
  settle();
  EXPECT_EQ(controller_.values(), QStringList{"two"});
  EXPECT_FALSE(view->popoverController().isOpen());
  testing::click(MultiSelectAutocomplete::closeGlyphOf(view->chips()[0]));
  // Removing a chip takes effect within the click, so no settle() is needed. Focus must return to
  // the input, and with no chip left the placeholder shows again.
  EXPECT_TRUE(controller_.values().isEmpty());
  EXPECT_TRUE(view->input()->hasFocus());
  EXPECT_TRUE(view->placeholder()->isVisible());
}

// A failure is logged with its cause and opens nothing. With two searches under way, only the
// answer to the newer one may set the suggestions.
TEST_F(ChipInputTest, AFailedOrOvertakenSearchLeavesThePopoverAsItWas) {
  results_ = {"one"};
  auto* view = make();
  failNext_ = true;
  LogCapture logs;
  type(view, "o");
  clock_.advance(300ms);
  settle();
  EXPECT_TRUE(logs.contains("The suggestion search failed")) << logs.records().size();
  EXPECT_TRUE(logs.contains("search down"));
  EXPECT_FALSE(view->popoverController().isOpen());
  // An older answer that arrives after a newer search started is dropped.
  hold_ = true;
  type(view, "n");
  clock_.advance(300ms);
  type(view, "e");
  clock_.advance(300ms);
  // Both searches must be unanswered at this point. The newer is completed first, so the older
  // answer really does arrive late.
  ASSERT_EQ(held_.size(), 2u);
  held_[1].complete(QStringList{"one"});
  settle();
  EXPECT_EQ(view->suggestions(), QStringList{"one"});
  held_[0].complete(QStringList{"stale"});
  settle();
  EXPECT_EQ(view->suggestions(), QStringList{"one"});
}

// The view is hidden while the debounce is still running, so the wait must not end in a search.
TEST_F(ChipInputTest, AHiddenViewStartsNoSearch) {
  results_ = {"one"};
  auto* view = make();
  type(view, "o");
  view->hide();
  clock_.advance(300ms);
  settle();
  EXPECT_TRUE(queries_.isEmpty());
}

// The picker is declared last, so it is destroyed before the controller it was given and before
// the clock. It is shown as a window of its own.
class SelectUsersTest : public ::testing::Test {
protected:
  SelectUsersTest() : users_({"ann@x.com", "Bob@y.org"}, [](const QStringList&) {}, controller_) {
    users_.resize(500, 60);
    users_.show();
    users_.input()->setFocus();
  }
  void settle() {
    async::drainMicrotasks();
    QApplication::processEvents();
  }
  // Sends the event straight to the input, since there is no other widget to move to. Only the
  // input's handling of the loss is exercised.
  void leaveInput() {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(users_.input(), &out);
  }
  async::FakeClock clock_;
  async::ScopedClock scoped_{clock_};
  SelectUsersController controller_;
  SelectUsers users_;
};

TEST_F(SelectUsersTest, ASeparatorCommitsTheTypedAddress) {
  testing::type(users_.input(), "carl@z.com ");
  settle();
  EXPECT_EQ(controller_.values(), QStringList{"carl@z.com"});
  EXPECT_EQ(users_.input()->text(), "");
  testing::type(users_.input(), "hello ");
  settle();
  EXPECT_EQ(controller_.values(), QStringList{"carl@z.com"});
  EXPECT_EQ(users_.input()->text(), "");
  testing::type(users_.input(), "dan@z.com, ");
  settle();
  EXPECT_EQ(controller_.values(), (QStringList{"carl@z.com", "dan@z.com"}));
  EXPECT_EQ(users_.input()->text(), "");
}

TEST_F(SelectUsersTest, APasteOfSeveralAddsAllButTheLast) {
  // Inserted in one go, so the input sees a single change. The comma inside the quoted name does
  // not split, the address is taken from the angle brackets and the middle part is dropped. The
  // last part may be unfinished, so it stays in the input.
  users_.input()->insert("\"Lee, Ann\" <ann@x.com>, not-an-address, bob@y.org");
  settle();
  EXPECT_EQ(controller_.values(), QStringList{"ann@x.com"});
  EXPECT_EQ(users_.input()->text(), "bob@y.org");
  // The remaining text is 9 characters long, so the cursor stands at its end and typing can go on.
  EXPECT_EQ(users_.input()->cursorPosition(), 9);
}

// Unlike a separator, leaving keeps text that is not a valid address, so the unfinished entry can
// still be completed.
TEST_F(SelectUsersTest, LeavingTheInputCommitsAValidAddressOnly) {
  testing::type(users_.input(), "eve@z.com");
  leaveInput();
  settle();
  EXPECT_EQ(controller_.values(), QStringList{"eve@z.com"});
  EXPECT_EQ(users_.input()->text(), "");
  testing::type(users_.input(), "eve@");
  leaveInput();
  settle();
  EXPECT_EQ(controller_.values(), QStringList{"eve@z.com"});
  EXPECT_EQ(users_.input()->text(), "eve@");
}

// An empty query matches every option. Matching ignores case but returns the option as it was
// written.
TEST_F(SelectUsersTest, SuggestsTheOptionsThatContainTheQuery) {
  EXPECT_EQ(users_.matching(""), (QStringList{"ann@x.com", "Bob@y.org"}));
  EXPECT_EQ(users_.matching("BOB"), QStringList{"Bob@y.org"});
  EXPECT_TRUE(users_.matching("zed").isEmpty());
}

// Dotted field names become nested objects, and the given values fill the fields they match.
// Enabling goes through the controller and reaches the fields inside the builder's widget.
TEST(ControlledFormTest, TheControllerLocksTheWholeForm) {
  QLineEdit* field = nullptr;
  ControlledForm view(
      [&](QWidget*, FormController&, Form&) -> QWidget* {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        auto* name = new TextFormField("room.name", "Name");
        // Passes the inner line edit out of the builder, so that the test can check the real
        // widget's state.
        field = name->lineEdit();
        column->addWidget(name);
        column->addWidget(new CheckboxFormField("room.public", "Public"));
        return box;
      },
      Json{{"room", {{"name", "design"}}}});
  view.show();
  // The checkbox had no initial value, yet it adds "public": false to the form's value.
  EXPECT_EQ(view.form().value().dump(), R"({"room":{"name":"design","public":false}})");
  int notified = 0;
  auto listening = view.controller().addListener([&] { ++notified; });
  view.controller().setEnabled(false);
  view.controller().setEnabled(false);
  // The second call changes nothing, so listeners hear of the change once.
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(field->isEnabled());
  view.controller().setEnabled(true);
  EXPECT_TRUE(field->isEnabled());
  // Without initial values the form starts empty.
  ControlledForm empty([](QWidget*, FormController&, Form&) -> QWidget* { return new TextFormField("x", "X"); });
  // A text field without an initial value counts as an empty string and is not left out.
  EXPECT_EQ(empty.form().value().dump(), R"({"x":""})");
}

}  // namespace
}  // namespace tandrel::studio
