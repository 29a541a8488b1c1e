/*
 * Assembles the root widget from the inside out: the routes feed the router, the update scope
 * wraps the router, and the layout holds the scope.
 */
#include "tandrel_studio/root/studio_root.h"

#include "components/ui/studio_theme.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/root/studio_routes.h"
#include "tandrel_studio/root/update_scope.h"

#include <QLocale>
#include <QVBoxLayout>

namespace tandrel::studio {

StudioRoot::StudioRoot(QWidget* parent) : QWidget(parent) {
  // Sets the default for the whole process, and comes first so that the widgets made below already
  // use it.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  setObjectName("StudioRoot");
  setWindowTitle("Tandrel Studio");
  setAttribute(Qt::WA_StyledBackground);
  applyStudioTheme(this);
  const auto routes = studioRoutes();
  router_ = new PathRouter(routes.notFound(), routes.routes());
  updateScope_ = new StudioUpdateScope(router_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(updateScope_);
}

}  // namespace tandrel::studio
