#pragma once

// ChatThreadMcpFooter: the row under the composer's text in which the user
// picks the MCP connectors (tool servers of the room's services) that the
// agent may use in the next turns of a thread. A pill shows "MCP", the first
// four chosen names (and "+n" for the rest), "Add" and a spinner while it
// loads; clicking it opens a menu of the room's connectors with their
// connection state. The choice is the thread controller's (keyed by the
// connector's selection key); the footer only edits it.
//
// Nothing is shown unless the agent name is not blank, a loader is given and
// the controller's "mcp" toolkit is on. Connectors are loaded every time the
// menu opens (never before it first opens) and their connections are tested
// side by side through the room's secrets service (a failing test counts as
// not connected); every refresh and every reset takes a new generation, and
// a result of an older one is dropped. A new agent or another room empties
// the thread's selection and the list.
//
// Choosing a chosen connector drops it; a connector that needs authorization
// and is not known to be connected is connected first (`onConnect`, one at a
// time, with the menu closed; a failure shows a toast "Unable to connect
// <name>" and leaves it unchosen); any other is chosen at once. The menu
// stays open while the user chooses.

#include "async/future.h"
#include "components/ui/context_menu.h"
#include "components/ui/popover_controller.h"
#include "core/subscription.h"
#include "tandrel/services/connectors.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {
class CoordinatedShadContextMenu;
class FlowLayout;
}  // namespace tandrel::studio

namespace tandrel::chat {

class ChatThreadController;

struct ChatThreadMcpFooterParameters {
  // Holds the "mcp" toolkit flag and the selection; its room tests connections.
  ChatThreadController* controller = nullptr;
  // The agent whose connectors are shown and for whom connections are tested.
  std::string agentName;
  std::function<async::Future<std::vector<Connector>>()> loadConnectors;
  // Obtains the authorization of one connector.
  std::function<async::Future<void>(const Connector&)> onConnect;
  // Lets the user add a connector (administrators only).
  std::function<async::Future<void>()> onAddConnector;
};

class ChatThreadMcpFooter final : public QWidget {
public:
  static constexpr int kNameBadges = 4;
  static constexpr double kMenuWidth = 220;
  static constexpr double kMenuRowHeight = 40;
  static constexpr double kMenuMinHeight = 48;

  explicit ChatThreadMcpFooter(ChatThreadMcpFooterParameters parameters, QWidget* parent = nullptr);
  ~ChatThreadMcpFooter() override;

  // The host's rebuild: a new agent name or a controller with another room
  // resets the footer (see above).
  void setParameters(ChatThreadMcpFooterParameters parameters);
  [[nodiscard]] const ChatThreadMcpFooterParameters& parameters() const { return parameters_; }

  [[nodiscard]] bool canShowMcpConnectors() const;
  // Whether the footer draws anything; while it does not, it stays hidden
  // whatever its host asks.
  [[nodiscard]] bool isShown() const;
  void setVisible(bool visible) override;

  // ---- State
  [[nodiscard]] const std::vector<Connector>& connectors() const { return connectors_; }
  [[nodiscard]] const std::optional<std::string>& loadError() const { return loadError_; }
  [[nodiscard]] bool isLoading() const { return loading_; }
  [[nodiscard]] bool isChecking() const { return checking_; }
  // The last test's answer for the connector; none when not tested.
  [[nodiscard]] std::optional<bool> connectedState(const Connector& connector) const;
  [[nodiscard]] const std::optional<std::string>& connecting() const { return connecting_; }
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  // Has an OAuth configuration or a connector reference.
  [[nodiscard]] static bool needsAuthorization(const Connector& connector);

  // ---- View
  [[nodiscard]] studio::PopoverController& menuController() { return menuController_; }
  [[nodiscard]] studio::CoordinatedShadContextMenu* menu() const { return menu_; }
  // The pill; a click on it toggles the menu.
  [[nodiscard]] QWidget* trigger() const { return trigger_; }
  // The texts of the trigger's badges, in order ("MCP", names, "+n").
  [[nodiscard]] std::vector<QString> badgeTexts() const;
  [[nodiscard]] bool showsSpinner() const;
  // The menu's items as they are now.
  [[nodiscard]] studio::MenuItems menuItems();
  // What a connector's item shows at its end: "spinner", "check",
  // "Connected" or "Connect".
  [[nodiscard]] std::string connectorItemState(const Connector& connector) const;

  // ---- Actions
  async::Task<void> refreshConnectorState(bool loadAvailableConnectors = false);
  void toggleConnectorSelection(const Connector& connector);
  async::Task<void> connectConnector(Connector connector);
  async::Task<void> addMcpConnector();

private:
  class Trigger;

  void listenToController();
  // The controller's state the footer shows: the toolkit flag, then the
  // selection keys in order.
  [[nodiscard]] std::vector<std::string> controllerView() const;
  void onConnectorPopoverChanged();
  // Clears the list, the error and the connection states.
  void clearConnectorState();
  void rebuild();
  void rebuildTrigger();
  [[nodiscard]] QWidget* connectorItemView(const Connector& connector);
  void showConnectFailure(const Connector& connector, const std::string& text);

  ChatThreadMcpFooterParameters parameters_;
  RoomClient* room_ = nullptr;
  Subscription controllerListener_;
  Subscription menuListener_;
  bool menuWasOpen_ = false;
  std::vector<std::string> shownControllerView_;

  std::vector<Connector> connectors_;
  std::optional<std::string> loadError_;
  bool loading_ = false;
  bool checking_ = false;
  std::map<std::string, bool> connected_;
  std::optional<std::string> connecting_;
  std::uint64_t generation_ = 0;

  studio::PopoverController menuController_;
  QWidget* trigger_ = nullptr;  // a Trigger
  studio::FlowLayout* badges_ = nullptr;
  studio::CoordinatedShadContextMenu* menu_ = nullptr;
  bool hiddenByFooter_ = false;
  // What the host last asked for.
  bool requestedVisible_ = true;
};

}  // namespace tandrel::chat
