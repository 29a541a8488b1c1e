// The routes, feeds and feed subscription pages against an in-process test
// account server whose configuration offers two route suffixes: the
// domains tab, a room's and an agent's sheet, the new-route form with two
// path rows and its field errors, the edit of an older route in a room
// outside the user's grants; the feeds tab and a room's sheet, the new feed
// with the visibility select open, the edit form, a message with a JSON
// error, the import dialog; the subscriptions sheet with its new and edit
// dialogs.

#include "gallery_page.h"

#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/popover_controller.h"
#include "components/ui/searchable_select.h"
#include "session/tandrel_config.h"
#include "support/peers/test_account_server.h"
#include "tandrel_studio/accounts/domains/route_path_rows.h"
#include "tandrel_studio/accounts/domains/routes_config.h"
#include "tandrel_studio/accounts/feeds/feed_subscriptions_config.h"
#include "tandrel_studio/accounts/feeds/feeds_config.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using namespace tandrel::studio;
using testing::HttpAnswer;
using testing::TestAccountServer;

// Draws the routes and feeds pages of one project against a test account server with fixed
// answers. Each view factory makes a RoutesFeedsBackdrop, which owns the server, the sign-in and
// the configuration, and puts the page inside it. Openers do not wait: they set timers that all
// count from the moment the opener runs, so a later step needs a larger delay than the one it
// builds on. Each step looks up the open dialog or the listed row when it fires, and does nothing
// if its target is not there.
const QByteArray kRoutesFeedsProject = "/accounts/projects/p1";

// The domain is written in three places that have to agree: beside the spec, as the name in the
// metadata and in the spec itself.
Json routesFeedsRoute(const std::string& domain, Json backend, Json paths) {
  return {{"domain", domain},
          {"spec",
           {{"version", "v1"},
            {"kind", "Route"},
            {"metadata", {{"name", domain}, {"annotations", Json::object()}}},
            {"domain", domain},
            {"backend", std::move(backend)},
            {"paths", std::move(paths)}}}};
}

// The feeds differ only in id, name, visibility and pause; the description, annotations and schema
// are the same for all, so the edit form has something in each of those fields.
Json routesFeedsFeed(const std::string& id, const std::string& name, const std::string& visibility, bool paused) {
  return {{"id", id},          {"project_id", "p1"},   {"name", name},     {"description", "Orders as they arrive"},
          {"visibility", visibility}, {"paused", paused}, {"created_at", "2026-01-02T03:04:05Z"},
          {"annotations", {{"team", "sales"}}}, {"message_schema", {{"type", "object"}}}};
}

// Registers the answers by method and path. The totals are written by hand and have to follow the
// lists when an entry is added or removed.
void routesFeedsServer(TestAccountServer& server) {
  const Json room = {{"room", {{"name", "lobby"}}}};
  // Positions matter: the first route also answers for the room "lobby", the second for the agent
  // "support-bot", and the edit view opens the third. That one has the older flat form, with a
  // room name and port but no spec. The fourth has a long domain, to try the layout, and a named
  // port, "web", instead of a number.
  const Json routes = Json::array(
      {routesFeedsRoute("docs.pages.example.com", room,
                        Json::parse(R"([{"path":"/","pathType":"prefix","targetPort":80},{"path":"/api","pathType":"prefix","targetPort":8080}])")),
       routesFeedsRoute("bot.apps.example.com", {{"agent", {{"name", "support-bot"}}}}, Json::array()),
       Json::parse(R"({"domain":"legacy.pages.example.com","room_name":"private-site","port":8080})"),
       routesFeedsRoute("a-rather-long-subdomain-for-the-review-site.apps.example.com", {{"room", {{"name", "design-review"}}}},
                        Json::parse(R"([{"path":"/","pathType":"exact","targetPort":"web"}])"))});
  server.answer("GET", kRoutesFeedsProject + "/routes", HttpAnswer::json(200, {{"routes", routes}, {"total", 4}}));
  server.answer("GET", kRoutesFeedsProject + "/rooms/lobby/routes",
                HttpAnswer::json(200, {{"routes", {routes[0]}}, {"total", 1}}));
  server.answer("GET", kRoutesFeedsProject + "/agents/support-bot/routes",
                HttpAnswer::json(200, {{"routes", {routes[1]}}, {"total", 1}}));
  // One feed for each visibility, the private one paused. The first has to stay "orders": the
  // openers that act on a row use row 0, and only its id has an answer for subscriptions.
  const Json feeds = Json::array({routesFeedsFeed("feed-orders", "orders", "project", false),
                                  routesFeedsFeed("feed-status", "status-page", "public", false),
                                  routesFeedsFeed("feed-audit", "audit", "private", true)});
  server.answer("GET", kRoutesFeedsProject + "/feeds", HttpAnswer::json(200, {{"feeds", feeds}, {"total", 3}}));
  server.answer("GET", kRoutesFeedsProject + "/rooms/lobby/feeds",
                HttpAnswer::json(200, {{"feeds", {feeds[0]}}, {"total", 1}}));
  // The second subscription alone has a file name format, which is why edit-subscription opens
  // that one.
  server.answer("GET", kRoutesFeedsProject + "/feeds/feed-orders/subscriptions",
                HttpAnswer::json(200, {{"subscriptions",
                                        {{{"id", "sub-1"}, {"feed_id", "feed-orders"}, {"project_id", "p1"}, {"room", "lobby"},
                                          {"path", "/feeds/orders"}, {"created_at", "2026-01-02T03:04:05Z"}},
                                         {{"id", "sub-2"}, {"feed_id", "feed-orders"}, {"project_id", "p1"},
                                          {"room", "design-review"}, {"path", "/incoming"},
                                          {"filename_datetime_format", "YYYY/MM/DD/hh_mm_ssZ"},
                                          {"created_at", "2026-01-02T03:04:05Z"}}}}}));
  // The user has grants for "lobby" and "design-review" only. The older route points to
  // "private-site", so its edit form meets a room that is not among the choices.
  server.answer("GET", kRoutesFeedsProject + "/room-grants/by-user/me",
                HttpAnswer::json(200, {{"room_grants",
                                        {{{"room", {{"id", "a"}, {"name", "lobby"}}}, {"user_id", "u"}, {"permissions", Json::object()}},
                                         {{"room", {{"id", "b"}, {"name", "design-review"}}}, {"user_id", "u"},
                                          {"permissions", Json::object()}}}},
                                       {"total", 2}}));
}

class RoutesFeedsBackdrop final : public QWidget {
public:
  // The configuration takes the API and websocket addresses from the running test server, so
  // server_ has to be built first. The two domains given here are the suffixes that the new-route
  // form offers.
  RoutesFeedsBackdrop()
      : config_(TandrelConfig::fromEnvironment()
                    .withApiUrlOverride(server_.baseUrl().toStdString())
                    .copyWith(server_.baseUrl().toStdString(), websocketUrlForApiUrl(server_.baseUrl().toStdString()),
                              {.domains = std::vector<std::string>{"pages.example.com", "apps.example.com"}})),
        layout_(new QVBoxLayout(this)) {
    auth_.setAccessToken("gallery-token");
    layout_->setContentsMargins(24, 24, 24, 24);
    // The answers are in place before the factory adds a page, so the page's first request already
    // finds them.
    routesFeedsServer(server_);
  }
  // Makes a new client on each call. It is of use only while this backdrop lives, because the
  // server behind the address belongs to it.
  [[nodiscard]] Tandrel client() const { return Tandrel(server_.baseUrl().toStdString(), "gallery-token"); }
  void add(QWidget* view) { layout_->addWidget(view, 1); }

private:
  // Members are built in this order: the server before the configuration that reads its address,
  // the store before the auth object, and that before the scope which installs it. They are undone
  // in reverse, so each scope ends before the object it refers to is gone.
  TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_;
  QVBoxLayout* layout_;
};

// Returns a factory that runs later, so the scope is captured by value. The default scope names
// neither a room nor an agent and gives the whole project's routes.
std::function<QWidget*(QWidget*)> routesPage(RouteScope scope = {}) {
  return [scope](QWidget*) -> QWidget* {
    auto* backdrop = new RoutesFeedsBackdrop;
    backdrop->add(new RoutesConfig(backdrop->client(), "p1", scope));
    return backdrop;
  };
}

// The same arrangement for feeds: without a room the page lists the project's three feeds, with
// "lobby" only the first.
std::function<QWidget*(QWidget*)> feedsPage(std::optional<QString> room = std::nullopt) {
  return [room](QWidget*) -> QWidget* {
    auto* backdrop = new RoutesFeedsBackdrop;
    backdrop->add(new FeedsConfig(backdrop->client(), "p1", room));
    return backdrop;
  };
}

// Goes through all the dialogs and keeps the last open one instead of stopping at the first. With
// a form open over a sheet, the form is meant to be the one found, which relies on it coming later
// in the search. Null when none is open.
Dialog* routesFeedsDialog(QWidget* root) {
  Dialog* found = nullptr;
  for (auto* dialog : findDescendants<Dialog>(root->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

// The dialog is looked up when the timer fires, not when it is set, since it usually does not
// exist yet. The callback may be given null. With `root` as the timer's context, Qt drops the call
// if the view is deleted first.
void routesFeedsLater(QWidget* root, std::chrono::milliseconds after, std::function<void(Dialog*)> then) {
  QTimer::singleShot(after, root, [root, then] { then(routesFeedsDialog(root)); });
}

// Searches the open dialog if there is one, otherwise the whole window. So "New Route" is found on
// the page, while "Create" is looked for in the form and not behind it.
void routesFeedsPress(QWidget* root, const QString& text, std::chrono::milliseconds after) {
  QTimer::singleShot(after, root, [root, text] {
    Dialog* dialog = routesFeedsDialog(root);
    QWidget* within = dialog ? static_cast<QWidget*>(dialog) : root->window();
    for (auto* button : within->findChildren<QPushButton*>()) {
      // Leaves after the first match, so one press never clicks two buttons with the same text.
      if (button->text() == text && button->isVisible()) return button->click();
    }
  });
}

// Selecting everything first makes the insert replace what the field held, such as the old value
// in an edit form. A null dialog, an unknown field name or a field of another type is skipped
// silently.
void routesFeedsType(Dialog* dialog, const QString& field, const QString& text) {
  Form* form = dialog ? findDescendant<Form>(dialog) : nullptr;
  auto* input = form ? dynamic_cast<TextFormField*>(form->field(field)) : nullptr;
  if (!input) return;
  // A text field has either a one-line or a multi-line editor; a null line edit means the other
  // one is in use.
  if (input->lineEdit()) {
    input->lineEdit()->selectAll();
    input->lineEdit()->insert(text);
  } else {
    input->textEdit()->selectAll();
    input->textEdit()->insertPlainText(text);
  }
}

// Opens the list through its controller instead of a click, so it does not depend on where the
// select sits in the form.
void routesFeedsOpenSelect(Dialog* dialog, const QString& field) {
  Form* form = dialog ? findDescendant<Form>(dialog) : nullptr;
  if (auto* select = form ? dynamic_cast<SelectFormField*>(form->field(field)) : nullptr) {
    select->select()->popoverController().open();
  }
}

// Runs `action` on the row `row` of the page of type Page once it is listed.
template <class Page, class Row>
void routesFeedsRow(QWidget* view, int row, std::function<void(Page*, const Row&)> action,
                    std::chrono::milliseconds after = 250ms) {
  // Tries once, with no retry: the list has to be loaded when the timer fires, and a row past its
  // end is ignored. Openers that go on from here plan their next steps around the default of 250
  // ms.
  QTimer::singleShot(after, view, [view, row, action] {
    auto* page = findDescendant<Page>(view);
    if (!page) return;
    const auto& items = page->page()->list()->items();
    if (row < int(items.size())) action(page, items[std::size_t(row)]);
  });
}

}  // namespace

STUDIO_GALLERY_PAGE("routes-feeds", [](GalleryPage& page) {
  page.addView("routes-project", routesPage(), {}, 300ms);
  page.addView("routes-room", routesPage({QStringLiteral("lobby"), std::nullopt}), {}, 300ms);
  page.addView("routes-agent", routesPage({std::nullopt, QStringLiteral("support-bot")}), {}, 300ms);
  page.addView(
      "new-route-errors", routesPage(),
      [](QWidget* view) {
        // The steps run at 150, 400 and 500 ms, all counted from now: open the form, fill it,
        // submit it. Submitting has to come last for the errors to show, and the view's 800 ms
        // leave time after that.
        routesFeedsPress(view, QStringLiteral("New Route"), 150ms);
        routesFeedsLater(view, 400ms, [](Dialog* dialog) {
          // The second row must exist before it is filled, because the field names count rows from
          // zero and "path_1" belongs to it.
          if (auto* rows = dialog ? findDescendant<RoutePathRows>(dialog) : nullptr) rows->addRow();
          // Each value breaks a rule of its own: a capital and an underscore are not usual in a
          // host name, "api" lacks the leading slash, 99999 is above the highest port 65535, and
          // "[1]" is valid JSON but an array, not an object.
          routesFeedsType(dialog, QStringLiteral("subdomain"), QStringLiteral("My_Shop"));
          routesFeedsType(dialog, QStringLiteral("path_1"), QStringLiteral("api"));
          routesFeedsType(dialog, QStringLiteral("target_port_1"), QStringLiteral("99999"));
          routesFeedsType(dialog, QStringLiteral("annotations"), QStringLiteral("[1]"));
        });
        routesFeedsPress(view, QStringLiteral("Create"), 500ms);
      },
      800ms);
  page.addView(
      "new-route-suffix-select", routesPage(),
      [](QWidget* view) {
        routesFeedsPress(view, QStringLiteral("New Route"), 150ms);
        routesFeedsLater(view, 400ms, [](Dialog* dialog) {
          routesFeedsType(dialog, QStringLiteral("subdomain"), QStringLiteral("shop"));
          // Opened after the typing, so that nothing takes the focus from the open list.
          routesFeedsOpenSelect(dialog, QStringLiteral("suffix"));
        });
      },
      700ms);
  page.addView(
      "edit-older-route", routesPage(),
      [](QWidget* view) {
        // Row 2 is legacy.pages.example.com, the route in the older form whose room is outside the
        // user's grants.
        routesFeedsRow<RoutesConfig, Route>(view, 2, [](RoutesConfig* page, const Route& route) { page->edit(route); });
      },
      800ms);
  page.addView("feeds-project", feedsPage(), {}, 300ms);
  page.addView("feeds-room", feedsPage(QStringLiteral("lobby")), {}, 300ms);
  page.addView(
      "new-feed-visibility", feedsPage(),
      [](QWidget* view) {
        // The same rhythm as for a new route: the form is opened at 150 ms and filled at 400 ms.
        // The visibility list is opened last and left open for the picture.
        routesFeedsPress(view, QStringLiteral("New Feed"), 150ms);
        routesFeedsLater(view, 400ms, [](Dialog* dialog) {
          routesFeedsType(dialog, QStringLiteral("name"), QStringLiteral("clicks"));
          routesFeedsOpenSelect(dialog, QStringLiteral("visibility"));
        });
      },
      700ms);
  page.addView(
      "edit-feed", feedsPage(),
      [](QWidget* view) {
        routesFeedsRow<FeedsConfig, Feed>(view, 0, [](FeedsConfig* page, const Feed& feed) { page->edit(feed); });
      },
      600ms);
  page.addView(
      "send-message-error", feedsPage(),
      [](QWidget* view) {
        // Opens the message dialog at 250 ms, so the text at 450 ms and the press on Publish at
        // 550 ms both find it open.
        routesFeedsRow<FeedsConfig, Feed>(view, 0, [](FeedsConfig* page, const Feed& feed) { page->sendMessage(feed); });
        routesFeedsLater(view, 450ms, [](Dialog* dialog) {
          // The comma before the closing brace makes this invalid JSON, which is the error the
          // view shows after Publish.
          routesFeedsType(dialog, QStringLiteral("message"), QStringLiteral("{\"event\": \"hello\",}"));
        });
        routesFeedsPress(view, QStringLiteral("Publish"), 550ms);
      },
      800ms);
  page.addView(
      "import", feedsPage(),
      [](QWidget* view) {
        // Only opens the dialog; no file is chosen, so nothing is imported.
        routesFeedsRow<FeedsConfig, Feed>(view, 0, [](FeedsConfig* page, const Feed& feed) { page->importMessages(feed); });
      },
      600ms);
  page.addView(
      "subscriptions", feedsPage(),
      [](QWidget* view) {
        // The sheet sends a request of its own once it opens, so this view gets 800 ms where the
        // plain edit form gets 600.
        routesFeedsRow<FeedsConfig, Feed>(view, 0, [](FeedsConfig* page, const Feed& feed) { page->openSubscriptions(feed); });
      },
      800ms);
  page.addView(
      "new-subscription", feedsPage(),
      [](QWidget* view) {
        routesFeedsRow<FeedsConfig, Feed>(view, 0, [](FeedsConfig* page, const Feed& feed) { page->openSubscriptions(feed); });
        // The sheet opens at 250 ms, and by 700 ms it is the open dialog in which the button is
        // searched for.
        routesFeedsPress(view, QStringLiteral("New Subscription"), 700ms);
      },
      1200ms);
  page.addView(
      "edit-subscription", feedsPage(),
      [](QWidget* view) {
        routesFeedsRow<FeedsConfig, Feed>(view, 0, [](FeedsConfig* page, const Feed& feed) { page->openSubscriptions(feed); });
        // Waits until the sheet, opened at 250 ms, has had time to load its own list.
        QTimer::singleShot(800ms, view, [view] {
          Dialog* sheet = routesFeedsDialog(view);
          auto* subscriptions = sheet ? findDescendant<FeedSubscriptionsConfig>(sheet) : nullptr;
          // Checks that a second entry is there before index 1 is used, so a list that is still
          // empty leaves just the sheet on view.
          if (subscriptions && subscriptions->page()->list()->items().size() > 1) {
            subscriptions->edit(subscriptions->page()->list()->items()[1]);
          }
        });
      },
      1300ms);
});

}  // namespace tandrel::gallery
