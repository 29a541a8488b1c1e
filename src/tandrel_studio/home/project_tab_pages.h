#pragma once

// The page behind each project tab. Rooms, agents and sessions are this folder's;
// the others are neighbour views of the administration, services and
// resource screens, built from the one table of neighbour views (stand-ins
// until their folders add them). Sessions need the developer flag and
// billing the admin role; the rest are built for whoever reaches the path,
// as the server decides what each may read.

#include "core/json.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace tandrel::studio {

// The tab's page for `project` (its "project_key" goes to the registry). The
// client is lent to neighbour views under "client" and must outlive the page.
[[nodiscard]] QWidget* buildProjectTabPage(const QString& tab, Tandrel* client, const QString& projectId,
                                           const std::optional<ProjectRoleInfo>& role, const Json& project);

// What of the role a tab's page depends on, so the page is built again only
// when that changes.
[[nodiscard]] QString projectTabPageGate(const QString& tab, const std::optional<ProjectRoleInfo>& role);

}  // namespace tandrel::studio
