/*
 * Draws a memory graph on a framed paper that switches between an empty text and a canvas of node
 * pills. The host's graph goes into the view state, and showGraph reads back the state's shown
 * graph, which is what the canvas, the menu, the dialogs and the sheet work from. Clicks, menu
 * items and sheet callbacks change the state, whose listener runs showGraph again. Callbacks that
 * can outlast the view hold it by QPointer and do nothing once it is gone.
 */
#include "tandrel_studio/rooms/memory/views/knowledge_graph_view.h"

#include "components/ui/context_menu.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_records.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_canvas.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_dialogs.h"
#include "tandrel_studio/rooms/memory/views/memory_node_details_sheet.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::studio {

KnowledgeGraphView::KnowledgeGraphView(RoomClient& room, std::string memoryName, MemoryNamespace namespacePath,
                                       QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<KnowledgeGraphViewState>(room, std::move(memoryName), std::move(namespacePath))),
      empty_(new QLabel),
      canvas_(new KnowledgeGraphCanvas) {
  setObjectName(QStringLiteral("KnowledgeGraphView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The paper box, framed by the theme's border.
  auto* paper = new QFrame;
  paper->setObjectName(QStringLiteral("KnowledgeGraphPaper"));
  paper->setFrameShape(QFrame::Box);
  paper->setLineWidth(1);
  paper->setAutoFillBackground(true);
  QPalette palette = paper->palette();
  palette.setColor(QPalette::Window, qColorOf(kKnowledgeGraphPaper));
  palette.setColor(QPalette::WindowText, color(colors::kBorder));
  paper->setPalette(palette);
  outer->addWidget(paper);
  stack_ = new QStackedLayout(paper);
  stack_->setContentsMargins(1, 1, 1, 1);
  empty_->setObjectName(QStringLiteral("KnowledgeGraphEmptyText"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setTextFormat(Qt::RichText);
  empty_->setWordWrap(true);
  stack_->addWidget(empty_);
  region_ = new ContextMenuRegion(canvas_, {});
  // The press comes in global coordinates and is mapped to the canvas viewport before looking for
  // a pill. The menu is filled for that pill's node before the filter answers true, so the region
  // never holds another node's items for this press. A press on bare paper answers false and
  // leaves the items alone.
  region_->setSecondaryPressFilter([this](const QPointF& global) {
    auto* chip = canvas_->chipAt(canvas_->viewport()->mapFromGlobal(global.toPoint()));
    if (!chip) return false;
    openMenuFor(chip->node().id);
    return true;
  });
  stack_->addWidget(region_);
  canvas_->onNodeTap = [this](const std::string& id) { state_->select(id); };
  canvas_->onNodeShowDetails = [this](const std::string& id) {
    state_->select(id);
    openNodeSheet(id);
  };
  // Subscribed only now because showGraph uses the stack, the region and the canvas, which must
  // all exist. The direct call after it puts up the first page without waiting for a state change.
  stateChanged_ = state_->addListener([this] { showGraph(); });
  showGraph();
}

KnowledgeGraphView::~KnowledgeGraphView() {
  // The sheet reports back to this view, so it goes when the view goes. sheet_ is a QPointer and
  // reads null if the sheet was already destroyed.
  if (sheet_) sheet_->closeSheet();
}

void KnowledgeGraphView::setGraph(MemoryGraphData graph, bool hasAskPrompt, const QString& emptyMessage) {
  // The flag and the message are stored before the state gets the graph, so a showGraph run by the
  // listener during that call already uses the new values.
  hasAskPrompt_ = hasAskPrompt;
  emptyMessage_ = emptyMessage;
  state_->setGraph(std::move(graph));
  showGraph();
}

// Gives back the stored message rather than the label's text, which is HTML with a colour in it.
QString KnowledgeGraphView::emptyText() const { return stack_->currentWidget() == empty_ ? emptyMessage_ : QString(); }

void KnowledgeGraphView::showGraph() {
  const MemoryGraphData& shown = state_->shownGraph();
  if (shown.nodes.empty()) {
    // Muted after an ask, else body text in black, on the paper either way.
    empty_->setText(knowledgeGraphColoredHtml(emptyMessage_, hasAskPrompt_ ? color(colors::kMuted) : QColor(Qt::black)));
    stack_->setCurrentWidget(empty_);
    // Forgets what the canvas was given, so the next graph with nodes is laid out anew even if it
    // equals the one shown before the empty text.
    built_.reset();
    return;
  }
  stack_->setCurrentWidget(region_);
  // Laying out is skipped when neither the graph nor the header has changed. A change of selection
  // alone therefore falls through to setSelectedNode and keeps the canvas content as it is.
  if (!built_ || *built_ != shown || builtWithHeader_ != hasAskPrompt_) {
    KnowledgeGraphCanvas::Content content;
    content.graph = shown;
    content.positions = knowledgeGraphViewPositions(shown.nodes, hasAskPrompt_);
    const QSizeF canvas = knowledgeGraphCanvasSize(shown.nodes.size());
    // The header adds its height to the canvas and leaves the width alone. The positions above are
    // computed with the same flag, so pills and header agree on the room taken.
    const double band = hasAskPrompt_ ? kKnowledgeGraphHeaderHeight : 0;
    content.canvas = QSizeF(canvas.width(), canvas.height() + band);
    content.inputs = knowledgeGraphViewPainterInputs(
        hasAskPrompt_, canvas.width(),
        knowledgeGraphSubtitle(state_->memoryName(), state_->namespacePath(), shown.nodes.size(), shown.edges.size()));
    canvas_->setContent(std::move(content));
    // Copied from the state's graph, as content has just been moved away.
    built_ = shown;
    builtWithHeader_ = hasAskPrompt_;
  }
  // Runs after setContent and on every pass with nodes, so that newly built pills get the current
  // selection too.
  canvas_->setSelectedNode(state_->selectedNodeId());
}

void KnowledgeGraphView::openMenuFor(const std::string& id) {
  // The items stay in the region after this call, so they capture the id by value and the view by
  // QPointer.
  QPointer<KnowledgeGraphView> self(this);
  MenuItems items;
  items.push_back(MenuItem::action(QStringLiteral("Details..."), icons::kInfo, [self, id] {
    if (!self) return;
    self->state_->select(id);
    self->openNodeSheet(id);
  }));
  auto remove = MenuItem::action(QStringLiteral("Delete entity"), icons::kTrash, [self, id] {
    if (self) self->deleteNode(id);
  });
  // Has to be set before the item is moved into the list.
  remove.destructive = true;
  items.push_back(std::move(remove));
  region_->setItems(std::move(items));
}

void KnowledgeGraphView::deleteNode(const std::string& id) {
  const MemoryGraphNode* node = state_->shownNode(id);
  // A node that is no longer shown is named by its id in the question.
  const QString name = QString::fromStdString(node ? node->name : id);
  QPointer<KnowledgeGraphView> self(this);
  // Two steps follow each other: the question, then the state's deletion. A "no", or a view
  // destroyed while the question was open, ends it before anything is deleted. A failure of the
  // deletion is shown in a message of its own.
  confirmDeleteMemoryEntity(this, name).then(this, [self, id](bool confirmed) {
    if (!confirmed || !self) return;
    self->state_->deleteNode(id).then(
        self, [] {},
        [self](const std::exception_ptr& failure) {
          if (self) showFailedToDeleteEntity(self, QString::fromStdString(failureTextForm(failure))).ignore();
        });
  });
}

void KnowledgeGraphView::centerNode(const std::string& id) {
  // Computed from the same nodes and header flag that showGraph uses, so the point is the one the
  // pill was placed at. An id without a position leaves the view where it is.
  const auto positions = knowledgeGraphViewPositions(state_->shownGraph().nodes, hasAskPrompt_);
  const auto it = positions.find(id);
  if (it != positions.end()) canvas_->centerOnCanvasPoint(it->second);
}

void KnowledgeGraphView::openNodeSheet(const std::string& id) {
  const MemoryGraphNode* found = state_->shownNode(id);
  if (!found) return;
  // A copy, because found points into the state's graph, and closing the earlier sheet or a later
  // callback may change that graph.
  const MemoryGraphNode node = *found;
  // At most one sheet belongs to the view: the earlier one is closed before sheet_ takes the new
  // one.
  if (sheet_) sheet_->closeSheet();
  QPointer<KnowledgeGraphView> self(this);
  MemoryNodeDetailsCallbacks callbacks;
  // The sheet's reports go straight to the state's mark and update calls. Going through deleteNode
  // here would ask the user a second time.
  callbacks.onNodeDeleted = [self](const std::string& deleted) {
    if (self) self->state_->markNodeDeleted(deleted);
  };
  callbacks.onRelationshipDeleted = [self](const std::string& type, const std::string& source,
                                           const std::string& target) {
    if (self) self->state_->markRelationshipDeleted(type, source, target);
  };
  callbacks.onNodeRecordUpdated = [self](const Json& record) {
    if (self) self->state_->updateRecord(record);
  };
  MemoryNodeDetailsSheet::Inputs inputs{state_->room(),
                                        state_->memoryName(),
                                        state_->namespacePath(),
                                        node,
                                        state_->recordFor(node),
                                        knowledgeGraphFallbackRelationships(state_->shownGraph(), node.id),
                                        std::move(callbacks),
                                        [self, id = node.id] {
                                          // The id is the lambda's own copy, and centerNode looks
                                          // it up when called, so the canvas centres on where the
                                          // node is by then.
                                          if (self) self->centerNode(id);
                                        }};
  sheet_ = MemoryNodeDetailsSheet::open(this, std::move(inputs));
}

}  // namespace tandrel::studio
