#pragma once

// The options button of an attachment in the feed: a 30-pixel borderless
// icon button ("Attachment options") that opens and closes the attachment's
// menu, a coordinated context menu (one open at a time in the application).
// With no items there is no button.

#include "components/ui/context_menu.h"
#include "components/ui/popover_controller.h"

#include <QWidget>

class QPushButton;

namespace tandrel::studio {
class CoordinatedShadContextMenu;
}

namespace tandrel::chat {

class AttachmentOptionsButton final : public QWidget {
public:
  explicit AttachmentOptionsButton(studio::MenuItems items, QWidget* parent = nullptr);
  ~AttachmentOptionsButton() override;

  void setItems(studio::MenuItems items);
  // Null when there are no items.
  [[nodiscard]] QPushButton* button() const { return button_; }
  [[nodiscard]] studio::CoordinatedShadContextMenu* menu() const { return menu_; }
  [[nodiscard]] studio::PopoverController& controller() { return controller_; }

private:
  void rebuild();

  studio::MenuItems items_;
  studio::PopoverController controller_;
  QPushButton* button_ = nullptr;
  studio::CoordinatedShadContextMenu* menu_ = nullptr;
};

}  // namespace tandrel::chat
