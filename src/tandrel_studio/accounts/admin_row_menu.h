#pragma once

// The row menu of an administration list: the kit's row menu on its standard
// trigger (a 32 × 32 ghost button), each entry a 16 px glyph, a label and an
// action. Entries that remove something are drawn as destructive.

#include "components/ui/context_menu.h"
#include "components/ui/menu_button.h"

#include <QString>

#include <functional>

namespace tandrel::studio {

[[nodiscard]] ShadMenuButton* adminRowMenu(MenuItems items, QWidget* parent = nullptr);

// An entry drawn in the destructive colour ("Remove Key", "Delete").
[[nodiscard]] MenuItem removalMenuItem(QString label, std::function<void()> onPressed);

}  // namespace tandrel::studio
