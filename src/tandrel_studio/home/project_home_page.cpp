/*
 * Shows one project as a selector and tab list beside the chosen tab's page, under a billing
 * notice and a floating menu. Three resources (project list, status, role) each call rebuild()
 * when they change, and rebuild() works out the whole view again from their current values and
 * from projectId_ and tab_. The frame is kept between rebuilds, while the navigation, content and
 * menu each compare a text key and are rebuilt only when it differs. A navigation reaches the page
 * through updateParameters(), which must store the new client, id and tab before it refreshes,
 * because the loaders read those members when they run.
 */
#include "tandrel_studio/home/project_home_page.h"

#include "auth/key_value_store.h"
#include "components/ui/badge.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "session/tandrel_config.h"
#include "session/utils/short_id.h"
#include "tandrel_studio/accounts/new_project_form.h"
#include "tandrel_studio/home/project_tab_pages.h"
#include "tandrel_studio/home/project_tabs.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/main_menu.h"
#include "tandrel_studio/shell/studio_page_header.h"
#include "tandrel_studio/shell/switch_project_dialog.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A missing key and a value that is not a string both give a null QString, so callers can't tell
// either from an empty text.
QString projectText(const Json& project, const char* key) {
  const auto it = project.find(key);
  return it != project.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The red notice of a project whose rooms are off; a click anywhere on it
// opens the billing tab.
class OutOfCreditsNotice final : public QWidget {
public:
  explicit OutOfCreditsNotice(std::function<void()> onPressed) : onPressed_(std::move(onPressed)) {
    setObjectName(QStringLiteral("OutOfCreditsNotice"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 0);
    layout->addWidget(new InlineAlert(InlineAlert::Variant::destructive,
                                      QStringLiteral("Rooms in this project are disabled because your account is out "
                                                     "of credits. Add more credits to re-enable rooms."),
                                      {}, icons::kTriangleAlert));
  }

protected:
  // Accepting the press makes this widget the one that receives the matching release; an ignored
  // press would pass to the parent and the release handler below would not run.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must still be inside the notice, so dragging off before letting go cancels the
    // click.
    if (rect().contains(event->position().toPoint()) && onPressed_) onPressed_();
  }

private:
  std::function<void()> onPressed_;
};

// The navigation and content panels: the navigation takes 0.2 of the width
// at first and stays within its shares when the user drags or the window
// resizes.
class ProjectPanels final : public QSplitter {
public:
  ProjectPanels(double share, double minShare, double maxShare)
      : QSplitter(Qt::Horizontal), share_(share), minShare_(minShare), maxShare_(maxShare) {}

protected:
  // Turns the shares into pixel limits at every resize. At a width of 1000 with shares 0.2, 0.14
  // and 0.3 the navigation may be 140 to 300 wide and starts at 200, leaving 800 for the content.
  void resizeEvent(QResizeEvent* event) override {
    QSplitter::resizeEvent(event);
    // The limits and the two-entry size list below assume exactly two panels, so resizes that come
    // before both are added do nothing.
    if (count() != 2) return;
    const int total = event->size().width();
    widget(0)->setMinimumWidth(int(total * minShare_));
    widget(0)->setMaximumWidth(int(total * maxShare_));
    // The starting split is applied once, at the first resize with a real width. Doing it at every
    // resize would throw away the position the user dragged the handle to.
    if (!sized_ && total > 0) {
      setSizes({int(total * share_), total - int(total * share_)});
      sized_ = true;
    }
  }

private:
  double share_;
  double minShare_;
  double maxShare_;
  bool sized_ = false;
};

}  // namespace

ProjectNavItem::ProjectNavItem(char32_t icon, const QString& text, bool selected, QWidget* parent)
    : QPushButton(parent), label_(new ElidedLabel(text)), selected_(selected) {
  setButtonVariant(this, selected ? "secondary" : "ghost");
  setFixedHeight(40);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  // The text sits in a child label, so the button's own text is empty and a screen reader needs
  // the name set here.
  setAccessibleName(text);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(8);
  row->addWidget(new GlyphView(icon, 16));
  row->addWidget(label_, 1);
  // Without this the label would be the target of clicks on the text instead of the button
  // underneath.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Gives the uncut text, so navigationItem() finds an item even when a narrow panel shows it with
// an ellipsis.
QString ProjectNavItem::itemText() const { return label_->fullText(); }

ProjectHomePage::ProjectHomePage(Tandrel client, QString projectId, std::optional<QString> tab, QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      projectId_(std::move(projectId)),
      tab_(resolveProjectTab(tab)),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("ProjectHomePage"));
  layout_->setContentsMargins(0, 0, 0, 0);
  // The loaders capture the page and read client_ and projectId_ at each run, so a later refresh
  // uses whatever those members hold then, with no need to recreate the resources.
  projects_ = std::make_unique<Resource<std::vector<Json>>>([this] { return client_.listProjects(); });
  status_ = std::make_unique<Resource<bool>>([this] { return client_.getStatus(projectId_.toStdString()); });
  role_ = std::make_unique<Resource<ProjectRoleInfo>>([this] { return client_.getProjectRole(projectId_.toStdString()); });
  // The subscriptions are kept in listening_, which the class declares after the resources. It is
  // therefore destroyed first, and no listener is left attached while the resources go.
  for (ChangeEmitter* resource : std::initializer_list<ChangeEmitter*>{projects_.get(), status_.get(), role_.get()}) {
    listening_.push_back(resource->addListener([this] { rebuild(); }));
  }
  rebuild();
}

ProjectHomePage::~ProjectHomePage() = default;

void ProjectHomePage::loadProject() { projects_->refresh().ignore(); }

void ProjectHomePage::loadStatusAndRole() {
  status_->refresh().ignore();
  role_->refresh().ignore();
}

// The three members are replaced before the requests start, since the loaders read them. The
// closing rebuild() shows the new tab straight away with the answers already at hand, and the
// listeners rebuild again as fresh ones arrive.
void ProjectHomePage::updateParameters(Tandrel client, QString projectId, std::optional<QString> tab) {
  tab_ = resolveProjectTab(tab);
  // Every route build brings a new client, so every navigation asks again.
  client_ = std::move(client);
  projectId_ = std::move(projectId);
  loadStatusAndRole();
  loadProject();
  rebuild();
}

// Choosing the project already shown changes nothing. Otherwise the id is stored first, so that
// the status and role requests ask about the new project; the list is not asked for again here, as
// it is searched by id.
void ProjectHomePage::switchProject(const QString& id) {
  if (id == projectId_) return;
  projectId_ = id;
  loadStatusAndRole();
  auth::localStore().set("last_project_id", id.toStdString());
  go(this, projectPath(id));
}

void ProjectHomePage::openProjectSwitcher() {
  // The dialog gets a copy of the list as it stands now, or an empty one if no list has arrived
  // yet.
  const auto& projects = projects_->value();
  showSwitchProjectDialog(
      this, projectId_, [this] { openNewProjectDialog(); },
      [this](const Json& project) { switchProject(projectText(project, "id")); },
      projects ? *projects : std::vector<Json>{})
      .ignore();
}

void ProjectHomePage::openNewProjectDialog() { showNewProjectDialog(this, client_).ignore(); }

// An absent role means either that no answer has come or that the last request failed. The
// navigation, content and menu all take the role from here, so they treat both cases alike.
std::optional<ProjectRoleInfo> ProjectHomePage::roleInfo() const {
  // While a fresh request runs the previous answer stands.
  if (role_->hasFailed()) return std::nullopt;
  return role_->value();
}

// The pointer leads into the list held by projects_ and is good only until that list is replaced,
// so use it within one rebuild and don't store it. Null covers both a missing list and an unknown
// id, which is why rebuild() checks for the list first.
const Json* ProjectHomePage::currentProject() const {
  const auto& projects = projects_->value();
  if (!projects) return nullptr;
  for (const auto& project : *projects) {
    if (projectText(project, "id") == projectId_) return &project;
  }
  return nullptr;
}

std::vector<ProjectNavItem*> ProjectHomePage::navigationItems() const {
  // The layout pointer clears itself when the main view is destroyed, so the loader and not-found
  // views give an empty result.
  if (!navLayout_) return {};
  std::vector<ProjectNavItem*> items;
  for (int i = 0; i < navLayout_->count(); ++i) {
    if (auto* item = qobject_cast<QWidget*>(navLayout_->itemAt(i)->widget()); item) {
      // ProjectNavItem declares no Q_OBJECT, so a dynamic_cast is needed to tell it from the
      // selector, which is a plain QPushButton in the same layout.
      if (auto* nav = dynamic_cast<ProjectNavItem*>(item)) items.push_back(nav);
    }
  }
  return items;
}

ProjectNavItem* ProjectHomePage::navigationItem(const QString& text) const {
  for (auto* item : navigationItems()) {
    if (item->itemText() == text) return item;
  }
  return nullptr;
}

// Picks one of three bodies: a loader or failure text while there is no list, a not-found view
// when the list lacks the id, or the main view. A list that is still held wins over a failure,
// because the value is tested first.
void ProjectHomePage::rebuild() {
  QWidget* next = nullptr;
  const Json* project = nullptr;
  if (!projects_->value()) {
    // The whole page waits for the list, or shows its failure.
    if (projects_->hasFailed()) {
      next = new CenteredText(QString::fromStdString(failureTextForm(projects_->error())));
    } else {
      // A loader already on show is used again, so repeated notifications during loading don't
      // swap it for a new one.
      next = dynamic_cast<CenteredProgress*>(body_.data()) ? body_.data() : new CenteredProgress;
    }
    swapChild(layout_, body_, next);
    // The menu is only hidden here, not destroyed; rebuildMenu() shows it again once a list is
    // available.
    if (menu_) menu_->hide();
    return;
  }
  project = currentProject();
  if (!project) {
    // The not-found view holds nothing that depends on the data, so it is left in place and only
    // the menu is brought up to date.
    if (body_ && body_->objectName() == QLatin1String("ProjectNotFound")) {
      rebuildMenu(nullptr);
      return;
    }
    auto* missing = new QWidget;
    missing->setObjectName(QStringLiteral("ProjectNotFound"));
    auto* column = new QVBoxLayout(missing);
    column->addStretch();
    auto* text = new QLabel(QStringLiteral("Project was not found"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* button = new QPushButton(QStringLiteral("Switch Project"));
    setButtonVariant(button, "outline");
    connect(button, &QPushButton::clicked, this, [this] { openProjectSwitcher(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch();
    // The main view leaves the page here, so the next project that is found has to build a new
    // one.
    main_ = nullptr;
    swapChild(layout_, body_, missing);
  } else {
    rebuildMain(*project);
  }
  rebuildMenu(project);
}

void ProjectHomePage::rebuildMain(const Json& project) {
  // The frame is built only when it isn't the current body, as on the first list or after the
  // not-found view. Later rebuilds keep it, and with it the position of the splitter.
  if (!main_ || body_ != main_) {
    auto* main = new QWidget;
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* notice = new OutOfCreditsNotice([this] { go(this, projectPath(projectId_, "billing")); });
    notice->hide();
    column->addWidget(notice);
    auto* splitter = new ProjectPanels(kNavShare, kNavMinShare, kNavMaxShare);
    splitter->setObjectName(QStringLiteral("ProjectPanels"));
    splitter->setChildrenCollapsible(false);
    auto* navScroll = new QScrollArea;
    navScroll->setObjectName(QStringLiteral("project-nav"));
    navScroll->setWidgetResizable(true);
    navScroll->setFrameShape(QFrame::NoFrame);
    navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* navBox = new QWidget;
    auto* navLayout = new QVBoxLayout(navBox);
    navLayout->setContentsMargins(8, 8, 8, 8);
    navLayout->setSpacing(2);
    navScroll->setWidget(navBox);
    auto* contentBox = new QWidget;
    contentBox->setObjectName(QStringLiteral("project-content"));
    auto* contentLayout = new QVBoxLayout(contentBox);
    contentLayout->setContentsMargins(16, 8, 16, 16);
    splitter->addWidget(navScroll);
    splitter->addWidget(contentBox);
    // Width gained or lost in a resize is shared 2 to 8, which matches the starting share of 2 /
    // (2 + 8) = 0.2.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 8);
    column->addWidget(splitter, 1);
    main_ = main;
    notice_ = notice;
    splitter_ = splitter;
    navLayout_ = navLayout;
    contentLayout_ = contentLayout;
    // The new layouts are empty, so the old content pointer and both keys have to go. A key that
    // still matched could make the steps below return early and leave a panel blank.
    content_ = nullptr;
    contentKey_.clear();
    navKey_.clear();
    swapChild(layout_, body_, main);
  }
  // The notice needs a definite "false" from the status request. A failed or unanswered request
  // keeps it hidden.
  notice_->setVisible(!status_->hasFailed() && status_->value() && !*status_->value());
  rebuildNavigation(project);
  rebuildContent(project);
  // Placed last because the notice may just have appeared or gone, which moves the menu's top
  // edge.
  placeMenu();
}

void ProjectHomePage::rebuildNavigation(const Json& project) {
  const auto role = roleInfo();
  // The key covers everything the navigation is drawn from, including the whole project record.
  // For the role part, a developer whose role has the number 2 gives "2d", the same role without
  // developer rights gives "2", and no role gives "-".
  const QString key = projectId_ + "\n" + tab_ + "\n" + QString::fromStdString(project.dump()) + "\n" +
                      (role ? QString::number(int(role->role)) + (role->isDeveloper ? "d" : "") : QString("-"));
  if (key == navKey_ && selector_) return;
  navKey_ = key;
  // takeAt() hands over the layout item but not its widget, so the two are freed separately.
  // deleteLater() lets a widget whose own click led here finish its handler before it is
  // destroyed.
  while (auto* item = navLayout_->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  auto* selector = new QPushButton;
  selector->setObjectName(QStringLiteral("ProjectSelector"));
  setButtonVariant(selector, "ghost");
  selector->setFixedHeight(40);
  selector->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(selector);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(8);
  row->addWidget(new GlyphView(icons::kFolderKanban, 16));
  const QString name = projectText(project, "name");
  // The replacement text stands for a name that is missing or not a string; a name that is an
  // empty string is shown as it is.
  auto* label = new ElidedLabel(project.contains("name") && project["name"].is_string() ? name
                                                                                         : QStringLiteral("Missing Project"));
  QFont bold = label->font();
  bold.setWeight(QFont::DemiBold);
  label->setFont(bold);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(label, 1);
  row->addWidget(new GlyphView(icons::kChevronDown, 16));
  selector->setAccessibleName(label->fullText());
  connect(selector, &QPushButton::clicked, this, [this] { openProjectSwitcher(); });
  selector_ = selector;
  navLayout_->addWidget(selector);
  for (const ProjectTab* tab : visibleProjectTabs(roleInfo())) {
    auto* item = new ProjectNavItem(tab->icon, *tab->item, tab->tab == tab_);
    // The tab's segment is copied into the handler, while the project id is read at the click.
    connect(item, &QPushButton::clicked, this, [this, segment = tab->tab] { go(this, projectPath(projectId_, segment)); });
    navLayout_->addWidget(item);
  }
  navLayout_->addStretch();
  // Shown now rather than on the layout's queued show, so a click right
  // after a rebuild lands on the new items.
  for (int i = 0; i < navLayout_->count(); ++i) {
    if (auto* widget = navLayout_->itemAt(i)->widget(); widget && navLayout_->parentWidget()->isVisible()) widget->show();
  }
  // Computes the geometry now, so the new items already have their final places when the next
  // click arrives.
  navLayout_->activate();
}

void ProjectHomePage::rebuildContent(const Json& project) {
  // The project record is left out of the key on purpose of keeping the page: a refreshed list
  // doesn't rebuild the tab and lose its state. A role change rebuilds it only when it changes the
  // gate text for this tab.
  const QString key = projectId_ + "\n" + tab_ + "\n" + projectTabPageGate(tab_, roleInfo());
  if (content_ && key == contentKey_) return;
  contentKey_ = key;
  QWidget* next = nullptr;
  // The title comes first: a tab outside the table builds no page at all.
  if (const auto title = projectPageTitle(tab_)) {
    // The page is given the address of client_, so a client assigned later by updateParameters()
    // is seen through the same pointer, and the page must not outlive this object.
    auto* page = buildProjectTabPage(tab_, &client_, projectId_, roleInfo(), project);
    tabPage_ = page;
    next = new StudioPageLayout(*title, {}, page);
  } else {
    auto* invalid = new CenteredText(QStringLiteral("Invalid tab"));
    tabPage_ = invalid;
    next = invalid;
  }
  swapChild(contentLayout_, content_, next);
}

void ProjectHomePage::rebuildMenu(const Json* project) {
  const auto role = roleInfo();
  MainMenu::Params params;
  if (project) params.projectName = projectText(*project, "name");
  params.onChangeProject = [this] { openProjectSwitcher(); };
  // The account link needs all of these: an admin role, account management switched on, a billing
  // address, and a project id that converts to a short one. If one is lacking the menu is built
  // without the link.
  if (role && role->role == ProjectRole::admin) {
    const auto config = appConfig();
    if (config && config->accountManagementEnabled() && !config->billingUrl().empty()) {
      if (const auto shortId = maybeFromUUID(projectId_.toStdString())) {
        QUrl url(QString::fromStdString(config->billingUrl()));
        // setPath() replaces whatever path the configured address had instead of adding to it.
        url.setPath("/p/" + QString::fromStdString(*shortId));
        params.accountManagementUrl = url;
      }
    }
  }
  // "\x01" stands for having no project at all, so that case differs from a project whose name is
  // empty. The key must be taken before params is moved into the menu.
  const QString key = params.projectName.value_or("\x01") + "\n" +
                      (params.accountManagementUrl ? params.accountManagementUrl->toString() : QString());
  if (!menu_ || key != menuKey_) {
    delete menu_;
    menu_ = new MainMenu(std::move(params), this);
    menuKey_ = key;
  }
  menu_->show();
  placeMenu();
}

// The menu is a child of the page outside its layout, so it is positioned by hand after each
// resize or rebuild. On a page 1000 wide, a menu 200 wide goes to x = 1000 - 200 - 16 = 784, and
// to y = 8, or 68 below a visible notice 60 high.
void ProjectHomePage::placeMenu() {
  if (!menu_) return;
  menu_->adjustSize();
  const int top = notice_ && notice_->isVisible() ? notice_->sizeHint().height() : 0;
  menu_->move(width() - menu_->width() - 16, top + 8);
  // Views swapped in after the menu was made may lie above it, so it is brought to the front
  // again.
  menu_->raise();
}

void ProjectHomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeMenu();
}

}  // namespace tandrel::studio
