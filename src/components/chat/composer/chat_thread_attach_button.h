#pragma once

// ChatThreadAttachButton: the round plus button of a composer's tool area
// and its menu for adding files to the message being written. With a room,
// picked files and photos are uploaded into the room's storage and files
// already there can be attached from a storage browser; without one, and
// when the chosen model takes attachments inline, they are embedded as
// "data:" URLs after a check against the MIME types the model accepts (a
// refused file shows a toast and the others of the pick go on). Hosts add
// entries of their own, and the "MCP" entry switches the thread's MCP
// toolkit.
//
// Files come from the host's file picker plugin ("tandrel/file_picker");
// photos too, with image filters (the desktop has no media library). A
// picker that fails or is cancelled adds nothing.
//
// With no attach and no host entry there is no button, only a 22-pixel
// high placeholder. The actions stop when the button goes.

#include "async/future.h"
#include "components/ui/context_menu.h"
#include "components/ui/popover_controller.h"
#include "core/subscription.h"
#include "core/json.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace tandrel::studio {
class CoordinatedShadContextMenu;
}

namespace tandrel::chat {

class ChatThreadController;

class ChatThreadAttachButton final : public QWidget {
public:
  static constexpr const char* kFilePickerChannel = "tandrel/file_picker";
  // Entries of the hosting page, given the button, the thread controller and
  // the menu's controller (so that an entry can close the menu).
  using MenuItemsBuilder =
      std::function<studio::MenuItems(QWidget* context, ChatThreadController&, studio::PopoverController& menu)>;

  struct Options {
    bool allowAttachments = true;
    // The agent whose MCP connectors the "MCP" entry governs.
    std::optional<std::string> agentName;
    bool supportsMcp = false;
    MenuItemsBuilder menuItemsBuilder;
    // The chosen model takes attachments inline (used without a room).
    bool supportsInlineAttachments = false;
    // The MIME patterns the chosen model accepts; empty: any.
    std::vector<std::string> acceptedMimeTypes;
  };

  ChatThreadAttachButton(ChatThreadController& controller, Options options, QWidget* parent = nullptr);
  ~ChatThreadAttachButton() override;

  // The host passes new options when the chosen model changes.
  void setOptions(Options options);
  [[nodiscard]] const Options& options() const { return options_; }

  [[nodiscard]] bool isRoomBacked() const;
  [[nodiscard]] bool canUseInlineAttachments() const;
  [[nodiscard]] bool canUseInlinePhotoPicker() const;
  [[nodiscard]] bool canShowMcpConnectors() const;
  // Whether the button is offered at all.
  [[nodiscard]] bool offersButton() const;

  // The menu's entries as they are now.
  [[nodiscard]] studio::MenuItems menuItems();
  // Null while there is no button.
  [[nodiscard]] QPushButton* button() const { return button_; }
  [[nodiscard]] studio::CoordinatedShadContextMenu* menu() const { return menu_; }
  [[nodiscard]] studio::PopoverController& menuController() { return menuController_; }

  // The entries' actions.
  async::Task<void> selectPhoto();
  async::Task<void> selectAttachment();
  async::Task<void> browseFiles();

private:
  struct PickedFile {
    std::string path;
    std::string name;
  };

  void rebuild();
  // The picker's files; none when it was cancelled or failed.
  async::Task<std::vector<PickedFile>> pickFiles(Json arguments);
  // One picked file, uploaded with a room, else inline when accepted.
  async::Task<void> addPickedFile(PickedFile file, std::string name);
  void showUnsupportedAttachmentToast(const std::string& name, const std::string& mimeType);
  void showFailureToast(const QString& title, const std::string& text);

  ChatThreadController& controller_;
  Options options_;
  studio::PopoverController menuController_;
  Subscription controllerListener_;
  QPushButton* button_ = nullptr;
  studio::CoordinatedShadContextMenu* menu_ = nullptr;
};

}  // namespace tandrel::chat
