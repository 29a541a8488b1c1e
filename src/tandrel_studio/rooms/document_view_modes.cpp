/*
 * Pure functions that read a document's path as text and answer which view modes it offers, what a
 * mode is called and which schema its extension names. documentExtension's result is the input
 * schemaNameForExtension expects.
 */
#include "tandrel_studio/rooms/document_view_modes.h"

namespace tandrel::studio {
namespace {

// With no "/" the index is -1, so mid(0) keeps the whole path.
QString viewModesFileName(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

}  // namespace

QString viewModeLabel(ViewMode mode) {
  switch (mode) {
    case ViewMode::preview:
      return QStringLiteral("Preview");
    case ViewMode::source:
      return QStringLiteral("Source");
    case ViewMode::json:
      return QStringLiteral("Json");
    case ViewMode::editor:
      return QStringLiteral("Editor");
  }
  // Reached only for a value outside the enum, which gets an empty label.
  return {};
}

std::vector<ViewMode> viewModesFromPath(const QString& path) {
  std::vector<ViewMode> modes;
  // This test is case-sensitive, unlike the lower-cased one for raw files.
  if (!path.endsWith(QLatin1String(".schema"))) modes.push_back(ViewMode::preview);
  modes.push_back(ViewMode::source);
  modes.push_back(ViewMode::json);
  return modes;
}

std::vector<ViewMode> rawFileViewModesFromPath(const QString& path) {
  const QString name = viewModesFileName(path).toLower();
  // A name without a dot is compared whole (-1 + 1 is 0), so a file called just "MD" counts as
  // markdown.
  if (name.mid(name.lastIndexOf('.') + 1) == QLatin1String("md")) return {ViewMode::preview, ViewMode::editor};
  return {ViewMode::preview};
}

QString documentExtension(const QString& path) {
  const QString name = viewModesFileName(path).toLower();
  if (name.isEmpty()) return {};
  return "." + name.mid(name.lastIndexOf('.') + 1);
}

std::optional<QString> schemaNameForExtension(const QString& extension) {
  // The size counts the dot: ".c" has 2 and names no schema, ".md" has 3 and gives "md".
  if (extension.size() < 3 || !extension.startsWith('.')) return std::nullopt;
  return extension.mid(1);
}

}  // namespace tandrel::studio
