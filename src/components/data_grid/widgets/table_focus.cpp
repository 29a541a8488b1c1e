/*
 * Turns the application's focus changes into the table's two flags: each change makes the provider
 * read the focus again, compare it with the stored state and notify listeners on a difference.
 */
#include "components/data_grid/widgets/table_focus.h"

#include "async/uncaught.h"
#include "components/ui/nearest_ancestor.h"

#include <QApplication>

namespace tandrel::data_grid {

QString TableFocusState::toString() const {
  return QStringLiteral("hasFocus: %1, isActive: %2")
      .arg(hasFocus ? "true" : "false", isActive ? "true" : "false");
}

TableFocusProvider::TableFocusProvider(QWidget* node) : QObject(node), node_(node) {
  connect(qApp, &QApplication::focusChanged, this, [this] {
    async::runGuarded([this] { updateFocusState(); }, "grid focus");
  });
  updateFocusState();
}

void TableFocusProvider::requestFocus() {
  if (node_) node_->setFocus(Qt::MouseFocusReason);
}

void TableFocusProvider::updateFocusState() {
  TableFocusState next;
  if (node_) {
    next.hasFocus = node_->hasFocus();
    // The window's own focus widget survives while another window is in front, so hasFocus can
    // drop while isActive stays true.
    const QWidget* last = node_->window()->focusWidget();
    next.isActive = last && (last == node_ || node_->isAncestorOf(last));
  }
  if (next == state_) return;
  // Stored before notifying, so a listener that reads value() gets the new state.
  state_ = next;
  emitter_.notifyListeners();
}

TableFocusProvider* tableFocusOf(const QWidget* view) {
  auto* scope = studio::nearestAncestor<TableFocusScope>(view);
  return scope ? &scope->tableFocus() : nullptr;
}

}  // namespace tandrel::data_grid
