// The composer's tool area.

#include "components/chat/views/chat_thread_tool_area.h"

#include <QVBoxLayout>

namespace tandrel::chat {

// Either control may be null: it is then left out of the layout, and its member stays null.
ChatThreadToolArea::ChatThreadToolArea(QWidget* tool, QWidget* footer, QWidget* parent)
    : QWidget(parent), tool_(tool), footer_(footer) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QWidget* control : {tool, footer}) {
    if (control) layout->addWidget(control, 0, Qt::AlignLeft);
  }
}

// An existing area is returned as it is, so resolving twice does not nest areas; null gives an
// empty area, and another widget is wrapped as the tool.
ChatThreadToolArea* resolveChatThreadToolArea(QWidget* control) {
  if (!control) return new ChatThreadToolArea();
  if (auto* area = dynamic_cast<ChatThreadToolArea*>(control)) return area;
  return new ChatThreadToolArea(control);
}

}  // namespace tandrel::chat
