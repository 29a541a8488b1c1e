#include "async/event_loop.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

namespace tandrel::testing {
namespace {

// The real event loop deletes an object whose deleteLater ran in a microtask;
// so must the test's waits, or a view replaced that way stays among its
// parent's children and a test finds the old one.
TEST(PumpDeferredDeletes, AnObjectDeletedLaterFromAMicrotaskIsGoneAfterTheWait) {
  QPointer<QObject> fromMicrotask = new QObject;
  async::scheduleMicrotask([object = fromMicrotask] { object->deleteLater(); });
  EXPECT_TRUE(pumpUntil([&] { return fromMicrotask.isNull(); }, 2s));

  QPointer<QObject> queued = new QObject;
  async::scheduleMicrotask([object = queued] { object->deleteLater(); });
  runQueued();
  EXPECT_TRUE(queued.isNull());

  QPointer<QObject> paced = new QObject;
  async::scheduleMicrotask([object = paced] { object->deleteLater(); });
  pumpFor(20ms);
  EXPECT_TRUE(paced.isNull());
}

}  // namespace
}  // namespace tandrel::testing
