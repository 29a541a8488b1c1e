/*
 * Hands its whole area, without margins, to one DocumentPane, which the layout makes its child,
 * and takes the path as its object name.
 */
#include "tandrel_studio/rooms/agent_query.h"

#include "tandrel_studio/rooms/document_pane.h"

#include <QVBoxLayout>

namespace tandrel::studio {

AgentQuery::AgentQuery(RoomClient* room, DocumentsController& documents, const QString& path, QWidget* parent)
    : QWidget(parent), pane_(new DocumentPane(path, room, documents)) {
  setObjectName(path);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pane_, 1);
}

}  // namespace tandrel::studio
