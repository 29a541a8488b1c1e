// An attachment's options button and menu.

#include "components/chat/feed/attachment_options_button.h"

#include "components/ui/coordinated_context_menu.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace tandrel::chat {

AttachmentOptionsButton::AttachmentOptionsButton(studio::MenuItems items, QWidget* parent)
    : QWidget(parent), items_(std::move(items)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

AttachmentOptionsButton::~AttachmentOptionsButton() {
  // The menu uses the controller; it goes first.
  delete menu_;
  menu_ = nullptr;
}

void AttachmentOptionsButton::setItems(studio::MenuItems items) {
  items_ = std::move(items);
  rebuild();
}

void AttachmentOptionsButton::rebuild() {
  if (items_.empty()) {
    controller_.close();
    delete menu_;
    menu_ = nullptr;
    button_ = nullptr;
    setVisible(false);
    return;
  }
  studio::CoordinatedMenuParams params;
  params.constraints.minWidth = 180;
  params.estimatedMenuWidth = 180;
  params.estimatedMenuHeight = 40.0 * double(items_.size()) + 8;
  if (menu_) {
    menu_->setItems(items_);
    menu_->setParams(params);
    return;
  }
  button_ = studio::glyphButton(studio::icons::kMoreVertical, 18, "icon-sm", QStringLiteral("Attachment options"),
                                QColor(studio::colors::kMuted));
  button_->setFixedSize(30, 30);
  studio::Tooltip::attach(button_, QStringLiteral("Attachment options"));
  QObject::connect(button_, &QPushButton::clicked, this, [this] { controller_.toggle(); });
  menu_ = new studio::CoordinatedShadContextMenu(button_, items_, controller_, params, this);
  layout()->addWidget(menu_);
  // Shown again only when it was hidden for having no items; a new button
  // without a parent must not become a window.
  if (isHidden() && parentWidget()) show();
}

}  // namespace tandrel::chat
