// The dataset thread's screen over the fixture threads: the loading row, a
// finished turn collapsed and expanded, tool calls with counters, detail
// lines and diff panels, a truncated entry and the same expanded, image
// generations, attachments of the three kinds and their inline viewer,
// queued turns, the usage footer with its tooltip, and the error view.

#include "components/chat/dataset_threads/dataset_chat_thread_view.h"
#include "components/chat/dataset_threads/dataset_thread_attachments.h"
#include "components/chat/dataset_threads/dataset_thread_tap_target.h"
#include "components/chat/thread/chat_thread_usage_footer.h"
#include "components/chat/thread/usage_footer_tooltip.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"
#include "gallery_page.h"
#include "scene_support.h"
#include "support/dataset_thread_fixtures.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>

namespace tandrel::chat::scenes {
namespace {

namespace fixtures = testing::dataset_threads;
using fixtures::fixtureRow;

// The default of 60 turns suits a freshly built thread; a step with less left to happen can pass a
// smaller number.
void settle(int turns = 60) { settleOnSceneClock(turns); }

// Shared by the view's keep-alive connection, since the view's parameters hold only a raw pointer
// to the controller.
struct DatasetSceneState {
  ChatThreadController controller{nullptr};
  // Set only when the rows come from a stream, that is for a thread still loading or one that
  // fails; null when the rows are handed over directly.
  std::shared_ptr<async::StreamController<std::vector<ArrowRow>>> failing;
};

// Chooses one of three situations. With `load`, the rows are put straight into the view's state.
// Without it, the view reads from a stream that never delivers, so it stays loading. With
// `failing`, that same stream gets an error. The "error" scene passes load = false and failing =
// true, "loading" passes false and leaves failing at its default.
DatasetChatThreadView* datasetScene(QWidget* window, std::vector<DatasetThreadRow> rows, bool load = true,
                                    bool failing = false) {
  auto state = std::make_shared<DatasetSceneState>();
  DatasetChatThreadViewParams params;
  params.thread.threadPath = failing ? "dataset://threads/broken" : "tmp://scene";
  params.thread.controller = &state->controller;
  params.thread.agentName = "Analyst@agents";
  if (failing || !load) {
    state->failing = std::make_shared<async::StreamController<std::vector<ArrowRow>>>();
    // A separate copy lets the source's callback share ownership of the stream controller alone,
    // without capturing the whole scene state.
    auto source = state->failing;
    params.thread.threadPath = "dataset://threads/scene";
    params.thread.rowsSource = std::make_shared<const DatasetRowsSource>(
        [source](const std::optional<std::vector<std::string>>&, const std::string&) { return source->stream(); });
  }
  params.showUsageFooter = true;
  params.onOpenFile = [](const QString&) { return async::readyFuture(); };
  auto* view = new DatasetChatThreadView(std::move(params), nullptr, window);
  view->setObjectName("scene-dataset-thread");
  // The lambda does nothing but own the state. QObject emits destroyed from its base destructor,
  // after the view's own destructor has run, so the controller is still there while the view tears
  // itself down. The capture goes away with the connection.
  QObject::connect(view, &QObject::destroyed, [state] {});
  // The error is put into the stream only once the view has been built with that source.
  if (failing) state->failing->addError(StateError("The table could not be read: permission denied"));
  // Skips the rows source and finishes the first load by hand. An empty list isn't handed over, so
  // a loading scene can pass {} without ending its load.
  if (load && !rows.empty()) view->state().finishFirstRowsLoad(std::move(rows));
  // Comes after the rows or the error are in place, so that the refresh works from the final state
  // of the setup.
  view->refreshNow();
  return view;
}

// An unchecked cast. It holds because each builder on this page returns what datasetScene made; a
// builder that wraps the view in another widget would break it.
DatasetChatThreadView* sceneOf(QWidget* view) { return static_cast<DatasetChatThreadView*>(view); }

// Touches two files so that there is more than one diff to show. counter.py gains two lines and
// loses one, README.md gains one and loses one: three added and two removed in all.
const char* kPatch =
    "*** Begin Patch\n*** Update File: src/status/counter.py\n@@ def roll(value):\n-    return str(value)\n"
    "+    cells = widest_digit()\n+    return pad(str(value), cells)\n*** Update File: README.md\n@@\n-Counters jump.\n"
    "+Counters keep their cells.\n*** End Patch";

// One turn, as all four rows carry "T1": a question, two tool calls and a final answer. The
// numbers in the test log agree with each other: 4 dots and 8 dots make the 12 items collected and
// passed. When editing the log, keep it long enough to be truncated, since "tool-calls-expanded"
// looks for the "…" label.
std::vector<DatasetThreadRow> toolCallThread() {
  return {
      fixtureRow("u1", 1, 0, "T1", {{"kind", "message"}, {"role", "user"}, {"sender_name", "Ann"},
                                    {"text", "Keep the counter digits from jumping."}}),
      fixtureRow("t1", 2, 3, "T1", {{"kind", "tool_call"}, {"toolkit", "codex"}, {"tool", "apply_patch"},
                                    {"status", "completed"}, {"arguments", {{"input", kPatch}}}}),
      fixtureRow("t2", 3, 5, "T1", {{"kind", "tool_call"}, {"toolkit", "shell"}, {"tool", "run"},
                                    {"status", "completed"}, {"arguments", {{"command", "pytest -q"}}},
                                    {"logs", Json::array({"collected 12 items", "tests/test_counter.py ....",
                                                          "tests/test_roll.py ........", "12 passed in 0.4s",
                                                          "coverage 91%", "done"})}}),
      fixtureRow("f1", 4, 9, "T1", {{"kind", "message"}, {"role", "assistant"}, {"sender_name", "Analyst"},
                                    {"phase", "final_answer"}, {"text", "The digits now keep fixed cells."}}),
  };
}

// A 64×48 PNG, red.
const char* kSwatchPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAIAAAAuKetIAAAAZElEQVR4nO3PUQkAIBTAwBfMEPbHMIbw4xAGC3Cbs9fXD"
    "Rc0oAUNaEEDWtCAFjSgBQ1oQQNa0IAWNKAFDWhBA1rQgBY0oAUNaEEDWtCAFjSgBQ1oQQNa0IAWNKAFDWhBA1rw2AWJouDx0VbXfQAAAABJRU5Er"
    "kJggg==";

// The rows have a null turn, unlike those of toolCallThread. The three attachments differ in how
// they are addressed and named: a room path, an image data URL with a name, and a text data URL
// without one. An error row closes the thread.
std::vector<DatasetThreadRow> attachmentThread() {
  return {
      fixtureRow("u1", 1, 0, nullptr, {{"kind", "message"}, {"role", "user"}, {"sender_name", "Ann"},
                                       {"text", "Here are the files."},
                                       {"attachments", Json::array({{{"url", "room:///reports/q1-sales.pdf"}},
                                                                    {{"url", kSwatchPng}, {"name", "swatch.png"}},
                                                                    {{"url", "data:text/plain;base64,"
                                                                             "VGhlIGNvdW50ZXJzIGtlZXAgdGhlaXIgY2VsbHMu"}}})}}),
      fixtureRow("f1", 2, 4, nullptr, {{"kind", "message"}, {"role", "assistant"}, {"text", "Thanks, reading them."}}),
      fixtureRow("e1", 3, 5, nullptr, {{"kind", "error"}, {"text", "The PDF could not be parsed."}}),
  };
}

// The first shown click target (with a label of `text` when given).
void clickTapTarget(QWidget* view, const QString& text = {}) {
  // Goes through the descendants in findChildren order and clicks the first that qualifies. If
  // none does, it returns without a sign, so a scene whose target is missing simply shows its
  // unclicked state.
  for (auto* widget : view->findChildren<QWidget*>()) {
    auto* target = dynamic_cast<DatasetThreadTapTarget*>(widget);
    if (!target || !target->isTappable() || !target->isVisible()) continue;
    // The label must be the target's own child and match the whole text. Targets around any other
    // widget are passed over.
    if (!text.isEmpty()) {
      auto* label = dynamic_cast<QLabel*>(target->child());
      if (!label || label->text() != text) continue;
    }
    const QPoint centre = target->rect().center();
    // A press reports the left button among those held, the release below reports none, as Qt does
    // for a real click. Both go to the same point of the same target.
    QMouseEvent press(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      {});
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, target->mapToGlobal(centre), Qt::LeftButton, {}, {});
    QApplication::sendEvent(target, &release);
    // Stops after one click. A click can rebuild the thread, and the list being walked holds plain
    // pointers that would not notice a deleted widget.
    return;
  }
}

void registerDatasetThreadScenes(gallery::GalleryPage& page) {
  sceneClock();
  page.addView("loading", [](QWidget* window) { return datasetScene(window, {}, false); },
               [](QWidget*) { settle(); });
  page.addView("finished", [](QWidget* window) { return datasetScene(window, fixtures::finishedTurnThread()); },
               [](QWidget*) { settle(); });
  page.addView("finished-expanded",
               [](QWidget* window) { return datasetScene(window, fixtures::finishedTurnThread()); },
               [](QWidget* view) {
                 // The rows must be laid out before the click, because the helper passes over
                 // targets that aren't visible yet. The second settling lets the expanded turn
                 // finish.
                 settle();
                 clickTapTarget(view);
                 settle();
               });
  page.addView("tool-calls", [](QWidget* window) { return datasetScene(window, toolCallThread()); },
               [](QWidget*) { settle(); });
  page.addView("tool-calls-expanded", [](QWidget* window) { return datasetScene(window, toolCallThread()); },
               [](QWidget* view) {
                 // Two clicks that depend on each other: the first takes the first target on
                 // screen, and the "…" is looked for only after the view has settled again, so
                 // that entries revealed by the first click can be found.
                 settle();
                 // The truncated entry's "…".
                 clickTapTarget(view);
                 settle();
                 clickTapTarget(view, QStringLiteral("…"));
                 settle();
               });
  page.addView("images", [](QWidget* window) { return datasetScene(window, fixtures::imageGenerationThread()); },
               [](QWidget*) { settle(); });
  page.addView("attachments", [](QWidget* window) { return datasetScene(window, attachmentThread()); },
               [](QWidget*) { settle(); });
  page.addView("viewer-text", [](QWidget* window) { return datasetScene(window, attachmentThread()); },
               [](QWidget* view) {
                 settle();
                 // Its last line holds a byte that is no UTF-8.
                 showInlineAttachmentViewer(
                     view, {"data:text/plain;base64,VGhlIGNvdW50ZXJzIGtlZXAgdGhlaXIgY2VsbHMuCv8gYnJva2VuIGJ5dGU=",
                            std::nullopt})
                     .ignore();
                 settle();
               });
  page.addView("viewer-image", [](QWidget* window) { return datasetScene(window, attachmentThread()); },
               [](QWidget* view) {
                 settle();
                 // The scene has no step that waits for the viewer's result, so the future is
                 // dropped explicitly.
                 showInlineAttachmentViewer(view, {kSwatchPng, std::string("swatch.png")}).ignore();
                 settle();
               });
  page.addView("viewer-broken", [](QWidget* window) { return datasetScene(window, attachmentThread()); },
               [](QWidget* view) {
                 settle();
                 // The percent sign isn't in the base64 alphabet, so this URL has an image type
                 // but no image that could be decoded.
                 showInlineAttachmentViewer(view, {"data:image/png;base64,%%%", std::string("broken.png")}).ignore();
                 settle();
               });
  page.addView("queued", [](QWidget* window) { return datasetScene(window, fixtures::twoTurnsThread()); },
               [](QWidget* view) {
                 settle();
                 // The path equals the threadPath that datasetScene sets for loaded threads, so
                 // the queued turn belongs to the thread on show. Change both together.
                 PendingAgentMessage turn;
                 turn.id = "q1";
                 turn.type = "tandrel.agent.turn.steer";
                 turn.path = "tmp://scene";
                 turn.senderName = "ann@example.com";
                 turn.text = "Also list the partitions.";
                 // Goes through the view's own controller, the one in the scene's state, so the
                 // turn is queued without any agent to receive it.
                 sceneOf(view)->state().controller()->markPendingAgentMessage(turn);
                 settle();
               });
  page.addView("usage-tooltip", [](QWidget* window) { return datasetScene(window, fixtures::twoTurnsThread()); },
               [](QWidget* view) {
                 // The payload that follows names the same thread path as the scene. Its numbers
                 // fit together: 11,200 input and 1,145 output tokens make the 12,345 used, out of
                 // 200,000 and still below the compaction threshold of 100,000.
                 settle();
                 (void)sceneOf(view)->state().handleUsagePayload(
                     {{"type", "tandrel.agent.usage.updated"},
                      {"thread_id", "tmp://scene"},
                      {"usage", {{"input_tokens", 11'200}, {"output_tokens", 1'145}}},
                      {"context_window",
                       {{"used_tokens", 12'345}, {"total_tokens", 200'000}, {"compaction_mode", "auto"},
                        {"compaction_threshold", 100'000}}}});
                 // The payload went directly into the state, so the view is refreshed by hand
                 // before its footer is asked for the tooltip.
                 sceneOf(view)->refreshNow();
                 settle();
                 auto* tooltip = sceneOf(view)->usageFooter()->tooltip();
                 const QPointF inside(4, 4);
                 // No real pointer is over the window, so the hover is made up. The event wants
                 // local, scene and global positions; the local point serves for the first two.
                 QEnterEvent enter(inside, inside, tooltip->mapToGlobal(inside));
                 QApplication::sendEvent(tooltip, &enter);
                 settle(10);
               });
  page.addView("error", [](QWidget* window) { return datasetScene(window, {}, false, true); },
               [](QWidget*) { settle(); });
}

STUDIO_GALLERY_PAGE("dataset-thread", registerDatasetThreadScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
