/*
 * Keeps a stack of callbacks for things opened over a page and runs the newest on a back
 * navigation. The first entry installs an application-wide event filter and removing the last one
 * takes it off, so an empty history filters nothing. The filter passes a matching event to pop,
 * which goes through remove, the one place where callbacks run.
 */
#include "components/ui/local_history.h"

#include "async/uncaught.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace tandrel::studio {

namespace {
constexpr const char* kObjectName = "tandrel-local-history";
}

class LocalHistory::Entry {
public:
  explicit Entry(std::function<void()> onRemove) : onRemove(std::move(onRemove)) {}
  std::function<void()> onRemove;
};

LocalHistory::LocalHistory(QWidget* host) : QObject(host), host_(host) { setObjectName(kObjectName); }

LocalHistory::~LocalHistory() { watch(false); }

LocalHistory* LocalHistory::of(const QWidget* view) {
  for (const QWidget* w = view; w; w = w->parentWidget()) {
    for (auto* child : w->children()) {
      if (child->objectName() != kObjectName) continue;
      if (auto* history = dynamic_cast<LocalHistory*>(child)) return history;
    }
  }
  return nullptr;
}

LocalHistory::EntryPtr LocalHistory::add(std::function<void()> onRemove) {
  auto entry = std::make_shared<Entry>(std::move(onRemove));
  entries_.push_back(entry);
  watch(true);
  return entry;
}

void LocalHistory::remove(const EntryPtr& entry) {
  const auto found = std::find(entries_.begin(), entries_.end(), entry);
  if (found == entries_.end()) return;
  entries_.erase(found);
  if (entries_.empty()) watch(false);
  // The entry is already off the stack when its callback runs, so a callback that removes the same
  // entry again finds nothing, and one that adds an entry meets a consistent list.
  auto onRemove = std::move(entry->onRemove);
  if (onRemove) onRemove();
}

bool LocalHistory::pop() {
  if (entries_.empty()) return false;
  // A copy, not a reference: remove erases the vector's element and still reads the entry
  // afterwards.
  const EntryPtr newest = entries_.back();
  remove(newest);
  return true;
}

void LocalHistory::watch(bool on) {
  // Repeated calls with the same state do nothing, so add can call this for each entry. qApp is
  // null once the application object is gone.
  if (on == watching_ || !qApp) return;
  watching_ = on;
  if (on) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

bool LocalHistory::isBackNavigation(QObject* watched, QEvent* event) const {
  bool back = false;
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    back = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
  } else if (event->type() == QEvent::MouseButtonPress) {
    back = static_cast<QMouseEvent*>(event)->button() == Qt::BackButton;
  }
  // An application filter also sees events sent to objects that are not widgets, such as windows.
  // They are left alone, and the cast below depends on this test.
  if (!back || !host_ || !watched->isWidgetType()) return false;
  const auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != host_->window()) return false;
  // A dialog or popup over the page takes its own Escape.
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
  for (auto* dialog : findDescendants<Dialog>(host_->window())) {
    if (dialog->isOpen()) return false;
  }
  return true;
}

bool LocalHistory::eventFilter(QObject* watched, QEvent* event) {
  try {
    if (isBackNavigation(watched, event)) {
      pop();
      return true;
    }
  } catch (...) {
    async::reportUncaught(std::current_exception(), "local history");
    // Exceptions must not pass through Qt's event delivery, so they are reported here and the
    // event counts as handled.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tandrel::studio
