/*
 * Puts a trigger inside a context menu region and lets it open that region's menu through the
 * controller.
 */
#include "components/ui/menu_button.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {

ShadMenuButton::ShadMenuButton(TriggerBuilder builder, MenuItems items, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The region comes before the trigger because the builder is handed both the region and its
  // controller.
  region_ = new ContextMenuRegion(nullptr, std::move(items));
  layout->addWidget(region_);
  if (builder) trigger_ = builder(region_, region_->controller());
  // An empty builder, or one that returns null, leaves the region without a trigger.
  if (trigger_) region_->layout()->addWidget(trigger_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ShadMenuButton::TriggerBuilder ShadMenuButton::standardTrigger() {
  return [](QWidget* parent, PopoverController& controller) -> QWidget* {
    auto* button = glyphButton(icons::kMoreVertical, 16, "icon", QStringLiteral("Actions"));
    button->setParent(parent);
    // The controller is captured by reference, so the token is checked first: a click after the
    // controller has gone does nothing.
    QObject::connect(button, &QPushButton::clicked, button,
                     [&controller, alive = controller.aliveToken()] {
                       if (!alive.expired()) controller.open();
                     });
    return button;
  };
}

}  // namespace tandrel::studio
