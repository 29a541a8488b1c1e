#pragma once

// StorageMountsEditor: the room and project storage mounts of a container,
// in a frame "Storage mounts" with "Room mounts" and "Project mounts", each
// with "Add" ("No room mounts." / "No project mounts." without any), every
// mount a frame titled with its path holding "Path", "Subpath (optional)"
// and "Read-only". It reads its owner's storage once, when it is made, and
// after every change reports none when both lists are empty, else mounts
// with just those two lists (the other kinds have no place here: the owner
// keeps them). A new room mount is "/" without a read-only value, a new
// project mount "/" read-only; an emptied subpath is no subpath.

#include "tandrel/specs/container_spec.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tandrel::studio {

class MiniFrame;

struct StorageMountsEditorParams {
  std::optional<ContainerMountSpec> storage;
  std::function<void(const std::optional<ContainerMountSpec>&)> onChanged;
};

class StorageMountsEditor final : public QWidget {
public:
  enum class Kind { room, project };

  explicit StorageMountsEditor(StorageMountsEditorParams params, QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<RoomStorageMountSpec>& roomMounts() const { return room_; }
  [[nodiscard]] const std::vector<ProjectStorageMountSpec>& projectMounts() const { return project_; }
  [[nodiscard]] MiniFrame* frame() const { return frame_; }
  // The views of the shown content; null while a frame is closed.
  [[nodiscard]] QPushButton* addButton(Kind kind) const;
  [[nodiscard]] MiniFrame* mountFrame(Kind kind, int index) const;
  [[nodiscard]] QLineEdit* pathField(Kind kind, int index) const;
  [[nodiscard]] QLineEdit* subpathField(Kind kind, int index) const;
  [[nodiscard]] QCheckBox* readOnlySwitch(Kind kind, int index) const;
  [[nodiscard]] QPushButton* removeButton(Kind kind, int index) const;

private:
  QWidget* buildContent();
  template <class Mount>
  void addMounts(QWidget* box, Kind kind, std::vector<Mount>& mounts);
  void emitStorage();

  StorageMountsEditorParams params_;
  std::vector<RoomStorageMountSpec> room_;
  std::vector<ProjectStorageMountSpec> project_;
  MiniFrame* frame_;
};

}  // namespace tandrel::studio
