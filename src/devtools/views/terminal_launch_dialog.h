#pragma once

// The "Launch Terminal" dialog: the command to run and, for a new
// container, the room storage and image mounts to give it. "Send" checks
// the rows (the error shows above the buttons and the dialog stays open
// with everything entered) and closes with the options; "Cancel" and
// dismissing close with none.

#include "async/future.h"
#include "devtools/terminal_launch_options.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tandrel::devtools {

class TerminalLaunchDialog final : public QWidget {
public:
  TerminalLaunchDialog(bool showRoomMounts, bool showImageMounts, const QString& initialCommand,
                       const std::vector<RoomStorageMountSpec>& initialRoomMounts, QWidget* parent = nullptr);

  [[nodiscard]] QLineEdit* commandField() const { return command_; }
  [[nodiscard]] QLabel* errorLabel() const { return error_; }
  [[nodiscard]] std::size_t roomMountCount() const { return roomRows_.size(); }
  [[nodiscard]] std::size_t imageMountCount() const { return imageRows_.size(); }
  [[nodiscard]] std::vector<EditableRoomMount> roomMounts() const;
  [[nodiscard]] std::vector<EditableImageMount> imageMounts() const;

  void addRoomMount(const EditableRoomMount& mount = {});
  void addImageMount(const EditableImageMount& mount = {});
  // The scrolling fields' height: what they need, at most `available`.
  void fitHeight(int available);
  // The options, or none with the error shown.
  [[nodiscard]] std::optional<TerminalLaunchOptions> send();

private:
  struct MountRow {
    QWidget* view = nullptr;
    QLineEdit* first = nullptr;   // room: path; image: image
    QLineEdit* second = nullptr;  // room: subpath; image: path
    QCheckBox* readOnly = nullptr;
  };

  QWidget* section(const QString& title, const QString& description, QVBoxLayout*& rows, QLabel*& empty,
                   const QString& addText, std::function<void()> add);
  MountRow makeRow(bool image, const QString& first, const QString& second, bool readOnly);
  void removeRow(std::vector<MountRow>& rows, QWidget* view);
  void refreshEmptyLines();
  void revealLater(QWidget* row);

  QLineEdit* command_;
  QScrollArea* scroll_ = nullptr;
  QLabel* error_;
  QVBoxLayout* roomList_ = nullptr;
  QVBoxLayout* imageList_ = nullptr;
  QLabel* roomEmpty_ = nullptr;
  QLabel* imageEmpty_ = nullptr;
  std::vector<MountRow> roomRows_;
  std::vector<MountRow> imageRows_;
};

// Both mount sections (and `notice`, when given, as the dialog's one-line
// description); the options, or none when cancelled or dismissed.
[[nodiscard]] async::Future<std::optional<TerminalLaunchOptions>> promptForImageTerminal(
    QWidget* context, const QString& initialCommand = QStringLiteral("/bin/bash -il"),
    const std::vector<RoomStorageMountSpec>& initialRoomMounts = {}, const QString& notice = {});
// The command alone ("/bin/bash -il" at first), for a running container.
[[nodiscard]] async::Future<std::optional<TerminalLaunchOptions>> promptForContainerTerminal(QWidget* context);

}  // namespace tandrel::devtools
