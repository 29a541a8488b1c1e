// Reactions in the feed: chips under messages (the local user's group
// tinted), the add button at the end of a row whose chips are others', the
// popover of the add button open, and the picker dialog, in the feed scenes'
// room (scene_room.h), where Ann is the local participant.

#include "scene_room.h"
#include "scene_support.h"

#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/feed/reaction_row.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/elements/thread_elements.h"
#include "gallery_page.h"
#include "support/test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// One reaction of `user` on the message.
void react(const VornElementPtr& message, const char* user, const char* value) {
  message->createChildElement("reaction", Json{{"user_name", user}, {"value", value}, {"target", "message"}});
}

QWidget* reactionFeedScene(QWidget* window) {
  auto thread = std::make_shared<SceneThread>();
  auto first = thread->add("r1", "bob@example.com", "user", "The release build is green on both machines.", 3600);
  for (const char* user : {"Bob", "Carl", "Dana"}) react(first, user, "👍");
  react(first, "Ann", "🎉");
  react(first, "Eve", "🎉");
  react(first, "Carl", "\u2764");
  auto second = thread->add("r2", "Assistant", "agent", "I pinned the compiler version in the set-up script.", 3500);
  react(second, "Bob", "🚀");
  react(second, "Dana", "👀");
  thread->add("r3", "Ann", "user", "Thanks! Shipping it tonight.", 600);

  auto* root = new QWidget(window);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  ChatThreadMessages::Params params;
  params.room = sceneRoom().client.get();
  params.path = "scenes/reactions.thread";
  params.messages = threadEntryElements(*thread->document->root());
  auto* feed = new ChatThreadMessages(std::move(params), root);
  feed->setObjectName("reaction-scene-feed");
  QObject::connect(feed, &QObject::destroyed, [thread] {});
  layout->addWidget(feed, 1);
  return root;
}

void settleReactions() { settleOnSceneClock(40); }

void registerReactionScenes(gallery::GalleryPage& page) {
  sceneClock();
  page.addView("chips", reactionFeedScene, [](QWidget*) { settleReactions(); });
  page.addView("picker-open", reactionFeedScene,
               [](QWidget* view) {
                 settleReactions();
                 // The add button at the end of the agent message's row.
                 for (auto* picker : studio::findDescendants<ReactionPickerButton>(view)) {
                   auto* button = dynamic_cast<QPushButton*>(picker->trigger());
                   if (button && button->isVisible()) {
                     picker->controller().open();
                     break;
                   }
                 }
               });
  page.addView("dialog", reactionFeedScene,
               [](QWidget* view) {
                 settleReactions();
                 (void)showReactionPickerDialog(view, [](const QString&) {}, QStringLiteral("🎉"));
               },
               300ms);
}

STUDIO_GALLERY_PAGE("reactions", registerReactionScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
