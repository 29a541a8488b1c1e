/*
 * Asks for a terminal command and optional mounts, and delivers checked launch options or nothing.
 * The form widget keeps one vector of rows per mount kind, which the add and remove buttons change
 * and send reads back for buildTerminalLaunchOptions. The functions at the end wrap the form in a
 * dialog: Send closes it only when the options could be built, otherwise the error stays on show
 * and the input is kept. A future carries the outcome to the caller.
 */
#include "devtools/views/terminal_launch_dialog.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

// Also the cap on the dialog's height, and the window height assumed when there is no context.
constexpr int kLaunchDialogWidth = 760;

QLabel* launchText(const QString& text, const char* style) {
  auto* label = new QLabel(text);
  studio::setTextStyle(label, style);
  label->setWordWrap(true);
  return label;
}

// A labelled line with its description below.
QWidget* launchField(const QString& label, const QString& description, QLineEdit* edit) {
  auto* field = new QWidget;
  auto* column = new QVBoxLayout(field);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* title = new QLabel(label);
  title->setBuddy(edit);
  column->addWidget(title);
  column->addWidget(edit);
  column->addWidget(launchText(description, "muted"));
  return field;
}

QPushButton* launchButton(const QString& text, char32_t icon) {
  auto* button = new QPushButton(text);
  studio::setButtonVariant(button, "outline");
  studio::setButtonSize(button, "sm");
  button->setIcon(studio::glyphIcon(icon));
  return button;
}

}  // namespace

TerminalLaunchDialog::TerminalLaunchDialog(bool showRoomMounts, bool showImageMounts, const QString& initialCommand,
                                           const std::vector<RoomStorageMountSpec>& initialRoomMounts,
                                           QWidget* parent)
    : QWidget(parent), command_(new QLineEdit(initialCommand)), error_(new QLabel) {
  setObjectName(QStringLiteral("TerminalLaunchDialog"));
  // The fields scroll; the error stays in view above the buttons.
  auto* fields = new QWidget;
  auto* column = new QVBoxLayout(fields);
  column->setContentsMargins(0, 0, 12, 0);
  column->setSpacing(20);
  command_->setObjectName(QStringLiteral("TerminalCommand"));
  QFont commandFont = studio::codeFont(14);
  commandFont.setWeight(QFont::Medium);
  command_->setFont(commandFont);
  column->addWidget(launchField(tr("Command"), tr("Enter an interactive terminal command to launch it in a terminal"),
                                command_));
  // A section left out never sets its list layout, and the add methods rely on that being null to
  // do nothing.
  if (showRoomMounts) {
    column->addWidget(section(tr("Room Mounts"), tr("Mount room storage paths into the launched container."),
                              roomList_, roomEmpty_, tr("Add room mount"), [this] { addRoomMount(); }));
    // Must follow the section call, because addRoomMount ignores mounts until roomList_ is set.
    for (const auto& mount : initialRoomMounts) {
      // An absent subpath becomes an empty field, and an absent read-only flag an unchecked box.
      addRoomMount({QString::fromStdString(mount.path), QString::fromStdString(mount.subpath.value_or("")),
                    mount.readOnly.value_or(false)});
    }
  }
  if (showImageMounts) {
    column->addWidget(section(tr("Image Mounts"), tr("Mount the contents of other images into the launched container."),
                              imageList_, imageEmpty_, tr("Add image mount"), [this] { addImageMount(); }));
  }
  error_->setObjectName(QStringLiteral("TerminalLaunchError"));
  error_->setWordWrap(true);
  error_->setProperty("role", "error");
  error_->hide();
  column->addStretch(1);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(fields);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(12);
  outer->addWidget(scroll_, 1);
  outer->addWidget(error_);
  refreshEmptyLines();
}

// The content's height is measured once, here, so call this after the initial rows are in. If it
// wants 900 px and 520 are available, both limits are 520; if it wants 300, the minimum is 300 and
// the maximum 520, which leaves room for added mounts. Negative space counts as 0.
void TerminalLaunchDialog::fitHeight(int available) {
  const int wanted = scroll_->widget()->sizeHint().height();
  scroll_->setMinimumHeight(std::max(0, std::min(wanted, available)));
  scroll_->setMaximumHeight(std::max(0, available));
}

// Hands the row layout and the empty line back through the reference parameters, which are the
// members the add methods and refreshEmptyLines use later.
QWidget* TerminalLaunchDialog::section(const QString& title, const QString& description, QVBoxLayout*& rows,
                                       QLabel*& empty, const QString& addText, std::function<void()> add) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(launchText(title, "title"));
  column->addWidget(launchText(description, "muted"));
  empty = launchText(tr("No mounts configured."), "muted");
  column->addWidget(empty);
  rows = new QVBoxLayout;
  rows->setSpacing(12);
  column->addLayout(rows);
  auto* button = launchButton(addText, studio::icons::kPlus);
  button->setObjectName(addText);
  connect(button, &QPushButton::clicked, this, [add = std::move(add)] { add(); });
  auto* line = new QHBoxLayout;
  line->addWidget(button);
  line->addStretch(1);
  column->addLayout(line);
  return box;
}

// What first and second hold depends on the kind: image and path for an image mount, path and
// subpath for a room mount. The two getters must read them in that same order.
TerminalLaunchDialog::MountRow TerminalLaunchDialog::makeRow(bool image, const QString& first, const QString& second,
                                                             bool readOnly) {
  MountRow row;
  row.view = new QFrame;
  row.view->setProperty("role", "card");
  auto* column = new QVBoxLayout(row.view);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  row.first = new QLineEdit(first);
  row.second = new QLineEdit(second);
  if (image) {
    row.first->setObjectName(QStringLiteral("ImageMountImage"));
    row.second->setObjectName(QStringLiteral("ImageMountPath"));
    column->addWidget(launchField(tr("Image"), tr("Image tag to mount into the container."), row.first));
    column->addWidget(launchField(tr("Path"), tr("Mount path inside the launched container."), row.second));
  } else {
    row.first->setObjectName(QStringLiteral("RoomMountPath"));
    row.second->setObjectName(QStringLiteral("RoomMountSubpath"));
    column->addWidget(launchField(tr("Path"), tr("Mount path inside the launched container."), row.first));
    column->addWidget(launchField(tr("Subpath"), tr("Optional room storage subpath."), row.second));
  }
  auto* line = new QHBoxLayout;
  row.readOnly = new QCheckBox(tr("Read only"));
  row.readOnly->setChecked(readOnly);
  line->addWidget(row.readOnly);
  line->addStretch(1);
  auto* remove = launchButton(tr("Remove"), studio::icons::kTrash);
  remove->setObjectName(QStringLiteral("RemoveMount"));
  line->addWidget(remove);
  column->addLayout(line);
  QWidget* view = row.view;
  // The handler captures the view and not the row or its position: the local row is gone after the
  // return, and positions shift as other rows are removed.
  connect(remove, &QPushButton::clicked, this, [this, image, view] { removeRow(image ? imageRows_ : roomRows_, view); });
  return row;
}

void TerminalLaunchDialog::addRoomMount(const EditableRoomMount& mount) {
  if (!roomList_) return;
  // The row enters the vector before the refresh, which hides the empty line by looking at the
  // vector.
  roomRows_.push_back(makeRow(false, mount.path, mount.subpath, mount.readOnly));
  roomList_->addWidget(roomRows_.back().view);
  refreshEmptyLines();
  revealLater(roomRows_.back().view);
}

void TerminalLaunchDialog::addImageMount(const EditableImageMount& mount) {
  if (!imageList_) return;
  imageRows_.push_back(makeRow(true, mount.image, mount.path, mount.readOnly));
  imageList_->addWidget(imageRows_.back().view);
  refreshEmptyLines();
  revealLater(imageRows_.back().view);
}

// The constructor gets here for initial mounts before scroll_ exists, so the access has to wait
// for the event loop. With the row as the timer's context, the call is dropped if the row is
// destroyed first.
void TerminalLaunchDialog::revealLater(QWidget* row) {
  // A row added below the fold is scrolled to once laid out.
  QTimer::singleShot(0, row, [this, row] { scroll_->ensureWidgetVisible(row, 0, 0); });
}

// The click comes from a button inside view, so deleting it at once would destroy the sender
// during its own signal. It is hidden now and deleted from the event loop. A view not found in
// rows is ignored.
void TerminalLaunchDialog::removeRow(std::vector<MountRow>& rows, QWidget* view) {
  const auto found = std::find_if(rows.begin(), rows.end(), [view](const MountRow& row) { return row.view == view; });
  if (found == rows.end()) return;
  rows.erase(found);
  view->hide();
  view->deleteLater();
  refreshEmptyLines();
}

void TerminalLaunchDialog::refreshEmptyLines() {
  // Either label is null when its section was not built.
  if (roomEmpty_) roomEmpty_->setVisible(roomRows_.empty());
  if (imageEmpty_) imageEmpty_->setVisible(imageRows_.empty());
}

std::vector<EditableRoomMount> TerminalLaunchDialog::roomMounts() const {
  std::vector<EditableRoomMount> out;
  for (const auto& row : roomRows_) out.push_back({row.first->text(), row.second->text(), row.readOnly->isChecked()});
  return out;
}

std::vector<EditableImageMount> TerminalLaunchDialog::imageMounts() const {
  std::vector<EditableImageMount> out;
  for (const auto& row : imageRows_) out.push_back({row.first->text(), row.second->text(), row.readOnly->isChecked()});
  return out;
}

// A QString in the variant is the error message. It is shown and nothing is returned, while the
// fields stay as typed; a later success clears the message.
std::optional<TerminalLaunchOptions> TerminalLaunchDialog::send() {
  auto built = buildTerminalLaunchOptions(command_->text(), roomMounts(), imageMounts());
  if (const auto* error = std::get_if<QString>(&built)) {
    error_->setText(*error);
    error_->show();
    return std::nullopt;
  }
  error_->clear();
  error_->hide();
  return std::get<TerminalLaunchOptions>(std::move(built));
}

namespace {

// The mounts flag switches both sections together; without them rooms has no effect.
async::Future<std::optional<TerminalLaunchOptions>> openLaunchDialog(QWidget* context, bool mounts,
                                                                     const QString& command,
                                                                     const std::vector<RoomStorageMountSpec>& rooms,
                                                                     const QString& notice) {
  auto* dialog = new studio::Dialog(context);
  dialog->setObjectName(QStringLiteral("LaunchTerminal"));
  dialog->setTitle(QObject::tr("Launch Terminal"));
  if (!notice.isEmpty()) dialog->setDescription(notice);
  dialog->setExtent(kLaunchDialogWidth);
  auto* content = new TerminalLaunchDialog(mounts, mounts, command, rooms);
  // At most 760 high with the title and the buttons, and never past the window.
  const int window = context && context->window() ? context->window()->height() : kLaunchDialogWidth;
  // The 200 px go to the title and buttons, the 40 to a margin within the window. An 800 px window
  // gives min(760, 760) - 200 = 560, a 600 px one 560 - 200 = 360. Very small windows go negative,
  // which fitHeight raises to 0.
  content->fitHeight(std::min(kLaunchDialogWidth, window - 40) - 200);
  dialog->setBody(content);
  // Shared between the Send handler, which fills it, and the continuation below, which reads it
  // after the dialog has closed and may no longer be around.
  auto result = std::make_shared<std::optional<TerminalLaunchOptions>>();
  dialog->addAction(QObject::tr("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  dialog->addAction(QObject::tr("Send"), "primary", [dialog, content, result] {
    *result = content->send();
    if (*result) dialog->finish(true);
  });
  // Only a close that carries true delivers the options; Cancel gives an empty optional.
  return dialog->open().then([result](const QVariant& closed) {
    return closed.toBool() ? *result : std::optional<TerminalLaunchOptions>();
  });
}

}  // namespace

async::Future<std::optional<TerminalLaunchOptions>> promptForImageTerminal(
    QWidget* context, const QString& initialCommand, const std::vector<RoomStorageMountSpec>& initialRoomMounts,
    const QString& notice) {
  return openLaunchDialog(context, true, initialCommand, initialRoomMounts, notice);
}

// Starts with an interactive login shell as the command. No mount sections are built, so both
// mount lists reach the options builder empty.
async::Future<std::optional<TerminalLaunchOptions>> promptForContainerTerminal(QWidget* context) {
  return openLaunchDialog(context, false, QStringLiteral("/bin/bash -il"), {}, {});
}

}  // namespace tandrel::devtools
