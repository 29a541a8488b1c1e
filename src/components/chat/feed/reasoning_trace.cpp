/*
 * Shows an element's "summary" text as Markdown, indented by the chat bubbles' horizontal padding
 * so that it lines up with their text.
 */
#include "components/chat/feed/reasoning_trace.h"

#include "components/chat/feed/chat_thread_author_header.h"
#include "components/file_preview/markdown_viewer.h"
#include "conversation/elements/thread_elements.h"

#include <QVBoxLayout>

namespace tandrel::chat {

ReasoningTrace::ReasoningTrace(const VornElement& element, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  const int inset = resolvedChatBubbleHorizontalPadding();
  layout->setContentsMargins(inset, 0, inset, 0);
  // The text is read once, here; a missing summary gives an empty viewer. Its own margins are zero
  // because the layout already supplies the inset.
  viewer_ = new studio::MarkdownViewer(threadRawTextAttribute(element, "summary").value_or(QString()), QMargins(),
                                       true, true, std::nullopt, this);
  layout->addWidget(viewer_);
}

}  // namespace tandrel::chat
