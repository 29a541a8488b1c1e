#pragma once

// KnowledgeGraphView: a memory store's knowledge graph on paper, the nodes
// on a circle with their type colours, the relationships as labelled
// arrows, under a "Knowledge Graph" header once the host has asked. Wheel
// zooms, dragging the paper pans; a pill's click selects it, its double
// click or "Details..." opens the node details sheet, "Delete entity"
// deletes it after a question. Nodes of unknown type are looked up in the
// store; what the user deleted stays hidden.

#include "core/subscription.h"
#include "tandrel/services/memory_records.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_state.h"
#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QStackedLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class ContextMenuRegion;
class Dialog;
class KnowledgeGraphCanvas;
class MemoryNodeDetailsSheet;

class KnowledgeGraphView final : public QWidget {
public:
  KnowledgeGraphView(RoomClient& room, std::string memoryName, MemoryNamespace namespacePath,
                     QWidget* parent = nullptr);
  ~KnowledgeGraphView() override;

  // The host's inputs, handed again whenever its graph changes.
  void setGraph(MemoryGraphData graph, bool hasAskPrompt, const QString& emptyMessage);

  [[nodiscard]] KnowledgeGraphViewState& state() const { return *state_; }
  [[nodiscard]] KnowledgeGraphCanvas* canvas() const { return canvas_; }
  [[nodiscard]] ContextMenuRegion* menuRegion() const { return region_; }
  // The empty text; empty while nodes are shown.
  [[nodiscard]] QString emptyText() const;
  [[nodiscard]] bool hasAskPrompt() const { return hasAskPrompt_; }
  // The open details sheet, or null.
  [[nodiscard]] MemoryNodeDetailsSheet* nodeSheet() const { return sheet_; }

  void openNodeSheet(const std::string& id);
  void deleteNode(const std::string& id);
  void centerNode(const std::string& id);

private:
  void showGraph();
  void openMenuFor(const std::string& id);

  std::unique_ptr<KnowledgeGraphViewState> state_;
  Subscription stateChanged_;
  QStackedLayout* stack_;
  QLabel* empty_;
  KnowledgeGraphCanvas* canvas_;
  ContextMenuRegion* region_;
  bool hasAskPrompt_ = false;
  QString emptyMessage_;
  // What the canvas was last given, so a selection or hover repaints only
  // the pills.
  std::optional<MemoryGraphData> built_;
  bool builtWithHeader_ = false;
  QPointer<MemoryNodeDetailsSheet> sheet_;
};

}  // namespace tandrel::studio
