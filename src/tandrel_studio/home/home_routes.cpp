// The routes of the project home: the landing, the project page with its
// tabs and a session's page. Parameters arrive percent-encoded as they stand
// in the path and are decoded here.

#include "core/errors.h"
#include "session/get_tandrel_client.h"
#include "tandrel_studio/home/home_page.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/managed_agent_chat_page.h"
#include "tandrel_studio/home/project_home_page.h"
#include "tandrel_studio/home/project_session_page.h"
#include "tandrel_studio/home/session_telemetry_viewers.h"
#include "tandrel_studio/login/login_required.h"
#include "tandrel_studio/path_router/route_registry.h"

namespace tandrel::studio {
namespace {

// A parameter the route does not carry reads as an empty string, so callers that must tell absent
// from empty check the match first.
QString homeParam(const PathRouteMatch& match, const char* name) {
  return decodedSegment(QString::fromStdString(match.parameter(name).value_or("")));
}

// Every build takes a fresh client, as the token may have been refreshed.
template <class Build>
QWidget* withClient(Build build) {
  // Covers both getting the client and building the page: an exception from either becomes a
  // centred error text in place of the page. `build` runs before this returns, so the callers'
  // lambdas may capture their locals by reference.
  try {
    return build(getTandrelClient());
  } catch (const std::exception&) {
    return new CenteredText(QString::fromStdString(failureTextForm(std::current_exception())));
  }
}

// Serves the project path with and without a tab. When the previous widget already shows this
// project it is updated with the new client and tab and returned, so switching tabs does not build
// a new page.
QWidget* projectHome(QWidget* previous, const PathRouteMatch& match) {
  const QString project = homeParam(match, "project_id");
  std::optional<QString> tab;
  // Without a tab in the path `tab` stays unset, which the page can tell apart from an empty one.
  if (match.parameter("tab")) tab = homeParam(match, "tab");
  return withClient([&](Tandrel client) -> QWidget* {
    if (auto* page = dynamic_cast<ProjectHomePage*>(previous); page && page->projectId() == project) {
      page->updateParameters(std::move(client), project, tab);
      return page;
    }
    return new ProjectHomePage(std::move(client), project, tab);
  });
}

// Takes only the project id, so "/projects/p1" and "/projects/p1/{tab}" give equal keys while
// another project gives a different one. A key that included the tab would work against the reuse
// in projectHome().
PageKey homeProjectKey(const PathRouteMatch& match) { return PageKey::value(match.parameter("project_id")); }

}  // namespace

// Each builder receives the widget shown before and returns either that one, when it still fits
// the path, or a new page.
void registerHomeRoutes(RouteRegistry& registry) {
  addSessionTelemetryViewers();
  registry.add(50, PathRoute::keyBuilder("/projects/{project_id}", gated(projectHome), homeProjectKey));
  registry.add(60, PathRoute::keyBuilder("/projects/{project_id}/{tab}", gated(projectHome), homeProjectKey));
  registry.add(70, PathRoute::make("/projects/{project_id}/sessions/{session_id}",
                                   gated([](QWidget* previous, const PathRouteMatch& match) -> QWidget* {
                                     const QString project = homeParam(match, "project_id");
                                     const QString session = homeParam(match, "session_id");
                                     return withClient([&](Tandrel client) -> QWidget* {
                                       // Both ids must match before the page is kept; another
                                       // session in the same project gets a new page. The cast
                                       // gives null when there is no previous widget or it is of
                                       // another type. A kept page does not take over the fresh
                                       // client.
                                       if (auto* page = dynamic_cast<ProjectSessionPage*>(previous);
                                           page && page->projectId() == project && page->sessionId() == session)
                                         return page;
                                       return new ProjectSessionPage(std::move(client), project, session);
                                     });
                                   })));
  // Another agent or project is another page; the same one keeps its chat.
  registry.add(90, PathRoute::make("/projects/{project_id}/agents/{agent_name}",
                                   gated([](QWidget* previous, const PathRouteMatch& match) -> QWidget* {
                                     const QString project = homeParam(match, "project_id");
                                     const QString agent = homeParam(match, "agent_name");
                                     // Checked before withClient(), unlike the session route: a
                                     // failure to get a client then cannot replace an open chat
                                     // with an error text.
                                     if (auto* page = dynamic_cast<ProjectAgentPlaceholderPage*>(previous);
                                         page && page->projectId() == project && page->agentName() == agent)
                                       return page;
                                     return withClient([&](Tandrel client) -> QWidget* {
                                       return new ProjectAgentPlaceholderPage(std::move(client), project, agent);
                                     });
                                   })));
  registry.add(110, PathRoute::make("/", gated([](QWidget* previous, const PathRouteMatch&) -> QWidget* {
                 // The landing has no parameters, so an existing home page fits whatever the match
                 // says.
                 if (auto* page = dynamic_cast<HomePage*>(previous)) return page;
                 return withClient([](Tandrel client) -> QWidget* { return new HomePage(std::move(client)); });
               })));
}

}  // namespace tandrel::studio
