// The dataset chat-thread frame as the room page's panes open it, against
// the test room server over real sockets: the document pane's frame makes
// and owns its thread's model controller, its debug tab (pressed through the
// window) watches the table, and a file link of the grid opens a virtual
// data tab in the page's documents; the messaging pane's frame wraps the
// chat view's thread and leaves the chat view's controller alone.

#include "components/chat/dataset_threads/room_dataset_chat_thread_view.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "arrow/type_syntax.h"
#include "tandrel_studio/rooms/datasets/views/dataset_chat_thread_frame.h"
#include "tandrel_studio/rooms/document_pane.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/room_neighbour_views.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;

// Both tests show one widget in a real window, because the frames are laid out and clicked like
// the application's. The base class supplies the host, the client and the event pumping.
class DatasetChatThreadWiringTest : public testing::RoomClientFixture {
protected:
  DatasetChatThreadWiringTest() {
    // The second test builds its frame by name through NeighbourViews, which needs the views
    // registered first.
    registerRoomNeighbourViews();
    window.resize(1000, 700);
    new QVBoxLayout(&window);
    datasets.putTable("run",
                      ArrowSchema({ArrowField("item_id", parseArrowDataType("utf8")),
                                   ArrowField("sequence", parseArrowDataType("int64")),
                                   ArrowField("type", parseArrowDataType("utf8")),
                                   ArrowField("data", parseArrowDataType("utf8"))}),
                      {{ArrowValue("m1"), ArrowValue(std::int64_t(1)), ArrowValue("tandrel.agent.message"),
                        ArrowValue(std::string("{}"))}},
                      {"chat"});
  }
  // The body of a destructor runs before members are destroyed, so the widget goes while the
  // documents, toolkits and window still exist. Queued work left by its deletion then runs before
  // they go. Deleting a null pointer is harmless, which covers a test that has already deleted its
  // widget.
  ~DatasetChatThreadWiringTest() override {
    delete shown;
    testing::runQueued();
  }
  void show(QWidget* widget) {
    shown = widget;
    window.layout()->addWidget(widget);
    window.show();
    // A window may appear some time after show(), so this waits before a test sends clicks.
    pumpUntil([&] { return widget->isVisible(); });
    QApplication::processEvents();
  }

  testing::TestStorageToolkit storage{host};
  testing::TestDatasetToolkit datasets{host};
  // Declared above window, so it is destroyed after it and after the widgets that refer to it.
  DocumentsController documents;
  QWidget window;
  QWidget* shown = nullptr;
};

TEST_F(DatasetChatThreadWiringTest, DocumentPaneFramesTheRoomsThreadAndOpensFileLinks) {
  auto& room = startClient();
  auto* pane = new DocumentPane("dataset://chat/run", &room, documents);
  show(pane);
  StudioDatasetChatThreadView* frame = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    // Cleared on each poll, since the pane may have replaced its children since the last one and
    // an old pointer could dangle.
    frame = nullptr;
    for (auto* child : pane->findChildren<QWidget*>()) {
      if (auto* found = dynamic_cast<StudioDatasetChatThreadView*>(child)) frame = found;
    }
    // Waiting for the tab strip's width of 260 as well as for the frame means the layout has
    // settled before a tab is clicked.
    return frame && frame->tabs() && frame->tabs()->width() == 260 && frame->isVisible();
  }));
  EXPECT_EQ(frame->objectName(), "dataset://chat/run");
  EXPECT_TRUE(frame->ownsModelController());
  auto* thread = dynamic_cast<chat::RoomDatasetChatThreadView*>(frame->content());
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->objectName(), "dataset-chat:dataset://chat/run");
  // Compares addresses: the thread inside has to use the very controller the frame owns, not an
  // equal one.
  EXPECT_EQ(thread->roomState().thread().modelController(), &frame->modelController());

  testing::click(frame->tabButton(StudioDatasetChatThreadTab::debug));
  ASSERT_EQ(frame->tab(), StudioDatasetChatThreadTab::debug);
  // The first condition is seen from the server's side and the second in the widget. The grid is
  // null until the table has loaded, so it is read after this wait.
  ASSERT_TRUE(pumpUntil([&] { return datasets.openWatches() == 1 && frame->debugTable()->grid(); }));
  auto* grid = frame->debugTable()->grid();
  EXPECT_EQ(grid->objectName(), "dataset-debug-table:dataset://chat/run");
  ASSERT_TRUE(grid->params().onOpenFile);
  // Calls the grid's callback directly in place of a click on a cell. The filename in the data URL
  // becomes the document's label, and %7B%7D is the encoded text {}.
  grid->params().onOpenFile("data:text/plain;filename=row.json,%7B%7D");
  ASSERT_TRUE(documents.activeDocument());
  EXPECT_EQ(documents.activeDocument()->kind(), "virtual");
  EXPECT_EQ(documents.activeDocument()->label(), "row.json");
  testing::runQueued();
}

TEST_F(DatasetChatThreadWiringTest, MessagingFrameWrapsTheChatViewsThreadAndController) {
  auto& room = startClient();
  // A local of the test body, so it is gone before the fixture's destructor runs. That is why the
  // frame is deleted by hand below.
  chat::DatasetChatModelController models;
  auto* thread = new QLabel(QStringLiteral("thread"));
  NeighbourViewArguments arguments;
  arguments.set("path", "dataset://chat/run");
  arguments.lend("room", &room).lend("documents", &documents).lend("content", static_cast<QWidget*>(thread));
  // Supplying a controller is what makes the frame use it without owning it; in the document
  // pane's case the frame makes its own.
  arguments.lend("models", &models);
  auto* frame = dynamic_cast<StudioDatasetChatThreadView*>(NeighbourViews::build("StudioDatasetChatThreadView", arguments));
  ASSERT_NE(frame, nullptr);
  show(frame);
  EXPECT_EQ(frame->content(), thread);
  EXPECT_EQ(&frame->modelController(), &models);
  EXPECT_FALSE(frame->ownsModelController());
  delete frame;
  // Without this the destructor would delete the frame a second time.
  shown = nullptr;
  // Deleting the frame must leave the borrowed controller usable for the chat view.
  EXPECT_FALSE(models.disposed());
}

}  // namespace
}  // namespace tandrel::studio
