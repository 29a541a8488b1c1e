/*
 * Keeps one process-wide map from a key to a global rectangle and feeds it from a wrapper widget,
 * which registers its child's box under its own address. Events that may move or resize the
 * wrapper or its child lead to a measurement after the next frame, and the wrapper's destructor
 * removes the entry. The root wrapper takes no part in this and merely lays out its child.
 */
#include "components/ui/web_context_menu.h"

#include "components/ui/menu_anchor.h"
#include "components/ui/press_watcher.h"

#include <QEvent>
#include <QHash>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

QHash<const void*, QRectF>& webRegistry() {
  static QHash<const void*, QRectF> registry;
  return registry;
}

}  // namespace

void EnableWebContextRegistry::registerRect(const void* key, const QRectF& rect) { webRegistry().insert(key, rect); }

void EnableWebContextRegistry::unregisterRect(const void* key) { webRegistry().remove(key); }

std::optional<QRectF> EnableWebContextRegistry::rectOf(const void* key) {
  auto it = webRegistry().constFind(key);
  if (it == webRegistry().constEnd()) return std::nullopt;
  return *it;
}

EnableWebContextMenu::EnableWebContextMenu(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) {
    layout->addWidget(child);
    child->installEventFilter(this);
  }
  scheduleUpdate();
}

EnableWebContextMenu::~EnableWebContextMenu() { EnableWebContextRegistry::unregisterRect(this); }

// Events that arrive before the frame share one measurement through scheduled_. The flag is
// cleared before measuring, so a later event can schedule again; when globalBox gives no box, the
// rectangle registered earlier stays.
void EnableWebContextMenu::scheduleUpdate() {
  if (scheduled_) return;
  scheduled_ = true;
  afterNextFrame(this, [this] {
    scheduled_ = false;
    if (auto box = globalBox(child_)) EnableWebContextRegistry::registerRect(this, *box);
  });
}

bool EnableWebContextMenu::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
      scheduleUpdate();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

// Only observes: the base class's answer is returned, so the child still gets its events.
bool EnableWebContextMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) scheduleUpdate();
  return QWidget::eventFilter(watched, event);
}

WebContextMenuManager::WebContextMenuManager(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
}

}  // namespace tandrel::studio
