/*
 * Builds the feed's rows for message attachments and carries out what their menus and buttons
 * offer. buildAttachmentInThread picks the row by the element and its path: an inline image, a
 * stored image that waits for its record, or a file card. Each gets its reactions beneath when the
 * attachment has a reference. Taps and menu entries lead to openPath, downloadPath,
 * saveStoragePath or sharePath. Callbacks can run after this object is gone, so those that use it
 * hold a weak reference to alive_ and test it first. The narrow layout has its own menu and a
 * share button, whose state follows the single sharing_ flag.
 */
#include "components/chat/feed/thread_attachment_rows.h"

#include "async/uncaught.h"
#include "components/chat/feed/attachment_options_button.h"
#include "components/chat/feed/chat_bubble.h"
#include "components/chat/feed/chat_thread_preview.h"
#include "components/chat/feed/reaction_row.h"
#include "components/chat/feed/thread_storage_save_surface.h"
#include "components/chat/images/chat_thread_feed_images.h"
#include "components/chat/images/chat_thread_image_actions.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/file_preview/file_preview.h"
#include "components/file_preview/url_launch.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "conversation/attachments/storage_file_bytes.h"
#include "conversation/attachments/thread_attachment_identity.h"
#include "conversation/attachments/thread_attachment_share.h"
#include "conversation/elements/chat_internal.h"
#include "conversation/elements/reaction_rules.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QMouseEvent>
#include <QIcon>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::chat {

namespace {

// The identity is stored as a dynamic property, so any widget can serve as a row without a class
// of its own.
constexpr const char* kIdentityProperty = "attachmentIdentity";
// Lucide's share-2 in the kit's icon font.
constexpr char32_t kShareIcon = 57686;
constexpr int kAttachmentRowSpacing = 4;
constexpr int kShareSpinnerSide = 16;
constexpr int kPreviewDialogWidth = 720;
constexpr int kPreviewHeight = 480;

// A child that opens something when tapped with the primary button.
class AttachmentTapTarget final : public QWidget {
public:
  // Adding the child to the layout makes this widget its parent, so the child is deleted along
  // with it.
  AttachmentTapTarget(QWidget* child, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    setCursor(Qt::PointingHandCursor);
  }

protected:
  // Accepting the left press marks it as handled here. Other buttons are left unaccepted and pass
  // to the parent, which for a file card is the context menu region.
  void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Releasing outside the widget cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    async::runGuarded([this] { onTap_(); }, "attachment tap");
  }

private:
  std::function<void()> onTap_;
};

// The row comes back without a parent, so the caller owns it until it is placed somewhere.
QWidget* column(bool mine) {
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kAttachmentRowSpacing);
  layout->setAlignment(mine ? Qt::AlignRight : Qt::AlignLeft);
  return row;
}

// A null part is skipped, so builders may return nothing. The cast holds because rows passed here
// come from column(), which gives them a QVBoxLayout.
void addPart(QWidget* row, QWidget* part, bool mine) {
  if (!part) return;
  static_cast<QVBoxLayout*>(row->layout())->addWidget(part, 0, mine ? Qt::AlignRight : Qt::AlignLeft);
}

}  // namespace

// A null row and a row that never got an identity both give an empty string.
QString attachmentIdentity(const QWidget* row) { return row ? row->property(kIdentityProperty).toString() : QString(); }

void setAttachmentIdentity(QWidget* row, const QString& identity) {
  if (row) row->setProperty(kIdentityProperty, identity);
}

// The narrow layout's share button: a spinner in place of its icon, and
// disabled, while any hand-over of the feed runs.
class ThreadAttachments::ShareButton final : public QWidget {
public:
  ShareButton(ThreadAttachments& owner, QString path) : path_(std::move(path)) {
    setFixedSize(kShareButtonSide, kShareButtonSide);
    auto* stack = new QStackedLayout(this);
    // StackAll shows both layers together, where the default would show just the current one. The
    // spinner's box ignores the mouse so that it cannot block the button.
    stack->setStackingMode(QStackedLayout::StackAll);
    button_ = studio::glyphButton(kShareIcon, 18, "icon", QStringLiteral("Share attachment"),
                                  QColor(studio::colors::kMuted));
    button_->setFixedSize(kShareButtonSide, kShareButtonSide);
    // Kept because sync clears the button's icon while sharing and needs the original to put back.
    icon_ = button_->icon();
    spinner_ = new CyclingProgressIndicator(2);
    spinner_->setFixedSize(kShareSpinnerSide, kShareSpinnerSide);
    auto* spinnerBox = new QWidget;
    spinnerBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* centre = new QVBoxLayout(spinnerBox);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(spinner_, 0, Qt::AlignCenter);
    stack->addWidget(button_);
    stack->addWidget(spinnerBox);
    spinnerBox_ = spinnerBox;
    // The button may outlive its owner, so the raw pointer is used only after the weak token has
    // been checked.
    std::weak_ptr<char> alive = owner.alive_;
    ThreadAttachments* ownerPtr = &owner;
    QObject::connect(button_, &QPushButton::clicked, this, [this, ownerPtr, alive] {
      if (!alive.expired()) ownerPtr->sharePath(path_);
    });
    listening_ = owner.sharingChanged_.addListener([this, ownerPtr, alive] {
      if (!alive.expired()) sync(ownerPtr->isSharing());
    });
    // A button built while a share is already running must start out disabled, since the listener
    // reports later changes only.
    sync(owner.isSharing());
  }
  // The listener captures this button, so it must not stay registered after the button is gone.
  ~ShareButton() override { listening_.cancel(); }

  [[nodiscard]] QPushButton* button() const { return button_; }

private:
  void sync(bool sharing) {
    button_->setEnabled(!sharing);
    // The icon makes room for the spinner.
    button_->setIcon(sharing ? QIcon() : icon_);
    spinnerBox_->setVisible(sharing);
  }

  QString path_;
  QPushButton* button_;
  QIcon icon_;
  CyclingProgressIndicator* spinner_;
  QWidget* spinnerBox_;
  Subscription listening_;
};

ThreadAttachments::ThreadAttachments(QWidget* feed, ChatThreadFeedImages& images) : feed_(feed), images_(images) {}

ThreadAttachments::~ThreadAttachments() = default;

void ThreadAttachments::setSharing(bool sharing) {
  // Listeners hear about real changes only; setting the same value again is silent.
  if (sharing_ == sharing) return;
  sharing_ = sharing;
  sharingChanged_.notifyListeners();
}

// Returns a row in every case, without a parent and with its identity set. The identity comes from
// the message, the attachment and its index.
QWidget* ThreadAttachments::buildAttachmentInThread(const ThreadAttachmentRowParams& params) {
  const auto& attachment = *params.attachment;
  const auto reference = attachmentReference(attachment);
  const bool mine = params.mine;
  QWidget* row = column(mine);
  setAttachmentIdentity(row, threadAttachmentWidgetKey(*params.message, attachment, params.index));
  if (attachment.tagName() == "image") {
    addPart(row, images_.buildImageInThread(attachment), mine);
    // Inline images have no storage path to act on here, so their reaction row gets no leading
    // actions.
    if (reference) addPart(row, reactionRow(params, *reference, {}), mine);
    return row;
  }
  const auto path = attachmentStoragePath(attachment);
  if (!path) {
    // An attachment without a path still yields a widget, hidden, so the caller needs no null
    // check and the row can still be found by its identity.
    row->hide();
    return row;
  }
  if (isImageFilePath(*path)) {
    // The column is not used for stored images: the lookup widget is the row itself and builds
    // columns of its own. It therefore has to be given the identity again.
    delete row;
    QWidget* lookup = imageFileRow(params, reference, *path);
    setAttachmentIdentity(lookup, threadAttachmentWidgetKey(*params.message, attachment, params.index));
    return lookup;
  }
  auto* card = buildFileInThread(*path, menuItems(params, reference, *path));
  addPart(row, card, mine);
  if (reference) addPart(row, reactionRow(params, *reference, buildAttachmentActions(*path)), mine);
  return row;
}

// The image box and the reactions row change together: both wait for the
// record, which brings "Copy".
QWidget* ThreadAttachments::imageFileRow(const ThreadAttachmentRowParams& params,
                                         const std::optional<QString>& reference, const QString& path) {
  // The gallery opener needs the lookup widget, but that exists only once lookupStorageImage has
  // returned. The shared holder is captured empty and filled afterwards, and its QPointer turns
  // null if the widget is deleted.
  auto view = std::make_shared<QPointer<QWidget>>();
  std::weak_ptr<char> alive = alive_;
  // The builder can run again after this method has returned, so it copies the parameters, the
  // reference and the path.
  auto builder = [this, alive, view, params, reference, path](const std::optional<ThreadImageRecord>& record,
                                                              bool loading) -> QWidget* {
    if (alive.expired()) return nullptr;
    QWidget* parts = column(params.mine);
    std::function<void()> onTap;
    // The handler is copied, so this tap does not depend on the owner still being there. Without a
    // handler onTap stays empty.
    if (openFile_) onTap = [openFile = openFile_, path] { openFile(path); };
    addPart(parts,
            images_.buildFileImageInThread(path, record, loading, menuItems(params, reference, path, record),
                                           images_.galleryOpener(path, view), std::move(onTap)),
            params.mine);
    if (reference) addPart(parts, reactionRow(params, *reference, buildAttachmentActions(path, record)), params.mine);
    return parts;
  };
  auto* lookup = images_.lookupStorageImage(path, std::move(builder));
  *view = lookup;
  return lookup;
}

QWidget* ThreadAttachments::reactionRow(const ThreadAttachmentRowParams& params, const QString& reference,
                                        std::vector<QWidget*> actions) {
  return buildReactionRow({.message = params.message,
                           .mine = params.mine,
                           .target = ReactionTarget::attachment(reference),
                           .localName = params.localName,
                           .leadingActions = std::move(actions)});
}

// The tap target lies inside the menu region, so a left tap opens the file while the region around
// it carries the menu.
QWidget* ThreadAttachments::buildFileInThread(const QString& path, studio::MenuItems items) {
  auto* card = wrapTapTarget(new ChatThreadPreview(room_, path), path);
  return new studio::CoordinatedShadContextMenuRegion(card, std::move(items),
                                                      studio::BoxConstraints{.minWidth = 180});
}

QWidget* ThreadAttachments::wrapTapTarget(QWidget* child, const QString& path) {
  std::weak_ptr<char> alive = alive_;
  return new AttachmentTapTarget(child, [this, alive, path] {
    // The future is dropped on purpose, as nobody in a tap handler could wait for it.
    if (!alive.expired()) openPath(path).ignore();
  });
}

// The menu of the wide layout. "Copy" needs the image's data, so it appears only when a record is
// given; a plain file gets "Open" and "Download".
studio::MenuItems ThreadAttachments::buildAttachmentOptions(const QString& path,
                                                            const std::optional<ThreadImageRecord>& imageRecord) {
  std::weak_ptr<char> alive = alive_;
  studio::MenuItems items;
  items.push_back(studio::MenuItem::action(QStringLiteral("Open"), studio::icons::kExternalLink, [this, alive, path] {
    if (!alive.expired()) openPath(path).ignore();
  }));
  if (imageRecord) {
    // The record is copied into the action, so the entry still works if the row is rebuilt in the
    // meantime.
    items.push_back(studio::MenuItem::action(QStringLiteral("Copy"), studio::icons::kCopy,
                                             [record = *imageRecord] { copyImageRecord(record); }));
  }
  items.push_back(studio::MenuItem::action(QStringLiteral("Download"), studio::icons::kDownload, [this, alive, path] {
    if (!alive.expired()) downloadPath(path).ignore();
  }));
  return items;
}

// The menu of the narrow layout, where each entry has its own condition. One's own loaded image
// with a reference and a local name gets "Copy", "React", "Save as..." and "Delete"; the same
// image from someone else lacks "Delete". "Save as..." is always there.
studio::MenuItems ThreadAttachments::buildMobileAttachmentOptions(
    const ThreadAttachmentRowParams& params, const std::optional<QString>& attachmentRef, const QString& path,
    const std::optional<ThreadImageRecord>& imageRecord) {
  std::weak_ptr<char> alive = alive_;
  studio::MenuItems items;
  if (imageRecord) {
    items.push_back(studio::MenuItem::action(QStringLiteral("Copy"), 0, [record = *imageRecord] { copyImageRecord(record); }));
  }
  const auto localName = params.localName;
  // A name of blanks counts as none, since a reaction has to be put down to somebody.
  const bool named = localName && !localName->trimmed().isEmpty();
  if (attachmentRef && named) {
    const auto message = params.message;
    const auto target = ReactionTarget::attachment(*attachmentRef);
    items.push_back(studio::MenuItem::action(QStringLiteral("React"), 0, [this, alive, message, localName, target] {
      if (alive.expired() || !feed_) return;
      // The current reaction is looked up at the press, not when the menu is built, so the picker
      // starts from the message as it is then.
      const auto selected = selectedReactionForTarget(*message, localName, target);
      showReactionPickerDialog(
          feed_, [message, localName, target](const QString& value) {
            toggleReactionAfterPress(message, localName, value, target, true);
          },
          selected)
          .ignore();
    }));
  }
  items.push_back(studio::MenuItem::action(QStringLiteral("Save as..."), 0, [this, alive, path] {
    if (!alive.expired()) saveStoragePath(path).ignore();
  }));
  // Only the author removes a message from the shared document, as in the bubble.
  if (params.mine) {
    // Held weakly so that the menu does not keep the message alive. If it is gone by the time of
    // the press, the entry does nothing.
    std::weak_ptr<VornElement> weakMessage = params.message;
    items.push_back(studio::MenuItem::action(QStringLiteral("Delete"), 0, [this, alive, weakMessage] {
      auto message = weakMessage.lock();
      if (alive.expired() || !feed_ || !message) return;
      confirmDeleteMessage(feed_, message).ignore();
    }));
  }
  return items;
}

studio::MenuItems ThreadAttachments::menuItems(const ThreadAttachmentRowParams& params,
                                               const std::optional<QString>& attachmentRef, const QString& path,
                                               const std::optional<ThreadImageRecord>& imageRecord) {
  // The layout is judged when the items are built, so a row built before a change of layout keeps
  // its old menu. Without a feed the wide menu is used.
  if (feed_ && usesMobileContextLayout(feed_)) return buildMobileAttachmentOptions(params, attachmentRef, path, imageRecord);
  return buildAttachmentOptions(path, imageRecord);
}

// Gives the single leading button of the reaction row: a share button in the narrow layout,
// otherwise a button that opens the options. The widget has no parent yet, so the caller must
// place it.
std::vector<QWidget*> ThreadAttachments::buildAttachmentActions(const QString& path,
                                                                const std::optional<ThreadImageRecord>& imageRecord) {
  if (feed_ && usesMobileContextLayout(feed_)) return {new ShareButton(*this, path)};
  return {new AttachmentOptionsButton(buildAttachmentOptions(path, imageRecord))};
}

async::Future<void> ThreadAttachments::openPath(const QString& path) {
  // A handler set from outside replaces the built-in preview dialog completely.
  if (openFile_) {
    openFile_(path);
    return async::readyFuture();
  }
  if (!feed_) return async::readyFuture();
  auto* dialog = new studio::Dialog(feed_);
  dialog->setTitle(QStringLiteral("File: ") + path);
  dialog->setShowsCloseButton(true);
  auto* preview = new studio::FilePreview(path, room_, studio::BoxFit::contain);
  preview->setMinimumHeight(kPreviewHeight);
  dialog->setBody(preview);
  dialog->setExtent(kPreviewDialogWidth);
  // The narrow layout gets no download button in the dialog, in line with its menu, which offers
  // "Save as..." instead.
  if (!usesMobileContextLayout(feed_)) {
    std::weak_ptr<char> alive = alive_;
    dialog->addAction(QStringLiteral("Download"), "primary", [this, alive, path] {
      if (!alive.expired()) downloadPath(path).ignore();
    });
  }
  // Not waited for: the dialog lives until the user closes it.
  dialog->open().ignore();
  return async::readyFuture();
}

async::Future<void> ThreadAttachments::downloadPath(const QString& path) {
  if (!room_) co_return;
  // The path is a reference and this object may be gone after the wait, so both are used only
  // before co_await. Code added below it must not touch them without copies or a check.
  auto lookup = room_->storage().downloadUrl(path.toStdString());
  const std::string address = co_await lookup;
  // A failure to open it is not reported: the browser either comes up or not.
  (void)studio::launchCheckedUrl(QUrl(QString::fromStdString(address)));
}

// Without a room or a feed the future is ready at once and nothing is shown. The suggested name
// comes from the path.
async::Future<void> ThreadAttachments::saveStoragePath(const QString& path) {
  if (!room_ || !feed_) return async::readyFuture();
  // A local copy of the pointer lets the loader below work without capturing this object.
  RoomClient* room = room_;
  const QString name = QString::fromStdString(defaultSuggestedFileNameFromPath(path.toStdString()));
  ThreadStorageSaveSurfaceParams surface;
  surface.room = room;
  surface.title = QStringLiteral("Save file as ...");
  surface.fieldLabel = QStringLiteral("File name or path");
  surface.suggestedFileName = name;
  // The download feeds the upload chunk by chunk: the file is never held whole.
  surface.loader = [room, path, name] {
    // The storage read starts when the save surface calls the loader, so closing the surface
    // before that costs no download.
    return storageFileBytes(room->storage(), path.toStdString()).then([name](const async::Stream<QByteArray>& bytes) {
      return StorageSaveContent{bytes, std::nullopt, name, QString()};
    });
  };
  return showThreadStorageSaveSurface(feed_, std::move(surface));
}

void ThreadAttachments::sharePath(const QString& path) {
  // One share at a time for the whole feed. The flag is raised before the work starts, which
  // disables each share button and turns on its spinner.
  if (sharing_ || !room_ || !feed_) return;
  setSharing(true);
  std::optional<QRect> origin;
  // The origin is the feed's rectangle in screen coordinates, left out when the feed is hidden or
  // has no size.
  if (feed_->isVisible() && !feed_->size().isEmpty()) origin = QRect(feed_->mapToGlobal(QPoint(0, 0)), feed_->size());
  std::weak_ptr<char> alive = alive_;
  auto share = shareThreadAttachment(*room_, path, origin);
  share.then(
      feed_.data(),
      [this, alive] {
        // Both outcomes must lower the flag. If one did not, the share buttons would stay disabled
        // and the check at the top would turn every later share away.
        if (!alive.expired()) setSharing(false);
      },
      [this, alive](std::exception_ptr error) {
        if (alive.expired()) return;
        if (feed_) {
          // A feed without a toast host shows no message, but the flag below is still lowered.
          if (auto* toasts = studio::ToastHost::of(feed_)) {
            toasts->showToast({studio::ToastVariant::destructive, QStringLiteral("Unable to share attachment"),
                               QString::fromStdString(describeError(error))});
          }
        }
        setSharing(false);
      });
}

}  // namespace tandrel::chat
