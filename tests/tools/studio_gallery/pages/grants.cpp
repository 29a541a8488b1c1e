// Who may do what in a project, against an in-process test account server:
// the members tab (two pages, a member's sheet with role buttons and one's
// own without, the add-member failure), a room's grants sheet on "Users"
// and "Agents", the invite and user-grant dialogs, the non-member
// confirmation, the edit sheets with a custom JSON error, "Delete Failed",
// the agent grant dialog and the permissions editor in its four templates.

#include "gallery_page.h"

#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/code_editor/code_editor.h"
#include "components/forms/select_users.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "session/tandrel_config.h"
#include "support/peers/test_account_server.h"
#include "tandrel_studio/accounts/add_room_grant_dialog.h"
#include "tandrel_studio/accounts/agent_room_grants.h"
#include "tandrel_studio/accounts/project_members.h"
#include "tandrel_studio/accounts/room_grants.h"
#include "tandrel_studio/accounts/services/permissions_editor.h"
#include "tandrel_studio/accounts/user_name.h"

#include <Qsci/qsciscintilla.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using namespace tandrel::studio;
using testing::HttpAnswer;
using testing::TestAccountServer;

// Plays an account server with scripted answers and drives the real membership and grant widgets
// against it. A view's factory builds a GrantsBackdrop, which owns the server, signs in as u0 and
// hosts the widget; the view's callback then queues timers that open sheets, fill fields and press
// buttons by their text. The delays set the order, since each step looks up its widget only when
// it fires and needs the earlier steps to have taken effect. The permissions editor views need no
// server and use a plain widget.
const QByteArray kGrantsProject = "/accounts/projects/p1";
const char* const kGrantsNames[] = {"Ada", "Grace", "Alan", "Edsger", "Barbara", "Donald", "Frances", "Ken"};

// Builds member i by arithmetic, so that any page or profile request gives the same person. For i
// = 1 that is Grace Lovelace, neither admin nor developer; for i = 5 the last name is empty
// because 5 % 5 is 0.
Json grantsMember(int i) {
  Json member = {{"id", "u" + std::to_string(i)},
                 {"email", std::string(kGrantsNames[i % 8]) + std::to_string(i) + "@example.com"},
                 {"first_name", kGrantsNames[i % 8]},
                 {"last_name", i % 5 == 0 ? "" : "Lovelace"},
                 {"is_admin", i == 0},
                 {"is_developer", i % 3 == 0},
                 {"can_create_rooms", i % 2 == 0},
                 {"can_create_agents", i % 4 == 0},
                 {"can_use_llm_proxy", true}};
  // Member 0 gets the address of the user that GrantsBackdrop signs in, which makes row 0 of the
  // first page the user's own entry.
  if (i == 0) member["email"] = "me@example.com";
  return member;
}

Json grantsRoomGrant(const std::string& room, int user, const ApiScope& scope) {
  return {{"room", {{"id", "id-" + room}, {"name", room}}}, {"user_id", "u" + std::to_string(user)},
          {"permissions", scope.toJson()}};
}

// Sets storage and messaging alone. The custom editor views and the custom grants in the room's
// list start from this scope.
ApiScope grantsStorageScope() {
  ApiScope scope;
  scope.storage = StorageGrant{};
  scope.messaging = MessagingGrant{};
  return scope;
}

// Answers by method and path, first match wins. The handler keeps no state, so a change that gets
// a success answer does not show up in later lists.
void grantsScript(TestAccountServer& server) {
  server.setResponder([](const testing::HttpRequest& request) -> std::optional<HttpAnswer> {
    const QByteArray path = request.path();
    if (request.method == "GET" && path == kGrantsProject + "/users") {
      // The two pages together match the total of 130: without an offset the answer holds u0 to
      // u99, with offset=100 it holds u100 to u129.
      const bool second = request.query().contains("offset=100");
      const bool filtered = request.query().contains("filter=");
      Json users = Json::array();
      // Any filter text gives the same single row, u1, whose first name is Grace; the total drops
      // to 1 so that paging agrees with it.
      if (filtered) {
        users.push_back(grantsMember(1));
      } else {
        for (int i = second ? 100 : 0; i < (second ? 130 : 100); ++i) users.push_back(grantsMember(i));
      }
      return HttpAnswer::json(200, {{"users", users}, {"total", filtered ? 1 : 130}});
    }
    if (path.startsWith("/accounts/profiles/")) {
      // Skips the prefix up to and including the "u", so a path ending in u12 gives 12. toInt
      // gives 0 when the rest is not a number, which means member 0.
      const int i = path.mid(int(qstrlen("/accounts/profiles/u"))).toInt();
      return HttpAnswer::json(200, grantsMember(i));
    }
    if (request.method == "GET" && path.startsWith(kGrantsProject + "/room-grants/by-user/")) {
      // The same three grants are returned whichever user is asked for: one with the user default,
      // one custom and one with full scope.
      return HttpAnswer::json(200, {{"room_grants",
                                     {grantsRoomGrant("lobby", 1, ApiScope::userDefault()),
                                      grantsRoomGrant("design-review", 1, grantsStorageScope()),
                                      grantsRoomGrant("release", 1, ApiScope::full())}},
                                    {"total", 3}});
    }
    if (request.method == "GET" && path == kGrantsProject + "/room-grants/by-room/lobby") {
      Json grants = Json::array();
      for (int i = 0; i < 12; ++i) {
        // Every third grant, for users 0, 3, 6 and 9, has the custom scope; the other eight have
        // the user default.
        grants.push_back(grantsRoomGrant("lobby", i, i % 3 ? ApiScope::userDefault() : grantsStorageScope()));
      }
      return HttpAnswer::json(200, {{"room_grants", grants}});
    }
    if (request.method == "GET" && path == kGrantsProject + "/agent-room-grants/by-room/lobby") {
      return HttpAnswer::json(200, {{"agent_room_grants",
                                     {{{"agent", {{"id", "a1"}, {"name", "scout"}}},
                                       {"room", {{"id", "id-lobby"}, {"name", "lobby"}}},
                                       {"permissions", ApiScope::agentDefault().toJson()}}}}});
    }
    if (request.method == "GET" && path == kGrantsProject + "/agents") {
      return HttpAnswer::json(200, {{"agents", {{{"id", "a1"}, {"name", "scout"}}, {{"id", "a2"}, {"name", "writer"}},
                                                {{"id", "a3"}, {"name", "critic"}}}},
                                    {"total", 3}});
    }
    // Lets role changes succeed, which the "Make Developer" press in the member-sheet view relies
    // on.
    if (request.method == "PUT" && path.startsWith(kGrantsProject + "/users/")) return HttpAnswer::json(200, Json::object());
    if (request.method == "POST" && path == kGrantsProject + "/users") {
      // Adding a member is refused with a detail text, the failure that the add-member-failed view
      // is there to show.
      return HttpAnswer::json(400, {{"detail", "That address cannot be invited"}});
    }
    // Refuses every deletion whatever its path, so the delete-failed view needs no path of its own
    // here.
    if (request.method == "DELETE") return HttpAnswer::json(409, {{"detail", "The room is being deleted"}});
    return std::nullopt;
  });
}

// Holds all that a grants widget needs around it. The members depend on their order: auth_ uses
// store_, scopedAuth_ uses auth_, and config_ takes its address from server_, which must therefore
// already exist.
class GrantsBackdrop final : public QWidget {
public:
  GrantsBackdrop()
      : config_(TandrelConfig::fromEnvironment().withApiUrlOverride(server_.baseUrl().toStdString())),
        layout_(new QVBoxLayout(this)) {
    auth_.setAccessToken("gallery-token");
    auth_.setUser(Json{{"id", "u0"}, {"email", "me@example.com"}});
    layout_->setContentsMargins(24, 24, 24, 24);
    // The profile cache is shared across views, while each view has its own server; clearing it
    // makes this view load its profiles afresh.
    UserProfiles::shared().clear();
    grantsScript(server_);
  }
  // Each call makes a new client for this backdrop's server, with the same token that auth_ holds.
  [[nodiscard]] Tandrel client() const { return Tandrel(server_.baseUrl().toStdString(), "gallery-token"); }
  template <class View>
  View* add(View* view) {
    layout_->addWidget(view, 1);
    return view;
  }

private:
  TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_;
  QVBoxLayout* layout_;
};

// Searches the whole window, so buttons in dialogs and menus outside the view are found too. With
// several visible matches the last one wins, and null means there is none.
QPushButton* grantsButton(QWidget* root, const QString& text) {
  QPushButton* found = nullptr;
  for (auto* button : root->window()->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisible()) found = button;
  }
  return found;
}

// The button is looked up when the timer fires, not when it is set, because an earlier step may
// still have to create it. If it is absent then, nothing happens. With root as the context object,
// the timer does nothing once root is destroyed.
void grantsPressLater(QWidget* root, const QString& text, std::chrono::milliseconds after) {
  QTimer::singleShot(after, root, [root, text] {
    if (auto* button = grantsButton(root, text)) button->click();
  });
}

// Returns the last open dialog found in the window, or null when none is open.
Dialog* grantsOpenDialog(QWidget* root) {
  Dialog* found = nullptr;
  for (auto* dialog : findDescendants<Dialog>(root->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

GrantsBackdrop* grantsMembers() {
  auto* backdrop = new GrantsBackdrop;
  backdrop->add(new ProjectMembers(backdrop->client(), "p1"));
  return backdrop;
}

GrantsBackdrop* grantsRoom() {
  auto* backdrop = new GrantsBackdrop;
  RoomGrantsParams params;
  params.room = Room{"lobby", "id-lobby", {}, {}};
  params.projectId = "p1";
  params.client = backdrop->client();
  // With tabs on, the widget has the "Users" and "Agents" tabs that the room views switch between
  // and search in.
  params.tabs = true;
  backdrop->add(new EditRoomGrants(std::move(params)));
  return backdrop;
}

// Opens the sheet from the loaded items instead of clicking the row. The list must have arrived by
// then; with too few items the call does nothing. Row 1 is u1, row 0 the signed-in user.
void grantsOpenMember(GrantsBackdrop* backdrop, int row) {
  auto* members = findDescendant<ProjectMembers>(backdrop);
  const auto& items = members->page()->list()->items();
  if (row < int(items.size())) {
    // The callback rebuilds the members page, so that a change made in the sheet shows up behind
    // it. The sheet's result itself is not needed and is dropped.
    showEditUserSheet(backdrop, "p1", backdrop->client(), items[std::size_t(row)], [members] {
      members->page()->rebuild();
    }).ignore();
  }
}

// Shows the editor alone. A non-empty customText replaces the JSON text after the editor is built
// from scope, which is how text that is not a valid scope gets in.
QWidget* grantsEditor(ApiScope scope, const QString& customText = {}) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(24, 24, 24, 24);
  auto* editor = new PermissionsEditor({std::move(scope), {}, false, 320});
  layout->addWidget(editor);
  layout->addStretch();
  if (!customText.isEmpty()) {
    editor->jsonController()->setText(customText);
  }
  return view;
}

// In the views with a callback, the last argument is longer than every delay the callback queues;
// a step added later than that needs a longer time there as well.
STUDIO_GALLERY_PAGE("grants", [](GalleryPage& page) {
  page.addView("members", [](QWidget*) { return grantsMembers(); }, {}, 400ms);
  page.addView(
      "members-second-page", [](QWidget*) { return grantsMembers(); },
      [](QWidget* view) {
        // Waits for the first page, then moves on; the server sees offset=100 and answers with
        // u100 to u129.
        QTimer::singleShot(250ms, view, [view] {
          if (auto* members = findDescendant<ProjectMembers>(view)) members->page()->state().nextPage();
        });
      },
      600ms);
  page.addView(
      "members-filtered", [](QWidget*) { return grantsMembers(); },
      [](QWidget* view) {
        QTimer::singleShot(250ms, view, [view] {
          if (auto* members = findDescendant<ProjectMembers>(view)) {
            // Setting the field only shows the text; submitFilter is what applies the filter to
            // the list.
            members->page()->list()->filterField()->setText(QStringLiteral("grace"));
            members->page()->state().submitFilter(QStringLiteral("grace"));
          }
        });
      },
      600ms);
  page.addView(
      "member-sheet", [](QWidget*) { return grantsMembers(); },
      [](QWidget* view) {
        QTimer::singleShot(250ms, view, [view] { grantsOpenMember(static_cast<GrantsBackdrop*>(view), 1); });
        // u1 is not a developer, as 1 % 3 is not 0, so the sheet has a role to offer. The 350 ms
        // after opening give the sheet time to appear.
        grantsPressLater(view, QStringLiteral("Make Developer"), 600ms);
      },
      1000ms);
  page.addView(
      "member-sheet-self", [](QWidget*) { return grantsMembers(); },
      [](QWidget* view) {
        // Row 0 is u0, the same id as the signed-in user, so this is the sheet without role
        // buttons.
        QTimer::singleShot(250ms, view, [view] { grantsOpenMember(static_cast<GrantsBackdrop*>(view), 0); });
      },
      700ms);
  page.addView(
      "add-member-failed", [](QWidget*) { return grantsMembers(); },
      [](QWidget* view) {
        // Three steps in order: open the dialog at 200 ms, fill in its address at 350 ms and
        // confirm at 450 ms. The POST is then answered with status 400.
        grantsPressLater(view, QStringLiteral("Add Member"), 200ms);
        QTimer::singleShot(350ms, view, [view] {
          if (auto* dialog = grantsOpenDialog(view)) {
            if (auto* field = findDescendant<QLineEdit>(dialog)) field->setText(QStringLiteral("colleague@example"));
          }
        });
        grantsPressLater(view, QStringLiteral("OK"), 450ms);
      },
      900ms);
  page.addView("room-users", [](QWidget*) { return grantsRoom(); }, {}, 500ms);
  page.addView(
      "room-agents", [](QWidget*) { return grantsRoom(); },
      [](QWidget* view) {
        QTimer::singleShot(100ms, view, [view] {
          if (auto* tabs = findDescendant<RoomPermissionsTabs>(view)) tabs->select(QStringLiteral("agents"));
        });
      },
      500ms);
  page.addView(
      "invite", [](QWidget*) { return grantsRoom(); },
      [](QWidget* view) {
        grantsPressLater(view, QStringLiteral("Add Grant"), 300ms);
        QTimer::singleShot(700ms, view, [view] {
          // Searches from the window, not from the view, so that a picker in a dialog placed
          // elsewhere in the window is found.
          if (auto* picker = findDescendant<SelectUsers>(view->window())) {
            picker->input()->setText(QStringLiteral("new.colleague@example.com"));
          }
        });
      },
      1000ms);
  page.addView(
      "invite-not-in-project", [](QWidget*) { return grantsRoom(); },
      [](QWidget* view) {
        // Replaces the user set by the backdrop before any of the presses below fire. Unlike u0,
        // u9 is no admin in the scripted profiles.
        auth::TandrelAuth::current().setUser(Json{{"id", "u9"}, {"email", "someone@example.com"}});
        grantsPressLater(view, QStringLiteral("Add Grant"), 300ms);
        QTimer::singleShot(700ms, view, [view] {
          if (auto* picker = findDescendant<SelectUsers>(view->window())) {
            picker->input()->setText(QStringLiteral("new.colleague@example.com"));
          }
        });
        // Comes 100 ms after the address is typed; pressed earlier, it would save an empty picker.
        grantsPressLater(view, QStringLiteral("Save"), 800ms);
      },
      1300ms);
  page.addView(
      "user-grant", [](QWidget*) { return grantsMembers(); },
      [](QWidget* view) {
        QTimer::singleShot(250ms, view, [view] { grantsOpenMember(static_cast<GrantsBackdrop*>(view), 1); });
        grantsPressLater(view, QStringLiteral("Add Grant"), 600ms);
        // Nothing is filled in between "Add Grant" and "Save", so the dialog is saved just as it
        // opened.
        grantsPressLater(view, QStringLiteral("Save"), 800ms);
      },
      1100ms);
  page.addView(
      "edit-grant-json-error", [](QWidget*) { return grantsRoom(); },
      [](QWidget* view) {
        QTimer::singleShot(200ms, view, [view] {
          // The grant goes through the same JSON form as the server's answers, so the sheet gets
          // what a real list would give it.
          const ProjectRoomGrant grant = ProjectRoomGrant::fromJson(grantsRoomGrant("lobby", 1, grantsStorageScope()));
          showEditRoomGrantSheet(view, "p1", grant, static_cast<GrantsBackdrop*>(view)->client(), {}).ignore();
        });
        QTimer::singleShot(400ms, view, [view] {
          if (auto* editor = findDescendant<PermissionsEditor>(view->window())) {
            // The array after "messaging" is opened but a brace follows where its closing bracket
            // is due, so the text cannot be parsed as JSON.
            editor->jsonController()->setText(QStringLiteral("{\n  \"storage\": {},\n  \"messaging\": [\n}"));
          }
        });
      },
      700ms);
  page.addView(
      "edit-agent-grant", [](QWidget*) { return grantsRoom(); },
      [](QWidget* view) {
        QTimer::singleShot(200ms, view, [view] {
          // Built by hand in the shape of the by-room answer, but with the custom scope in place
          // of the agent default.
          const ProjectAgentRoomGrant grant = ProjectAgentRoomGrant::fromJson(
              {{"agent", {{"id", "a1"}, {"name", "scout"}}}, {"room", {{"id", "id-lobby"}, {"name", "lobby"}}},
               {"permissions", grantsStorageScope().toJson()}});
          showEditAgentRoomGrantSheet(view, "p1", grant.room, grant, static_cast<GrantsBackdrop*>(view)->client(), {})
              .ignore();
        });
      },
      600ms);
  page.addView(
      "delete-failed", [](QWidget*) { return grantsRoom(); },
      [](QWidget* view) {
        QTimer::singleShot(400ms, view, [view] {
          // The search starts below the tabs because the backdrop's own child is an EditRoomGrants
          // too, the one made with tabs on; the list wanted here belongs to the one inside.
          auto* grants = findDescendant<EditRoomGrants>(findDescendant<RoomPermissionsTabs>(view));
          // The inner list is null until there is something to show, and then there is no row menu
          // to open.
          if (!grants || !grants->list()->list()) return;
          auto* menu = grants->list()->list()->table()->cellView(0, 2);
          if (auto* trigger = menu ? findDescendant<QPushButton>(menu) : nullptr) trigger->click();
        });
        // The same text is pressed twice: the first press takes the entry in the row's menu, the
        // second the button of the confirmation that follows. The DELETE is then answered with
        // status 409.
        grantsPressLater(view, QStringLiteral("Delete"), 600ms);
        grantsPressLater(view, QStringLiteral("Delete"), 800ms);
      },
      1200ms);
  page.addView(
      "add-agent-grant", [](QWidget*) { return grantsRoom(); },
      [](QWidget* view) {
        QTimer::singleShot(100ms, view, [view] {
          if (auto* tabs = findDescendant<RoomPermissionsTabs>(view)) tabs->select(QStringLiteral("agents"));
        });
        grantsPressLater(view, QStringLiteral("Add Grant"), 400ms);
        QTimer::singleShot(700ms, view, [view] {
          if (auto* picker = findDescendant<SelectAgents>(view->window())) {
            // The server knows only scout, writer and critic, so this name matches no agent when
            // "Add" is pressed.
            picker->autocomplete()->input()->setText(QStringLiteral("unknown-agent"));
          }
        });
        grantsPressLater(view, QStringLiteral("Add"), 800ms);
      },
      1200ms);
  page.addView("editor-agent-default", [](QWidget*) { return grantsEditor(ApiScope::agentDefault()); });
  page.addView("editor-user-default", [](QWidget*) { return grantsEditor(ApiScope::userDefault()); });
  page.addView("editor-full", [](QWidget*) { return grantsEditor(ApiScope::full()); });
  page.addView("editor-custom", [](QWidget*) { return grantsEditor(grantsStorageScope()); }, {}, 100ms);
  // The unclosed array replaces the text made from the scope, so the editor starts from a valid
  // scope and then shows a parse error.
  page.addView("editor-custom-error", [](QWidget*) { return grantsEditor(grantsStorageScope(), "[1, 2"); }, {}, 100ms);
});

}  // namespace
}  // namespace tandrel::gallery
