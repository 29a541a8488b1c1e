// Dialogs and sheets pressed through their window: only the scrim outside
// the card dismisses them.

#include "components/ui/dialog.h"
#include "support/window_input.h"

#include "async/event_loop.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandrel::studio {
namespace {

using testing::click;
using testing::clickAt;
using testing::windowOf;

// A row of the body that acts on release, as list rows do.
class ReleaseRow final : public QLabel {
public:
  explicit ReleaseRow(int& released) : QLabel("A row"), released_(released) { setFixedHeight(40); }

protected:
  void mouseReleaseEvent(QMouseEvent*) override { ++released_; }

private:
  int& released_;
};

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
      QApplication::processEvents();
      ASSERT_TRUE(dialog->isOpen());
      QLabel* title = nullptr;
      QLabel* description = nullptr;
      for (auto* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == "Rename file") title = label;
        if (label->text() == "Choose a new name for the file.") description = label;
      }
      ASSERT_TRUE(title && description);
      switch (press.where) {
        case Where::title: click(title); break;
        case Where::description: click(description); break;
        case Where::padding: click(dialog, Qt::LeftButton, {}, QPoint(6, 6)); break;
        case Where::row: click(row); break;
        case Where::scrim: {
          // The scrim's point farthest from the card.
          const QRect card = dialog->geometry();
          const QPoint corners[] = {{4, 4}, {window.width() - 4, 4}, {4, window.height() - 4},
                                    {window.width() - 4, window.height() - 4}};
          QPoint best = corners[0];
          for (const QPoint& c : corners) {
            if ((c - card.center()).manhattanLength() > (best - card.center()).manhattanLength()) best = c;
          }
          ASSERT_FALSE(card.contains(best));
          clickAt(windowOf(&window), best);
          break;
        }
      }
      async::drainMicrotasks();
      EXPECT_EQ(result.isDone(), press.dismisses);
      if (press.where == Where::row) {
        EXPECT_EQ(released, 1);
      }
      if (!result.isDone()) dialog->dismiss();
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
  async::drainMicrotasks();
  EXPECT_FALSE(result.isDone());
  // Escape still dismisses it.
  testing::pressKey(dialog, Qt::Key_Escape);
  async::drainMicrotasks();
  EXPECT_TRUE(result.isDone());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace tandrel::studio
