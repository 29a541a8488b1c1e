#include "components/viewers/change_notifier_builder.h"

#include "async/uncaught.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tandrel::studio {
namespace {

TEST(ChangeNotifierBuilderTest, RebuildsOnNotificationsOnlyWhileShown) {
  auto emitter = std::make_shared<ChangeEmitter>();
  int builds = 0;
  std::vector<QWidget*> previous;
  QWidget window;
  auto* builder = new ChangeNotifierBuilder(
      emitter,
      [&](QWidget* shown) -> QWidget* {
        previous.push_back(shown);
        ++builds;
        // The same view, updated in place, from the second build on.
        if (auto* label = dynamic_cast<QLabel*>(shown)) {
          label->setNum(builds);
          return label;
        }
        return new QLabel(QString::number(builds));
      },
      &window);
  EXPECT_EQ(builds, 1);  // built at once
  EXPECT_FALSE(builder->isListening());
  emitter->notifyListeners();
  EXPECT_EQ(builds, 1);

  window.show();
  EXPECT_TRUE(builder->isListening());
  EXPECT_EQ(builds, 1);  // nothing was missed before the first showing
  emitter->notifyListeners();
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(previous.back(), builder->child());
  EXPECT_EQ(static_cast<QLabel*>(builder->child())->text(), "2");

  // Hidden: no listener; shown again: one rebuild for what it missed.
  builder->hide();
  EXPECT_FALSE(builder->isListening());
  EXPECT_FALSE(emitter->hasListeners());
  emitter->notifyListeners();
  emitter->notifyListeners();
  EXPECT_EQ(builds, 2);
  builder->show();
  EXPECT_EQ(builds, 3);

  // A hidden ancestor stops the listening as well.
  window.hide();
  EXPECT_FALSE(emitter->hasListeners());
  window.show();
  EXPECT_TRUE(emitter->hasListeners());

  delete builder;
  EXPECT_FALSE(emitter->hasListeners());
}

TEST(ChangeNotifierBuilderTest, AFailingBuilderDoesNotUnwindIntoTheNotifier) {
  auto emitter = std::make_shared<ChangeEmitter>();
  bool fail = false;
  QWidget window;
  new ChangeNotifierBuilder(
      emitter,
      [&](QWidget* shown) -> QWidget* {
        if (fail) throw std::runtime_error("broken view");
        return shown ? shown : new QLabel("ok");
      },
      &window);
  window.show();
  async::UncaughtErrorCapture capture;
  fail = true;
  EXPECT_NO_THROW(emitter->notifyListeners());
  EXPECT_EQ(capture.messages().size(), 1u);
}

}  // namespace
}  // namespace tandrel::studio
