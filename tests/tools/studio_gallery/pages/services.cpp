// The services pages against an in-process test account server: the
// services tab (editable) and a room's read-only sheet, a service open with
// a parse error, the spec editors on their own (valid, parse error,
// read-only with a failure), the new-service dialog while its directory
// loads and when it is ready with one entry that failed to render, the
// template sheet, the MCP prompt, the MCP-only form with an error, the
// configuration dialog's "Create Service" and the room server version update.

#include "gallery_page.h"

#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"
#include "session/tandrel_config.h"
#include "support/peers/test_account_server.h"
#include "tandrel_studio/accounts/new_service/new_service_dialog.h"
#include "tandrel_studio/accounts/project_services.h"
#include "tandrel_studio/accounts/services/service_spec_editor.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using namespace tandrel::studio;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::TestAccountServer;

const QByteArray kServicesGalleryProject = "/accounts/projects/p1";

// Keys of `more` are written after the base fields, so an equal key replaces the base value. An
// empty object, as svc-4 passes, leaves a spec with neither a container nor an external address.
Json servicesGallerySpec(const std::string& id, const std::string& name, const Json& more) {
  Json spec = {{"version", "v1"}, {"kind", "Service"}, {"id", id},
               {"metadata", {{"name", name}, {"description", "Started with every room"}, {"annotations", Json::object()}}}};
  for (const auto& [key, value] : more.items()) spec[key] = value;
  return spec;
}

// The directory view lists these by metadata name, and the image path is built from the same name:
// "notes-server" gives registry.example.com/tools/notes-server:1.4. Changing a name also changes
// the button text that "configure-create" presses.
Json servicesGalleryTemplate(const std::string& name, const std::string& description) {
  return {{"version", "v1"},
          {"kind", "ServiceTemplate"},
          {"variables", Json::array({Json{{"name", "greeting"}, {"title", "Greeting"},
                                          {"description", "What the server says to a new participant"}}})},
          {"metadata", {{"name", name}, {"description", description}}},
          {"container", {{"image", "registry.example.com/tools/" + name + ":1.4"}}}};
}

struct ServicesGalleryOptions {
  // False leaves the /directory request without any reply, which holds the new-service dialog in
  // its loading state.
  bool directoryAnswers = true;
};

// Installs each answer the pages need. Fixed method and path pairs go through `answer`; the
// directory and the template rendering go through one responder, because their reply depends on
// the options or on the request body.
void servicesGalleryServer(TestAccountServer& server, ServicesGalleryOptions options) {
  const Json services = Json::array(
      {servicesGallerySpec("svc-1", "notebook",
                           {{"container", {{"image", "registry.example.com/research/notebook:3.1"}}},
                            {"ports", Json::array({Json{{"num", 8888}, {"type", "http"}}})}}),
       servicesGallerySpec("svc-2", "weather-tools", {{"external", {{"url", "https://weather.example.com/mcp"}}}}),
       servicesGallerySpec("svc-3", "room-recorder", {{"container", {{"image", "registry.example.com/ops/recorder:2.0"}}}}),
       servicesGallerySpec("svc-4", "bridge", Json::object())});
  server.answer("GET", kServicesGalleryProject + "/services",
                HttpAnswer::json(200, {{"services", services}, {"total", services.size()}}));
  // The lobby gets a subset of the project's list, svc-1 and svc-3, so `total` is written as 2 by
  // hand and has to follow the array when a service is added here.
  server.answer("GET", kServicesGalleryProject + "/rooms/lobby/services",
                HttpAnswer::json(200, {{"services", {services[0], services[2]}}, {"total", 2}}));
  server.answer("GET", kServicesGalleryProject,
                HttpAnswer::json(200, {{"id", "p1"}, {"settings", {{"room_version", "2025.11.2"}, {"region", "eu"}}}}));
  server.answer("GET", kServicesGalleryProject + "/secrets",
                HttpAnswer::json(200, {{"secrets", {{{"id", "s1"}, {"type", "docker"}, {"name", "registry-pull"}}}}}));
  server.answer("PUT", kServicesGalleryProject + "/settings", HttpAnswer::json(200, Json::object()));
  // The discovery call fails on purpose: "mcp-only-error" submits its address and shows the form
  // with this failure.
  server.answer("POST", "/mcp/discover", HttpAnswer::json(502, {{"detail", "tools.example.com did not answer"}}));
  // The flag is copied into a local and captured by value, because the responder runs long after
  // `options` has gone out of scope.
  const bool answers = options.directoryAnswers;
  server.setDeferredResponder([answers](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (request.path() == "/directory") {
      // Without an answer the responder still returns true, so the request counts as taken and
      // simply stays open. Returning false instead would hand it back as not handled here.
      if (answers) {
        reply(HttpAnswer::json(200, {{"templates", Json::array({Json{{"template", "notes"}}, Json{{"template", "search"}},
                                                                Json{{"template", "broken"}}})}}));
      }
      return true;
    }
    if (request.path() != "/templates/render") return false;
    // The `template` text from the directory comes back in the render request and serves as a
    // lookup key: "notes" and "search" render, while "broken", other text or a missing field falls
    // through to the 400 reply.
    const std::string text = request.jsonBody().value("template", std::string());
    if (text == "notes") {
      reply(HttpAnswer::json(200, servicesGalleryTemplate("notes-server", "Shared notes for the room")));
    } else if (text == "search") {
      reply(HttpAnswer::json(200, servicesGalleryTemplate("web-search", "Web search as tools")));
    } else {
      reply(HttpAnswer::json(400, {{"error", "Template is not valid YAML: metadata is never closed"}}));
    }
    return true;
  });
}

// A page background that carries its own server, sign-in and app configuration, so a view built on
// it talks to that server alone. The members live as long as the widget, which therefore has to
// outlast the requests of the pages added to it.
class ServicesGalleryBackdrop final : public QWidget {
public:
  // The base URL of the running server goes into both the API override and the websocket address.
  // The token and the answers are set before the constructor returns, so a page passed to `add`
  // afterwards finds both in place for its first request.
  explicit ServicesGalleryBackdrop(ServicesGalleryOptions options = {})
      : config_(TandrelConfig::fromEnvironment()
                    .withApiUrlOverride(server_.baseUrl().toStdString())
                    .copyWith(server_.baseUrl().toStdString(), websocketUrlForApiUrl(server_.baseUrl().toStdString()),
                              {.maildomains = std::vector<std::string>{"mail.example.com"}})),
        layout_(new QVBoxLayout(this)) {
    auth_.setAccessToken("gallery-token");
    layout_->setContentsMargins(24, 24, 24, 24);
    servicesGalleryServer(server_, options);
  }
  // Uses the same token as the stored sign-in, so explicit clients and code that reads the current
  // sign-in present the same identity.
  [[nodiscard]] Tandrel client() const { return Tandrel(server_.baseUrl().toStdString(), "gallery-token"); }
  void add(QWidget* view) { layout_->addWidget(view, 1); }

private:
  // Declaration order matters here: `config_` reads the server's base URL while it is being
  // initialised, `auth_` refers to `store_`, and `scopedAuth_` refers to `auth_`. Moving one above
  // what it uses would read an object that is not built yet.
  TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_;
  QVBoxLayout* layout_;
};

// Returns a factory rather than a widget, so each view gets a fresh backdrop and server when it is
// built. No room means the project's services tab; a room name selects that room's list.
std::function<QWidget*(QWidget*)> servicesPage(std::optional<QString> room, bool editable) {
  return [room, editable](QWidget*) -> QWidget* {
    auto* backdrop = new ServicesGalleryBackdrop;
    backdrop->add(new ProjectServices(backdrop->client(), "p1", room, editable));
    return backdrop;
  };
}

// Searches from the window, since a dialog need not be a child of the view. If several dialogs are
// open the last one found wins, and null means none is open.
Dialog* servicesGalleryDialog(QWidget* root) {
  Dialog* found = nullptr;
  for (auto* dialog : findDescendants<Dialog>(root->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

void servicesGalleryLater(QWidget* root, std::chrono::milliseconds after, std::function<void(Dialog*)> then) {
  // `root` is the timer's context object, so nothing runs if the view is destroyed first. The
  // dialog is looked up when the timer fires, not when it is set, and `then` has to accept null.
  QTimer::singleShot(after, root, [root, then] { then(servicesGalleryDialog(root)); });
}

void servicesGalleryPress(QWidget* root, const QString& text, std::chrono::milliseconds after) {
  QTimer::singleShot(after, root, [root, text] {
    Dialog* dialog = servicesGalleryDialog(root);
    // An open dialog limits the search to its own buttons, so a button with the same text on the
    // page behind is not pressed. With no dialog open, as for "Add MCP service", the whole window
    // is searched.
    QWidget* within = dialog ? static_cast<QWidget*>(dialog) : root->window();
    for (auto* button : within->findChildren<QPushButton*>()) {
      // Hidden buttons are passed over and the search ends at the first match. If the text matches
      // nothing, the press is silently dropped and the view stays as it was.
      if (button->text() == text && button->isVisible()) return button->click();
    }
  });
}

// The new-service dialog of the services tab, once open.
std::function<void(QWidget*)> servicesGalleryNewService(std::function<void(QWidget*)> then = {}) {
  // Both timers start together: the dialog is opened at 200 ms and `then` runs at 700 ms, which
  // leaves 500 ms for the directory and its templates to load. Delays inside `then` count from 700
  // ms, so a step given 200 ms runs at 900 ms.
  return [then](QWidget* view) {
    QTimer::singleShot(200ms, view, [view] {
      if (auto* page = findDescendant<ProjectServices>(view)) page->newButton()->click();
    });
    if (then) QTimer::singleShot(700ms, view, [view, then] { then(view); });
  };
}

ServiceSpec servicesGalleryNotebook() {
  return ServiceSpec::fromJson(servicesGallerySpec("svc-1", "notebook",
                                                   {{"container", {{"image", "registry.example.com/research/notebook:3.1"}}},
                                                    {"ports", Json::array({Json{{"num", 8888}, {"type", "http"}}})}}));
}

// `error` is a failure handed in from outside, while `text` replaces the editor's content after
// construction. The parse-error view passes only text, so its message has to come from the editor
// itself.
QWidget* servicesGalleryEditor(bool readOnly, std::optional<QString> error, std::optional<QString> text) {
  auto* frame = new QWidget;
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(24, 24, 24, 24);
  ServiceSpecEditorParams params;
  params.spec = servicesGalleryNotebook();
  params.readOnly = readOnly;
  params.errorText = std::move(error);
  auto* editor = new ServiceSpecEditor(std::move(params));
  layout->addWidget(editor);
  if (text) editor->controller()->setText(*text);
  return frame;
}

// The tab before `image` is what breaks this text, since YAML does not allow tabs as indentation.
// Replacing it with spaces would make the parse-error views valid.
const QString kServicesGalleryBrokenYaml = QStringLiteral(
    "version: v1\nkind: Service\nid: svc-1\nmetadata:\n  name: notebook\ncontainer:\n\timage: notebook:3.2\n");

}  // namespace

STUDIO_GALLERY_PAGE("services", [](GalleryPage& page) {
  page.addView("services-project", servicesPage(std::nullopt, true), {}, 400ms);
  page.addView("services-room-read-only", servicesPage(QStringLiteral("lobby"), false), {}, 400ms);
  page.addView(
      "service-parse-error", servicesPage(std::nullopt, true),
      [](QWidget* view) {
        QTimer::singleShot(300ms, view, [view] {
          auto* page = findDescendant<ProjectServices>(view);
          // Opens the first service, svc-1, once the list has had 300 ms to load. An empty list
          // opens nothing, and the step at 700 ms then finds no dialog and leaves the page alone.
          if (page && !page->page()->list()->items().empty()) async::detach(page->showService(page->page()->list()->items()[0]));
        });
        servicesGalleryLater(view, 700ms, [](Dialog* dialog) {
          if (auto* editor = dialog ? findDescendant<ServiceSpecEditor>(dialog) : nullptr) {
            editor->controller()->setText(kServicesGalleryBrokenYaml);
          }
        });
      },
      900ms);
  page.addView("editor-valid", [](QWidget*) { return servicesGalleryEditor(false, std::nullopt, std::nullopt); });
  page.addView("editor-parse-error",
               [](QWidget*) { return servicesGalleryEditor(false, std::nullopt, kServicesGalleryBrokenYaml); });
  page.addView("editor-read-only", [](QWidget*) {
    return servicesGalleryEditor(true, QStringLiteral("Request failed.Status code: 409, body: {\"detail\":\"notebook is running\"}"),
                                 std::nullopt);
  });
  page.addView("template-editor", [](QWidget*) {
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new ServiceTemplateSpecEditor([](const QString&) {}));
    return frame;
  });
  page.addView(
      "new-service-loading",
      [](QWidget*) -> QWidget* {
        auto* backdrop = new ServicesGalleryBackdrop({.directoryAnswers = false});
        // Built by hand instead of through `servicesPage`, which has no way to pass server
        // options.
        backdrop->add(new ProjectServices(backdrop->client(), "p1", std::nullopt, true));
        return backdrop;
      },
      servicesGalleryNewService(), 900ms);
  page.addView("new-service-ready", servicesPage(std::nullopt, true), servicesGalleryNewService(), 1000ms);
  page.addView("template-sheet", servicesPage(std::nullopt, true),
               servicesGalleryNewService([](QWidget* view) { servicesGalleryPress(view, "From Template YAML", 0ms); }),
               1100ms);
  page.addView("mcp-prompt", servicesPage(std::nullopt, true),
               servicesGalleryNewService([](QWidget* view) {
                 servicesGalleryPress(view, "From MCP URL", 0ms);
                 // Runs 200 ms after the press, at 900 ms in all, so the prompt is open before its
                 // field is filled and the text is in place ahead of the view's 1100 ms.
                 servicesGalleryLater(view, 200ms, [](Dialog* dialog) {
                   if (auto* field = dialog ? findDescendant<QLineEdit>(dialog) : nullptr) field->setText("https://tools.example.com/mcp");
                 });
               }),
               1100ms);
  page.addView(
      "mcp-only-error",
      [](QWidget*) -> QWidget* {
        auto* backdrop = new ServicesGalleryBackdrop;
        auto* open = new QPushButton(QStringLiteral("Add MCP service"));
        backdrop->add(open);
        // The dialog opens from a real button press so that it appears over a page already on
        // screen. The backdrop is the connection's context, so the captured pointer is not used
        // after it is gone.
        QObject::connect(open, &QPushButton::clicked, backdrop, [backdrop] {
          NewServiceDialogParams params;
          params.projectId = "p1";
          params.roomName = QStringLiteral("lobby");
          params.client = backdrop->client();
          params.type = ServiceType::mcp;
          showNewServiceDialog(backdrop, std::move(params)).ignore();
        });
        return backdrop;
      },
      [](QWidget* view) {
        servicesGalleryPress(view, "Add MCP service", 100ms);
        servicesGalleryLater(view, 300ms, [](Dialog* dialog) {
          auto* body = dialog ? findDescendant<NewServiceDialog>(dialog) : nullptr;
          if (!body) return;
          // The address is set before the button is clicked, since the click submits what the
          // field holds at that moment. The 502 answer to /mcp/discover then supplies the error.
          body->mcpField()->setText("https://tools.example.com/mcp");
          body->continueButton()->click();
        });
      },
      900ms);
  page.addView("configure-create", servicesPage(std::nullopt, true),
               servicesGalleryNewService([](QWidget* view) { servicesGalleryPress(view, "notes-server", 0ms); }), 1200ms);
  page.addView(
      "room-version-updated", servicesPage(std::nullopt, true),
      [](QWidget* view) {
        QTimer::singleShot(300ms, view, [view] {
          auto* page = findDescendant<ProjectServices>(view);
          if (!page) return;
          // The selection is changed before the update starts, because the update is launched
          // straight after it in the same step. Its result is not awaited; the remaining 600 ms
          // give the settings request time to be answered.
          page->versionSelect()->setValue(QString());
          async::detach(page->updateRoomVersion());
        });
      },
      900ms);
});

}  // namespace tandrel::gallery
