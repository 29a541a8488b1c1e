/*
 * Shows a project's rooms as a filtered, paged table and opens the dialogs and sheets that act on
 * one room. Two resources feed it, the user's project role and the current page of rooms, and a
 * change in either runs rebuild(), which hands the list widget its full state again. User input
 * goes the other way: tabs and filter typing change view_, filter_ and offset_, then refresh
 * rooms_. load() reads those fields when it runs, so they must be set before the refresh.
 */
#include "tandrel_studio/home/room_list.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/home/choice_tabs.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/list_paging.h"
#include "tandrel_studio/home/room_dialogs.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/shell/studio_list.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// The six settings sheets of a room's row menu: the menu text, the title
// after the room's name, the description and the neighbour view.
struct RoomSheet {
  const char* entry;
  const char* titleSuffix;
  const char* description;
  // This text goes to NeighbourViews::build and is also compared in openSheet() to choose extra
  // arguments and the width, so a change here must be made there too.
  const char* view;
};

// The order here is the menu order, and the index of an entry is what rowMenu() passes to
// openSheet(). An empty title suffix leaves the room's name alone as the title.
constexpr RoomSheet kRoomSheets[] = {
    {"Feeds...", " feeds", "Manage feed subscriptions and visible feeds for this room", "FeedsConfig"},
    {"Services...", " services", "These services will be automatically started when this room starts",
     "ProjectServices"},
    {"Scheduled Tasks...", " scheduled tasks", "These are the scheduled tasks for this room", "ScheduledTasksList"},
    {"Mailboxes...", " mailboxes", "Manage mailboxes that route into this room", "MailboxesConfig"},
    {"Routes...", " domains", "Manage domains that route into this room", "RoutesConfig"},
    {"Permissions...", "", "Edit and assign room grants", "EditRoomGrants"},
};

}  // namespace

// "  Lab-A " becomes "lab-a", and text of spaces alone gives no filter.
std::optional<std::string> roomFilterOf(const QString& text) {
  const QString filter = text.trimmed().toLower();
  if (filter.isEmpty()) return std::nullopt;
  return filter.toStdString();
}

// The role is tested first and needs no page. An unknown or lesser role falls through to the
// user's grant, which is found by room name. A page from the "all" view carries no grants, so
// there the role alone decides.
bool canEditRoomServices(const std::optional<ProjectRole>& role, const RoomListPage* page, const std::string& roomName) {
  if (role && (*role == ProjectRole::admin || *role == ProjectRole::developer)) return true;
  if (!page) return false;
  const auto it = page->grantsByRoom.find(roomName);
  return it != page->grantsByRoom.end() && it->second.permissions.admin.has_value();
}

RoomList::RoomList(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)), list_(new StudioList<Room>) {
  setObjectName(QStringLiteral("RoomList"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  filterField_ = new QLineEdit(this);
  filterField_->hide();
  auto* newRoom = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Room"));
  setButtonVariant(newRoom, "secondary");
  connect(newRoom, &QPushButton::clicked, this, [this] { showNewRoomDialog(this, client_, projectId_).ignore(); });
  newRoom_ = newRoom;
  // The role has its own resource because reload() refreshes just the rooms; paging and filtering
  // do not ask for the role again.
  role_ = std::make_unique<Resource<ProjectRole>>([client = client_, project = projectId_.toStdString()] {
    return client.getProjectRole(project).then([](const ProjectRoleInfo& info) { return info.role; });
  });
  rooms_ = std::make_unique<Resource<RoomListPage>>([this] { return load(); });
  listening_.push_back(role_->addListener([this] { rebuild(); }));
  listening_.push_back(rooms_->addListener([this] { rebuild(); }));
  // This direct call creates the tabs and gives the list its columns and actions without waiting
  // for an answer from either resource.
  rebuild();
}

// Members are destroyed in reverse order of declaration, so debounce_ and the subscriptions in
// listening_ go while rooms_ and role_ still exist. Keep that order in the class.
RoomList::~RoomList() = default;

async::Future<RoomListPage> RoomList::load() {
  const auto filter = roomFilterOf(filter_);
  const std::string project = projectId_.toStdString();
  if (view_ == RoomView::all) {
    return client_.listRoomsPage(project, pageSize_, offset_, filter).then([](const RoomsPage& page) {
      return RoomListPage{page.rooms, page.total, {}};
    });
  }
  // This view asks for grants, not rooms: each grant carries its room, so one request supplies
  // both the rows and the permissions that canEditServices() looks up.
  return client_.listRoomGrantsByUserPage(project, "me", pageSize_, offset_, filter).then([](const RoomGrantsPage& page) {
    RoomListPage result;
    result.total = page.total;
    for (const auto& grant : page.roomGrants) {
      result.rooms.push_back(grant.room);
      // If two grants name the same room, emplace keeps the first one for the lookup, while the
      // rows get an entry for both.
      result.grantsByRoom.emplace(grant.room.name, grant);
    }
    return result;
  });
}

// A pending filter load is cancelled because this load already uses the newest filter_; otherwise
// the same request would go out a second time when the timer fires.
void RoomList::reload() {
  debounce_.cancel();
  rooms_->refresh().ignore();
}

void RoomList::setView(RoomView view) {
  view_ = view;
  // An offset belongs to one result set: offset 200 kept from a long list would show an empty page
  // in a view of 30 rooms.
  offset_ = 0;
  reload();
}

void RoomList::filterChanged(const QString& text) {
  // Spaces stay in filter_, which is also handed back to the list as the field's text;
  // roomFilterOf() trims them when the request is made.
  filter_ = text.toLower();
  offset_ = 0;
  // A new key replaces the timer of the one before: with keys at 0, 100 and 200 ms, the load
  // starts at about 450 ms.
  debounce_ = async::Timer::singleShot(kFilterDebounce, [this] { rooms_->refresh().ignore(); });
}

// A role or page that is not ready counts as absent, so the answer is no until one of them allows
// editing. The page pointer refers into the resource's value and must not be kept beyond this
// call.
bool RoomList::canEditServices(const Room& room) const {
  std::optional<ProjectRole> role;
  if (role_->isReady()) role = role_->value();
  const RoomListPage* page = rooms_->isReady() && rooms_->value() ? &*rooms_->value() : nullptr;
  return canEditRoomServices(role, page, room.name);
}

// The actions hold copies of the room, because a click may come after a reload has replaced the
// page that the reference points into.
QWidget* RoomList::rowMenu(const Room& room) {
  MenuItems items;
  items.push_back(MenuItem::action(QStringLiteral("Edit..."), icons::kPencil, [this, room] { openEdit(room); }));
  for (int i = 0; i < int(std::size(kRoomSheets)); ++i) {
    items.push_back(MenuItem::action(QString::fromLatin1(kRoomSheets[i].entry), icons::kSettings,
                                     [this, room, i] { openSheet(room, i); }));
  }
  auto remove = MenuItem::action(QStringLiteral("Delete"), icons::kTrash, [this, room] { openDelete(room); });
  remove.destructive = true;
  items.push_back(std::move(remove));
  return new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items));
}

void RoomList::openEdit(const Room& room) {
  showEditRoomDialog(this, client_, projectId_, room).then(this, [this](const QVariant& result) {
    // An empty result converts to false, so closing without a change costs no request.
    if (result.toBool()) reload();
  });
}

// The index must be a valid position in kRoomSheets, as it is not checked here.
void RoomList::openSheet(const Room& room, int which) {
  const RoomSheet& sheet = kRoomSheets[which];
  auto* dialog = new Dialog(this, DialogPlacement::sheetRight);
  dialog->setObjectName(QStringLiteral("RoomSheet"));
  const QString name = QString::fromStdString(room.name);
  dialog->setTitle(name + QString::fromLatin1(sheet.titleSuffix));
  dialog->setDescription(QString::fromLatin1(sheet.description));
  const QString view = QString::fromLatin1(sheet.view);
  std::vector<std::pair<QString, QString>> values{{"project", projectId_}, {"room", name}};
  // The right to edit is worked out once, when the sheet opens, and travels as text; a role that
  // arrives later does not change an open sheet.
  if (view == QLatin1String("ProjectServices")) values.emplace_back("editable", canEditServices(room) ? "true" : "false");
  if (view == QLatin1String("ScheduledTasksList") || view == QLatin1String("EditRoomGrants")) {
    values.emplace_back("room_id", QString::fromStdString(room.id));
  }
  if (view == QLatin1String("EditRoomGrants")) values.emplace_back("tabs", "Users, Agents");
  NeighbourViewArguments arguments(std::move(values));
  // The view is given the address of this list's client_, so ownership stays with the list.
  arguments.lend("client", &client_);
  dialog->setBody(NeighbourViews::build(view, arguments));
  dialog->setExtent(view == QLatin1String("EditRoomGrants") ? 1000 : 900);
  dialog->open().ignore();
}

void RoomList::openDelete(const Room& room) {
  // The result is not examined, so the list reloads whatever value the dialog closes with.
  showDeleteRoomDialog(this, client_, projectId_, room).then(this, [this](const QVariant&) { reload(); });
}

void RoomList::rebuild() {
  // The tabs are made once and reused. trailing_ watches the same widget as tabs_ and turns null
  // if it is deleted, so tabs_ is replaced here before it is used below.
  if (!trailing_) {
    tabs_ = new ChoiceTabs({QStringLiteral("My Rooms"), QStringLiteral("All Rooms")}, 400, [this](int index) {
      setView(index == 0 ? RoomView::my : RoomView::all);
    });
    trailing_ = tabs_;
  }
  // Until the role is known this is false, which keeps the "All Rooms" tab hidden.
  const bool wide = role_->isReady() && role_->value() &&
                    (*role_->value() == ProjectRole::admin || *role_->value() == ProjectRole::developer);
  // A failed role shows its text in place of the tabs; the view stays.
  QWidget* trailing = tabs_;
  if (role_->hasFailed()) {
    // The label is looked up by object name first, so one already in the widget tree is reused
    // instead of adding another on each rebuild.
    auto* text = findChild<ElidedLabel*>(QStringLiteral("RoomRoleError"));
    if (!text) {
      text = new ElidedLabel(QString::fromStdString(failureTextForm(role_->error())));
      text->setObjectName(QStringLiteral("RoomRoleError"));
      text->setMaximumWidth(400);
    }
    trailing = text;
  }
  if (auto* all = tabs_->tab(QStringLiteral("All Rooms"))) all->setVisible(wide);
  tabs_->setChosen(view_ == RoomView::my ? 0 : 1);

  StudioListParams<Room> params;
  // Rows are passed whenever the resource holds a value, independently of the loading and error
  // states set next.
  if (rooms_->value()) params.items = rooms_->value()->rooms;
  params.loading = rooms_->isLoading();
  params.error = rooms_->hasFailed() ? rooms_->error() : nullptr;
  params.errorTitle = QStringLiteral("Unable to load data");
  // With a filter typed, an empty page does not mean that the user has no rooms, so the text
  // differs.
  params.emptyText = filter_.isEmpty() ? QStringLiteral("You don't have any rooms") : QStringLiteral("No rooms found");
  params.actions = {newRoom_};
  params.trailingActions = {trailing};
  params.filterController = filterField_;
  params.filterPlaceholder = QStringLiteral("Filter rooms");
  params.filterText = filter_;
  params.onFilterChanged = [this](const QString& text) { filterChanged(text); };
  params.onRefresh = [this] { reload(); };
  params.onRowTap = [this](int index) {
    // The items are read at the time of the tap, and the index is checked against them because the
    // rows may have changed since this handler was set.
    const auto& items = list_->items();
    if (index < 0 || index >= int(items.size())) return;
    go(this, roomPath(projectId_, QString::fromStdString(items[std::size_t(index)].name)));
  };
  params.offset = offset_;
  params.pageSize = pageSize_;
  params.total = rooms_->value() ? rooms_->value()->total : 0;
  connectFilterAndPaging(params, offset_, pageSize_, filter_, filterField_, [this] { reload(); });
  StudioListColumn<Room> name;
  name.header = QStringLiteral("Room");
  name.cellBuilder = [](QWidget*, const Room& room) { return new ElidedLabel(QString::fromStdString(room.name)); };
  name.width = [](const StudioListConstraints& c) -> std::optional<StudioListExtent> {
    // With no finite width there is nothing to subtract from, so no extent is given. Otherwise the
    // name takes what the 100-pixel menu column leaves: 640 gives 540, and 80 gives 0 instead of a
    // negative width.
    if (!std::isfinite(c.maxWidth)) return std::nullopt;
    return StudioListExtent::fixed(std::max(0.0, c.maxWidth - 100));
  };
  StudioListColumn<Room> actions;
  actions.cellBuilder = [this](QWidget*, const Room& room) { return rowMenu(room); };
  actions.width = [](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(100);
  };
  actions.alignment = Qt::AlignRight | Qt::AlignVCenter;
  params.columns = {std::move(name), std::move(actions)};
  list_->setParams(std::move(params));
}

}  // namespace tandrel::studio
