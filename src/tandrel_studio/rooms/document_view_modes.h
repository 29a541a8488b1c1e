#pragma once

// How the document pane shows a path: the view modes of a synchronized
// document (Preview, then Source and Json; a ".schema" document has no
// preview), the raw modes of a file (Preview and Editor for markdown, whose
// name ends in "md" in any case; Preview alone otherwise), and the
// extension that names the schema of a document ("." and the last
// dot-separated part of the lower-cased file name).

#include <QString>

#include <optional>
#include <vector>

namespace tandrel::studio {

enum class ViewMode { preview, source, json, editor };

// The mode's name with its first letter in upper case.
[[nodiscard]] QString viewModeLabel(ViewMode mode);

[[nodiscard]] std::vector<ViewMode> viewModesFromPath(const QString& path);
[[nodiscard]] std::vector<ViewMode> rawFileViewModesFromPath(const QString& path);

// "." followed by the last dot-separated part of the lower-cased file name
// ("." and the whole name when it has no dot; "" for an empty name).
[[nodiscard]] QString documentExtension(const QString& path);
// The name of the schema an extension names: the extension without its
// dot, when at least two characters follow the dot.
[[nodiscard]] std::optional<QString> schemaNameForExtension(const QString& extension);

}  // namespace tandrel::studio
