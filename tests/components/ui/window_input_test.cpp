// The window input helper itself: presses, keys and text reach widgets
// through their window, and a press that closes its window still releases.

#include "support/window_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::testing {
namespace {

TEST(WindowInputTest, ClicksKeysAndTextGoThroughTheWindow) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QPushButton("Press");
  auto* field = new QLineEdit;
  layout->addWidget(button);
  layout->addWidget(field);
  window.resize(300, 120);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

  click(button);
  EXPECT_EQ(clicks, 1);
  // A press that starts on the button and ends outside it is no click.
  pressAt(windowOf(button), windowPosition(button));
  releaseAt(windowOf(button), QPoint(2, 118));
  EXPECT_EQ(clicks, 1);

  type(field, "Hi é 😀!");
  EXPECT_EQ(field->text(), QString::fromUtf8("Hi é 😀!"));
  pressKey(field, Qt::Key_Backspace);
  pressKey(field, Qt::Key_Home);
  pressKey(field, Qt::Key_Delete);
  EXPECT_EQ(field->text(), QString::fromUtf8("i é 😀"));
  button->setFocus();
  pressKey(windowOf(button), Qt::Key_Space);
  EXPECT_EQ(clicks, 2);
}

TEST(WindowInputTest, APressThatDeletesItsWidgetStillEnds) {
  auto window = std::make_unique<QWidget>();
  auto* button = new QPushButton("Close", window.get());
  button->resize(100, 30);
  window->resize(200, 80);
  QObject::connect(button, &QPushButton::pressed, [&] { window.reset(); });
  click(button);
  EXPECT_EQ(window, nullptr);
}

}  // namespace
}  // namespace tandrel::testing
