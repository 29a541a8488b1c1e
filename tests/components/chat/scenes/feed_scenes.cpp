// The message feed over a thread of the test room: the local user's,
// another person's and an agent's messages with markdown (a fenced code
// block, a table), a turn waiting for its agent and the status row; the
// action bar hovered with its menu open; the delete confirmation; the save
// surface. The room is a test room server in this process; the thread is a
// document made here.

#include "scene_room.h"
#include "scene_support.h"

#include "components/chat/composer/chat_thread_input_frame.h"
#include "components/chat/feed/chat_bubble.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/feed/thread_storage_save_surface.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/elements/thread_elements.h"
#include "gallery_page.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/thread_document_schema.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/documents/document.h"
#include "tandrel/wire/protocol.h"

#include <QApplication>
#include <QThread>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// The files the feed scenes' storage holds.
SceneRoom& feedSceneRoom() {
  // The room is shared, and this runs again for each scene built. Assigning by path makes that
  // harmless: a second call writes the same three entries over the first ones.
  auto& room = sceneRoom();
  room.storage.files["notes/2026/plan.md"] = {"# plan", "text/markdown"};
  room.storage.files["reports/q1.pdf"] = {"%PDF", "application/pdf"};
  room.storage.files["shared/readme.txt"] = {"hi", "text/plain"};
  return room;
}

// Covers bold text, a fenced block, a table with two right-aligned columns and a link in one
// message. The blank lines between them keep the markdown blocks apart.
const QString kAgentAnswer = QStringLiteral(
    "The counters keep their digits in **fixed cells**, so nothing moves while they roll:\n\n"
    "```cpp\nconst int cell = widestDigit(font);\nfor (int i = 0; i < digits; ++i) paintDigit(i * cell);\n```\n\n"
    "| Counter | Roll | Rest |\n|---|---:|---:|\n| seconds | 360 ms | 500 ms |\n| bytes | 360 ms | 500 ms |\n\n"
    "See [the notes](https://example.com/notes) for the timings.");

// `working` and `pending` are independent: the first adds the status row, the second a turn that
// isn't in the document. The four messages are added from oldest to newest, their last argument
// falling from 10,800 through 10,760 and 600 to 540.
QWidget* feedScene(QWidget* window, bool working, bool pending) {
  auto& room = feedSceneRoom();
  auto thread = std::make_shared<SceneThread>();
  thread->add("m1", "bob@example.com", "user", "Why did the status row jump sideways while the seconds rolled?",
              3 * 3600);
  thread->add("m2", "Assistant", "agent", kAgentAnswer, 3 * 3600 - 40);
  // The file is a child element of the message, attached through the element that add returns. Its
  // path is one that feedSceneRoom puts into storage.
  thread->add("m3", "Ann", "user", "Thanks, that fixed it. Can you make the bytes counter do the same?", 600)
      ->createChildElement("file", Json{{"path", "reports/q1.pdf"}});
  thread->add("m4", "Assistant", "agent", "Done: the bytes counter uses the same cells, with `KB` and `MB` after it.",
              540);

  auto* root = new QWidget(window);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ChatThreadMessages::Params params;
  // A raw pointer: the client belongs to the shared room, not to this scene, and must outlive the
  // feed.
  params.room = room.client.get();
  params.path = "scenes/feed.thread";
  params.messages = thread->entries();
  params.onShowCompletedToolCallsChanged = [](bool) {};
  if (pending) {
    // Passed beside the thread's entries and not added to the document, as a message that has been
    // sent but not yet taken up. The flag says that it waits for an agent to come online.
    PendingAgentMessage message;
    message.id = "p1";
    message.type = "tandrel.agent.turn.start";
    message.text = "And the lines counter too, please.";
    message.createdAt = secondsAgo(2);
    message.awaitingAgentOnline = true;
    params.pendingMessages = {message};
  }
  if (working) {
    params.showTyping = true;
    params.threadStatus = "Updating the counters";
    params.threadStatusStartedAt = secondsAgo(42);
    params.threadStatusMode = "busy";
    // Gives the status row something to call; stopping does nothing here.
    params.onCancel = [] {};
  }
  auto* feed = new ChatThreadMessages(std::move(params), root);
  // feedOf finds the feed by this name, so both strings have to change together.
  feed->setObjectName("scene-feed");
  // Ties the thread's life to the feed, whose message elements come from it.
  QObject::connect(feed, &QObject::destroyed, [thread] {});
  layout->addWidget(feed, 1);
  // A plain line edit is enough here, because these scenes are about the feed and need only
  // something in the input frame.
  auto* composer = new QLineEdit(root);
  composer->setPlaceholderText("Message the agent");
  layout->addWidget(new ChatThreadInputFrame(composer, /*tightBottom=*/true, root));
  return root;
}

// The markdown views measure their blocks a slice per turn of the loop on
// the scene clock, and highlight code after a pause on it.
void settle() { settleOnSceneClock(60); }

// Gives null when the view holds no feed of that name and type.
ChatThreadMessages* feedOf(QWidget* view) { return view->findChild<ChatThreadMessages*>("scene-feed"); }

// The bubble of the row keyed by the message of that id.
ChatBubble* bubbleOf(QWidget* view, const char* id) {
  // Used without a check, so it must be called with a view made by feedScene.
  auto* feed = feedOf(view);
  for (const auto& row : feed->rows()) {
    // Filters by kind before the element is touched, since only entry rows are taken to stand for
    // a message. An entry without an id is skipped too. No match, or a row without a message view,
    // gives null.
    if (row.kind != ThreadFeedRow::Kind::entry) continue;
    const auto* value = row.element->getAttribute("id");
    if (!value || value->get<std::string>() != id) continue;
    auto* message = ChatThreadMessages::messageViewOf(feed->rowWidget(row.key));
    return message ? message->bubble() : nullptr;
  }
  return nullptr;
}

void registerFeedScenes(gallery::GalleryPage& page) {
  sceneClock();
  page.addView("thread", [](QWidget* window) { return feedScene(window, false, false); },
               [](QWidget*) { settle(); });
  page.addView("working", [](QWidget* window) { return feedScene(window, true, true); },
               [](QWidget*) { settle(); });
  page.addView("menu-open", [](QWidget* window) { return feedScene(window, false, false); },
               [](QWidget* view) {
                 // Settles first, so that the row for "m3" has been built when its bubble is
                 // looked up.
                 settle();
                 auto* bubble = bubbleOf(view, "m3");
                 if (!bubble) return;
                 const QPointF inside(10, 10);
                 // The pointer enters before the menu opens, so the action bar is already showing
                 // in its hovered state when the menu appears over it.
                 QEnterEvent enter(inside, inside, bubble->mapToGlobal(inside));
                 QApplication::sendEvent(bubble, &enter);
                 bubble->optionsController().open();
               });
  page.addView("delete-dialog", [](QWidget* window) { return feedScene(window, false, false); },
               [](QWidget* view) {
                 // The confirmed action is empty and the result is dropped, so the thread stays as
                 // it was whatever the dialog returns.
                 settle();
                 (void)confirmMessageDeletion(view, [] {});
               });
  page.addView("save-surface", [](QWidget* window) { return feedScene(window, false, false); },
               [](QWidget* view) {
                 settle();
                 ThreadStorageSaveSurfaceParams params;
                 // The same client as the feed's, so the surface browses the files that
                 // feedSceneRoom stored.
                 params.room = feedSceneRoom().client.get();
                 params.title = "Save comment file as ...";
                 params.fieldLabel = "Enter File Name";
                 params.suggestedFileName = "chat-comment.md";
                 // Returns a future that already has its value, so the content is there at once
                 // and the scene doesn't depend on a load finishing.
                 params.loader = [] {
                   return async::Future<StorageSaveContent>::value(
                       StorageSaveContent::ofBytes("text", "chat-comment.md", "text/markdown"));
                 };
                 (void)showThreadStorageSaveSurface(view, std::move(params));
               },
               300ms);
}

STUDIO_GALLERY_PAGE("feed", registerFeedScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
