#pragma once

// The tabs of a project page: their path segments, navigation items, titles
// and who sees each item. Hiding an item is only a hint to the user: the
// account server decides what a user may read or change.

#include "tandrel/account/records/account_projects_records.h"

#include <QString>

#include <optional>
#include <vector>

namespace tandrel::studio {

struct ProjectTab {
  QString tab;                  // the path segment
  std::optional<QString> item;  // the navigation item's text; none: no item
  QString title;
  char32_t icon = 0;
};

// In the order of the navigation list.
[[nodiscard]] const std::vector<ProjectTab>& projectTabs();
[[nodiscard]] const ProjectTab* findProjectTab(const QString& tab);

// None gives "rooms", "registries" "registry", "usage" "llm-proxy"; any
// other value stands.
[[nodiscard]] QString resolveProjectTab(const std::optional<QString>& tab);

// The tab's title; none for a tab outside the table (shown as "Invalid tab").
[[nodiscard]] std::optional<QString> projectPageTitle(const QString& tab);

// The tabs whose items a user with `role` sees (none: the role has not
// arrived or failed), in list order.
[[nodiscard]] std::vector<const ProjectTab*> visibleProjectTabs(const std::optional<ProjectRoleInfo>& role);

// "/projects/" + the percent-encoded project id, and "/" + the tab when given.
[[nodiscard]] QString projectPath(const QString& projectId, const QString& tab = {});

}  // namespace tandrel::studio
