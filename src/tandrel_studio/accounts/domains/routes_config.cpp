/*
 * Connects a paged list of routes to the client calls that load it and to the dialogs that change
 * it. The scope is settled once in the constructor; from then on it picks the loading call and the
 * columns, and it is passed to the new and edit dialogs. The list is not patched after a change:
 * when a dialog's future completes, the page loads again whatever the answer was.
 */
#include "tandrel_studio/accounts/domains/routes_config.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/domains/route_rules.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Makes a column of fixed width. The text function moves into the cell builder, which calls it
// once for each cell it builds.
StudioListColumn<Route> routesTextColumn(const QString& header, std::function<QString(const Route&)> text,
                                         double width) {
  StudioListColumn<Route> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text)](QWidget*, const Route& route) { return new ElidedLabel(text(route)); };
  column.width = [width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(width);
  };
  return column;
}

}  // namespace

RoutesConfig::RoutesConfig(Tandrel client, QString projectId, RouteScope scope, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)), scope_(std::move(scope)) {
  setObjectName(QStringLiteral("RoutesConfig"));
  // Leaves at most one name set. With both, columns() would drop "Backend" and "Paths" together.
  // This has to happen before scope_ is copied into the loader below.
  if (scope_.agentName) scope_.roomName.reset();
  new_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Route"), this);
  setButtonVariant(new_, "secondary");
  // page_ is read only when the dialog has closed, so it can be assigned further down. The result
  // is ignored, so a cancelled dialog reloads as well.
  connect(new_, &QPushButton::clicked, this, [this] {
    showNewRouteDialog(this, client_, projectId_, scope_).then(this, [this](const std::optional<Route>&) {
      page_->reload();
    });
  });
  Page::Spec spec;
  // The loader holds its own copies of client, project and scope and does not go through `this`.
  spec.load = [client = client_, project = projectId_.toStdString(), scope = scope_](long long offset, int count,
                                                                                    const QString& filter) {
    if (scope.agentName) {
      return client.listAgentRoutesPage(project, scope.agentName->toStdString(), count, offset, filter.toStdString());
    }
    if (scope.roomName) {
      return client.listRoomRoutesPage(project, scope.roomName->toStdString(), count, offset, filter.toStdString());
    }
    return client.listRoutesPage(project, count, offset, filter.toStdString());
  };
  spec.rows = [](const RoutesPage& page) { return page.routes; };
  spec.total = [](const RoutesPage& page) { return (long long)page.total; };
  spec.emptyText = QStringLiteral("No routes found");
  spec.filterPlaceholder = QStringLiteral("Filter routes");
  spec.actions = {new_};
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const Route& route) { edit(route); };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Page is created without a parent; adding it to the installed layout makes this widget its
  // owner.
  layout->addWidget(page_);
}

std::vector<StudioListColumn<Route>> RoutesConfig::columns() {
  std::vector<StudioListColumn<Route>> columns;
  columns.push_back(routesTextColumn(
      QStringLiteral("Domain"), [](const Route& route) { return QString::fromStdString(route.domain); }, 320));
  // In a room's list each row would name the same backend, so the column is left out; likewise
  // agent routes have no path rows to tell apart.
  if (!scope_.roomName) columns.push_back(routesTextColumn(QStringLiteral("Backend"), &routeBackendText, 220));
  if (!scope_.agentName) columns.push_back(routesTextColumn(QStringLiteral("Paths"), &routePathsSummary, 280));
  // Both actions capture the route by value, because they run after the cell is built, when the
  // reference may no longer hold.
  columns.push_back(rowMenuColumn<Route>([this](QWidget*, const Route& route) -> QWidget* {
    return adminRowMenu({MenuItem::action(QStringLiteral("Edit"), icons::kPencil, [this, route] { edit(route); }),
                         removalMenuItem(QStringLiteral("Delete"), [this, route] { remove(route); })});
  }));
  return columns;
}

void RoutesConfig::edit(const Route& route) {
  showEditRouteDialog(this, client_, projectId_, route, scope_).then(this, [this](const std::optional<Route>&) {
    page_->reload();
  });
}

void RoutesConfig::remove(const Route& route) {
  confirmDeleteRoute(this, client_, projectId_, route).then(this, [this](bool) { page_->reload(); });
}

}  // namespace tandrel::studio
