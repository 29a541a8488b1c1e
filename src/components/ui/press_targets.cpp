#include "components/ui/press_targets.h"

#include "components/ui/press_watcher.h"

#include "async/uncaught.h"

#include <QHash>
#include <QObject>
#include <QWidget>

#include <memory>
#include <vector>

namespace tandrel::studio {
namespace {

struct Registry {
  QHash<const QWidget*, PressTargetHandler> handlers;
  std::unique_ptr<PressWatcher> watcher;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void registerPressTarget(QWidget* view, PressTargetHandler handler) {
  auto& r = registry();
  const bool known = r.handlers.contains(view);
  r.handlers.insert(view, std::move(handler));
  if (!known) QObject::connect(view, &QObject::destroyed, [view] { unregisterPressTarget(view); });
  if (!r.watcher) {
    r.watcher = std::make_unique<PressWatcher>([](QWidget* receiver, const QPointF& global, Qt::MouseButtons buttons) {
      // Handlers may open menus that register or unregister views: collect first.
      std::vector<PressTargetHandler> chain;
      for (auto* w = receiver; w; w = w->parentWidget()) {
        auto it = registry().handlers.constFind(w);
        if (it != registry().handlers.constEnd()) chain.push_back(*it);
      }
      for (auto& handler : chain) async::runGuarded([&] { handler(global, buttons); }, "press target");
    });
  }
}

void unregisterPressTarget(QWidget* view) {
  auto& r = registry();
  r.handlers.remove(view);
  if (r.handlers.isEmpty()) r.watcher.reset();
}

}  // namespace tandrel::studio
