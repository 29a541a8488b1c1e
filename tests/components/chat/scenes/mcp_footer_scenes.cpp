// The connector footer under a composer's text: six chosen connectors (four
// name badges and "+2"), the open menu with a chosen, a "Connected", a
// "Connect" and a connecting item, and the menu after a failed load.

#include "scene_support.h"

#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/chat_thread_input_frame.h"
#include "components/chat/composer/chat_thread_mcp_footer.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"
#include "gallery_page.h"

#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// The optional stays empty for a connector that needs no authorization; the name also serves as
// server label and as the end of the URL.
Connector sceneConnector(const std::string& name, bool needsAuthorization) {
  std::optional<OAuthClientConfig> oauth;
  if (needsAuthorization) {
    // The config must exist before its fields are set through the optional.
    oauth.emplace();
    oauth->clientId = "client-" + name;
    oauth->authorizationEndpoint = "https://auth.example/authorize";
  }
  return Connector(name, oauth, MCPServer{.serverLabel = name, .serverUrl = "https://mcp.example/" + name});
}

// What a scene's footer needs alive while it is shown.
struct FooterSceneState {
  // Made without a room client, as these scenes talk to no room.
  ChatThreadController controller{nullptr};
  std::vector<Connector> connectors;
  bool failLoads = false;
  // Authorizations never finish in a scene.
  async::Completer<void> authorization;
};

// The root is what the gallery shows; the state lets a scene select connectors after the widgets
// are built.
struct FooterScene {
  QWidget* root;
  ChatThreadMcpFooter* footer;
  std::shared_ptr<FooterSceneState> state;
};

// Builds the footer first, since the input takes it as a parameter, then the input in its frame at
// the bottom of the root. Both hold a plain pointer to the state's controller, so the state must
// outlive them.
FooterScene footerScene(QWidget* window, std::vector<Connector> connectors, bool failLoads = false) {
  auto state = std::make_shared<FooterSceneState>();
  state->connectors = std::move(connectors);
  state->failLoads = failLoads;
  state->controller.toggleToolkit();

  ChatThreadMcpFooterParameters footerParameters;
  footerParameters.controller = &state->controller;
  footerParameters.agentName = "Research Agent";
  // Reads the state at each load and holds it weakly, so the callback does not prolong its life. A
  // state that is gone fails the load just as failLoads does.
  footerParameters.loadConnectors = [weak = std::weak_ptr(state)]() -> async::Future<std::vector<Connector>> {
    auto alive = weak.lock();
    if (!alive || alive->failLoads) {
      return async::Future<std::vector<Connector>>::failed(std::make_exception_ptr(Error("services unavailable")));
    }
    return async::Future<std::vector<Connector>>::value(alive->connectors);
  };
  // The future comes from a completer that is not completed here, so a connector stays connecting;
  // with the state gone, the call ends at once.
  footerParameters.onConnect = [weak = std::weak_ptr(state)](const Connector&) {
    auto alive = weak.lock();
    return alive ? alive->authorization.future() : async::readyFuture();
  };
  footerParameters.onAddConnector = [] { return async::readyFuture(); };
  auto* footer = new ChatThreadMcpFooter(std::move(footerParameters));

  auto* root = new QWidget(window);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  ChatThreadInputParameters p;
  p.controller = &state->controller;
  p.placeholder = "Message the agent…";
  p.onSend = [](const QString&, std::vector<FileAttachmentPtr>) { return async::readyFuture(); };
  p.footer = footer;
  auto* input = new ChatThreadInput(std::move(p));
  layout->addWidget(new ChatThreadInputFrame(input, /*tightBottom=*/false, root));
  // The connection owns the state until the root is destroyed. A widget deletes its children
  // before it emits destroyed, so footer and input go before the controller they point to.
  QObject::connect(root, &QObject::destroyed, [state] {});
  return {root, footer, state};
}

void registerMcpFooterScenes(gallery::GalleryPage& page) {
  sceneClock();
  page.addView("badges", [](QWidget* window) {
    std::vector<Connector> connectors;
    for (const char* name : {"GitHub", "Linear", "Notion", "Google Drive", "Slack", "Jira"}) {
      connectors.push_back(sceneConnector(name, false));
    }
    auto scene = footerScene(window, connectors);
    // Selection goes through the controller shared by footer and input, once both exist.
    for (const auto& connector : connectors) scene.state->controller.setMcpConnectorSelected(connector, true);
    scene.state->controller.composerText().setText("Which open issues mention the release?");
    return scene.root;
  });
  page.addView(
      "menu",
      [](QWidget* window) {
        // Order matters: index 1, Linear, is selected below, and index 3, Jira, is toggled in the
        // step after the build.
        const std::vector<Connector> connectors{sceneConnector("GitHub", false), sceneConnector("Linear", false),
                                                sceneConnector("Notion", true), sceneConnector("Jira", true)};
        auto scene = footerScene(window, connectors);
        scene.state->controller.setMcpConnectorSelected(connectors[1], true);
        return scene.root;
      },
      [](QWidget* view) {
        auto* footer = studio::findDescendant<ChatThreadMcpFooter>(view);
        if (!footer) return;
        // Jira's authorization runs (and closes the menu); then the menu
        // opens again over the list.
        footer->menuController().open();
        // Delivers the loaded list to the footer; at(3) on the next line throws if fewer than four
        // connectors have arrived.
        async::drainMicrotasks();
        footer->toggleConnectorSelection(footer->connectors().at(3));
        async::drainMicrotasks();
        footer->menuController().open();
        async::drainMicrotasks();
      },
      200ms);
  page.addView(
      "error",
      [](QWidget* window) { return footerScene(window, {}, /*failLoads=*/true).root; },
      [](QWidget* view) {
        // Opening starts the load, which fails because of failLoads; draining the microtasks then
        // brings the error to the menu.
        if (auto* footer = studio::findDescendant<ChatThreadMcpFooter>(view)) footer->menuController().open();
        async::drainMicrotasks();
      },
      200ms);
}

}  // namespace

STUDIO_GALLERY_PAGE("mcp-footer", registerMcpFooterScenes);

}  // namespace tandrel::chat::scenes
