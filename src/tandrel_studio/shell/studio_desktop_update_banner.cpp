/*
 * Wraps the restart banner in a widget without margins, so the banner fills it; adding it to the
 * layout makes it this widget's child, which owns it.
 */
#include "tandrel_studio/shell/studio_desktop_update_banner.h"

#include <QVBoxLayout>

namespace tandrel::studio {

StudioDesktopUpdateBanner::StudioDesktopUpdateBanner(std::shared_ptr<DesktopUpdateController> controller,
                                                     QWidget* parent)
    : QWidget(parent), banner_(new DesktopUpdateRestartBanner(std::move(controller))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(banner_);
}

}  // namespace tandrel::studio
