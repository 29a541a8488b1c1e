// The knowledge graph view against an in-process room whose memory toolkit
// holds the drawn graphs: 1, 2, 7, 30 and 500 nodes, a selected and a
// hovered pill, a pill's menu, the lookup of unknown nodes under way, a
// deleted node hidden, zoomed out to 0.2 and in to 50; the node details
// sheet with three relationships, its relationship dialog refusing a
// confidence, and a retype whose delete failed offering "Retry". Presses,
// wheel turns and keys go through the window, as a user's do.

#include "gallery_page.h"

#include "async/event_loop.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_memory_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/window_input.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_canvas.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_view.h"
#include "tandrel_studio/rooms/memory/views/memory_node_details_sheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::KnowledgeGraphView;

// Draws graphs of a chosen size from a generated store and then acts on the view through window
// input or its state object. One room serves all views: graphOf() resets its toolkit, fills the
// store anew and hands the view a matching graph, so each view starts from known data. Callbacks
// first let the lookup of unknown nodes settle, then click, zoom or edit. All waiting goes through
// this function, which runs the event loop until the condition holds or the time is up and does
// not say which, so callers check for null afterwards.
void pumpGraph(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The generator indexes these tables with fixed moduli, 20 words, 6 types and 8 relations, so a
// table and its modulus have to change together.
const char* const kGraphGalleryWords[] = {"Ada",    "Grace", "Alan",  "Edsger", "Barbara", "Donald", "Margaret",
                                          "Ken",    "Radia", "Lab",   "Engine", "London",  "Zurich", "Compiler",
                                          "Kernel", "Atlas", "Orbit", "Ledger", "Harbor",  "Quartz"};
const char* const kGraphGalleryTypes[] = {"PERSON", "ORGANIZATION", "LOCATION", "PROJECT", "IMAGE", "EVENT"};
const char* const kGraphGalleryRelations[] = {"WORKS_AT", "LOCATED_IN", "PART_OF", "USES",
                                              "KNOWS",    "MENTIONS",   "CREATED", "related_to"};

// n entities, each related to the next and (from 7 on) to the one three
// further: two relationships per node.
testing::TestMemoryToolkit::Store graphGalleryStore(std::size_t n) {
  testing::TestMemoryToolkit::Store store;
  for (std::size_t i = 0; i < n; ++i) {
    // Past the twentieth node a number keeps names distinct: n-25 takes word 5 and 25 / 20 = 1,
    // giving "Donald 1".
    const std::string name = std::string(kGraphGalleryWords[i % 20]) + (i < 20 ? "" : " " + std::to_string(i / 20));
    store.entities.push_back({"n-" + std::to_string(i), name, kGraphGalleryTypes[i % 6], name + " as the store knows it.",
                              0.5 + double(i % 5) / 10});
  }
  // Closes the nodes into a ring. The n > 1 test keeps a single node from being related to itself;
  // with two nodes the ring is one relationship each way.
  for (std::size_t i = 0; n > 1 && i < n; ++i) {
    store.relationships.push_back({store.entities[i].id, store.entities[(i + 1) % n].id, kGraphGalleryRelations[i % 8],
                                   "", 0.9});
    // Small graphs stay a plain ring, since a step of three would be a node itself at n = 3, its
    // ring neighbour again at n = 4, and the same opposite pair twice at n = 6. With 7 nodes there
    // are 14 relationships.
    if (n >= 7) {
      store.relationships.push_back(
          {store.entities[i].id, store.entities[(i + 3) % n].id, kGraphGalleryRelations[(i + 3) % 8], "", std::nullopt});
    }
  }
  return store;
}

// The graph as a recall would hand it: some endpoints still of unknown type.
studio::MemoryGraphData graphGalleryGraph(const testing::TestMemoryToolkit::Store& store, bool unknownEvery4th) {
  studio::MemoryGraphData graph;
  for (std::size_t i = 0; i < store.entities.size(); ++i) {
    const auto& e = store.entities[i];
    // Picks indexes 3, 7, 11 and so on; in a graph of 7 nodes that is n-3 alone. Such a node
    // carries its id as its name and the type UNKNOWN, which gives the view something to look up.
    const bool unknown = unknownEvery4th && i % 4 == 3;
    graph.nodes.push_back({e.id, unknown ? e.id : e.name, unknown ? "UNKNOWN" : e.type, e.context, e.confidence, 0.8});
  }
  for (const auto& r : store.relationships) {
    // An empty description in the store becomes no description at all in the graph.
    graph.edges.push_back({r.source, r.target, r.type,
                           r.description.empty() ? std::nullopt : std::optional<std::string>(r.description)});
  }
  return graph;
}

// The connection handler is set before the client starts, so the greeting is ready for the first
// connection. The constructor waits up to five seconds for the start. The client is declared last
// and so destroyed before the server and toolkits.
struct GraphGalleryRoom {
  GraphGalleryRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    client = std::make_unique<RoomClient>(
        [this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    pumpGraph([&] { return started.isDone(); });
  }

  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestMemoryToolkit toolkit{host};
  std::unique_ptr<RoomClient> client;
};

std::unique_ptr<GraphGalleryRoom> gGraphRoom;

// Creates the room on first use and keeps it for all later views, so starting it costs time only
// once.
GraphGalleryRoom& graphRoom() {
  if (!gGraphRoom) {
    gGraphRoom = std::make_unique<GraphGalleryRoom>();
    // Runs when the application object is destroyed, before static destructors. The client goes
    // first and its remaining work is drained while the server still exists; only then is the rest
    // of the room torn down.
    qAddPostRoutine([] {
      gGraphRoom->client.reset();
      async::drainMicrotasks();
      gGraphRoom.reset();
      async::drainMicrotasks();
    });
  }
  return *gGraphRoom;
}

// A view of a store of n entities (the store made anew for each view).
std::function<QWidget*(QWidget*)> graphOf(std::size_t n, bool unknowns = false, bool asked = true,
                                          bool holdLookup = false) {
  return [n, unknowns, asked, holdLookup](QWidget*) -> QWidget* {
    auto& room = graphRoom();
    // Clears what an earlier view left in the shared toolkit, such as the failing answer of
    // retype-retry or the held query of lookup-running.
    room.toolkit.answers.clear();
    room.toolkit.release("query");
    if (holdLookup) room.toolkit.hold("query");
    const std::string name = "graph-" + std::to_string(n);
    // Views of the same size share a store name, so the store is replaced each time; otherwise the
    // node removed by deleted-hidden would be missing from the next graph of 7.
    room.toolkit.store(name) = graphGalleryStore(n);
    auto* view = new KnowledgeGraphView(*room.client, name, std::nullopt);
    // The asked flag goes with the text for an empty graph: no match after a query, or the hint to
    // use Ask before one.
    view->setGraph(graphGalleryGraph(room.toolkit.store(name), unknowns), asked,
                   asked ? QStringLiteral("No nodes matched the ask query.")
                         : QStringLiteral("Use Ask to generate and view the knowledge graph."));
    return view;
  };
}

KnowledgeGraphView& graphIn(QWidget* view) { return *static_cast<KnowledgeGraphView*>(view); }

// Waits until the lookup of unknown nodes is over. Pills are located after this, so that clicks
// use the settled graph.
void settleGraph(QWidget* view) {
  pumpGraph([&] { return !graphIn(view).state().isHydrating(); });
}

// Turns a pill's canvas position into viewport coordinates at the current zoom and scroll. An id
// without a pill gives a point near the corner.
QPoint pillOf(QWidget* view, const std::string& id) {
  auto& canvas = *graphIn(view).canvas();
  auto* chip = canvas.chip(id);
  return chip ? canvas.viewportPoint(chip->pos()) : QPoint(1, 1);
}

studio::Dialog* openGraphDialog(QWidget* view) {
  studio::Dialog* found = nullptr;
  for (auto* dialog : studio::findDescendants<studio::Dialog>(view->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

// Returns the first visible match in the whole window, whichever widget in it is passed as root.
QPushButton* graphButton(QWidget* root, const QString& text) {
  for (auto* button : root->window()->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisible()) return button;
  }
  return nullptr;
}

// Opens the sheet by a double click on the pill and waits until its data is loaded. Returns null
// if no sheet appeared in time.
studio::MemoryNodeDetailsSheet* openSheet(QWidget* view, const std::string& id) {
  settleGraph(view);
  testing::doubleClick(graphIn(view).canvas()->viewport(), Qt::LeftButton, pillOf(view, id));
  pumpGraph([&] { return graphIn(view).nodeSheet() != nullptr; });
  auto* sheet = graphIn(view).nodeSheet();
  if (sheet) pumpGraph([&] { return !sheet->state().isBusy(); });
  return sheet;
}

// The sheet of n-0 in a store of 4: three relationships.
std::function<QWidget*(QWidget*)> sheetGraph() {
  return [](QWidget* window) -> QWidget* {
    auto* view = graphOf(4)(window);
    auto& store = graphRoom().toolkit.store("graph-4");
    // The ring of 4 gives n-0 two relationships, to n-1 and from n-3; this adds the third. The
    // graph is set again because graphOf() had already built it without this one.
    store.relationships.push_back({"n-0", "n-2", "works_at", "Ada leads the lab's work on the engine.", 0.9});
    graphIn(view).setGraph(graphGalleryGraph(store, false), true, QString());
    return view;
  };
}

// For the check under a real pointer: the canvas is marked, and every change
// of the zoom or of the canvas point in the middle of the viewport, and the
// screen point of the pill n-1, are reported.
void reportGraphPointer(QWidget* view) {
  settleGraph(view);
  auto* canvas = graphIn(view).canvas();
  canvas->viewport()->setProperty("reportAs", QStringLiteral("canvas"));
  // As a child of the view the timer ends with it, so the canvas is not polled after the view is
  // gone.
  auto* timer = new QTimer(view);
  // Shared with the callback so that the last report survives from one tick to the next.
  auto last = std::make_shared<QString>();
  QObject::connect(timer, &QTimer::timeout, view, [canvas, last] {
    const QPointF middle = canvas->mapToScene(canvas->viewport()->rect().center());
    const QPoint pill = canvas->viewport()->mapToGlobal(canvas->viewportPoint(canvas->chip("n-1")->pos()));
    // The centre is rounded to whole units, so movements smaller than that do not count as a
    // change.
    const QString now = QStringLiteral("zoom %1 centre %2 %3 pill %4 %5")
                            .arg(canvas->zoomScale(), 0, 'f', 3)
                            .arg(std::lround(middle.x()))
                            .arg(std::lround(middle.y()))
                            .arg(pill.x())
                            .arg(pill.y());
    // Polls every 50 ms but reports only when the text differs, so a resting canvas is silent.
    if (now == *last) return;
    *last = now;
    reportAction(now);
  });
  timer->start(50);
}

}  // namespace

STUDIO_GALLERY_PAGE("graph", [](GalleryPage& page) {
  page.addView("pointer", graphOf(7), reportGraphPointer, 100ms);
  // Both empty views have no nodes and differ only in the asked flag, and so in the text shown.
  page.addView("before-ask", graphOf(0, false, false), settleGraph, 100ms);
  page.addView("empty-ask", graphOf(0), settleGraph, 100ms);
  page.addView("nodes-1", graphOf(1), settleGraph, 100ms);
  page.addView("nodes-2", graphOf(2), settleGraph, 100ms);
  page.addView("nodes-7", graphOf(7), settleGraph, 100ms);
  page.addView("nodes-30", graphOf(30), settleGraph, 100ms);
  page.addView("nodes-500", graphOf(500), settleGraph, 200ms);
  page.addView(
      "selected", graphOf(7),
      [](QWidget* view) {
        settleGraph(view);
        testing::click(graphIn(view).canvas()->viewport(), Qt::LeftButton, {}, pillOf(view, "n-2"));
      },
      100ms);
  page.addView(
      "hovered", graphOf(7),
      [](QWidget* view) {
        settleGraph(view);
        testing::hover(graphIn(view).canvas()->viewport(), pillOf(view, "n-4"));
      },
      150ms);
  page.addView(
      "chip-menu", graphOf(7),
      [](QWidget* view) {
        settleGraph(view);
        auto* viewport = graphIn(view).canvas()->viewport();
        testing::clickAt(testing::windowOf(viewport), testing::windowPosition(viewport, pillOf(view, "n-1")),
                         Qt::RightButton);
      },
      250ms);
  // Has no settle step: with the query held the lookup cannot finish, and waiting for it would
  // only use up the five seconds.
  page.addView("lookup-running", graphOf(7, true, true, true), {}, 100ms);
  page.addView("looked-up", graphOf(7, true), settleGraph, 100ms);
  page.addView(
      "deleted-hidden", graphOf(7),
      [](QWidget* view) {
        settleGraph(view);
        // Deletes through the view's state, as no press is needed to show the result, and waits
        // for the deletion to end before the view is shown.
        auto done = graphIn(view).state().deleteNode("n-3");
        pumpGraph([&] { return done.isDone(); });
      },
      100ms);
  page.addView(
      "zoom-0.2", graphOf(30),
      [](QWidget* view) {
        settleGraph(view);
        auto* viewport = graphIn(view).canvas()->viewport();
        // Twelve wheel notches of 120 each, sent through the window, are enough to take the zoom
        // down to its lower end.
        for (int i = 0; i < 12; ++i) {
          testing::wheelAt(testing::windowOf(viewport), testing::windowPosition(viewport), QPoint(0, -120));
        }
      },
      100ms);
  page.addView(
      "zoom-50", graphOf(7),
      [](QWidget* view) {
        settleGraph(view);
        auto& canvas = *graphIn(view).canvas();
        // Between n-0 and its arrow to n-1, at 50 times the fitted size.
        canvas.centerOnCanvasPoint(canvas.chip("n-0")->pos() + QPointF(60, 12));
        canvas.setZoomScale(50);
      },
      100ms);
  page.addView(
      "sheet", sheetGraph(), [](QWidget* view) { openSheet(view, "n-0"); }, 400ms);
  page.addView(
      "edit-confidence-error", sheetGraph(),
      [](QWidget* view) {
        auto* sheet = openSheet(view, "n-0");
        if (!sheet) return;
        sheet->editRelationship(sheet->state().resolvedRelationships().at(0));
        // Waits for the dialog by its object name, since any other open dialog in the window would
        // pass a plain test for null.
        pumpGraph([&] { return openGraphDialog(view) && openGraphDialog(view)->objectName() == "EditRelationshipDialog"; });
        auto* dialog = openGraphDialog(view);
        if (!dialog) return;
        if (auto* confidence = dialog->findChild<QLineEdit*>("RelationshipConfidenceField")) {
          // Selects the present value first, so that the typed text replaces it instead of being
          // added to it. As "abc" is not a number, "Save" is refused.
          testing::pressKey(confidence, Qt::Key_A, Qt::ControlModifier);
          testing::type(confidence, "abc");
        }
        if (auto* save = graphButton(dialog, QStringLiteral("Save"))) testing::click(save);
      },
      400ms);
  page.addView(
      "retype-retry", sheetGraph(),
      [](QWidget* view) {
        auto* sheet = openSheet(view, "n-0");
        if (!sheet) return;
        // Set after the sheet has loaded and before the save, so that only the deletion of the old
        // relationship fails. The answer stays in the shared toolkit until the next graphOf() view
        // clears it.
        graphRoom().toolkit.answers["delete_relationships"] =
            std::make_shared<ErrorContent>("relationships are locked by another writer");
        // WORKS_FOR is used nowhere in the store, so whichever relationship comes first, this
        // changes its type and the old one has to be deleted.
        auto saved = sheet->state().saveRelationship(sheet->state().resolvedRelationships().at(0),
                                                     {"WORKS_FOR", std::string("Ada runs the lab."), 0.95});
        pumpGraph([&] { return saved.isDone(); });
        // The button appears only after the failed save is reported, so it gets a short wait of
        // its own, at most one second.
        pumpGraph([&] { return graphButton(view, QStringLiteral("Retry")) != nullptr; }, 1000);
      },
      400ms);
});

}  // namespace tandrel::gallery
