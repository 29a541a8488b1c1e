#include "tandrel_studio/root/studio_root.h"

#include "components/ui/studio_theme.h"
#include "desktop_updater/desktop_update_controller_scope.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/root/studio_routes.h"
#include "tandrel_studio/root/update_scope.h"
#include "tandrel_studio/shell/studio_desktop_update_banner.h"

#include <QLocale>
#include <QVBoxLayout>

namespace tandrel::studio {

StudioRoot::StudioRoot(QWidget* parent) : QWidget(parent) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  setObjectName("StudioRoot");
  setWindowTitle("Tandrel Studio");
  setAttribute(Qt::WA_StyledBackground);
  applyStudioTheme(this);
  const auto routes = studioRoutes();
  router_ = new PathRouter(routes.notFound(), routes.routes());
  updateScope_ = new StudioUpdateScope(router_);
  updates_ = std::make_shared<DesktopUpdateController>(DesktopUpdateConfig::fromEnvironment());
  new DesktopUpdateControllerScope(updates_, updateScope_);
  updateScope_->setBanner(new StudioDesktopUpdateBanner(updates_));
  updates_->startUpdateChecks();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(updateScope_);
}

StudioRoot::~StudioRoot() { updates_->dispose(); }

}  // namespace tandrel::studio
