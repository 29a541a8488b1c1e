#pragma once

// RoomController: the pane switches of one connected room's workspace, which
// its layout, files pane and menu follow. Listeners hear of a change only:
// setting a switch to the value it has notifies nobody, so nothing is laid
// out again. A reconnection makes a new controller with the first values.

#include "core/change_emitter.h"

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class RoomController final : public ChangeEmitter {
public:
  explicit RoomController(RoomClient& room) : room_(room) {}

  [[nodiscard]] RoomClient& room() const { return room_; }

  [[nodiscard]] bool showFilePane() const { return showFilePane_; }
  [[nodiscard]] bool showDebugPane() const { return showDebugPane_; }
  [[nodiscard]] bool showPreviewPane() const { return showPreviewPane_; }
  [[nodiscard]] bool showParticipants() const { return showParticipants_; }
  [[nodiscard]] bool showHiddenFiles() const { return showHiddenFiles_; }

  void setShowFilePane(bool on) { set(showFilePane_, on); }
  void setShowDebugPane(bool on) { set(showDebugPane_, on); }
  void setShowPreviewPane(bool on) { set(showPreviewPane_, on); }
  void setShowParticipants(bool on) { set(showParticipants_, on); }
  void setShowHiddenFiles(bool on) { set(showHiddenFiles_, on); }

  // The menu's "Browser": on while the file list or the messaging pane is;
  // choosing it turns both to the opposite of that.
  [[nodiscard]] bool browserShown() const { return showFilePane_ || showParticipants_; }
  void toggleBrowser();

private:
  void set(bool& field, bool on);

  RoomClient& room_;
  bool showFilePane_ = true;
  bool showDebugPane_ = true;
  bool showPreviewPane_ = true;
  bool showParticipants_ = true;
  bool showHiddenFiles_ = false;
};

}  // namespace tandrel::studio
