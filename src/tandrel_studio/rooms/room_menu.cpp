/*
 * Builds the room menu's items and opens the dialogs, sheets and document tabs behind them.
 * roomMenuItems copies what each action needs out of the RoomMenuContext, because the actions run
 * long after the call has returned. The room, controller and documents are held as plain pointers,
 * so they must outlive the items. The switch items read the controller while the list is built, so
 * their icons change only when the list is built again.
 */
#include "tandrel_studio/rooms/room_menu.h"

#include "components/secrets/keychain_dialog.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/studio_theme.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/agents_client.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/memory/views/memory_documents.h"
#include "tandrel_studio/rooms/room_icons.h"
#include "tandrel_studio/rooms/tools/room_tools.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Also stands in for the window's width when there is no context widget to ask.
constexpr int kSheetMaxWidth = 900;

// A missing title counts as empty, so such toolkits sort first; lower case makes the order ignore
// capitals.
QString lowerTitle(const ToolkitDescription& toolkit) {
  return QString::fromStdString(toolkit.title().value_or("")).toLower();
}

// Asks the room for its toolkits and opens the dialog only once the list has arrived, so nothing
// shows in between.
void openToolkits(const RoomMenuContext& menu) {
  QPointer<QWidget> context = menu.context;
  RoomClient* room = menu.room;
  room->agents().listToolkits().then(
      context.data(),
      [context, room](std::vector<ToolkitDescription> toolkits) {
        // Stable, so toolkits whose titles differ only in case, or are missing, keep the order in
        // which the room listed them.
        std::stable_sort(toolkits.begin(), toolkits.end(),
                         [](const auto& a, const auto& b) { return lowerTitle(a) < lowerTitle(b); });
        // The answer can arrive after the widget was hidden or deleted, and no dialog should then
        // appear over it.
        if (!context || !context->isVisible()) return;
        showPickToolsDialog(context, *room, QStringLiteral("View tools"), std::move(toolkits)).ignore();
      },
      // Not shown: the action just ends.
      [](std::exception_ptr) {});
}

void openQueues(const RoomMenuContext& menu) {
  auto* dialog = new Dialog(menu.context);
  dialog->setTitle(QStringLiteral("Queues"));
  dialog->setDescription(QStringLiteral("Queues in room and the number of messages in each queue"));
  dialog->setBody(buildLiveQueues(*menu.room));
  dialog->setBarrierDismissible(false);
  dialog->open().ignore();
}

// Opens as a document tab rather than a dialog: the document that ensureMemoriesDocument returns
// becomes the active one.
void openMemory(const RoomMenuContext& menu) {
  auto document = ensureMemoriesDocument(*menu.documents, menu.room, std::nullopt);
  menu.documents->setActiveDocument(std::move(document));
}

// False both when the room has no grant and when its grant has no admin part; the services sheet
// is then built with editable "no".
bool hasAdminGrant(const RoomClient& room) {
  const auto grant = room.apiGrant();
  return grant && grant->admin.has_value();
}

// The icon is fixed by `on` when the item is made; running `toggle` does not change it.
MenuItem switchItem(const QString& label, bool on, std::function<void()> toggle) {
  return MenuItem::action(label, on ? room_icons::kToggleOn : room_icons::kToggleOff, std::move(toggle));
}

}  // namespace

void openRoomSheet(QWidget* context, const QString& title, const QString& description, const QString& view,
                   const RoomMenuContext& menu, bool editable) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setTitle(title);
  sheet->setDescription(description);
  // The view's builder reads strings by key, so editability travels as "yes" or "no". The account
  // goes in as an object pointer under its own key.
  NeighbourViewArguments arguments(
      {{"project", menu.projectId}, {"room", menu.roomName}, {"editable", editable ? "yes" : "no"}});
  arguments.lend("account", menu.account);
  sheet->setBody(NeighbourViews::build(view, arguments));
  const int windowWidth = context && context->window() ? context->window()->width() : kSheetMaxWidth;
  // A 700-pixel window gives a sheet of 700, a 1400-pixel one a sheet of 900.
  sheet->setExtent(std::min(kSheetMaxWidth, windowWidth));
  sheet->open().ignore();
}

// The pane switches negate the controller's value at the moment of the click, not the value their
// icon was built from, so a change made elsewhere in between is respected.
MenuItems roomMenuItems(const RoomMenuContext& menu) {
  QPointer<QWidget> context = menu.context;
  RoomClient* room = menu.room;
  RoomController* controller = menu.controller;
  DocumentsController* documents = menu.documents;
  const QString project = menu.projectId;
  const QString name = menu.roomName;
  // Makes an action that opens one sheet. It captures a copy of the whole context, since the
  // `menu` reference may no longer be valid when the item is clicked.
  const auto sheet = [menu](const QString& title, const QString& description, const QString& view,
                            bool editable = true) {
    return [menu, title, description, view, editable] {
      if (menu.context) openRoomSheet(menu.context, title, description, view, menu, editable);
    };
  };
  return {
      MenuItem::action("Leave room", room_icons::kLogOut, [context, project] {
        // The project id becomes one path segment, so it is percent-encoded: "a/b" turns into
        // "a%2Fb" and adds no segment of its own.
        if (context) go(context, "/projects/" + QString::fromLatin1(QUrl::toPercentEncoding(project)));
      }),
      MenuItem::divider(),
      MenuItem::action("Call Agent...", room_icons::kBot, [context, room] {
        if (context) showCallToolsDialog(context, *room).ignore();
      }),
      MenuItem::action("Toolkits...", room_icons::kWrench, [menu] { openToolkits(menu); }),
      MenuItem::action("Queues...", room_icons::kListOrdered, [menu] { openQueues(menu); }),
      MenuItem::action("Tables...", room_icons::kTable,
                       [documents] { documents->setActiveDocument(ensureDatasetDocument(*documents)); }),
      MenuItem::action("Memory...", room_icons::kBrain, [menu] { openMemory(menu); }),
      MenuItem::action("Room Services...", room_icons::kServer,
                       [menu, name, room] {
                         // Written out instead of using `sheet`, whose arguments are fixed while
                         // the list is built: here the admin grant is read at the click.
                         if (!menu.context) return;
                         openRoomSheet(menu.context, name + " services",
                                       "These services will be automatically started when this room starts",
                                       "ProjectServices", menu, hasAdminGrant(*room));
                       }),
      MenuItem::action("Scheduled Tasks...", room_icons::kCalendarClock,
                       sheet(name + " scheduled tasks", "These are the scheduled tasks for this room",
                             "ScheduledTasksList")),
      MenuItem::action("Mailboxes...", room_icons::kMail,
                       sheet(name + " mailboxes", "Manage mailboxes that route into this room", "MailboxesConfig")),
      MenuItem::action("Feeds...", room_icons::kRss,
                       sheet(name + " feeds", "Manage feed subscriptions and visible feeds for this room",
                             "FeedsConfig")),
      MenuItem::action("Routes...", room_icons::kRoute,
                       sheet(name + " domains", "Manage domains that route into this room", "RoutesConfig")),
      MenuItem::action("Keychain...", room_icons::kKeyRound, [context, room] {
        if (context) KeychainDialog::open(context, *room).ignore();
      }),
      MenuItem::divider(),
      switchItem("Browser", controller->browserShown(), [controller] { controller->toggleBrowser(); }),
      switchItem("File previews", controller->showPreviewPane(),
                 [controller] { controller->setShowPreviewPane(!controller->showPreviewPane()); }),
      switchItem("Developer console", controller->showDebugPane(),
                 [controller] { controller->setShowDebugPane(!controller->showDebugPane()); }),
      switchItem("Hidden files", controller->showHiddenFiles(),
                 [controller] { controller->setShowHiddenFiles(!controller->showHiddenFiles()); }),
      MenuItem::divider(),
      MenuItem::action("Shutdown", room_icons::kPower, [menu] {
        // The callback is optional; without one the item does nothing.
        if (menu.shutdown) menu.shutdown();
      }),
  };
}

ShadMenuButton* roomMenuButton(const RoomMenuContext& menu, QWidget* parent) {
  auto trigger = [](QWidget* triggerParent, PopoverController& controller) -> QWidget* {
    auto* button = glyphButton(room_icons::kMenu, 16, "icon", QStringLiteral("Room menu"));
    button->setParent(triggerParent);
    // The button may outlive the popover controller it refers to. The token is checked first, so a
    // late click is dropped instead of using a dangling reference.
    QObject::connect(button, &QPushButton::clicked, button, [&controller, alive = controller.aliveToken()] {
      if (!alive.expired()) controller.open();
    });
    return button;
  };
  return new ShadMenuButton(trigger, roomMenuItems(menu), parent);
}

}  // namespace tandrel::studio
