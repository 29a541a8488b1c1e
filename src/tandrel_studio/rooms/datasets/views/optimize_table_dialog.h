#pragma once

// "Optimize Table": the options of the service's optimisation of one table,
// each field named by its option's key. "Optimize" reads them; a field that
// does not read keeps the dialog open with the destructive toast "Optimize
// failed" and sends nothing. Otherwise the dialog closes at once and the
// optimisation runs on: toasts "Optimize started", then "Optimize finished"
// or "Optimize failed" while `context` is shown, and `onOptimized` after a
// success even when it is not. The future completes when the dialog closes.

#include "async/future.h"
#include "tandrel/datasets/datasets_client.h"

#include <QWidget>

#include <functional>
#include <string>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

async::Future<void> optimizeTable(QWidget* context, RoomClient& room, DatasetBranchRef at, std::string table,
                                  std::function<void()> onOptimized);

}  // namespace tandrel::studio
