/*
 * Maps a tab's path segment to the widget that shows it, and reduces a role to the part this
 * choice depends on. buildProjectTabPage() tests some segments directly, because they need a role
 * check, extra arguments or a widget of their own, and looks the rest up in a table of view names.
 * Each neighbour view is built through neighbourTabPage(). projectTabPageGate() repeats the
 * builder's role tests, so a test changed in one must change in the other.
 */
#include "tandrel_studio/home/project_tab_pages.h"

#include "components/ui/page_views.h"
#include "tandrel_studio/home/agent_list.h"
#include "tandrel_studio/home/room_list.h"
#include "tandrel_studio/home/room_sessions_list.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <map>

namespace tandrel::studio {
namespace {

// Passes the project id as "project", followed by the extra pairs: the registry view gets
// "project" and "project_key".
QWidget* neighbourTabPage(const QString& view, Tandrel* client, const QString& projectId,
                          std::vector<std::pair<QString, QString>> more = {}) {
  std::vector<std::pair<QString, QString>> values{{"project", projectId}};
  values.insert(values.end(), more.begin(), more.end());
  NeighbourViewArguments arguments(std::move(values));
  arguments.lend("client", client);
  return NeighbourViews::build(view, arguments);
}

// A missing or non-string key gives an empty string, so the registry page is still built.
QString projectKeyOf(const Json& project) {
  const auto it = project.find("project_key");
  return it != project.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

// No role and a role without the right both give "", so a role that arrives without it leaves the
// gate unchanged. For "billing", going from none to developer keeps "", while going to admin gives
// "admin".
QString projectTabPageGate(const QString& tab, const std::optional<ProjectRoleInfo>& role) {
  if (tab == QLatin1String("sessions")) return role && role->isDeveloper ? "developer" : "";
  if (tab == QLatin1String("billing")) return role && role->role == ProjectRole::admin ? "admin" : "";
  return {};
}

QWidget* buildProjectTabPage(const QString& tab, Tandrel* client, const QString& projectId,
                             const std::optional<ProjectRoleInfo>& role, const Json& project) {
  if (tab == QLatin1String("rooms")) return new RoomList(*client, projectId);
  if (tab == QLatin1String("agents")) return new AgentList(*client, projectId);
  if (tab == QLatin1String("sessions")) {
    if (role && role->isDeveloper) return new RoomSessionsList(*client, projectId);
    return new CenteredText(QStringLiteral("Only developers can view this page"));
  }
  if (tab == QLatin1String("billing")) {
    if (role && role->role == ProjectRole::admin) return neighbourTabPage("Billing", client, projectId);
    return new CenteredText(QStringLiteral("Only admins can view this page"));
  }
  if (tab == QLatin1String("services")) return neighbourTabPage("ProjectServices", client, projectId, {{"editable", "true"}});
  if (tab == QLatin1String("registry"))
    return neighbourTabPage("RegistriesConfig", client, projectId, {{"project_key", projectKeyOf(project)}});
  // Views that need nothing beyond the project id and the client. The table is built once, on the
  // first call that gets this far.
  static const std::map<QString, QString> views = {
      {"agents", "AgentList"},          {"members", "ProjectMembers"},     {"domains", "RoutesConfig"},
      {"scheduled-tasks", "ScheduledTasksList"}, {"mail", "MailboxesConfig"}, {"feeds", "FeedsConfig"},
      {"api-keys", "ProjectApiKeys"},   {"secrets", "ProjectSecrets"},     {"webhooks", "ProjectWebhooks"},
      {"llm-proxy", "LlmProxyPage"},    {"oauth", "ProjectOAuthClients"},  {"integrations", "ProjectIntegrations"},
  };
  const auto it = views.find(tab);
  if (it == views.end()) return new CenteredText(QStringLiteral("Invalid tab"));
  return neighbourTabPage(it->second, client, projectId);
}

}  // namespace tandrel::studio
