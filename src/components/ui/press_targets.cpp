/*
 * Routes presses and menu keys from the whole application to registered views through one shared
 * PressWatcher. Registration creates the watcher when there is none, and removing the last entry
 * destroys it; its callbacks look the views up again on each event. A press goes to every
 * enclosing view with a press handler, while a menu key stops at the first view with a key
 * handler.
 */
#include "components/ui/press_targets.h"

#include "components/ui/press_watcher.h"

#include "async/uncaught.h"

#include <QHash>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include <memory>
#include <vector>

namespace tandrel::studio {
namespace {

struct PressTarget {
  PressTargetHandler onPress;
  MenuKeyHandler onMenuKey;
};

struct Registry {
  QHash<const QWidget*, PressTarget> handlers;
  std::unique_ptr<PressWatcher> watcher;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

bool isMenuKey(const QKeyEvent& event) {
  // The keypad flag is dropped before the exact comparison; Ctrl+Menu and plain F10 still give
  // false.
  const auto modifiers = event.modifiers() & ~Qt::KeypadModifier;
  return (event.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
         (event.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

void registerPressTarget(QWidget* view, PressTargetHandler handler, MenuKeyHandler onMenuKey) {
  auto& r = registry();
  const bool known = r.handlers.contains(view);
  r.handlers.insert(view, PressTarget{std::move(handler), std::move(onMenuKey)});
  // Registering a known view again replaces its handlers and keeps the connection already made.
  if (!known) QObject::connect(view, &QObject::destroyed, [view] { unregisterPressTarget(view); });
  if (!r.watcher) {
    r.watcher = std::make_unique<PressWatcher>([](QWidget* receiver, const QPointF& global, Qt::MouseButtons buttons) {
      // Handlers may open menus that register or unregister views: collect first.
      std::vector<PressTargetHandler> chain;
      for (auto* w = receiver; w; w = w->parentWidget()) {
        auto it = registry().handlers.constFind(w);
        if (it != registry().handlers.constEnd() && it->onPress) chain.push_back(it->onPress);
      }
      for (auto& handler : chain) async::runGuarded([&] { handler(global, buttons); }, "press target");
    }, [](QWidget* receiver, QKeyEvent& key) {
      if (!isMenuKey(key)) return false;
      for (auto* w = receiver; w; w = w->parentWidget()) {
        auto it = registry().handlers.constFind(w);
        if (it == registry().handlers.constEnd() || !it->onMenuKey) continue;
        // A copy, because the handler may unregister its view and so invalidate the iterator.
        auto handler = it->onMenuKey;
        async::runGuarded([&] { handler(receiver); }, "menu key");
        return true;
      }
      return false;
    });
  }
}

void unregisterPressTarget(QWidget* view) {
  auto& r = registry();
  r.handlers.remove(view);
  if (r.handlers.isEmpty()) r.watcher.reset();
}

}  // namespace tandrel::studio
