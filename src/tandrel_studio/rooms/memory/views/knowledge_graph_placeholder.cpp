/*
 * Holds one centred, wrapping label that setGraph rewrites at each call, using no more of the
 * graph than its two counts.
 */
#include "tandrel_studio/rooms/memory/views/knowledge_graph_placeholder.h"

#include "components/ui/studio_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::studio {

KnowledgeGraphPlaceholder::KnowledgeGraphPlaceholder(QWidget* parent) : QWidget(parent), text_(new QLabel) {
  setObjectName(QStringLiteral("KnowledgeGraphPlaceholder"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  setTextStyle(text_, "muted");
  column->addWidget(text_, 1);
}

void KnowledgeGraphPlaceholder::setGraph(const MemoryGraphData& graph, const QString& emptyMessage) {
  // The nodes alone decide: a graph with edges but no nodes still shows the message. With 3 nodes
  // and 2 edges the label reads "Knowledge graph: 3 nodes, 2 edges".
  if (graph.nodes.empty()) {
    text_->setText(emptyMessage);
    return;
  }
  text_->setText(QStringLiteral("Knowledge graph: %1 nodes, %2 edges").arg(graph.nodes.size()).arg(graph.edges.size()));
}

QString KnowledgeGraphPlaceholder::text() const { return text_->text(); }

}  // namespace tandrel::studio
