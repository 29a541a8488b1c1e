/*
 * Edits two lists of mounts and reports them after every change. room_ and project_ hold the
 * state, and the widgets are built from them. Adding or removing a mount changes a list, rebuilds
 * the content and then reports, whereas editing a field writes to its list entry and reports
 * without a rebuild. Handlers and lookups both identify a mount by its kind and index.
 */
#include "tandrel_studio/accounts/services/storage_mounts_editor.h"

#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/services/mini_frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Mount widgets are both named and searched for through this function, so the two sides stay in
// step: the room mount at index 0 has the path field "RoomMount0Path".
QString storageMountName(StorageMountsEditor::Kind kind, int index, const char* part) {
  return QStringLiteral("%1Mount%2%3")
      .arg(kind == StorageMountsEditor::Kind::room ? QLatin1String("Room") : QLatin1String("Project"))
      .arg(index)
      .arg(QLatin1String(part));
}

QWidget* storageLabelled(const QString& label, QWidget* editor) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = new QLabel(label);
  setTextStyle(caption, "label");
  caption->setBuddy(editor);
  column->addWidget(caption);
  column->addWidget(editor);
  return box;
}

// Two overloads let the addMounts template treat both mount types alike. A room mount without a
// value shows as unticked, the same as false.
bool storageReadOnly(const RoomStorageMountSpec& mount) { return mount.readOnly.value_or(false); }
bool storageReadOnly(const ProjectStorageMountSpec& mount) { return mount.readOnly; }

}  // namespace

StorageMountsEditor::StorageMountsEditor(StorageMountsEditorParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  setObjectName(QStringLiteral("StorageMountsEditor"));
  if (params_.storage) {
    room_ = params_.storage->room.value_or(std::vector<RoomStorageMountSpec>{});
    project_ = params_.storage->project.value_or(std::vector<ProjectStorageMountSpec>{});
  }
  // The lists live in room_ and project_ from here on; clearing the copy in params_ leaves one
  // source for later reports.
  params_.storage.reset();
  frame_ = new MiniFrame({QStringLiteral("Storage mounts"), [this] { return buildContent(); }, nullptr, std::nullopt});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);
}

QWidget* StorageMountsEditor::buildContent() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* addRoom = frameAddButton();
  addRoom->setObjectName(QStringLiteral("RoomMountAdd"));
  connect(addRoom, &QPushButton::clicked, this, [this] {
    room_.push_back(RoomStorageMountSpec{"/", std::nullopt, std::nullopt});
    frame_->rebuildContent();
    emitStorage();
  });
  column->addWidget(new HeaderRow(QStringLiteral("Room mounts"), addRoom));
  addMounts(box, Kind::room, room_);
  auto* addProject = frameAddButton();
  addProject->setObjectName(QStringLiteral("ProjectMountAdd"));
  connect(addProject, &QPushButton::clicked, this, [this] {
    project_.push_back(ProjectStorageMountSpec{"/", std::nullopt, true});
    frame_->rebuildContent();
    emitStorage();
  });
  column->addWidget(new HeaderRow(QStringLiteral("Project mounts"), addProject));
  addMounts(box, Kind::project, project_);
  return box;
}

template <class Mount>
void StorageMountsEditor::addMounts(QWidget* box, Kind kind, std::vector<Mount>& mounts) {
  auto* column = static_cast<QVBoxLayout*>(box->layout());
  if (mounts.empty()) {
    auto* empty = new QLabel(kind == Kind::room ? QStringLiteral("No room mounts.") : QStringLiteral("No project mounts."));
    setTextStyle(empty, "muted");
    column->addWidget(empty);
    return;
  }
  for (int index = 0; index < int(mounts.size()); ++index) {
    const Mount& mount = mounts[std::size_t(index)];
    auto* remove = frameRemoveButton();
    remove->setObjectName(storageMountName(kind, index, "Remove"));
    // Removing a mount shifts those after it: of mounts 0, 1 and 2, taking out 1 moves the last to
    // index 1 while its handlers still hold 2. The rebuild makes new handlers for the new
    // positions. mounts refers to the member vector, not to a local, so the captured reference
    // outlasts this call.
    connect(remove, &QPushButton::clicked, this, [this, &mounts, index] {
      mounts.erase(mounts.begin() + index);
      frame_->rebuildContent();
      emitStorage();
    });
    // The path handler must retitle a frame that does not exist until the fields builder has been
    // passed to it. The shared holder bridges that gap: the builder captures it empty, and it is
    // filled once the frame is made. The QPointer inside does not own the frame and turns null
    // when the frame is deleted.
    auto holder = std::make_shared<QPointer<MiniFrame>>();
    // Built again each time the mount's frame opens, from the mount as it is then.
    auto fields = [this, &mounts, kind, index, holder]() -> QWidget* {
      const Mount& shown = mounts[std::size_t(index)];
      auto* path = new QLineEdit(QString::fromStdString(shown.path));
      path->setObjectName(storageMountName(kind, index, "Path"));
      auto* subpath = new QLineEdit(QString::fromStdString(shown.subpath.value_or(std::string())));
      subpath->setObjectName(storageMountName(kind, index, "Subpath"));
      auto* readOnly = new QCheckBox(QStringLiteral("Read-only"));
      readOnly->setObjectName(storageMountName(kind, index, "ReadOnly"));
      // Set before the toggled handler is connected below, since toggled also fires on changes
      // made by code and would report an edit the user did not make.
      readOnly->setChecked(storageReadOnly(shown));
      auto* box = new QWidget;
      auto* fieldColumn = new QVBoxLayout(box);
      fieldColumn->setContentsMargins(0, 0, 0, 0);
      fieldColumn->setSpacing(8);
      fieldColumn->addWidget(storageLabelled(QStringLiteral("Path"), path));
      auto* side = new QHBoxLayout;
      side->setSpacing(12);
      side->addWidget(storageLabelled(QStringLiteral("Subpath (optional)"), subpath), 1);
      side->addWidget(readOnly, 0, Qt::AlignBottom);
      fieldColumn->addLayout(side);
      connect(path, &QLineEdit::textEdited, this, [this, &mounts, index, holder](const QString& text) {
        auto& target = mounts[std::size_t(index)];
        target = target.copyWith({.path = text.toStdString()});
        // Only the title is refreshed; rebuilding the content here would replace the line edit
        // while the user is typing in it.
        if (*holder) (*holder)->setTitle(text);
        emitStorage();
      });
      connect(subpath, &QLineEdit::textEdited, this, [this, &mounts, index](const QString& text) {
        auto& target = mounts[std::size_t(index)];
        // copyWith cannot clear, and an emptied field means no subpath at all.
        if (text.isEmpty()) {
          target.subpath.reset();
        } else {
          target = target.copyWith({.subpath = text.toStdString()});
        }
        emitStorage();
      });
      connect(readOnly, &QCheckBox::toggled, this, [this, &mounts, index](bool on) {
        auto& target = mounts[std::size_t(index)];
        // From the first toggle on, a room mount carries an explicit value: ticking and then
        // unticking an unset one ends at false, not unset.
        target = target.copyWith({.readOnly = on});
        emitStorage();
      });
      return box;
    };
    auto* frame = new MiniFrame({QString::fromStdString(mount.path), std::move(fields), remove, 12});
    frame->setObjectName(storageMountName(kind, index, "Frame"));
    *holder = frame;
    column->addWidget(frame);
  }
}

void StorageMountsEditor::emitStorage() {
  if (!params_.onChanged) return;
  if (room_.empty() && project_.empty()) {
    params_.onChanged(std::nullopt);
    return;
  }
  ContainerMountSpec storage;
  // Both lists are set even if one is empty, so a single room mount is reported together with an
  // empty project list rather than an absent one.
  storage.room = room_;
  storage.project = project_;
  params_.onChanged(storage);
}

QPushButton* StorageMountsEditor::addButton(Kind kind) const {
  return findChild<QPushButton*>(kind == Kind::room ? QStringLiteral("RoomMountAdd") : QStringLiteral("ProjectMountAdd"));
}
// findChild searches nested children too, which lets these lookups reach the fields inside the
// mount frames; a name that no child carries gives null.
MiniFrame* StorageMountsEditor::mountFrame(Kind kind, int index) const {
  return findChild<MiniFrame*>(storageMountName(kind, index, "Frame"));
}
QLineEdit* StorageMountsEditor::pathField(Kind kind, int index) const {
  return findChild<QLineEdit*>(storageMountName(kind, index, "Path"));
}
QLineEdit* StorageMountsEditor::subpathField(Kind kind, int index) const {
  return findChild<QLineEdit*>(storageMountName(kind, index, "Subpath"));
}
QCheckBox* StorageMountsEditor::readOnlySwitch(Kind kind, int index) const {
  return findChild<QCheckBox*>(storageMountName(kind, index, "ReadOnly"));
}
QPushButton* StorageMountsEditor::removeButton(Kind kind, int index) const {
  return findChild<QPushButton*>(storageMountName(kind, index, "Remove"));
}

}  // namespace tandrel::studio
