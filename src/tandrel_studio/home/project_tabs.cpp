/*
 * Keeps one table of a project's tabs and answers from it which tabs exist, what they are called
 * and which of them a role sees. projectTabs() copies the tab part of tabRows() in the same order,
 * and visibleProjectTabs() relies on that by using one index for both lists. Both lists are static
 * and not changed once built, so the ProjectTab pointers given out stay valid. A segment from a
 * path should go through resolveProjectTab() before a lookup, since findProjectTab() knows no
 * aliases.
 */
#include "tandrel_studio/home/project_tabs.h"

#include "components/ui/studio_fonts.h"
#include "tandrel_studio/home/home_paths.h"

#include <algorithm>

namespace tandrel::studio {
namespace {

// developerFlag and developerUp differ: the first reads isDeveloper, the second the role. A
// developer whose flag is off sees "mail" but not "sessions".
enum class TabAudience { everyone, developerFlag, memberUp, developerUp, admin, nobody };

struct TabRow {
  ProjectTab tab;
  TabAudience audience;
};

// The row order is the order of the navigation list. Billing has no item text and the audience
// nobody, so it is never listed, yet its title and page are still found by segment.
const std::vector<TabRow>& tabRows() {
  using namespace icons;
  static const std::vector<TabRow> rows = {
      {{"rooms", "Rooms", "Rooms", kFolder}, TabAudience::everyone},
      {{"agents", "Agents", "Agents", kCircleUser}, TabAudience::everyone},
      {{"sessions", "Sessions", "Sessions", kPlay}, TabAudience::developerFlag},
      {{"members", "Members & Roles", "Members & Roles", kCircleUser}, TabAudience::memberUp},
      {{"domains", "Routes", "Routes", kExternalLink}, TabAudience::admin},
      {{"scheduled-tasks", "Scheduled Tasks", "Scheduled Tasks", kRotateRestart}, TabAudience::developerUp},
      {{"mail", "Mailboxes", "Mailboxes", kFileText}, TabAudience::developerUp},
      {{"feeds", "Feeds", "Feeds", kFileText}, TabAudience::memberUp},
      {{"api-keys", "API Keys", "API Keys", kSettings}, TabAudience::admin},
      {{"services", "System Services", "System Services", kSettings}, TabAudience::developerUp},
      {{"registry", "Registry", "Registry", kFolderKanban}, TabAudience::developerUp},
      {{"secrets", "Project Secrets", "Project Secrets", kEye}, TabAudience::developerUp},
      {{"webhooks", "Webhooks", "Webhooks", kExternalLink}, TabAudience::developerUp},
      {{"llm-proxy", "LLM Proxy", "LLM Proxy", kArrowLeftRight}, TabAudience::everyone},
      {{"oauth", "OAuth Clients", "OAuth Clients", kCircleCheck}, TabAudience::developerUp},
      {{"integrations", "Integrations", "Integrations", kPaperclip}, TabAudience::admin},
      {{"billing", std::nullopt, "Billing", kSettings}, TabAudience::nobody},
  };
  return rows;
}

// A role that is not there counts as none, which leaves the three rows for everyone: rooms, agents
// and llm-proxy.
bool tabShown(TabAudience audience, const std::optional<ProjectRoleInfo>& info) {
  const ProjectRole role = info ? info->role : ProjectRole::none;
  switch (audience) {
    case TabAudience::everyone: return true;
    case TabAudience::developerFlag: return info && info->isDeveloper;
    case TabAudience::memberUp: return role != ProjectRole::none;
    case TabAudience::developerUp: return role == ProjectRole::developer || role == ProjectRole::admin;
    case TabAudience::admin: return role == ProjectRole::admin;
    case TabAudience::nobody: return false;
  }
  return false;
}

}  // namespace

const std::vector<ProjectTab>& projectTabs() {
  static const std::vector<ProjectTab> tabs = [] {
    std::vector<ProjectTab> list;
    for (const auto& row : tabRows()) list.push_back(row.tab);
    return list;
  }();
  return tabs;
}

// The match is exact, and an unknown segment gives null.
const ProjectTab* findProjectTab(const QString& tab) {
  const auto& tabs = projectTabs();
  const auto it = std::find_if(tabs.begin(), tabs.end(), [&](const ProjectTab& t) { return t.tab == tab; });
  return it == tabs.end() ? nullptr : &*it;
}

// Unknown values pass through unchanged, so that buildProjectTabPage() can answer them with
// "Invalid tab".
QString resolveProjectTab(const std::optional<QString>& tab) {
  if (!tab) return QStringLiteral("rooms");
  if (*tab == QLatin1String("registries")) return QStringLiteral("registry");
  if (*tab == QLatin1String("usage")) return QStringLiteral("llm-proxy");
  return *tab;
}

std::optional<QString> projectPageTitle(const QString& tab) {
  const auto* found = findProjectTab(tab);
  if (!found) return std::nullopt;
  return found->title;
}

// A developer with the flag off gets 12 of the 17 rows: three for everyone, two for memberUp and
// seven for developerUp. An admin with the flag on gets 16, all but billing.
std::vector<const ProjectTab*> visibleProjectTabs(const std::optional<ProjectRoleInfo>& role) {
  std::vector<const ProjectTab*> shown;
  const auto& tabs = projectTabs();
  const auto& rows = tabRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (tabShown(rows[i].audience, role)) shown.push_back(&tabs[i]);
  }
  return shown;
}

// Only the id is encoded; the tab is appended as it stands, so it must already be fit for a path.
// "p1" with "rooms" gives "/projects/p1/rooms", and without a tab "/projects/p1".
QString projectPath(const QString& projectId, const QString& tab) {
  QString path = "/projects/" + pathSegment(projectId);
  if (!tab.isEmpty()) path += "/" + tab;
  return path;
}

}  // namespace tandrel::studio
