#pragma once

// Where the knowledge graph of the last recall is drawn. Until the graph
// view is built it shows the empty message when the graph has no nodes,
// else the graph's node and edge counts.

#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace tandrel::studio {

class KnowledgeGraphPlaceholder final : public QWidget {
public:
  explicit KnowledgeGraphPlaceholder(QWidget* parent = nullptr);

  void setGraph(const MemoryGraphData& graph, const QString& emptyMessage);
  [[nodiscard]] QString text() const;

private:
  QLabel* text_;
};

}  // namespace tandrel::studio
