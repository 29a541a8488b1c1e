#pragma once

// The message feed in a window over a thread document of the test room, shown
// the way the thread view shows it after every change: the fixture of the
// feed's view tests.

#include "async/frame_scheduler.h"
#include "components/chat/feed/chat_thread_message_view.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/chat_room_fixture.h"
#include "conversation/elements/thread_elements.h"
#include "conversation/threads/thread_scroll_controller.h"
#include "core/subscription.h"

#include <QWidget>

namespace tandrel::testing {

class FeedFixture : public ChatRoomFixture {
protected:
  void SetUp() override {
    ChatRoomFixture::SetUp();
    window.resize(1000, 700);
    window.show();
  }
  void TearDown() override {
    for (auto* dialog : studio::findDescendants<studio::Dialog>(&window)) dialog->dismiss();
    delete feed;
    feed = nullptr;
    async::drainMicrotasks();
  }

  // A started room with a thread document whose `messages` the feed shows.
  void openRoom() {
    startClient();
    document = openThread("t.thread", {"Ann", "Bob"});
    list = document->root()->getElementsByTagName("messages").front();
  }
  // The feed's parameters over the document as it is now.
  chat::ChatThreadMessages::Params feedParams() {
    chat::ChatThreadMessages::Params p;
    p.room = client.get();
    p.path = "t.thread";
    p.scrollController = &scroll;
    p.messages = document ? chat::threadEntryElements(*document->root()) : std::vector<VornElementPtr>{};
    p.frames = &frames;
    return p;
  }
  // Made on the first call, given the new parameters after; laid out over
  // the whole window either way.
  chat::ChatThreadMessages& show(chat::ChatThreadMessages::Params p) {
    if (feed) {
      feed->setParams(std::move(p));
    } else {
      feed = new chat::ChatThreadMessages(std::move(p), &window);
      feed->show();
    }
    feed->setGeometry(window.rect());
    feed->body()->relayout();
    return *feed;
  }
  [[nodiscard]] chat::ChatThreadMessageView* viewOf(const VornElementPtr& element) const {
    return chat::ChatThreadMessages::messageViewOf(feed->rowWidget(QString::fromStdString(*element->id())));
  }

  async::FrameScheduler frames;
  Subscription surface = frames.attachSurface([] {});
  chat::ThreadScrollController scroll;
  VornDocumentPtr document;
  VornElementPtr list;
  QWidget window;
  chat::ChatThreadMessages* feed = nullptr;
};

}  // namespace tandrel::testing
