#include "tandrel_studio/accounts/scheduled_task_tests.h"

#include "core/errors.h"

namespace tandrel::studio {

async::Future<void> testScheduledTaskQueue(Tandrel, QString, QString, QString, std::function<Json()>) {
  return async::Future<void>::failed(PlainException("Queue tests are not available yet."));
}

async::Future<void> testScheduledTaskContainer(QWidget*, Tandrel, QString, QString, ContainerSpec) {
  return async::Future<void>::failed(PlainException("Container tests are not available yet."));
}

}  // namespace tandrel::studio
