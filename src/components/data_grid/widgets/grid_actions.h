#pragma once

// The grid's intents and the registry of actions that carry them out.
//
// Gestures never change the selection themselves: they raise an intent from
// where they happen, and the nearest registry up the parent chain that has
// an action for the intent's type runs it. The table registers its default
// actions as overridable: before a default runs, the registries above the
// table are searched, and an embedding screen's action for the same intent
// type runs instead (it may still call the default through the context).
//
// The modifiers come from the event that raised the intent, never from the
// keyboard's global state.

#include "components/data_grid/axis.h"
#include "components/data_grid/int_vector2.h"

#include <QObject>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <typeindex>
#include <unordered_map>

namespace tandrel::data_grid {

struct TableBodySelectionStartIntent final {
  IntVector2 cell;
};
struct TableBodySelectionUpdateIntent final {
  IntVector2 cell;
};
struct HeaderSelectionStartIntent final {
  std::int64_t header = 0;
  Axis axis = Axis::horizontal;
};
struct HeaderSelectionUpdateIntent final {
  std::int64_t header = 0;
  Axis axis = Axis::horizontal;
};
struct OpenInlineEditorIntent final {
  IntVector2 cell;
};

struct ActionContext final {
  QWidget* origin = nullptr;  // where the intent was raised
  Qt::KeyboardModifiers modifiers;
  // In an action that overrides a default: runs the default.
  std::function<void()> callingAction;
};

// A widget's actions, one per intent type; a child object of the widget.
class VuduriActions final : public QObject {
public:
  template <class Intent>
  using Action = std::function<void(const Intent& intent, const ActionContext& context)>;

  // The registry of `owner`, made on first use.
  [[nodiscard]] static VuduriActions& of(QWidget* owner);
  // The registry of `owner` or null.
  [[nodiscard]] static VuduriActions* find(const QWidget* owner);

  // An overridable action gives way to an action for the same intent type
  // registered above its owner.
  template <class Intent>
  void setAction(Action<Intent> action, bool overridable = false) {
    entries_[typeid(Intent)] = {[action = std::move(action)](const void* intent, const ActionContext& context) {
                                  action(*static_cast<const Intent*>(intent), context);
                                },
                                overridable};
  }
  template <class Intent>
  void removeAction() {
    entries_.erase(typeid(Intent));
  }

  // Runs the action for the intent that is nearest to `origin`; false when
  // there is none.
  template <class Intent>
  static bool invoke(QWidget* origin, const Intent& intent, Qt::KeyboardModifiers modifiers) {
    return invokeErased(origin, typeid(Intent), &intent, modifiers);
  }

private:
  struct Entry {
    std::function<void(const void* intent, const ActionContext& context)> run;
    bool overridable = false;
  };
  explicit VuduriActions(QWidget* owner);
  [[nodiscard]] const Entry* entry(std::type_index type) const;
  static bool invokeErased(QWidget* origin, std::type_index type, const void* intent,
                           Qt::KeyboardModifiers modifiers);

  std::unordered_map<std::type_index, Entry> entries_;
};

class VuduriController;

// The five default actions on `table`'s registry, all overridable: a cell or
// header press takes focus for the table and, with Shift, extends the last
// selection, else with Meta adds a selection, else replaces them all; drag
// updates extend the last selection; the editor intent opens the inline
// editor on the cell. `requestFocus` gives the table keyboard focus.
void installDefaultActions(QWidget* table, VuduriController& controller,
                           std::function<void()> requestFocus);

}  // namespace tandrel::data_grid
