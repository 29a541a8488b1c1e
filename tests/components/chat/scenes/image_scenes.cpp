// Thread images in the feed over a thread of the test room: a message with
// a stored image, a generated image still generating and one that failed, a
// pending turn with a `data:` picture in rounded corners; the gallery open
// on the second of three images; the image save dialog. Pictures are drawn
// here; the generated images live in the room's dataset table "images".

#include "scene_room.h"
#include "scene_support.h"

#include "arrow/type_syntax.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/images/chat_thread_feed_images.h"
#include "components/chat/images/chat_thread_image_actions.h"
#include "components/chat/images/chat_thread_image_attachment.h"
#include "conversation/elements/thread_elements.h"
#include "gallery_page.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/thread_document_schema.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/documents/document.h"
#include "tandrel/wire/protocol.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// A landscape picture: a gradient with a sun, encoded as PNG.
QByteArray scenePicture(QColor from, QColor to, QSize size = QSize(960, 640)) {
  // The sky covers the full rectangle, which matters because a QImage of a given size starts with
  // undefined pixels.
  QImage image(size, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, from);
  sky.setColorAt(1, to);
  painter.fillRect(image.rect(), sky);
  painter.setBrush(QColor("#fde68a"));
  painter.setPen(Qt::NoPen);
  // Shapes scale with the picture: at 960 by 640 the sun's centre is (672, 224) and its radius
  // 76.8.
  painter.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.35), size.height() * 0.12,
                      size.height() * 0.12);
  painter.setBrush(QColor(0, 0, 0, 90));
  // The dark foreground starts at three quarters of the height, 480 of 640. It is drawn a full
  // height tall, so it runs past the lower edge and is clipped there.
  painter.drawRect(0, int(size.height() * 0.75), size.width(), size.height());
  // Painting ends before save() reads the image.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The pictures the image scenes' storage and "images" table hold.
SceneRoom& imageSceneRoom() {
  auto& room = sceneRoom();
  // The static's initializer runs on the first call only, so pictures are drawn and stored once
  // and later calls just return the room. Scenes that need these files must get the room here, not
  // from sceneRoom().
  static const bool filled = [&room] {
    room.storage.files["shots/harbour.png"] = {scenePicture("#1e3a8a", "#f97316"), "image/png"};
    room.storage.files["renders/old.png"] = {scenePicture("#064e3b", "#a7f3d0", QSize(64, 64)), "image/png"};
    // The same 768 by 512 that the stored scene writes on its image element.
    const QByteArray generated = scenePicture("#4c1d95", "#f472b6", QSize(768, 512));
    // Row values follow the order of the schema's columns: id, data, mime_type. The id "g1" is
    // what the image element in the thread refers to, so the two must change together.
    room.datasets.putTable("images",
                           ArrowSchema({ArrowField("id", parseArrowDataType("utf8")),
                                        ArrowField("data", parseArrowDataType("binary")),
                                        ArrowField("mime_type", parseArrowDataType("utf8"))}),
                           {{"g1", ArrowBuffer::copyOf(std::string_view(generated.constData(), generated.size())),
                             "image/png"}});
    return true;
  }();
  (void)filled;
  return room;
}

// Encoded once and kept, since both the pending attachment and the gallery's extra image use it.
QString pendingPictureUrl() {
  static const QString url =
      "data:image/png;base64," + QString::fromLatin1(scenePicture("#0f766e", "#fef08a", QSize(480, 360)).toBase64());
  return url;
}

// Which images the thread shows.
enum class Images { stored, generating };

// Builds the thread first, then a feed over its entries in a root owned by the window. The stored
// variant shows finished pictures; the generating one adds a pending message that is not in the
// document.
QWidget* imageFeedScene(QWidget* window, Images images) {
  auto& room = imageSceneRoom();
  auto thread = std::make_shared<SceneThread>();
  if (images == Images::stored) {
    // The path must equal a key in the room's storage, filled by imageSceneRoom().
    thread->add("m1", "bob@example.com", "user", "The harbour at dusk, from this morning's shoot.", 3600)
        ->createChildElement("file", Json{{"path", "shots/harbour.png"}});
    thread->add("m2", "Assistant", "agent", "Here is a poster version of it.", 3500)
        ->createChildElement("image", Json{{"id", "g1"}, {"mime_type", "image/png"}, {"width", 768}, {"height", 512}});
  } else {
    thread->add("m1", "Ann", "user", "Make two more: one at night, one in fog.", 120);
    auto answer = thread->add("m2", "Assistant", "agent", "Working on both.", 100);
    // Neither element has an id, so no row of the "images" table belongs to them; the status and
    // the given size are all the feed has to go on.
    answer->createChildElement("image", Json{{"status", "generating"}, {"width", 1024}, {"height", 768}});
    answer->createChildElement("image", Json{{"status", "failed"}, {"status_detail", "The fog render ran out of time."}});
  }

  auto* root = new QWidget(window);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  ChatThreadMessages::Params params;
  params.room = room.client.get();
  params.path = "scenes/images.thread";
  // Read after the messages were added, because entries() returns a list made from the document at
  // that moment.
  params.messages = thread->entries();
  if (images == Images::generating) {
    PendingAgentMessage message;
    message.id = "p1";
    message.type = "tandrel.agent.turn.start";
    message.text = "And this one as a reference.";
    // Two seconds old, so it is newer than the answer above, which is 100 seconds old.
    message.createdAt = secondsAgo(2);
    message.attachments = {AgentFileContent{pendingPictureUrl().toStdString(), std::string("reference.png")}};
    params.pendingMessages = {message};
    // The size matches the 480 by 360 at which the pending picture is drawn, so its proportions
    // hold.
    params.builders.pendingAttachment = [](RoomClient* client, const AgentFileContent& file) -> QWidget* {
      ChatThreadImageAttachment::Params image;
      image.client = client;
      image.url = QString::fromStdString(file.url);
      image.width = 480;
      image.height = 360;
      image.clipCorners = true;
      return new ChatThreadImageAttachment(std::move(image));
    };
  }
  auto* feed = new ChatThreadMessages(std::move(params), root);
  feed->setObjectName("image-scene-feed");
  // The empty slot exists for its capture: the connection holds the thread until the feed is
  // destroyed. Without it the SceneThread, with its document runtime, would go when this function
  // returns.
  QObject::connect(feed, &QObject::destroyed, [thread] {});
  layout->addWidget(feed, 1);
  return root;
}

// Downloads and dataset reads make their round trips; pictures decode.
void settleImages() { settleOnSceneClock(80, 2ms); }

// Finds the feed by the object name set in imageFeedScene; null when the view holds none.
ChatThreadMessages* imageFeedOf(QWidget* view) { return view->findChild<ChatThreadMessages*>("image-scene-feed"); }

void registerImageScenes(gallery::GalleryPage& page) {
  // Sets up the scene clock before the first view is added.
  sceneClock();
  page.addView("stored-and-generated", [](QWidget* window) { return imageFeedScene(window, Images::stored); },
               [](QWidget*) { settleImages(); });
  page.addView("generating-failed-pending", [](QWidget* window) { return imageFeedScene(window, Images::generating); },
               [](QWidget*) { settleImages(); });
  page.addView("gallery", [](QWidget* window) { return imageFeedScene(window, Images::stored); },
               [](QWidget* view) {
                 // Lets the thread's own images load before the gallery list is read.
                 settleImages();
                 auto* feed = imageFeedOf(view);
                 if (!feed) return;
                 // A copy, so the extra entry below stays out of the feed's own list.
                 auto images = feed->images().gallery();
                 images.push_back({"extra", "", {}, pendingPictureUrl(), {}, {}, {}});
                 // The index counts from zero, so 1 opens the second image, with a neighbour on
                 // either side.
                 feed->images().openThreadImageViewer(feed, images, 1);
                 // A second round, for the viewer that has just opened.
                 settleImages();
               });
  page.addView("save-dialog", [](QWidget* window) { return imageFeedScene(window, Images::stored); },
               [](QWidget* view) {
                 settleImages();
                 // at() throws on an unknown key; going through imageSceneRoom() makes sure the
                 // file was put there.
                 const auto& files = imageSceneRoom().storage.files;
                 (void)saveImageRecord(view, imageSceneRoom().client.get(),
                                       {files.at("shots/harbour.png").data, "image/png"});
                 // The dialog's result is dropped above, so this step goes on while the dialog
                 // stays open.
                 settleImages();
               },
               300ms);
}

STUDIO_GALLERY_PAGE("images", registerImageScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
