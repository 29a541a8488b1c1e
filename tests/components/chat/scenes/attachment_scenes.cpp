// Attachments in the feed: a file card and an image file under their
// messages with the attachment's reactions row (the options button in the
// wide layout, the share button in the narrow one), the attachment menu
// open, and the pending turn's viewer showing a PDF and a text file, in the
// feed scenes' room (scene_room.h), where Ann is the local participant.

#include "scene_room.h"
#include "scene_support.h"

#include "components/chat/feed/attachment_options_button.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/feed/pending_attachment_viewer.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/popover_controller.h"
#include "gallery_page.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// Draws a one-page PDF into memory. Coordinates are in the writer's own units, by default 1200 to
// the inch, so the 28-point title is about 467 units tall and fits its 800-unit box.
QByteArray attachmentScenePdf() {
  QBuffer buffer;
  // The writer completes the document only when it is destroyed, and the painter must finish
  // before it does. This scope ends both, painter first, before the buffer is read; without it the
  // returned bytes would be an incomplete PDF.
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle("Q3 report");
    QPainter painter(&writer);
    QFont title = painter.font();
    title.setPointSize(28);
    painter.setFont(title);
    painter.drawText(QRect(0, 200, writer.width(), 800), Qt::AlignHCenter, "Q3 report");
    QFont body = painter.font();
    body.setPointSize(12);
    painter.setFont(body);
    // Starting at 400 and taking 800 off the width leaves 400 units, a third of an inch, free on
    // both sides.
    painter.drawText(QRect(400, 1400, writer.width() - 800, 3000), Qt::TextWordWrap,
                     "Revenue grew in every region. The build farm moved to the new machines, "
                     "and the release train now leaves every second Tuesday.");
  }
  return buffer.data();
}

// Paints an opaque gradient with a disc over it and encodes the result as PNG. A new QImage has
// undefined pixels, so the fill has to cover the whole rectangle before anything else is drawn.
QByteArray attachmentScenePicture() {
  QImage image(QSize(900, 600), QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 600);
  sky.setColorAt(0, QColor("#0f766e"));
  sky.setColorAt(1, QColor("#fde68a"));
  painter.fillRect(image.rect(), sky);
  painter.setBrush(QColor("#f97316"));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(620, 220), 70, 70);
  // Painting has to be over before the image is encoded and before the image itself is destroyed.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Adds the two files to the shared scene room on the first call only: the static's initializer
// runs once, and later calls return the same room with its storage as it stands.
SceneRoom& attachmentSceneRoom() {
  auto& room = sceneRoom();
  static const bool filled = [&room] {
    room.storage.files["docs/q3-report.pdf"] = {attachmentScenePdf(), "application/pdf"};
    room.storage.files["shots/estuary.png"] = {attachmentScenePicture(), "image/png"};
    return true;
  }();
  (void)filled;
  return room;
}

QWidget* attachmentFeedScene(QWidget* window) {
  auto& room = attachmentSceneRoom();
  auto thread = std::make_shared<SceneThread>();
  auto report = thread->add("a1", "Ann", "user", "Here is the quarterly report.", 3600);
  // This path starts with a slash although the storage key has none, while the picture's path
  // below matches its key exactly, so the feed gets both spellings.
  auto file = report->createChildElement("file", Json{{"path", "/docs/q3-report.pdf"}});
  // The reaction is a child of the message, not of the file. It is tied to the file by the target
  // and the file element's id, so the file has to be created first.
  report->createChildElement("reaction", Json{{"user_name", "Bob"},
                                              {"value", "👍"},
                                              {"target", "attachment"},
                                              {"attachment_ref", *file->id()}});
  thread->add("a2", "Assistant", "agent", "I read it: the numbers match the dataset.", 3500);
  auto shot = thread->add("a3", "Bob", "user", "And the estuary from this morning.", 600);
  shot->createChildElement("file", Json{{"path", "shots/estuary.png"}});

  auto* root = new QWidget(window);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  ChatThreadMessages::Params params;
  params.room = room.client.get();
  params.path = "scenes/attachments.thread";
  params.messages = thread->entries();
  auto* feed = new ChatThreadMessages(std::move(params), root);
  feed->setObjectName("attachment-scene-feed");
  // The empty lambda exists for its capture: the connection holds a share of the thread, keeping
  // it alive after this function returns and until the feed is destroyed.
  QObject::connect(feed, &QObject::destroyed, [thread] {});
  layout->addWidget(feed, 1);
  return root;
}

// All four views settle through this one function, so a change here affects each of them.
void settleAttachments() { settleOnSceneClock(60, 2ms); }

QWidget* pendingViewerScene(QWidget* window, QString url, std::string name) {
  QWidget* feed = attachmentFeedScene(window);
  // The queued call runs once control is back in the event loop, after the view has been returned
  // to the caller. With the view as context object, the call is dropped if the view is destroyed
  // first. The url and name are captured by value because the parameters are gone by then.
  QMetaObject::invokeMethod(
      feed, [feed, url, name] { showPendingAttachmentPreview(feed, AgentFileContent{url.toStdString(), name}); },
      Qt::QueuedConnection);
  return feed;
}

void registerAttachmentScenes(gallery::GalleryPage& page) {
  sceneClock();
  page.addView("rows", attachmentFeedScene, [](QWidget*) { settleAttachments(); });
  page.addView("menu-open", attachmentFeedScene,
               [](QWidget* view) {
                 settleAttachments();
                 // The report's menu: the options button in the wide layout,
                 // the card's own menu in the narrow one.
                 if (auto* options = studio::findDescendant<AttachmentOptionsButton>(view);
                     options && options->isVisible()) {
                   options->controller().open();
                 } else {
                   // The innermost menu region in sight (the estuary's box),
                   // pressed and held as a finger would.
                   const auto regions = studio::findDescendants<studio::CoordinatedShadContextMenuRegion>(view);
                   // Walks the list from its end and stops at the first visible region, so at most
                   // one menu is opened; if none is visible, nothing happens.
                   for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
                     if (!(*it)->isVisible()) continue;
                     // The press goes to the region's centre in screen coordinates. Dividing by
                     // 2.0 keeps the half pixel of an odd size: a width of 301 gives 150.5.
                     const QPointF at = (*it)->mapToGlobal(QPointF((*it)->width() / 2.0, (*it)->height() / 2.0));
                     (*it)->region()->handlePress(at, Qt::RightButton);
                     break;
                   }
                 }
               },
               300ms);
  page.addView(
      "pending-pdf",
      [](QWidget* window) {
        // The document travels inside the URL, so this preview needs no file in the room. Base64
        // is plain ASCII, so the Latin-1 conversion loses nothing.
        const QString url = "data:application/pdf;base64," + QString::fromLatin1(attachmentScenePdf().toBase64());
        return pendingViewerScene(window, url, "q3-report.pdf");
      },
      [](QWidget*) { settleAttachments(); }, 600ms);
  page.addView(
      "pending-text",
      [](QWidget* window) {
        // The pieces join into one percent-encoded URL: %20 is a space and %0A a line break,
        // giving a heading, a blank line and three numbered items. The last three escapes are the
        // UTF-8 bytes of a single character, so the text is not pure ASCII.
        return pendingViewerScene(window,
                                  "data:text/plain,Release%20checklist%0A%0A1.%20Tag%20the%20build%0A"
                                  "2.%20Publish%20the%20notes%0A3.%20Tell%20the%20room%20%E2%9C%A8",
                                  "checklist.txt");
      },
      [](QWidget*) { settleAttachments(); }, 300ms);
}

STUDIO_GALLERY_PAGE("attachments", registerAttachmentScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
