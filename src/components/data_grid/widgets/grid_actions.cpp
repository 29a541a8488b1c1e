/*
 * Finds and runs the handler for an intent by climbing from the widget where it arose through its
 * parents, and installs the grid's own handlers. Registries are QObject children of the widgets
 * they serve, with entries keyed by the intent's type. An overridable entry gives way to one for
 * the same type further up, which may still call the inner one. The default handlers translate
 * cell and header intents into updates of the controller's user selections, or open the inline
 * editor.
 */
#include "components/data_grid/widgets/grid_actions.h"

#include "components/data_grid/vuduri_controller.h"

namespace tandrel::data_grid {

VuduriActions::VuduriActions(QWidget* owner) : QObject(owner) { setObjectName("VuduriActions"); }

VuduriActions& VuduriActions::of(QWidget* owner) {
  if (auto* found = find(owner)) return *found;
  // The new object becomes a child of the owner, which deletes it; later calls for the same owner
  // find it again.
  return *new VuduriActions(owner);
}

VuduriActions* VuduriActions::find(const QWidget* owner) {
  if (!owner) return nullptr;
  // Not findChild: without a meta-object of its own that would match any
  // child object.
  for (QObject* child : owner->children()) {
    if (auto* actions = dynamic_cast<VuduriActions*>(child)) return actions;
  }
  return nullptr;
}

const VuduriActions::Entry* VuduriActions::entry(std::type_index type) const {
  auto it = entries_.find(type);
  return it == entries_.end() ? nullptr : &it->second;
}

// The intent travels as an untyped pointer, so it must point to an object of exactly the type that
// the index names. The result is false when no widget from the origin upward has an entry for it.
bool VuduriActions::invokeErased(QWidget* origin, std::type_index type, const void* intent,
                                 Qt::KeyboardModifiers modifiers) {
  for (QWidget* w = origin; w; w = w->parentWidget()) {
    const VuduriActions* actions = find(w);
    const Entry* found = actions ? actions->entry(type) : nullptr;
    if (!found) continue;
    ActionContext context{origin, modifiers, {}};
    // Suppose the table has an overridable entry and two of its ancestors have entries for the
    // same type. The nearer ancestor's entry runs in place of the table's, and the farther one is
    // not consulted.
    if (found->overridable) {
      for (QWidget* above = w->parentWidget(); above; above = above->parentWidget()) {
        const VuduriActions* outer = find(above);
        const Entry* override = outer ? outer->entry(type) : nullptr;
        if (!override) continue;
        // Copies, so that an action that changes the registries keeps its
        // own running.
        const auto run = override->run;
        const auto fallback = found->run;
        // The context captured here is a copy taken before callingAction is set, so the inner
        // action sees an empty callingAction. The intent is held as a bare pointer, so the
        // callback must not be kept beyond this invocation.
        context.callingAction = [fallback, intent, context] { fallback(intent, context); };
        run(intent, context);
        return true;
      }
    }
    // Reached when the entry is not overridable or nothing above overrides it; callingAction is
    // then empty. The copy keeps the function alive if it replaces its own entry.
    const auto run = found->run;
    run(intent, context);
    return true;
  }
  return false;
}

namespace {

// Shift wins over Meta; Control plays no part.
enum class PressMode { replace, extend, add };

PressMode pressModeOf(Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::ShiftModifier) return PressMode::extend;
  if (modifiers & Qt::MetaModifier) return PressMode::add;
  return PressMode::replace;
}

}  // namespace

void installDefaultActions(QWidget* table, VuduriController& controller,
                           std::function<void()> requestFocus) {
  auto& actions = VuduriActions::of(table);
  // The handlers hold this plain pointer, so the controller must outlive their last call.
  // requestFocus is copied into the handlers that start a selection and is called unchecked, so it
  // must not be empty.
  VuduriController* grid = &controller;
  actions.setAction<TableBodySelectionStartIntent>(
      [grid, requestFocus](const TableBodySelectionStartIntent& intent, const ActionContext& context) {
        const IntVector2 c = intent.cell;
        switch (pressModeOf(context.modifiers)) {
          case PressMode::extend:
            requestFocus();
            grid->selection().updateUserSelections(
                [&](const UserSelectionState& s) { return s.updateLastSelectionToCellSelection(c); });
            break;
          case PressMode::add: {
            // Anchor and focus are the same cell, so the added selection begins as one cell, which
            // later update intents can stretch.
            auto model = CellUserSelectionModel::fromAnchorFocus(c, c);
            requestFocus();
            grid->selection().updateUserSelections(
                [&](const UserSelectionState& s) { return s.addSelection(model); });
            break;
          }
          case PressMode::replace:
            requestFocus();
            grid->selection().updateUserSelections(
                [&](const UserSelectionState& s) { return s.resetSelectionsToACellSelection(c, c); });
            break;
        }
      },
      true);
  // Modifiers are ignored here: the start intent has already chosen between replacing, extending
  // and adding, and each update just reshapes the last selection. It does not request focus
  // either, since the start did.
  actions.setAction<TableBodySelectionUpdateIntent>(
      [grid](const TableBodySelectionUpdateIntent& intent, const ActionContext&) {
        grid->selection().updateUserSelections(
            [&](const UserSelectionState& s) { return s.updateLastSelectionToCellSelection(intent.cell); });
      },
      true);
  actions.setAction<HeaderSelectionStartIntent>(
      [grid, requestFocus](const HeaderSelectionStartIntent& intent, const ActionContext& context) {
        const auto h = intent.header;
        const auto a = intent.axis;
        // One call ahead of the switch covers all three modes, so focus is requested before the
        // selection changes.
        requestFocus();
        switch (pressModeOf(context.modifiers)) {
          case PressMode::extend:
            grid->selection().updateUserSelections(
                [&](const UserSelectionState& s) { return s.updateLastSelectionToHeaderSelection(a, h); });
            break;
          case PressMode::add:
            // The model takes the header as both anchor and focus, so an added header selection
            // starts with a single row or column.
            grid->selection().updateUserSelections([&](const UserSelectionState& s) {
              return s.addSelection(HeaderUserSelectionModel::fromAnchorFocus(h, a, h));
            });
            break;
          case PressMode::replace:
            grid->selection().updateUserSelections(
                [&](const UserSelectionState& s) { return s.resetSelectionsToHeaderSelection(h, a, h); });
            break;
        }
      },
      true);
  actions.setAction<HeaderSelectionUpdateIntent>(
      [grid](const HeaderSelectionUpdateIntent& intent, const ActionContext&) {
        grid->selection().updateUserSelections([&](const UserSelectionState& s) {
          return s.updateLastSelectionToHeaderSelection(intent.axis, intent.header);
        });
      },
      true);
  actions.setAction<OpenInlineEditorIntent>(
      [grid](const OpenInlineEditorIntent& intent, const ActionContext&) {
        // The inline editor controller is created on first use, so a grid in which nobody edits
        // need not have one before this runs.
        grid->inlineEditor().open(intent.cell);
      },
      true);
}

}  // namespace tandrel::data_grid
