/*
 * Builds the attach button and its menu from the thread controller's state and the host's options,
 * and carries out the menu's file actions. A controller notification or new options lead to
 * rebuild, which creates, updates or removes the button. The two upload entries go through
 * pickFiles and then addPickedFile, which either uploads to the room or embeds the bytes in a data
 * URL; the room browser attaches stored paths directly. The actions are coroutines bound to the
 * widget, and they report expected failures by a log warning or a toast.
 */
#include "components/chat/composer/chat_thread_attach_button.h"

#include "components/storage/file_browser.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"
#include "conversation/attachments/inline_attachments.h"
#include "conversation/elements/thread_elements.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "engine/method_channel.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>

#include <memory>

namespace tandrel::chat {
namespace {

const Logger& attachLogger() {
  static const Logger logger("tandrel.chat.attach");
  return logger;
}

constexpr int kPlaceholderHeight = 22;
constexpr double kAttachMenuWidth = 175;
constexpr double kEntryHeight = 40;

// The bytes of a picked file; none when it cannot be read.
std::optional<QByteArray> readPickedFile(const std::string& path) {
  // The whole file is read into memory, since both the upload and the data URL are made from the
  // complete bytes. A failure is logged with its path and gives none, which differs from an empty
  // file's empty array.
  QFile file(toQString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    attachLogger().warning("A picked file could not be read: " + path + ": " + file.errorString().toStdString());
    return std::nullopt;
  }
  return file.readAll();
}

// Wraps bytes already in memory as the stream that uploadFile takes: one chunk and then the end.
// An empty file gives no chunk, just the end.
async::Stream<QByteArray> streamOf(const QByteArray& bytes) {
  async::StreamController<QByteArray> source;
  if (!bytes.isEmpty()) source.add(bytes);
  source.close();
  return source.stream();
}

}  // namespace

ChatThreadAttachButton::ChatThreadAttachButton(ChatThreadController& controller, Options options, QWidget* parent)
    : QWidget(parent), controller_(controller), options_(std::move(options)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Room and toolkit state are read from the controller when the menu is built, so a notification
  // has to rebuild the entries to keep them current.
  controllerListener_ = controller_.addListener([this] { rebuild(); });
  rebuild();
}

ChatThreadAttachButton::~ChatThreadAttachButton() {
  // The menu uses the menu controller; it goes first.
  delete menu_;
  menu_ = nullptr;
}

void ChatThreadAttachButton::setOptions(Options options) {
  options_ = std::move(options);
  rebuild();
}

bool ChatThreadAttachButton::isRoomBacked() const { return controller_.room() != nullptr; }

bool ChatThreadAttachButton::canUseInlineAttachments() const {
  // A room takes precedence: files then go to its storage even if the model supports inline
  // attachments.
  return options_.supportsInlineAttachments && !isRoomBacked();
}

bool ChatThreadAttachButton::canUseInlinePhotoPicker() const {
  // Inline photos also need a model that accepts images; with a room the photo entry is offered
  // without this check.
  return canUseInlineAttachments() && acceptsImages(options_.acceptedMimeTypes);
}

bool ChatThreadAttachButton::canShowMcpConnectors() const {
  // A missing agent name and one made of spaces both count as no agent.
  return options_.supportsMcp && options_.agentName && !QString::fromStdString(*options_.agentName).trimmed().isEmpty();
}

// MCP support is not among the conditions, so it adds an entry to a menu but does not bring up the
// button by itself. With allowAttachments off, host entries do not bring it up either.
bool ChatThreadAttachButton::offersButton() const {
  return options_.allowAttachments && (options_.menuItemsBuilder || isRoomBacked() || canUseInlineAttachments());
}

// Assembles the entries from the current state, in display order: photo, file, room browser, the
// host's own, then MCP. With a room the first three appear; without one the browser is left out
// and the other two depend on the inline checks.
studio::MenuItems ChatThreadAttachButton::menuItems() {
  studio::MenuItems items;
  // The actions report their own failures; what is left is a fault, which
  // the unobserved future reports.
  auto run = [this](async::Task<void> (ChatThreadAttachButton::*action)()) {
    return [this, action] { (void)(this->*action)(); };
  };
  if (isRoomBacked() || canUseInlinePhotoPicker()) {
    items.push_back(studio::MenuItem::action("Upload a photo...", studio::icons::kFile,
                                             run(&ChatThreadAttachButton::selectPhoto)));
  }
  if (isRoomBacked() || canUseInlineAttachments()) {
    items.push_back(studio::MenuItem::action("Upload a file...", studio::icons::kFileText,
                                             run(&ChatThreadAttachButton::selectAttachment)));
  }
  if (isRoomBacked()) {
    items.push_back(studio::MenuItem::action("Add from room...", studio::icons::kFolder,
                                             run(&ChatThreadAttachButton::browseFiles)));
  }
  if (options_.menuItemsBuilder) {
    for (auto& item : options_.menuItemsBuilder(this, controller_, menuController_)) items.push_back(std::move(item));
  }
  if (canShowMcpConnectors()) {
    // The check mark stands in the icon's place while the toolkit is on.
    items.push_back(studio::MenuItem::action(
        "MCP", controller_.isToolkitEnabled() ? studio::icons::kCheck : studio::icons::kSettings,
        [this] { controller_.toggleToolkit(); }));
  }
  return items;
}

// Brings the widget in line with offersButton. It has three outcomes: the placeholder without a
// button, an existing menu updated in place, or a new button with its menu.
void ChatThreadAttachButton::rebuild() {
  if (!offersButton()) {
    // The menu is closed through its controller before it is deleted. Both pointers are then
    // cleared, so button() and menu() report none and a later rebuild creates them anew.
    menuController_.close();
    delete menu_;
    menu_ = nullptr;
    button_ = nullptr;
    setFixedHeight(kPlaceholderHeight);
    return;
  }
  // The placeholder's setFixedHeight pinned minimum and maximum to 22 pixels. Both are released
  // here, otherwise the 32-pixel button would not fit when it comes back.
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  auto items = menuItems();
  studio::CoordinatedMenuParams params;
  params.constraints.minWidth = kAttachMenuWidth;
  params.estimatedMenuWidth = kAttachMenuWidth;
  // Three entries give an estimate of 120 pixels. It follows the item count, so it is computed on
  // each rebuild.
  params.estimatedMenuHeight = kEntryHeight * double(items.size());
  // Updating in place keeps the same button and menu objects across controller notifications.
  if (menu_) {
    menu_->setItems(std::move(items));
    menu_->setParams(params);
    return;
  }
  button_ = studio::glyphButton(studio::icons::kPlus, 16, "icon", QStringLiteral("Attach"));
  button_->setFixedSize(32, 32);
  button_->setStyleSheet(QStringLiteral("border-radius: 16px;"));
  studio::Tooltip::attach(button_, QStringLiteral("Attach"));
  QObject::connect(button_, &QPushButton::clicked, this, [this] { menuController_.toggle(); });
  menu_ = new studio::CoordinatedShadContextMenu(button_, std::move(items), menuController_, params, this);
  layout()->addWidget(menu_);
}

// Asks the host's picker and reduces its answer to path and name pairs. A thrown error is logged
// and an answer that is no array, such as null, gives an empty list, so callers simply loop over
// nothing.
async::Task<std::vector<ChatThreadAttachButton::PickedFile>> ChatThreadAttachButton::pickFiles(Json arguments) {
  std::vector<PickedFile> picked;
  const engine::MethodChannel channel(kFilePickerChannel);
  Json answer;
  try {
    auto pick = channel.invokeMethod("pickFiles", std::move(arguments));
    answer = co_await pick;
  } catch (const std::exception& error) {
    attachLogger().warning(std::string("The file picker failed: ") + error.what());
    co_return picked;
  }
  if (!answer.is_array()) co_return picked;
  for (const auto& file : answer) {
    const auto path = json::field(file, "path");
    // An entry without a string path is skipped, and the remaining files of the pick still count.
    if (!path.isPresent() || !path.value->is_string()) continue;
    const auto name = json::field(file, "name");
    PickedFile entry{path.value->get<std::string>(), ""};
    // Without a string name the part after the last slash is used: "/tmp/a.png" gives "a.png". A
    // path with no slash is taken whole, because npos + 1 wraps to 0.
    entry.name = name.isPresent() && name.value->is_string() ? name.value->get<std::string>()
                                                             : entry.path.substr(entry.path.rfind('/') + 1);
    picked.push_back(std::move(entry));
  }
  co_return picked;
}

// Adds one file under the given name, which for photos differs from the picked one. Failures end
// here with a log line or a toast instead of an exception, so the loops in selectAttachment and
// selectPhoto go on to the next file.
async::Task<void> ChatThreadAttachButton::addPickedFile(PickedFile file, std::string name) {
  co_await async::bind(this);
  const auto bytes = readPickedFile(file.path);
  if (!bytes) co_return;
  if (!canUseInlineAttachments()) {
    // Room files are not checked against the model: the agent reads them
    // from storage. The upload's own failures show on its attachment; a
    // name the room refuses is told here.
    std::optional<std::string> refused;
    try {
      auto upload = controller_.uploadFile(name, streamOf(*bytes), bytes->size());
      co_await upload;
    } catch (const std::exception& error) {
      refused = error.what();
    }
    if (refused) showFailureToast(QStringLiteral("Upload failed"), *refused);
    co_return;
  }
  // The type is worked out from the name and the content, then used both for the check against the
  // model and in the data URL.
  const std::string mimeType = detectMimeType(name, *bytes);
  if (!acceptsMimeType(options_.acceptedMimeTypes, mimeType)) {
    showUnsupportedAttachmentToast(name, mimeType);
    co_return;
  }
  // The URL holds the complete content, so an inline attachment no longer depends on the picked
  // file.
  controller_.attachFile(inlineDataUrl(mimeType, *bytes), name, mimeType);
}

async::Task<void> ChatThreadAttachButton::selectAttachment() {
  co_await async::bind(this);
  // The picker is asked for paths without data; addPickedFile reads the bytes later, one file at a
  // time.
  auto pick = pickFiles(Json{{"allowMultiple", true}, {"withData", false}});
  const auto files = co_await pick;
  for (const auto& file : files) {
    // Each file is awaited before the next one starts, which keeps the attachments in the order of
    // the pick.
    auto added = addPickedFile(file, file.name);
    co_await added;
  }
}

async::Task<void> ChatThreadAttachButton::selectPhoto() {
  co_await async::bind(this);
  Json extensions = Json::array();
  for (const auto& extension : imageExtensions()) extensions.push_back(extension.toStdString());
  auto pick = pickFiles(Json{{"allowMultiple", true}, {"allowedExtensions", extensions}, {"withData", false}});
  const auto photos = co_await pick;
  std::vector<std::string> paths;
  for (const auto& photo : photos) paths.push_back(photo.path);
  // Names are generated for the whole batch at once and matched to the photos by index, so paths
  // must keep the order of photos.
  const auto names = PhotoNamer::generateBatchNames(paths);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    auto added = addPickedFile(photos[i], names[i]);
    co_await added;
  }
}

async::Task<void> ChatThreadAttachButton::browseFiles() {
  co_await async::bind(this);
  // The menu offers this action only with a room; requireRoom covers a call made without one.
  auto& room = controller_.requireRoom("Browsing room attachments");
  // The list is shared by the browser's callback, the Cancel action and this coroutine, so each
  // sees the latest selection whichever of them is still alive.
  auto selection = std::make_shared<std::vector<std::string>>();
  auto* dialog = new studio::Dialog(this);
  dialog->setTitle(QStringLiteral("Select files"));
  dialog->setDescription(QStringLiteral("Attach files from this room"));
  dialog->setExtent(500);
  auto* browser = new studio::FileBrowser(
      room, {.initialPath = "",
             .multiple = true,
             .onSelectionChanged = [selection](const std::vector<std::string>& paths) { *selection = paths; },
             .selectionMode = studio::FileBrowserSelectionMode::files});
  // About 450 pixels high with the title, description and buttons.
  browser->setFixedHeight(290);
  dialog->setBody(browser);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog, selection] {
    // The loop after the dialog attaches whatever is in the list and does not look at the dialog's
    // result, so Cancel has to empty it.
    selection->clear();
    dialog->finish(false);
  });
  dialog->addAction(QStringLiteral("OK"), "primary", [dialog] { dialog->finish(true); });
  auto closed = dialog->open();
  co_await closed;
  // These files are already in the room's storage, so their paths are attached without an upload.
  for (const auto& path : *selection) controller_.attachFile(path);
}

void ChatThreadAttachButton::showUnsupportedAttachmentToast(const std::string& name, const std::string& mimeType) {
  // Without a toast host around the button the message is dropped and the caller carries on.
  if (auto* toasts = studio::ToastHost::of(this)) {
    toasts->showToast({studio::ToastVariant::destructive, QStringLiteral("Attachment not supported"),
                       toQString(name + " uses " + mimeType + ", which the selected model does not accept.")});
  }
}

void ChatThreadAttachButton::showFailureToast(const QString& title, const std::string& text) {
  if (auto* toasts = studio::ToastHost::of(this)) {
    toasts->showToast({studio::ToastVariant::destructive, title, toQString(text)});
  }
}

}  // namespace tandrel::chat
