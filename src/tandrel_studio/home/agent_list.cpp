/*
 * Redraws one table from two separately loaded resources, the user's project role and the current
 * page of agents, whenever either of them notifies. The role decides how the tabs are offered; the
 * agents come from load(), which reads the view, offset, page size and filter at the moment it
 * runs. User actions therefore store their new state first and start a load second, and the
 * listener turns the answer into new list parameters. Dialogs and sheets opened from a row menu
 * lead back to the same reload.
 */
#include "tandrel_studio/home/agent_list.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel_studio/home/agent_dialogs.h"
#include "tandrel_studio/home/agent_grants.h"
#include "tandrel_studio/home/agent_secrets.h"
#include "tandrel_studio/home/agent_spec.h"
#include "tandrel_studio/home/choice_tabs.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/list_paging.h"
#include "tandrel_studio/home/room_list.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/shell/studio_list.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel::studio {

AgentList::AgentList(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      projectId_(std::move(projectId)),
      list_(new StudioList<ManagedAgent>) {
  setObjectName(QStringLiteral("AgentList"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  // Created once and handed to the list again on each rebuild, so a redraw in the middle of typing
  // does not bring in a new, empty field.
  filterField_ = new QLineEdit(this);
  filterField_->hide();
  auto* newAgent = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Agent"));
  setButtonVariant(newAgent, "secondary");
  connect(newAgent, &QPushButton::clicked, this, [this] {
    showNewAgentDialog(this, client_, projectId_).then(this, [this](const QVariant& result) {
      // An empty QVariant converts to false, so a dialog that ends without a result causes no
      // load.
      if (result.toBool()) reload();
    });
  });
  newAgent_ = newAgent;
  // The tabs, or the role's failure in their place, in one toolbar slot.
  auto* trailing = new QWidget;
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  tabs_ = new ChoiceTabs({QStringLiteral("My Agents"), QStringLiteral("All Agents")}, 400,
                         [this](int index) { setView(index == 0 ? AgentView::my : AgentView::all); });
  trailingRow->addWidget(tabs_);
  roleError_ = new ElidedLabel(QString());
  roleError_->setObjectName(QStringLiteral("AgentRoleError"));
  roleError_->setMaximumWidth(400);
  roleError_->hide();
  trailingRow->addWidget(roleError_);
  trailing_ = trailing;
  // The role depends on nothing that changes later, so its loader holds copies. The agents' loader
  // below captures this instead, because it must see the current view, offset and filter on each
  // refresh.
  role_ = std::make_unique<Resource<ProjectRole>>([client = client_, project = projectId_.toStdString()] {
    return client.getProjectRole(project).then([](const ProjectRoleInfo& info) { return info.role; });
  });
  agents_ = std::make_unique<Resource<AgentListPage>>([this] { return load(); });
  // Listen only once both resources exist: rebuild() dereferences role_ and agents_ whichever of
  // them has notified.
  listening_.push_back(role_->addListener([this] { rebuild(); }));
  listening_.push_back(agents_->addListener([this] { rebuild(); }));
  rebuild();
}

AgentList::~AgentList() = default;

// Brings two different listings into one page shape, so that rebuild() need not know which view
// was asked for. Both requests take the same paging and filter.
async::Future<AgentListPage> AgentList::load() {
  const auto filter = roomFilterOf(filter_);
  const std::string project = projectId_.toStdString();
  if (view_ == AgentView::all) {
    return client_.listAgentsPage(project, pageSize_, offset_, filter).then([](const AgentsPage& page) {
      return AgentListPage{page.agents, page.total};
    });
  }
  return client_.listAgentGrantsByUserPage(project, pageSize_, offset_, filter).then([](const AgentGrantsPage& page) {
    AgentListPage result;
    result.total = page.total;
    // Rows follow the order of the grants, and the total taken over above is that of the grant
    // listing.
    for (const auto& grant : page.agentGrants) result.agents.push_back(grant.agent);
    return result;
  });
}

void AgentList::reload() {
  // A filter load that is still waiting would only repeat this one: filter_ already holds the
  // typed text, so the refresh below uses it.
  debounce_.cancel();
  agents_->refresh().ignore();
}

void AgentList::setView(AgentView view) {
  view_ = view;
  // The two views have different lengths. An offset of 200 kept from a long "All Agents" list
  // could lie past the end of a short "My Agents" list.
  offset_ = 0;
  reload();
}

// The text and the offset change at once and only the request waits. A reload or tab change within
// the 250 ms therefore already asks for the new filter, from its first page.
void AgentList::filterChanged(const QString& text) {
  filter_ = text.toLower();
  offset_ = 0;
  debounce_ = async::Timer::singleShot(kFilterDebounce, [this] { agents_->refresh().ignore(); });
}

QWidget* AgentList::rowMenu(const ManagedAgent& agent) {
  const QString name = QString::fromStdString(agent.name);
  MenuItems items;
  // The handlers hold their own copy of the agent, since a load may replace the list's items while
  // the menu or a dialog is still open.
  items.push_back(MenuItem::action(QStringLiteral("Edit..."), icons::kPencil, [this, agent] { openEdit(agent); }));
  items.push_back(MenuItem::action(QStringLiteral("Permissions..."), icons::kCircleUser, [this, agent, name] {
    openSheet(agent, name, QStringLiteral("Edit and assign agent grants"), 600,
              new EditAgentGrants(projectId_, agent, client_));
  }));
  items.push_back(MenuItem::action(QStringLiteral("Secrets..."), icons::kEye, [this, agent, name] {
    openSheet(agent, name, QStringLiteral("Manage agent secrets"), 1000,
              new AgentSecretsSheet(projectId_, agent, client_));
  }));
  items.push_back(MenuItem::action(QStringLiteral("Routes..."), icons::kExternalLink, [this, agent, name] {
    NeighbourViewArguments arguments({{"project", projectId_}, {"agent", name}});
    // This lends the address of the member, not a copy, so the routes view may use the client only
    // as long as this AgentList exists. The agent is passed to it by name, not by id.
    arguments.lend("client", &client_);
    openSheet(agent, name + QStringLiteral(" domains"), QStringLiteral("Manage domains that route to this agent"), 900,
              NeighbourViews::build(QStringLiteral("RoutesConfig"), arguments));
  }));
  auto remove = MenuItem::action(QStringLiteral("Delete"), icons::kTrash, [this, agent] { openDelete(agent); });
  remove.destructive = true;
  items.push_back(std::move(remove));
  return new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items));
}

void AgentList::openEdit(const ManagedAgent& agent) {
  showEditAgentDialog(this, client_, projectId_, agent).then(this, [this](const QVariant& result) {
    if (result.toBool()) reload();
  });
}

void AgentList::openSheet(const ManagedAgent&, const QString& title, const QString& description, int width,
                          QWidget* body) {
  auto* dialog = new Dialog(this, DialogPlacement::sheetRight);
  dialog->setObjectName(QStringLiteral("AgentSheet"));
  dialog->setTitle(title);
  dialog->setDescription(description);
  dialog->setBody(body);
  // The result is ignored, unlike in openEdit(): the grants in such a sheet are saved one by one
  // while it is open, so the way it closes does not tell whether anything changed.
  dialog->setExtent(width);
  // What the sheet changed (grants, secrets, routes) may change the list.
  dialog->open().then(this, [this](const QVariant&) { reload(); });
}

void AgentList::openDelete(const ManagedAgent& agent) {
  showDeleteAgentDialog(this, client_, projectId_, agent).then(this, [this](const QVariant& result) {
    if (result.toBool()) reload();
  });
}

void AgentList::rebuild() {
  // Stays false while the role is loading or has failed, so the "All Agents" tab appears only
  // after a confirmed admin or developer role.
  const bool wide = role_->isReady() && role_->value() &&
                    (*role_->value() == ProjectRole::admin || *role_->value() == ProjectRole::developer);
  // A failed role shows its text in place of the tabs; the view stays.
  if (role_->hasFailed()) roleError_->setFullText(QString::fromStdString(failureTextForm(role_->error())));
  roleError_->setVisible(role_->hasFailed());
  tabs_->setVisible(!role_->hasFailed());
  if (auto* all = tabs_->tab(QStringLiteral("All Agents"))) all->setVisible(wide);
  // Until the role is known the tabs can be seen but not used.
  tabs_->setEnabled(role_->isReady());
  tabs_->setChosen(view_ == AgentView::my ? 0 : 1);

  StudioListParams<ManagedAgent> params;
  if (agents_->value()) params.items = agents_->value()->agents;
  params.loading = agents_->isLoading();
  params.error = agents_->hasFailed() ? agents_->error() : nullptr;
  params.errorTitle = QStringLiteral("Unable to load data");
  params.emptyText = filter_.isEmpty() ? QStringLiteral("You don't have any agents") : QStringLiteral("No agents found");
  params.actions = {newAgent_};
  params.trailingActions = {trailing_};
  params.filterController = filterField_;
  params.filterPlaceholder = QStringLiteral("Filter agents");
  params.filterText = filter_;
  params.onFilterChanged = [this](const QString& text) { filterChanged(text); };
  params.onRefresh = [this] { reload(); };
  params.onRowTap = [this](int index) {
    const auto& items = list_->items();
    // The index is checked against the list's own items, the ones the tapped row was drawn from,
    // rather than against the latest answer in agents_.
    if (index < 0 || index >= int(items.size())) return;
    go(this, agentPath(projectId_, QString::fromStdString(items[std::size_t(index)].name)));
  };
  params.offset = offset_;
  params.pageSize = pageSize_;
  params.total = agents_->value() ? agents_->value()->total : 0;
  connectFilterAndPaging(params, offset_, pageSize_, filter_, filterField_, [this] { reload(); });
  // Splits what the 100 pixel actions column leaves over. At a width of 1100 the names get 1000 *
  // 0.45 = 450 and the models 550, which with the 100 fills the row. Below 100 the result is held
  // at 0, and an unbounded width gives no fixed extent, as there is nothing to take a share of.
  const auto share = [](double part) {
    return [part](const StudioListConstraints& c) -> std::optional<StudioListExtent> {
      if (!std::isfinite(c.maxWidth)) return std::nullopt;
      return StudioListExtent::fixed(std::max(0.0, (c.maxWidth - 100) * part));
    };
  };
  StudioListColumn<ManagedAgent> name;
  name.header = QStringLiteral("Agent");
  name.cellBuilder = [](QWidget*, const ManagedAgent& agent) { return new ElidedLabel(QString::fromStdString(agent.name)); };
  name.width = share(0.45);
  StudioListColumn<ManagedAgent> models;
  models.header = QStringLiteral("Models");
  models.cellBuilder = [](QWidget*, const ManagedAgent& agent) { return new ElidedLabel(modelSummary(agent)); };
  models.width = share(0.55);
  StudioListColumn<ManagedAgent> actions;
  actions.cellBuilder = [this](QWidget*, const ManagedAgent& agent) { return rowMenu(agent); };
  // Must match the 100 subtracted in share(), or the three columns no longer add up to the row's
  // width.
  actions.width = [](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(100);
  };
  actions.alignment = Qt::AlignRight | Qt::AlignVCenter;
  params.columns = {std::move(name), std::move(models), std::move(actions)};
  list_->setParams(std::move(params));
}

}  // namespace tandrel::studio
