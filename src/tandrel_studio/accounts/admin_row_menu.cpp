/*
 * Gives administration lists one trigger, object name and trash glyph for their row menus; a
 * removal entry only runs the `onPressed` it was given, so any confirmation belongs there.
 */
#include "tandrel_studio/accounts/admin_row_menu.h"

#include "components/ui/studio_fonts.h"

namespace tandrel::studio {

ShadMenuButton* adminRowMenu(MenuItems items, QWidget* parent) {
  auto* menu = new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items), parent);
  menu->setObjectName(QStringLiteral("AdminRowMenu"));
  return menu;
}

MenuItem removalMenuItem(QString label, std::function<void()> onPressed) {
  MenuItem item = MenuItem::action(std::move(label), icons::kTrash, std::move(onPressed));
  item.destructive = true;
  return item;
}

}  // namespace tandrel::studio
