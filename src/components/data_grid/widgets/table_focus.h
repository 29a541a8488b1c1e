#pragma once

// The table's focus as the grid reads it: whether the table has keyboard
// focus, and whether it is the widget its window last gave focus to (it
// stays active while another window is in front, and stops being active
// when focus moves to another widget of its window). Listeners hear a
// change only.

#include "core/change_emitter.h"
#include "core/subscription.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tandrel::data_grid {

struct TableFocusState final {
  bool hasFocus = false;
  bool isActive = false;
  bool operator==(const TableFocusState&) const = default;
  // "hasFocus: true, isActive: false".
  [[nodiscard]] QString toString() const;
};

class TableFocusProvider final : public QObject {
public:
  // `node` is the table's focus widget.
  explicit TableFocusProvider(QWidget* node);

  [[nodiscard]] const TableFocusState& value() const { return state_; }
  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    return emitter_.addListener(std::move(listener));
  }
  // Asks for keyboard focus for the table.
  void requestFocus();
  // Reads the focus again; called on every focus change of the application.
  void updateFocusState();

private:
  QPointer<QWidget> node_;
  TableFocusState state_;
  ChangeEmitter emitter_;
};

// Implemented by the table, so the grid's parts find its focus above them.
class TableFocusScope {
public:
  virtual ~TableFocusScope() = default;
  [[nodiscard]] virtual TableFocusProvider& tableFocus() = 0;
};

// The focus of the table around `view`; null when `view` is not in a table.
[[nodiscard]] TableFocusProvider* tableFocusOf(const QWidget* view);

}  // namespace tandrel::data_grid
