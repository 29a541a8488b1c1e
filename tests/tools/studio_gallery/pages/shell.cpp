// The shell's shared pieces: the main menu, the profile and project
// switchers, a list page of 10 000 rows with its skeleton and error view,
// the room picker, the restart banner at each of its width bands, the update
// dialog in its states and the usage graph.

#include "gallery_page.h"

#include "auth/key_value_store.h"
#include "auth/shared_profiles_file.h"
#include "auth/tandrel_auth.h"
#include "components/ui/context_menu.h"
#include "components/ui/form.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/popover_controller.h"
#include "components/ui/press_watcher.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "desktop_updater/desktop_update_controller.h"
#include "tandrel_studio/shell/desktop_update_check_dialog.h"
#include "tandrel_studio/shell/desktop_update_restart_banner.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/main_menu.h"
#include "tandrel_studio/shell/room_selector.h"
#include "tandrel_studio/shell/shared_profile_switcher_dialog.h"
#include "tandrel_studio/shell/studio_list.h"
#include "tandrel_studio/shell/studio_page_header.h"
#include "tandrel_studio/shell/switch_project_dialog.h"
#include "tandrel_studio/shell/usage_graph.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace tandrel::gallery {
namespace {

using namespace studio;
using namespace std::chrono_literals;

// Keeps `object` alive as long as `view`.
template <class T>
void keepWith(QWidget* view, std::shared_ptr<T> object) {
  // The empty lambda holds a reference through its capture. Qt drops the connection together with
  // its sender, and the capture goes with it. Several calls on one view each hold their own
  // object.
  QObject::connect(view, &QObject::destroyed, [object] {});
}

// A null role leaves the property unset, so the label keeps its default look. Wrapping lets long
// captions grow downwards instead of widening the page.
QLabel* text(const QString& content, const char* role = nullptr) {
  auto* label = new QLabel(content);
  if (role) label->setProperty("role", role);
  label->setWordWrap(true);
  return label;
}

// A page with a heading and a muted line, as dialogs open over.
QWidget* backdrop(const QString& title, const QString& caption) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 24, 32, 24);
  layout->addWidget(new StudioPageHeader(title));
  layout->addWidget(text(caption, "muted"));
  layout->addStretch();
  return view;
}

// The signed-in user the menu shows, in a store of its own.
void signInGalleryUser() {
  // Both are static, so the replacement store is installed on the first call and stays for the
  // rest of the run. `scoped` is declared after the store it refers to and is therefore destroyed
  // before it. It has to be in place before `setUser`, which would otherwise act on the normal
  // local store.
  static auth::MemoryKeyValueStore store;
  static auth::ScopedLocalStore scoped(store);
  auth::TandrelAuth::current().setUser(
      Json{{"id", "u1"}, {"first_name", "Ann"}, {"last_name", "Lee"}, {"email", "ann.lee@example.com"}});
}

// An updater that answers every check at once with `result` (null: no update).
class InstantUpdatePlatform final : public DesktopUpdatePlatform {
public:
  // The shape of `result` picks the outcome: a string is an error message, null means no update,
  // and an object describes the update. With `answers` false the result is not looked at.
  explicit InstantUpdatePlatform(Json result, bool answers = true) : result_(std::move(result)), answers_(answers) {}
  async::Future<std::optional<DesktopUpdateInfo>> checkAndDownloadUpdate(const DesktopUpdateConfig&) override {
    // Tested first, so a null result with `answers` false stays pending rather than being reported
    // as no update. Nothing completes `pending_`, which keeps the dialog in its checking state.
    if (!answers_) return pending_.future();
    if (result_.is_string()) {
      return async::Future<std::optional<DesktopUpdateInfo>>::failed(StateError(result_.get<std::string>()));
    }
    if (result_.is_null()) return async::Future<std::optional<DesktopUpdateInfo>>::value(std::nullopt);
    return async::Future<std::optional<DesktopUpdateInfo>>::value(DesktopUpdateInfo::fromMethodChannelValue(result_));
  }
  // Reports success without restarting anything, so pressing a restart button in the gallery
  // leaves it running.
  async::Future<void> restartToUpdate() override { return async::readyFuture(); }

private:
  Json result_;
  bool answers_;
  async::Completer<std::optional<DesktopUpdateInfo>> pending_;
};

// A controller that has checked once against `platform` on a platform with
// an updater (or without one, for the unsupported state).
std::shared_ptr<DesktopUpdateController> checkedController(std::shared_ptr<DesktopUpdatePlatform> platform,
                                                           bool supported = true, bool check = true) {
  // The support override lasts only until this function returns. Code that reads it later, such as
  // the dialog's own check, needs a scope of its own, as `addDialogView` makes.
  ScopedDesktopUpdatePlatformSupport support(supported);
  auto controller = std::make_shared<DesktopUpdateController>(
      DesktopUpdateConfig::fromSettings("com", "https://example.test/appcast.xml", ""), std::move(platform));
  // The platform's answer is already complete, but its continuations still wait in the microtask
  // queue. Draining it here means callers get a controller that has settled, and a banner built
  // next shows the result at once. Without a check the controller is returned untouched.
  if (check) {
    controller->checkAndDownloadInBackground().ignore();
    async::drainMicrotasks();
  }
  return controller;
}

// ---- Main menu.

QWidget* mainMenuView(QWidget*) {
  // The user has to be set before the menu is built below, so that the menu finds a signed-in
  // account from the start.
  signInGalleryUser();
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(24, 16, 24, 16);
  auto* top = new QHBoxLayout;
  top->addWidget(new StudioPageHeader("Acme Robotics"), 1);
  MainMenu::Params params;
  params.projectName = "Acme Robotics";
  params.onChangeProject = [] {};
  params.accountManagementUrl = QUrl("https://accounts.example.test/acme");
  auto* menu = new MainMenu(params);
  top->addWidget(menu, 0, Qt::AlignTop);
  layout->addLayout(top);
  layout->addWidget(text("The account menu of a project page; this desktop has no update row.", "muted"));
  layout->addStretch();
  return view;
}

void openMainMenu(QWidget* view) {
  // Opens the menu through its controller instead of a simulated click, so it does not depend on
  // the button's position or on focus.
  if (auto* menu = findDescendant<MainMenu>(view)) menu->menuController().open();
}

// ---- Profile switcher over three profiles of a temporary HOME.

QWidget* profileSwitcherView(QWidget*) {
  auto* view = backdrop("Switch profile", "Three saved sign-ins; a switch to Bob is in progress.");
  // Destroying a QTemporaryDir deletes its directory, so it is shared and tied to the view; as a
  // plain local it would take the settings file with it when this function returns.
  auto home = std::make_shared<QTemporaryDir>();
  const QString file = home->filePath(".tandrel/settings.json");
  QDir().mkpath(home->filePath(".tandrel"));
  auto entry = [](const std::string& id, const std::string& first, const std::string& last, const char* api) {
    Json e = {{"profile", {{"id", id}, {"first_name", first}, {"last_name", last}, {"email", id + "@example.com"}}},
              {"session", {{"access_token", "t-" + id}}}};
    // A missing address is written as an explicit JSON null, which gives the third profile an
    // entry without a server.
    e["api_url"] = api ? Json(api) : Json(nullptr);
    return e;
  };
  QFile out(file);
  // `out` is closed, and so flushed, when this function returns. `openProfileSwitcher` needs the
  // view returned from here, so it reads a complete file.
  if (out.open(QIODevice::WriteOnly)) {
    out.write(QByteArray::fromStdString(
        Json{{"active_user_id", "ann"},
             {"users",
              {{"ann", entry("ann", "Ann", "Lee", "https://api.tandrel.com")},
               {"bob", entry("bob", "Bob", "Stone", "https://api.staging.example.test")},
               {"cat", entry("cat", "Cat", "Moreno-Villanueva", nullptr)}}}}
            .dump(2)));
  }
  keepWith(view, home);
  // The builder and the opener share nothing but the widget, so the file's path travels between
  // them as a property.
  view->setProperty("profilesFile", file);
  return view;
}

void openProfileSwitcher(QWidget* view) {
  const auto file = view->property("profilesFile").toString().toStdString();
  // This completer is never completed, so switching to "bob" stays in progress for as long as the
  // view exists.
  auto never = std::make_shared<async::Completer<void>>();
  keepWith(view, never);
  SharedProfileSwitcherDialog::Params params;
  // The file is read again on each load, and the result is wrapped in a future that is already
  // complete.
  params.loadProfiles = [file] {
    return async::Future<auth::SharedProfileSettingsSnapshot>::value(auth::loadSharedProfileSettingsFromFile(file));
  };
  params.activateProfile = [never](const auth::SharedProfile&) { return never->future(); };
  params.onProfileActivated = [](QWidget*, const auth::SharedProfile&) {};
  SharedProfileSwitcherDialog::open(view, params).ignore();
  // The click waits a frame because the profile rows depend on the loaded snapshot and may not
  // exist as soon as `open` returns. The search starts at the window, since the dialog lies over
  // the view, and a missing button is tolerated.
  afterNextFrame(view, [view] {
    if (auto* switcher = findDescendant<SharedProfileSwitcherDialog>(view->window())) {
      if (auto* button = switcher->switchButton("bob")) button->click();
    }
  });
}

// ---- Project switcher.

QWidget* projectSwitcherView(QWidget*) { return backdrop("Acme Robotics", "Choosing another project."); }

void openProjectSwitcher(QWidget* view) {
  // The entries cover the awkward cases: p3 has a name long enough to test the available width and
  // p4 has no name at all. "p1" is passed below as the current project.
  std::vector<Json> projects = {{{"id", "p1"}, {"name", "Acme Robotics"}},
                                {{"id", "p2"}, {"name", "Design reviews"}},
                                {{"id", "p3"}, {"name", "Customer support agents for the spring launch campaign"}},
                                {{"id", "p4"}},
                                {{"id", "p5"}, {"name", "Research"}}};
  showSwitchProjectDialog(view, "p1", [] {}, [](const Json&) {}, projects).ignore();
}

// ---- List page.

struct Member {
  int index;
  QString name;
  QString email;
  QString role;
  QString joined;
};

// Rows are derived from the index alone, so each run shows the same list. Row 42 takes first[2],
// last[4] and roles[2] and reads "43 days ago". Names repeat every 80 rows, but the index in the
// address keeps e-mails unique.
std::vector<Member> members(int count) {
  static const char* first[] = {"Ann", "Bob", "Cat", "Dev", "Eli", "Fay", "Gus", "Hal", "Ivy", "Jon"};
  static const char* last[] = {"Lee", "Stone", "Moreno", "Patel", "Okafor", "Nguyen", "Schmidt", "Rossi"};
  static const char* roles[] = {"Admin", "Member", "Developer", "Viewer"};
  std::vector<Member> out;
  out.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    const QString name = QStringLiteral("%1 %2").arg(first[i % 10], last[(i / 10) % 8]);
    out.push_back({i, name, name.toLower().replace(' ', '.') + QStringLiteral("%1@example.com").arg(i),
                   roles[i % 4], QStringLiteral("%1 days ago").arg(1 + i % 90)});
  }
  return out;
}

// The width is captured by value because the rule outlives this call; the constraints are ignored,
// so the column does not react to the page width.
StudioListWidthRule fixedColumn(double px) {
  return [px](const StudioListConstraints&) { return StudioListExtent::fixed(px); };
}

// Name and E-mail carry no width rule of their own, while the other three columns are fixed at
// 120, 120 and 64 pixels. The order matters to `openRowMenu`, which finds the menu button by its
// column index, 4.
std::vector<StudioListColumn<Member>> memberColumns() {
  auto label = [](const QString& value, const char* role = nullptr) {
    auto* l = new ElidedLabel(value);
    if (role) l->setProperty("role", role);
    return l;
  };
  return {
      {"Name", [label](QWidget*, const Member& m) { return label(m.name); }, {}, std::nullopt, true},
      {"E-mail", [label](QWidget*, const Member& m) { return label(m.email, "muted"); }},
      {"Role", [label](QWidget*, const Member& m) { return label(m.role); }, fixedColumn(120)},
      {"Joined", [label](QWidget*, const Member& m) { return label(m.joined, "muted"); }, fixedColumn(120)},
      {"",
       [](QWidget*, const Member&) {
         return new ShadMenuButton(ShadMenuButton::standardTrigger(),
                                   {MenuItem::action("Change role", icons::kPencil, [] {}),
                                    MenuItem::action("Copy e-mail", icons::kCopy, [] {}), MenuItem::divider(), [] {
                                      // A lambda called on the spot, so that `destructive` can be
                                      // set on the item before it joins the list.
                                      auto item = MenuItem::action("Remove member", icons::kTrash, [] {});
                                      item.destructive = true;
                                      return item;
                                    }()});
       },
       fixedColumn(64), Qt::AlignRight | Qt::AlignVCenter},
  };
}

// A members page as the project's pages build one: it owns the rows, the
// filter text and the paging numbers, filters the 10 000 rows locally on
// every edit and hands the list new parameters after each change.
class MembersPage final {
public:
  // A loading or failed page starts without rows, which spares building 10 000 members that would
  // not be shown. The filter text is kept both in the field and in `filterText_`, so the first
  // `show` already filters by it.
  MembersPage(bool loading, bool failed, const QString& filter)
      : loading_(loading), failed_(failed), all_(loading || failed ? std::vector<Member>{} : members(10'000)),
        filter_(new QLineEdit(filter)), list_(new StudioList<Member>) {
    filterText_ = filter;
    invite_ = new QPushButton("Invite members");
    setButtonVariant(invite_, "primary");
    invite_->setIcon(glyphIcon(icons::kPlus, color(colors::kPrimaryForeground)));
  }

  [[nodiscard]] StudioList<Member>* list() const { return list_; }

  // Builds the full parameter set from the current state and replaces the list's old one. `self`
  // has to be the shared pointer that owns this object, as the callbacks are made from it.
  void show(const std::shared_ptr<MembersPage>& self) {
    // The list stores these callbacks, so they hold the page weakly: they do not prolong its life,
    // and one that arrives after the page is gone does nothing.
    std::weak_ptr<MembersPage> weak = self;
    auto rebuild = [weak](const QString& text) {
      if (auto page = weak.lock()) {
        page->filterText_ = text;
        page->show(page);
      }
    };
    // The filter ignores outer spaces and case. Names are lowered for the comparison; addresses
    // are built in lower case already. The filter "ann" matches one first name in ten, so 1000 of
    // the 10 000 rows remain.
    const QString needle = filterText_.trimmed().toLower();
    StudioListParams<Member> params;
    for (const auto& member : all_) {
      if (needle.isEmpty() || member.name.toLower().contains(needle) || member.email.contains(needle)) {
        params.items.push_back(member);
      }
    }
    const auto shown = (long long)params.items.size();
    params.columns = memberColumns();
    params.loading = loading_;
    if (failed_) params.error = std::make_exception_ptr(StateError("HttpException: Failed to list members."));
    params.emptyText = "No members found";
    params.actions = {invite_};
    // The same field is handed over on each rebuild, and so is the invite button above. A new
    // field would lose the cursor while the user is still typing.
    params.filterController = filter_;
    params.filterPlaceholder = "Filter members";
    params.filterText = filterText_;
    params.onFilterChanged = rebuild;
    params.onFilterCleared = [weak, rebuild] {
      if (auto page = weak.lock()) page->filter_->clear();
      // Follows the clearing of the field explicitly, so the full list returns whether or not
      // clearing reported an edit of its own.
      rebuild({});
    };
    params.onRefresh = [] {};
    params.onRowTap = [](int) {};
    // The whole result is one page here, to show the table at 10 000 rows.
    params.offset = 0;
    params.pageSize = 100;
    // Counts the rows that passed the filter, not the 10 000 behind it, so the total follows each
    // edit.
    params.total = shown;
    params.onPageSizeChanged = [](int) {};
    params.onPreviousPage = [] {};
    params.onNextPage = [] {};
    list_->setParams(std::move(params));
  }

private:
  bool loading_;
  bool failed_;
  std::vector<Member> all_;
  // Held weakly because the field belongs to the widget tree, not to this object; the pointer
  // turns null if the tree deletes it.
  QPointer<QLineEdit> filter_;
  QString filterText_;
  QPushButton* invite_;
  StudioList<Member>* list_;
};

QWidget* listView(bool loading, bool failed, const QString& filter = {}) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(24, 16, 24, 16);
  auto page = std::make_shared<MembersPage>(loading, failed, filter);
  // Has to come after the shared pointer exists, because `show` takes it to build its callbacks;
  // the constructor could not do this itself. `keepWith` below then holds the page once this
  // function's own reference is gone.
  page->show(page);
  layout->addWidget(new StudioPageLayout("Members", "People and agents of the project", page->list()), 1);
  keepWith(view, page);
  return view;
}

void openRowMenu(QWidget* view) {
  auto* list = findDescendant<StudioListView>(view);
  if (!list) return;
  // Scrolling first brings row 42 near the visible range, and processing events lets the table act
  // on the scroll before its cell is asked for. A missing cell, or one that is not a menu button,
  // opens nothing.
  list->table()->scrollToRow(40);
  QApplication::processEvents();
  if (auto* cell = list->table()->cellView(42, 4)) {
    if (auto* menu = dynamic_cast<ShadMenuButton*>(cell)) menu->menuController().open();
  }
}

// ---- Room picker.

std::vector<Room> galleryRooms() {
  std::vector<Room> rooms;
  for (const char* name : {"design-review", "Design notes", "support-inbox", "release-planning",
                           "research-agents-for-the-quarterly-market-analysis", "main"}) {
    // The id is the name with "r-" in front, so "main" becomes "r-main" and a view that shows an
    // id in place of a name is easy to spot.
    rooms.push_back({name, std::string("r-") + name});
  }
  return rooms;
}

QWidget* roomPickerView(QWidget*) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 24, 32, 24);
  layout->setSpacing(16);
  layout->addWidget(new StudioPageHeader("New mailbox"));
  auto* form = new Form;
  auto* fields = new QWidget;
  auto* column = new QVBoxLayout(fields);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  // The preselected value has to be one of the names in `galleryRooms`.
  auto* field = new RoomSelectField("room", "Room", "A room to send messages to when they are received",
                                    galleryRooms(), QString("support-inbox"));
  field->setMaximumWidth(420);
  column->addWidget(new RoomNameDisplay("release-planning"));
  column->addWidget(field);
  form->setContent(fields);
  layout->addWidget(form);
  layout->addStretch();
  return view;
}

void searchRooms(QWidget* view) {
  if (auto* field = findDescendant<RoomSelectField>(view)) {
    // Opened before the text is set, so the query filters a list that is on screen. The leading
    // space and capitals are deliberate: the rooms that begin with these letters are
    // "design-review" and "Design notes", in different case.
    field->select()->popoverController().open();
    field->select()->searchField()->setText(" DES");
  }
}

// ---- Restart banner at each width band.

QWidget* bannerBandsView(QWidget* window) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 16);
  layout->setSpacing(10);
  // The three updates differ in their status: "available", none for the ready one, and "required".
  // Several bands share a platform, but each gets its own controller below.
  auto available = std::make_shared<InstantUpdatePlatform>(Json{
      {"version", "2.4.0"}, {"status", "available"}, {"releaseNotes", "https://example.test/releases/2.4.0"}});
  auto ready = std::make_shared<InstantUpdatePlatform>(
      Json{{"version", "2.4.1"}, {"releaseNotes", "https://example.test/releases/2.4.1"}});
  auto required = std::make_shared<InstantUpdatePlatform>(Json{{"version", "3.0.0"}, {"status", "required"}});
  struct Band {
    int width;
    std::shared_ptr<InstantUpdatePlatform> platform;
    const char* caption;
  };
  const int full = window->width();
  for (const auto& band : std::vector<Band>{{400, available, "Below 420: no notes, short labels"},
                                            {560, available, "420 to 640: \"Notes\", short labels"},
                                            {680, ready, "640 to 720: \"What's new\", long labels"},
                                            {full, ready, "From 720: 64 high with a subtitle"},
                                            {full, required, "A required update"}}) {
    auto controller = checkedController(band.platform);
    // Widths are capped at the window's, in the caption as well as the banner: in a 600 pixel
    // window the 680 band is drawn and labelled at 600. The last captions fit their banners only
    // in a window at least 720 wide.
    auto* caption = text(QStringLiteral("%1 (%2 px)").arg(band.caption).arg(std::min(band.width, full)), "caption");
    caption->setContentsMargins(16, 6, 16, 0);
    layout->addWidget(caption);
    auto* banner = new DesktopUpdateRestartBanner(controller);
    banner->setFixedWidth(std::min(band.width, full));
    // Tied to its own banner rather than to the view, so each controller goes when its banner
    // does.
    keepWith(banner, controller);
    layout->addWidget(banner, 0, Qt::AlignLeft);
  }
  layout->addStretch();
  return view;
}

void settleBanners(QWidget* view) {
  // Moves the banners to the end of their animations, so their final height is shown instead of a
  // moment on the way.
  for (auto* banner : findDescendants<DesktopUpdateRestartBanner>(view)) banner->finishAnimations();
}

// ---- Update dialog in its states.

// The dialog's own check starts as it opens, on a platform with an updater
// (or without one, for the unsupported state).
void addDialogView(GalleryPage& page, const QString& name,
                   std::function<std::shared_ptr<DesktopUpdateController>()> make, bool supported = true) {
  // `make` is called when the view is set up, not when it is registered, so no controller exists
  // for a view that is not opened.
  page.addView(
      name, [](QWidget*) { return backdrop("Acme Robotics", "The update dialog over a project page."); },
      [make, supported](QWidget* view) {
        auto controller = make();
        keepWith(view, controller);
        // `checkedController` has already ended its own override, so support is set again around
        // the opening of the dialog. The unsupported view therefore passes false twice, once to
        // each.
        ScopedDesktopUpdatePlatformSupport support(supported);
        showDesktopUpdateCheckDialog(view, controller).ignore();
      },
      50ms);
}

// ---- Usage graph.

QWidget* usageGraphView(QWidget*) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 24, 32, 24);
  layout->addWidget(new StudioPageHeader("Model usage"));
  const QDateTime now = QDateTime::currentDateTime();
  // Starts two days back at the current hour, so the 48 points end one hour before it: at 14:20
  // they run from 14:00 two days ago to 13:00 today. The labels therefore change with the time of
  // the run, the values do not.
  const QDateTime start(now.date().addDays(-2), QTime(now.time().hour(), 0));
  std::vector<UsageGraphPoint> points;
  std::vector<UsageGraphPoint> highlighted;
  for (int h = 0; h < 48; ++h) {
    const auto at = Timestamp::fromQDateTime(start.addSecs(h * 3600));
    // A wave with a period of 24 points, between 0.2 and 1.0, gives both days the same rise and
    // fall.
    const double daily = 0.6 + 0.4 * std::sin(h / 24.0 * 6.283);
    // Each seventh hour, from hour 3 on, is zero, to show gaps in the graph; the rest is rounded
    // to cents. At hour 6 the wave peaks at 1.0, so the value is 2.5 + 1 * 0.35 = 2.85.
    const double value = h % 7 == 3 ? 0 : std::round((2.5 * daily + (h % 5) * 0.35) * 100) / 100;
    points.push_back({at, value});
    // Only each third hour has a highlighted share, 55 percent of its bar, so bars with and
    // without one stand side by side. Hour 3 adds a share of zero.
    if (h % 3 == 0) highlighted.push_back({at, value * 0.55});
  }
  auto* graph = new UsageGraph(points, "Total Spend", [](double v) { return QStringLiteral("$%1").arg(v, 0, 'f', 2); },
                               highlighted);
  layout->addWidget(graph);
  layout->addSpacing(12);
  layout->addWidget(text("Hourly spend of the last two days; lighter segments are the selected logger's share.",
                         "muted"));
  layout->addStretch();
  return view;
}

void hoverBar(QWidget* view) {
  auto* graph = findDescendant<UsageGraph>(view);
  if (!graph) return;
  const auto bars = graph->chartLayout().bars;
  // The bars come from the graph's computed layout; with fewer than 30 of them there is no
  // bars[29] to point at.
  if (bars.size() < 30) return;
  const QPointF at = bars[29].center();
  QMouseEvent move(QEvent::MouseMove, at, graph->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
  // Sent directly to the graph, so the hover shows without moving the real pointer. `sendEvent`
  // handles the event before it returns, which is why one on the stack is enough.
  QApplication::sendEvent(graph, &move);
}

}  // namespace

STUDIO_GALLERY_PAGE("shell", [](GalleryPage& page) {
  page.addView("main-menu", mainMenuView, openMainMenu);
  page.addView("profile-switcher", profileSwitcherView, openProfileSwitcher, 50ms);
  page.addView("project-switcher", projectSwitcherView, openProjectSwitcher);
  page.addView("list", [](QWidget*) { return listView(false, false); }, openRowMenu, 50ms);
  page.addView("list-filtered", [](QWidget*) { return listView(false, false, "ann"); });
  // The filter text stays in the field although there are no rows, here and in the error view,
  // showing that it survives both states.
  page.addView("list-loading", [](QWidget*) { return listView(true, false, "ann"); });
  page.addView("list-error", [](QWidget*) { return listView(false, true, "ann"); });
  page.addView("room-picker", roomPickerView, searchRooms);
  page.addView("banner-bands", bannerBandsView, settleBanners, 500ms);
  addDialogView(page, "update-dialog-checking", [] {
    // No check is made beforehand, so the one the dialog starts itself is the one that stays
    // pending.
    return checkedController(std::make_shared<InstantUpdatePlatform>(nullptr, false), true, false);
  });
  addDialogView(page, "update-dialog-available", [] {
    return checkedController(std::make_shared<InstantUpdatePlatform>(Json{{"version", "2.4.0"}, {"status", "available"}}));
  });
  addDialogView(page, "update-dialog-ready", [] {
    return checkedController(std::make_shared<InstantUpdatePlatform>(Json{{"version", "2.4.1"}}));
  });
  addDialogView(page, "update-dialog-up-to-date", [] {
    return checkedController(std::make_shared<InstantUpdatePlatform>(nullptr));
  });
  addDialogView(page, "update-dialog-failed", [] {
    // A JSON string makes the platform fail the check with this message, which leaves the
    // controller in its failed state before the dialog opens.
    return checkedController(std::make_shared<InstantUpdatePlatform>(
        Json("PlatformException(network, The appcast could not be read, null)")));
  });
  addDialogView(
      page, "update-dialog-unsupported",
      [] { return checkedController(std::make_shared<InstantUpdatePlatform>(nullptr), false); }, false);
  page.addView("usage-graph", usageGraphView, hoverBar);
});

}  // namespace tandrel::gallery
