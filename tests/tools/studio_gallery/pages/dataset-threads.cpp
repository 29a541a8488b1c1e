// The frame of dataset-backed chat threads against an in-process room whose
// dataset toolkit holds a thread table with rows of several message types:
// a new thread's composer with the model select only, a stored thread on
// "chat" with the model, output and voice selects, a model change in
// progress (dimmed), "debug" with every type and filtered to one, the type
// filter open, a missing table being waited for, and a watch that fails.
// The "pointer" view reports its tabs and its selections (--report) for the
// real-pointer check; a live row arrives every second and a half there.
// Presses go through the window, as a user's do.

#include "gallery_page.h"

#include "arrow/type_syntax.h"
#include "async/event_loop.h"
#include "components/ui/searchable_select.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/window_input.h"
#include "tandrel/client/room_client.h"
#include "tandrel/wire/content.h"
#include "tandrel_studio/rooms/datasets/views/dataset_chat_thread_frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using chat::DatasetChatModelController;
using studio::StudioDatasetChatThreadTab;
using studio::StudioDatasetChatThreadView;

// Runs the event loop in slices of at most 10 ms until the condition holds or the time is up. It
// returns nothing, so a caller cannot tell a timeout from success and goes on with whatever is
// there. A condition that already holds returns at once, without handling an event.
void pumpThreads(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The field order is the contract with threadRow(), which returns bare values without names: a
// field added or moved here needs the same change there.
ArrowSchema threadTableSchema() {
  return ArrowSchema({ArrowField("item_id", parseArrowDataType("utf8")), ArrowField("sequence", parseArrowDataType("int64")),
                      ArrowField("type", parseArrowDataType("utf8")), ArrowField("turn_id", parseArrowDataType("utf8")),
                      ArrowField("data", parseArrowDataType("utf8"))});
}

// Six consecutive rows make one turn, so the type comes from the remainder and the turn from the
// quotient. Row 7 gives item-1007, type "tandrel.agent.turn.started" (7 % 6 = 1) and turn-1 (7 / 6
// = 1). The sequence must not be negative, since the remainder indexes the array.
std::vector<ArrowValue> threadRow(int sequence) {
  static const char* kTypes[] = {"tandrel.user.message", "tandrel.agent.turn.started", "tandrel.agent.text.delta",
                                 "tandrel.agent.tool_call", "tandrel.agent.text.delta", "tandrel.agent.turn.ended"};
  const std::string type = kTypes[sequence % 6];
  // The JSON is joined by hand without escaping, which holds because only the fixed type names and
  // integers go in. For row 7 it reads {"type":"tandrel.agent.turn.started","turn":1,"text":"part
  // 7"}, so its turn agrees with the turn_id column.
  const std::string data = R"({"type":")" + type + R"(","turn":)" + std::to_string(sequence / 6) + R"(,"text":"part )" +
                           std::to_string(sequence) + R"("})";
  return {ArrowValue("item-" + std::to_string(1000 + sequence)), ArrowValue(std::int64_t(sequence)), ArrowValue(type),
          ArrowValue("turn-" + std::to_string(sequence / 6)), ArrowValue(data)};
}

// Two rooms: one whose thread tables answer, and one whose watches fail.
struct ThreadsGalleryRooms {
  ThreadsGalleryRooms() {
    // Within the braces "server" still means the member; the loop variable of the same name exists
    // only in the body. The handlers have to be in place before the clients start below, as they
    // greet each connection.
    for (auto* server : {&server, &brokenServer}) {
      server->setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    }
    toolkit.setBatchRows(64);
    testing::TestRows rows;
    for (int i = 0; i < 40; ++i) rows.push_back(threadRow(i));
    // Both rooms hold the same rows under the namespace "threads", so a view on the second room
    // differs from the others by its failing watch and not by its data.
    toolkit.putTable("assistant-main", threadTableSchema(), rows, {"threads"});
    brokenToolkit.putTable("assistant-main", threadTableSchema(), rows, {"threads"});
    // The toolkit member is already built on this host when the constructor body runs, so this
    // entry for "watch_table" comes after the toolkit's own set-up. It answers with an error
    // instead of a stream of rows.
    brokenHost.addTool("dataset", "watch_table",
                       testing::HostedTool::replying(std::make_shared<ErrorContent>(
                           "permission denied: the participant may not watch threads/assistant-main")));
    client = start(server);
    brokenClient = start(brokenServer);
  }
  // The connection factory keeps a reference to the server, so the server has to outlive the
  // client. If the start does not finish within the pump's five seconds, the client is returned
  // all the same.
  static std::unique_ptr<RoomClient> start(testing::TestRoomServer& server) {
    auto client =
        std::make_unique<RoomClient>([&server] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    pumpThreads([&] { return started.isDone(); });
    return client;
  }

  // The order of these members matters: each host is built on its server and each toolkit on its
  // host, and destruction runs the other way. The clients are declared after the servers, so they
  // would go first even without the explicit resets in rooms().
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestDatasetToolkit toolkit{host};
  testing::TestRoomServer brokenServer;
  testing::RoomToolHost brokenHost{brokenServer};
  testing::TestDatasetToolkit brokenToolkit{brokenHost};
  std::unique_ptr<RoomClient> client;
  std::unique_ptr<RoomClient> brokenClient;
  // Continues after the stored rows 0 to 39. It lives with the room rather than with a view, so a
  // "pointer" view built a second time goes on counting and does not repeat item ids.
  int nextLiveRow = 40;
  // The model change that the "model-changing" view keeps in progress.
  async::Completer<void> modelChange;
};

std::unique_ptr<ThreadsGalleryRooms> gThreadRooms;

// Builds the rooms on first use, so a run that shows no thread view starts no server. The
// constructor pumps events while the global pointer is still empty, so nothing handled in that
// time may call this function: it would begin a second set.
ThreadsGalleryRooms& rooms() {
  if (!gThreadRooms) {
    gThreadRooms = std::make_unique<ThreadsGalleryRooms>();
    qAddPostRoutine([] {
      // Runs as the application object is destroyed. The held model change is completed first and
      // its continuations drained while clients and rooms still exist; then the clients go, and
      // what they queued is drained with the servers still up; the rest follows last.
      gThreadRooms->modelChange.complete();
      async::drainMicrotasks();
      gThreadRooms->client.reset();
      gThreadRooms->brokenClient.reset();
      async::drainMicrotasks();
      gThreadRooms.reset();
      async::drainMicrotasks();
    });
  }
  return *gThreadRooms;
}

// The agent's models: one of text only, one that also speaks.
void offerThreadModels(DatasetChatModelController& models) {
  const Json text = {{"name", "gpt-4.1-mini"}, {"friendly_name", "GPT 4.1 mini"}, {"modalities", {"text"}}};
  // Of the two models this one alone lists "audio", has voices and is marked active, so the views
  // that select the "audio" output depend on this entry.
  const Json voice = {{"name", "gpt-realtime-preview-2025-06"},
                      {"friendly_name", "Realtime preview"},
                      {"modalities", {"text", "audio"}},
                      {"available_voices", {"alloy", "verse", "sage"}},
                      {"active", true}};
  models.applyModelsResponse(chat::arrowValueFromJson(
      Json{{"providers", {{{"name", "openai"}, {"friendly_name", "OpenAI"}, {"models", Json::array({text, voice})}}}}}));
}

// A stored thread's messages, standing in for the thread view.
QWidget* threadStandIn() {
  auto* thread = new QWidget;
  auto* layout = new QVBoxLayout(thread);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->setSpacing(12);
  for (const char* text : {"You: Which files changed in the last build?",
                           "Assistant: Three files changed: build.yaml, src/main.cpp and README.md. The build "
                           "itself passed; two warnings are new."}) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  // The stretch takes the spare height, which keeps the messages at the top and the input line at
  // the bottom. composerStandIn() has one stretch on either side of its input instead, which
  // centres it vertically.
  layout->addStretch(1);
  auto* composer = new QLineEdit;
  composer->setPlaceholderText(QStringLiteral("Message Assistant…"));
  layout->addWidget(composer);
  return thread;
}

QWidget* composerStandIn() {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->addStretch(1);
  auto* composer = new QLineEdit;
  composer->setPlaceholderText(QStringLiteral("Start a new thread with Assistant…"));
  layout->addWidget(composer);
  layout->addStretch(1);
  return column;
}

// One controller per view, kept for the gallery's run (the frame leaves a
// given controller to its owner).
DatasetChatModelController& keptModels() {
  // Every call adds a new controller. They are held by pointer, so the references handed out
  // earlier stay valid when the vector grows and moves its elements.
  static std::vector<std::unique_ptr<DatasetChatModelController>> kept;
  kept.push_back(std::make_unique<DatasetChatModelController>());
  return *kept.back();
}

// The cast is unchecked, so the widget must be one that frame() built. That holds for the views of
// this page, which all come from there.
StudioDatasetChatThreadView* frameOf(QWidget* view) { return static_cast<StudioDatasetChatThreadView*>(view); }

// Returns a factory and builds nothing yet, so the rooms start when a view is first made. The path
// is captured as a bare pointer and must outlive the factory; the callers pass literals or a
// constant.
std::function<QWidget*(QWidget*)> frame(const char* path, bool broken = false,
                                        std::function<void(DatasetChatModelController&)> setUp = {}) {
  return [path, broken, setUp](QWidget*) -> QWidget* {
    auto& models = keptModels();
    // The models are offered before setUp runs, because setUp selects an output or changes the
    // model among them. Both come before the frame exists, so it is built on a controller that is
    // already in its final state.
    offerThreadModels(models);
    if (setUp) setUp(models);
    studio::StudioDatasetChatThreadViewParams params;
    params.room = broken ? rooms().brokenClient.get() : rooms().client.get();
    params.path = path;
    params.content = studio::isDatasetThreadPath(path) ? threadStandIn() : composerStandIn();
    params.modelController = &models;
    params.onOpenFile = [](const QString& address) { reportAction("open " + address.left(40)); };
    return new StudioDatasetChatThreadView(std::move(params));
  };
}

void openDebug(QWidget* view) {
  auto* f = frameOf(view);
  testing::click(f->tabButton(StudioDatasetChatThreadTab::debug));
  // Ends on an alert, for the view whose watch fails, or on a built grid together with at least
  // six known types, so that the filter has its entries. If neither comes, the wait ends after
  // five seconds and the view is shown as it stands.
  pumpThreads([&] {
    auto* table = f->debugTable();
    return table && (table->alert() || (table->grid() && table->grid()->grid() && f->knownTypes().size() >= 6));
  });
  QApplication::processEvents();
}

// Picks the entry whose text equals the label exactly, and returns false when there is no filter
// or no such entry. Labels leave out the leading "tandrel.": rows of type
// "tandrel.agent.tool_call" are chosen as "agent.tool_call".
bool chooseType(StudioDatasetChatThreadView* f, const QString& label) {
  auto* select = f->typeFilter();
  if (!select) return false;
  testing::click(select->button());
  pumpThreads([&] { return select->popoverController().isOpen() && select->list()->isVisible(); });
  auto* list = select->list();
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() != label) continue;
    // An item's rectangle is in viewport coordinates, so the click goes to the list's viewport and
    // not to the list itself.
    testing::click(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
    return true;
  }
  return false;
}

// Reports the frame's tab and type as they change, and adds a live row now
// and then, for a driver outside.
void followPointer(QWidget* view) {
  auto* f = frameOf(view);
  f->tabButton(StudioDatasetChatThreadTab::chat)->setProperty("reportAs", "tab-chat");
  f->tabButton(StudioDatasetChatThreadTab::debug)->setProperty("reportAs", "tab-debug");
  // Where the type filter stands once "debug" is current.
  f->modelSelect()->setProperty("reportAs", "bar-left");
  auto* timer = new QTimer(view);
  // The last reported values sit behind shared pointers because the lambda's own captures are
  // constant. The tab starts at its present value, so nothing is reported until it changes; the
  // type starts as "no type", which is reported as "all" when a filter is cleared.
  auto tab = std::make_shared<StudioDatasetChatThreadTab>(f->tab());
  auto type = std::make_shared<std::optional<std::string>>();
  QObject::connect(timer, &QTimer::timeout, view, [f, tab, type] {
    if (f->tab() != *tab) {
      *tab = f->tab();
      reportAction(*tab == StudioDatasetChatThreadTab::debug ? "tab debug" : "tab chat");
    }
    if (f->selectedType() != *type) {
      *type = f->selectedType();
      reportAction("type " + QString::fromStdString(type->value_or("all")));
    }
  });
  // Tab and type are polled, so a change that is undone between two ticks 50 ms apart goes
  // unreported. Both timers belong to the view and stop when it is destroyed.
  timer->start(50);
  auto* live = new QTimer(view);
  QObject::connect(live, &QTimer::timeout, view, [] {
    // The first live row is number 40: a text delta (40 % 6 = 4) of turn-6, the turn that the
    // stored rows leave open at 39. Row 41 then ends that turn.
    auto& r = rooms();
    r.toolkit.insertRows("assistant-main", {threadRow(r.nextLiveRow++)}, {"threads"});
  });
  live->start(1500);
}

STUDIO_GALLERY_PAGE("dataset-threads", [](GalleryPage& page) {
  page.addView("new-thread", frame(studio::kNewChatThreadPath), {}, 100ms);
  // The "audio" output is selected up front so that the voice select has a reason to appear beside
  // the model and output selects.
  page.addView("chat", frame("dataset://threads/assistant-main", false,
                             [](DatasetChatModelController& m) { m.selectOutputModality("audio"); }),
               {}, 100ms);
  page.addView(
      "model-changing",
      frame("dataset://threads/assistant-main", false,
            [](DatasetChatModelController& m) {
              m.selectOutputModality("audio");
              // The handler has to be set before changeModel() is called. It returns a future that
              // stays open until the rooms are torn down, and that is what keeps the change in
              // progress for as long as the view is shown.
              m.setModelChangeHandler(
                  [](const chat::DatasetChatModelOption&) { return rooms().modelChange.future(); });
              const auto options = m.options();
              m.changeModel(options.front()).ignore();
            }),
      {}, 100ms);
  page.addView("debug", frame("dataset://threads/assistant-main"), openDebug, 300ms);
  page.addView(
      "debug-filtered", frame("dataset://threads/assistant-main"),
      [](QWidget* view) {
        openDebug(view);
        chooseType(frameOf(view), "agent.tool_call");
        // Choosing a type makes the table read again, so openDebug()'s wait no longer counts. This
        // one asks for a built grid whose loader has finished.
        pumpThreads([&] {
          auto* grid = frameOf(view)->debugTable()->grid();
          return grid && grid->grid() && !grid->loader().isLoading();
        });
      },
      300ms);
  page.addView(
      "type-filter-open", frame("dataset://threads/assistant-main"),
      [](QWidget* view) {
        openDebug(view);
        if (auto* select = frameOf(view)->typeFilter()) testing::click(select->button());
      },
      300ms);
  page.addView("debug-missing-table", frame("dataset://threads/not-started-yet"), openDebug, 1200ms);
  page.addView("debug-watch-error", frame("dataset://threads/assistant-main", true), openDebug, 300ms);
  page.addView("pointer", frame("dataset://threads/assistant-main"), followPointer, 100ms);
});

}  // namespace
}  // namespace tandrel::gallery
