// Dialogs and sheets pressed through their window: only the scrim outside
// the card dismisses them, and closing gives the focus back to the widget
// that had it.

#include "components/ui/dialog.h"
#include "support/window_input.h"

#include "async/event_loop.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandrel::studio {
namespace {

using testing::click;
using testing::clickAt;
using testing::pressKey;
using testing::windowOf;

// A row of the body that acts on release, as list rows do.
class ReleaseRow final : public QLabel {
public:
  // The row keeps a reference to the caller's counter, so that int has to outlive the row.
  explicit ReleaseRow(int& released) : QLabel("A row"), released_(released) { setFixedHeight(40); }

protected:
  // Counts any release that reaches the row, whatever the button or position. The base handler is
  // not called, so the event stays accepted and does not travel on to the row's parents.
  void mouseReleaseEvent(QMouseEvent*) override { ++released_; }

private:
  int& released_;
};

// Runs five placements against five press points, 25 rounds, each with a fresh dialog. The result
// returned by open() tells whether the press dismissed it.
TEST(DialogInputTest, OnlyAPressOnTheScrimOutsideTheCardDismisses) {
  const struct {
    const char* name;
    DialogPlacement placement;
  } placements[] = {
      {"centred", DialogPlacement::centered},     {"right sheet", DialogPlacement::sheetRight},
      {"left sheet", DialogPlacement::sheetLeft}, {"bottom sheet", DialogPlacement::sheetBottom},
      {"top sheet", DialogPlacement::sheetTop},
  };
  enum class Where { title, description, padding, row, scrim };
  const struct {
    const char* name;
    Where where;
    bool dismisses;
  } presses[] = {
      {"its title", Where::title, false},     {"its description", Where::description, false},
      {"its padding", Where::padding, false}, {"a row of its body", Where::row, false},
      {"the scrim", Where::scrim, true},
  };
  QWidget window;
  window.resize(900, 700);
  window.show();
  for (const auto& placement : placements) {
    for (const auto& press : presses) {
      SCOPED_TRACE(std::string(placement.name) + " pressed on " + press.name);
      // Declared inside the loop so that each round counts from zero.
      int released = 0;
      auto* dialog = new Dialog(&window, placement.placement);
      dialog->setTitle("Rename file");
      dialog->setDescription("Choose a new name for the file.");
      auto* body = new QWidget;
      auto* rows = new QVBoxLayout(body);
      auto* row = new ReleaseRow(released);
      rows->addWidget(row);
      dialog->setBody(body);
      dialog->setExtent(320);
      dialog->addAction("Cancel", "outline", [dialog] { dialog->dismiss(); });
      auto result = dialog->open();
      // Lets the pending show and layout events run, since the presses and the card's geometry
      // below depend on where things ended up.
      QApplication::processEvents();
      ASSERT_TRUE(dialog->isOpen());
      QLabel* title = nullptr;
      QLabel* description = nullptr;
      // The dialog builds these labels itself, so they are found by their text. ReleaseRow is a
      // QLabel too and turns up in this search, but "A row" matches neither string.
      for (auto* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == "Rename file") title = label;
        if (label->text() == "Choose a new name for the file.") description = label;
      }
      ASSERT_TRUE(title && description);
      switch (press.where) {
        case Where::title: click(title); break;
        case Where::description: click(description); break;
        // Six pixels in from the card's top left corner, before the title and the body begin.
        case Where::padding: click(dialog, Qt::LeftButton, {}, QPoint(6, 6)); break;
        case Where::row: click(row); break;
        case Where::scrim: {
          // The scrim's point farthest from the card.
          const QRect card = dialog->geometry();
          // No single corner serves every placement, because a sheet covers the corners of its own
          // edge. The 4 pixel inset keeps the points inside the window.
          const QPoint corners[] = {{4, 4}, {window.width() - 4, 4}, {4, window.height() - 4},
                                    {window.width() - 4, window.height() - 4}};
          QPoint best = corners[0];
          for (const QPoint& c : corners) {
            // For a card centred at (160, 350), the corner (4, 4) is 156 + 346 = 502 away and
            // (896, 4) is 736 + 346 = 1082, so the latter wins. The corner (896, 696) ties at 1082
            // and does not replace it, because the comparison is strict.
            if ((c - card.center()).manhattanLength() > (best - card.center()).manhattanLength()) best = c;
          }
          // A card that filled the window would leave no scrim to press, and the round would then
          // test the wrong thing.
          ASSERT_FALSE(card.contains(best));
          clickAt(windowOf(&window), best);
          break;
        }
      }
      // Work that the press queued has to run before the result is read, or a dismissal could be
      // missed.
      async::drainMicrotasks();
      EXPECT_EQ(result.isDone(), press.dismisses);
      if (press.where == Where::row) {
        // Staying open is not enough: the row must also have received the release exactly once, so
        // the dialog may not swallow presses on its body.
        EXPECT_EQ(released, 1);
      }
      // Rounds that leave the dialog open close it here, so that the next one does not start
      // underneath it.
      if (!result.isDone()) dialog->dismiss();
      // Deferred deletes wait for an event loop to regain control, which does not happen inside a
      // test body. Sending them by hand, for all objects, frees them before the next round.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

TEST(DialogInputTest, ADialogThatIsNotBarrierDismissibleStaysOnAScrimPress) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  auto* dialog = new Dialog(&window);
  dialog->setTitle("Required");
  dialog->setBarrierDismissible(false);
  auto result = dialog->open();
  QApplication::processEvents();
  clickAt(windowOf(&window), QPoint(4, 4));
  // Drained before the check, so that a dismissal still waiting in the queue would show up as a
  // failure.
  async::drainMicrotasks();
  EXPECT_FALSE(result.isDone());
  // Escape still dismisses it.
  testing::pressKey(dialog, Qt::Key_Escape);
  async::drainMicrotasks();
  EXPECT_TRUE(result.isDone());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A field that counts the times it took the focus (a field that acts on
// focus, as a chip input commits on leaving, must not get it in passing).
class DialogFocusField final : public QLineEdit {
public:
  int focusIns = 0;

protected:
  // Counts first and then forwards, so the field still behaves as an ordinary line edit when it
  // gets the focus.
  void focusInEvent(QFocusEvent* event) override {
    ++focusIns;
    QLineEdit::focusInEvent(event);
  }
};

// Two fields, the second of which opens dialogs: the first is where the
// window's focus chain goes when a focused card is hidden.
struct DialogFocusPage {
  // The window has no layout, so the page takes the window's size as it is now: resize the window
  // first. The filter is added before the composer, and the page is shown explicitly because a
  // child added to a visible window stays hidden otherwise.
  explicit DialogFocusPage(QWidget& window) : page(new QWidget(&window)) {
    auto* column = new QVBoxLayout(page);
    filter = new DialogFocusField;
    composer = new QLineEdit;
    column->addWidget(filter);
    column->addWidget(composer);
    page->setGeometry(window.rect());
    page->show();
  }
  // Takes along the fields that are still children of the page. A composer moved to another window
  // is not among them and has to be deleted by the test.
  ~DialogFocusPage() { delete page; }
  DialogFocusPage(const DialogFocusPage&) = delete;
  DialogFocusPage& operator=(const DialogFocusPage&) = delete;

  QWidget* page;
  // These pointers turn null when a field is deleted elsewhere, which the tests rely on to tell
  // whether the composer still exists.
  QPointer<DialogFocusField> filter;
  QPointer<QLineEdit> composer;
};

// Opens a card with one action and drops its result, so callers judge it by the focus alone.
// Events are processed before returning, so the focus can be checked at once.
Dialog* openDialogFocusCard(QWidget* context) {
  auto* dialog = new Dialog(context);
  dialog->setTitle("Allow the write?");
  dialog->addAction("Allow", "primary", [dialog] { dialog->finish(true); });
  (void)dialog->open();
  QApplication::processEvents();
  return dialog;
}

QPushButton* dialogFocusButton(Dialog* dialog, const QString& text) {
  for (auto* button : dialog->findChildren<QPushButton*>()) {
    // The accessible name also counts, which finds a button whose visible text is something else.
    if (button->text() == text || button->accessibleName() == text) return button;
  }
  return nullptr;
}

// Crosses four ways to close with four fates of the opener, 16 rounds. Each ends by sending a key
// to the window, and the text it lands in shows where the focus really went.
TEST(DialogInputTest, ClosingGivesTheFocusBackToTheWidgetThatHadItWhileItIsStillThere) {
  enum class Close { action, escape, scrim, closeButton };
  const struct {
    const char* name;
    Close close;
  } closes[] = {
      {"its action", Close::action},
      {"Escape", Close::escape},
      {"a press on the scrim", Close::scrim},
      {"its close button", Close::closeButton},
  };
  enum class Meanwhile { nothing, hidden, deleted, movedToAnotherWindow };
  const struct {
    const char* name;
    Meanwhile meanwhile;
    bool returns;
  } openers[] = {
      {"the opener stays", Meanwhile::nothing, true},
      {"the opener is hidden", Meanwhile::hidden, false},
      {"the opener is deleted", Meanwhile::deleted, false},
      {"the opener moves to another window", Meanwhile::movedToAnotherWindow, false},
  };
  QWidget window;
  window.resize(900, 700);
  QWidget otherWindow;
  otherWindow.resize(300, 200);
  otherWindow.show();
  for (const auto& close : closes) {
    for (const auto& opener : openers) {
      SCOPED_TRACE(std::string(close.name) + ", " + opener.name);
      // A fresh page for each round, because the round may hide, move or delete the composer.
      DialogFocusPage fields(window);
      // The user is typing in the composer when the dialog opens.
      testing::type(fields.composer, "hi");
      ASSERT_EQ(QApplication::focusWidget(), fields.composer.data());
      auto* dialog = openDialogFocusCard(fields.composer);
      ASSERT_TRUE(dialog->hasFocus());
      fields.filter->focusIns = 0;  // the window's activation may have passed by it
      switch (opener.meanwhile) {
        case Meanwhile::nothing: break;
        case Meanwhile::hidden: fields.composer->hide(); break;
        case Meanwhile::deleted: delete fields.composer.data(); break;
        case Meanwhile::movedToAnotherWindow:
          // Changing the parent hides a widget, so it is shown again; otherwise this case would
          // only repeat the hidden one.
          fields.composer->setParent(&otherWindow);
          fields.composer->show();
          break;
      }
      switch (close.close) {
        case Close::action: click(dialogFocusButton(dialog, "Allow")); break;
        case Close::escape: pressKey(windowOf(&window), Qt::Key_Escape); break;
        case Close::scrim: clickAt(windowOf(&window), QPoint(4, 4)); break;
        case Close::closeButton: click(dialogFocusButton(dialog, "Close")); break;
      }
      async::drainMicrotasks();
      // The closed dialog has to be gone before the key is sent, so that focus changes caused by
      // its destruction count too.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      // The next key goes to the window's focus.
      pressKey(windowOf(&window), Qt::Key_A);
      if (opener.returns) {
        // This asks for the window's own focus widget, which is kept even while another window is
        // the active one.
        EXPECT_EQ(window.focusWidget(), fields.composer.data());
        EXPECT_EQ(fields.composer->text(), "hia");
        EXPECT_EQ(fields.filter->focusIns, 0) << "the focus went by the first field";
      } else if (fields.composer) {
        // A moved composer is looked up in its new window, a hidden one in the old. A deleted one
        // skips these checks, and the round then only shows that closing copes with its absence.
        EXPECT_NE(fields.composer->window()->focusWidget(), fields.composer.data());
        EXPECT_EQ(fields.composer->text(), "hi");
      }
      // A composer moved to the other window would otherwise pile up there round after round.
      // Deleting null does nothing, so the deleted case needs no test here.
      delete fields.composer.data();
    }
  }
}

// Each dialog has to remember its own opener: the composer for the first, the field inside the
// first card for the second. Closing them from the top down walks the focus back one step at a
// time.
TEST(DialogInputTest, ADialogOpenedOverAnotherKeepsTheFocusAndGivesItBackToTheFirst) {
  QWidget window;
  window.resize(900, 700);
  DialogFocusPage fields(window);
  testing::type(fields.composer, "hi");
  auto* first = openDialogFocusCard(fields.composer);
  auto* name = new QLineEdit;
  first->setBody(name);
  QApplication::processEvents();
  testing::type(name, "notes");
  auto* second = openDialogFocusCard(name);
  ASSERT_TRUE(second->hasFocus());

  // The second closes: the first's field has the focus again.
  pressKey(windowOf(&window), Qt::Key_Escape);
  async::drainMicrotasks();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.focusWidget(), name);
  // The first closes: the composer has it.
  pressKey(windowOf(&window), Qt::Key_Escape);
  async::drainMicrotasks();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.focusWidget(), fields.composer.data());

  // A dialog that closes under the one opened over it leaves the focus there.
  auto* under = openDialogFocusCard(fields.composer);
  auto* over = openDialogFocusCard(under);
  ASSERT_TRUE(over->hasFocus());
  // Closes the lower dialog while the upper one holds the focus. The check follows at once, before
  // any microtask runs, so it covers what dismiss() itself does to the focus.
  under->dismiss();
  EXPECT_TRUE(over->hasFocus());
  pressKey(windowOf(&window), Qt::Key_Escape);
  async::drainMicrotasks();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace tandrel::studio
