#pragma once

// The row of a `reasoning` entry: the agent's reasoning summary as
// selectable markdown in the chat-bubble typography, inset like the other
// rows.

#include "tandrel/documents/document_node.h"

#include <QWidget>

namespace tandrel::studio {
class MarkdownViewer;
}

namespace tandrel::chat {

class ReasoningTrace final : public QWidget {
public:
  explicit ReasoningTrace(const VornElement& element, QWidget* parent = nullptr);
  [[nodiscard]] studio::MarkdownViewer* viewer() const { return viewer_; }

private:
  studio::MarkdownViewer* viewer_;
};

}  // namespace tandrel::chat
