#pragma once

// RoutesConfig: the "domains" tab (the project's routes), and, given a room
// or an agent, the body of that room's or agent's routes sheet (its routes
// only; new and edited ones stay with it). A page at a time, the filter
// applied on Enter: "Domain", "Backend" (not in a room's sheet), "Paths"
// (not in an agent's sheet) and a row menu with "Edit" and "Delete". A row
// opens the edit dialog too; whenever a dialog closes, the page reloads.

#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"
#include "tandrel_studio/accounts/domains/route_dialogs.h"

#include <QString>
#include <QWidget>

class QPushButton;

namespace tandrel::studio {

class RoutesConfig final : public QWidget {
public:
  using Page = AdminListPage<RoutesPage, Route>;

  // An agent name decides the scope when both names are given.
  RoutesConfig(Tandrel client, QString projectId, RouteScope scope = {}, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newButton() const { return new_; }
  [[nodiscard]] const RouteScope& scope() const { return scope_; }

  void edit(const Route& route);
  void remove(const Route& route);

private:
  [[nodiscard]] std::vector<StudioListColumn<Route>> columns();

  Tandrel client_;
  QString projectId_;
  RouteScope scope_;
  QPushButton* new_;
  Page* page_;
};

}  // namespace tandrel::studio
