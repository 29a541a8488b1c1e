// The composer's tool area.

#include "components/chat/composer/chat_thread_tool_area.h"

#include "components/chat/composer/chat_thread_input.h"

#include <QVBoxLayout>

namespace tandrel::chat {

ChatThreadToolArea::ChatThreadToolArea(QWidget* tool, QWidget* footer, QWidget* parent)
    : QWidget(parent), tool_(tool), footer_(footer) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Either control may be null, in which case its row is left out. Adding a control to the layout
  // makes it a child of this area.
  for (QWidget* control : {tool, footer}) {
    if (control) layout->addWidget(control, 0, Qt::AlignLeft);
  }
}

ChatThreadToolArea* resolveChatThreadToolArea(QWidget* control) {
  if (!control) return new ChatThreadToolArea();
  if (auto* area = dynamic_cast<ChatThreadToolArea*>(control)) return area;
  return new ChatThreadToolArea(control);
}

void ChatThreadComposerTools::take(QWidget* built, QWidget* owner) {
  // Getting the same control again must change nothing: if it is the current area, the delete
  // below would destroy the very object handed in.
  if (built == built_) return;
  // The delete also nulls the QPointer, so a plain control taken next leaves `area_` null and
  // placeIn() passes that control on as the tool.
  delete area_.data();
  built_ = built;
  if (auto* area = dynamic_cast<ChatThreadToolArea*>(built)) {
    area->setParent(owner);
    area->hide();
    area_ = area;
  }
}

void ChatThreadComposerTools::clear() {
  delete area_.data();
  built_.clear();
}

void ChatThreadComposerTools::placeIn(ChatThreadInputParameters& composer) const {
  if (auto* area = dynamic_cast<ChatThreadToolArea*>(area_.data())) {
    composer.toolWidget = area->tool();
    composer.footer = area->footer();
  } else {
    composer.toolWidget = built_;
  }
}

}  // namespace tandrel::chat
