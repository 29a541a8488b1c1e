#pragma once

// Which thread entries are tool or shell calls: the ones the feed and the
// event lines hide while completed tool calls are not shown.

#include "tandrel/documents/document_node.h"

namespace tandrel::chat {

// An `exec` entry, an entry of kind "exec", or an `event` that is a tool
// call by its kind, its item type or its "called tool" headline whose
// detail lines all name tools.
[[nodiscard]] bool isToolOrShellCallEvent(const VornElement& element);
// Hidden: tool calls are not shown and the entry is one.
[[nodiscard]] bool shouldHideToolOrShellCallEvent(const VornElement& element, bool showToolCalls);

}  // namespace tandrel::chat
