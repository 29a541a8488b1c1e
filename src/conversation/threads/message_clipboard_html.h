#pragma once

// The HTML a copied chat message carries beside its markdown: rendered with
// the GitHub extensions (tables, strikethrough, task lists, autolinks), raw
// HTML shown as text, and only http, https and mailto links kept (any other
// link keeps its text, an image with another address its description).

#include <QString>

namespace tandrel::chat {

[[nodiscard]] QString markdownClipboardHtml(const QString& markdown);

}  // namespace tandrel::chat
