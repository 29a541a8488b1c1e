/*
 * Joins a room's thread state to the general thread screen. The state is made first, and the
 * screen's parameters are then derived from it and from the caller's parameters. The same
 * derivation runs on each update, so the screen's callbacks are replaced along with the room and
 * controller they hold. The state must be current before the parameters are derived, and must
 * outlive the screen.
 */
#include "components/chat/dataset_threads/room_dataset_chat_thread_view.h"

#include "components/chat/feed/chat_thread_preview.h"
#include "components/chat/images/chat_thread_image_attachment.h"
#include "components/chat/images/chat_thread_image_gallery_page.h"
#include "conversation/threads/chat_thread_controller.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tandrel::chat {
namespace {

// Keeps an absent value distinct from an empty string.
std::optional<QString> roomViewOptional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

}  // namespace

RoomDatasetChatThreadView::RoomDatasetChatThreadView(RoomDatasetChatThreadViewParams params,
                                                     std::unique_ptr<DatasetThreadRealtimeAudioPlayer> audioPlayer,
                                                     QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  async::FrameScheduler& frames = params_.frames ? *params_.frames : async::FrameScheduler::instance();
  state_ = std::make_unique<RoomDatasetChatThreadState>(params_.thread, std::move(audioPlayer), frames);
  view_ = new DatasetChatThreadView(innerParams(), state_->thread(), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
}

// Left to QWidget, the child screen would be deleted only after the members, state_ among them,
// were gone.
RoomDatasetChatThreadView::~RoomDatasetChatThreadView() {
  // The screen reads the state while it goes.
  delete view_;
  state_.reset();
}

void RoomDatasetChatThreadView::setParams(RoomDatasetChatThreadViewParams params) {
  params_ = std::move(params);
  // The state goes first: innerParams() reads its thread configuration and controller, and would
  // otherwise hand the screen the earlier ones.
  state_->didUpdateWidget(params_.thread);
  view_->setParams(innerParams());
}

DatasetChatThreadViewParams RoomDatasetChatThreadView::innerParams() const {
  DatasetChatThreadViewParams inner;
  inner.thread = state_->thread().config();
  inner.onOpenFile = params_.onOpenFile;
  inner.toolAreaBuilder = params_.toolAreaBuilder;
  inner.placeholder = params_.placeholder;
  inner.showUsageFooter = params_.showUsageFooter;
  inner.frames = params_.frames;
  // The builders capture this pointer by value and not the view, so the room must stay alive for
  // as long as the screen may call them.
  RoomClient* room = params_.thread.room;
  inner.attachmentPreviewBuilder = [room](const QString& path) -> QWidget* { return new ChatThreadPreview(room, path); };
  ChatThreadController* controller = &state_->controller();
  inner.onUploadFile = [controller](const QString& name, async::Stream<QByteArray> bytes,
                                    std::optional<std::int64_t> size) -> async::Future<void> {
    // The attachment's chip shows how the upload goes.
    return controller->uploadFile(name.toStdString(), std::move(bytes), size.value_or(0)).then([](const auto&) {});
  };
  inner.imageBuilder = [room](const DatasetThreadImage& image, std::function<void()> onOpen) -> QWidget* {
    ChatThreadImageAttachment::Params params;
    params.client = room;
    params.imageId = roomViewOptional(image.imageId);
    params.url = roomViewOptional(image.uri);
    params.mimeType = roomViewOptional(image.mimeType);
    params.status = roomViewOptional(image.status);
    params.detail = roomViewOptional(image.statusDetail);
    params.width = image.width;
    params.height = image.height;
    params.onOpen = std::move(onOpen);
    return new ChatThreadImageAttachment(std::move(params));
  };
  inner.imageGalleryBuilder = [room](const std::vector<ChatThreadFeedImage>& images, int index,
                                     std::function<void()> onClose) -> QWidget* {
    return new ChatThreadImageGalleryPage({room, images, index, std::move(onClose)});
  };
  return inner;
}

}  // namespace tandrel::chat
