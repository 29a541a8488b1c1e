/*
 * Decides where the landing page sends the user and what it shows meanwhile. HomeProjectsList
 * loads the projects as a resource, and each change of that resource runs rebuild(), which picks a
 * navigation, an error, a progress indicator or the welcome card. A project created from the card
 * refreshes the same resource, so the new list goes through rebuild() again and leads to the
 * landing.
 */
#include "tandrel_studio/home/home_page.h"

#include "auth/key_value_store.h"
#include "components/ui/badge.h"
#include "components/ui/flow_dialog.h"
#include "components/ui/page_views.h"
#include "core/errors.h"
#include "tandrel_studio/accounts/new_project_form.h"
#include "tandrel_studio/home/project_tabs.h"
#include "tandrel_studio/path_router/path_router.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A project whose id is missing or not a text gives an empty string instead of an exception.
QString homeProjectId(const Json& project) {
  const auto it = project.find("id");
  return it != project.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

// With a last id "p2" and a list starting with "p1" the result is "p2"; without a last id it is
// "p1".
std::optional<QString> landingProject(const std::optional<std::string>& lastProjectId,
                                      const std::optional<std::vector<Json>>& projects) {
  if (lastProjectId) return QString::fromStdString(*lastProjectId);
  if (!projects || projects->empty()) return std::nullopt;
  return homeProjectId(projects->front());
}

QWidget* welcomeCard(Tandrel client, std::function<void(const QString&)> onCreated) {
  auto* card = new Card(QStringLiteral("Welcome to Tandrel"),
                        QStringLiteral("To get started, we need to create your first project."));
  card->setObjectName(QStringLiteral("WelcomeCard"));
  card->setFixedWidth(500);
  card->addContent(new NewProjectForm(std::move(client), std::move(onCreated)));
  return new CenteredScrollable(card);
}

HomeProjectsList::HomeProjectsList(Tandrel client, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  projects_ = std::make_unique<Resource<std::vector<Json>>>([client = client_] { return client.listProjects(); });
  listening_ = projects_->addListener([this] { rebuild(); });
  rebuild();
}

HomeProjectsList::~HomeProjectsList() = default;

void HomeProjectsList::getProjects() { projects_->refresh().ignore(); }

void HomeProjectsList::landOn(const QString& projectId) {
  // After the frame, as a navigation from inside a build must not replace
  // the page that is being built; by then the page may have been replaced.
  QTimer::singleShot(0, this, [this, projectId] {
    // A page that was hidden or taken out of the router before the timer fired must not navigate
    // any more.
    if (isVisible() && PathRouter::of(this)) go(this, projectPath(projectId));
  });
}

void HomeProjectsList::rebuild() {
  // The store is read only once it is open; until then the landing acts as if no project had been
  // stored.
  const auto stored = auth::isLocalStoreOpen() ? auth::localStore().get("last_project_id") : std::nullopt;
  QWidget* next = nullptr;
  // A stored id wins over any state of the list, even a failed one, so the landing does not wait
  // for the server.
  if (stored) {
    landOn(QString::fromStdString(*stored));
    next = new QWidget;
  } else if (projects_->hasFailed()) {
    next = new CenteredText(QString::fromStdString(failureTextForm(projects_->error())));
  } else if (projects_->isLoading() || !projects_->value()) {
    next = new CenteredProgress;
  } else if (projects_->value()->empty()) {
    next = welcomeCard(client_, [this](const QString&) { getProjects(); });
  } else {
    // The list is loaded and not empty in this branch, so the result holds a value and can be
    // dereferenced.
    landOn(*landingProject(std::nullopt, projects_->value()));
    next = new CenteredProgress;
  }
  swapChild(layout_, content_, next);
}

HomePage::HomePage(Tandrel client, QWidget* parent) : QWidget(parent), list_(new HomeProjectsList(std::move(client))) {
  setObjectName(QStringLiteral("HomePage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
}

}  // namespace tandrel::studio
