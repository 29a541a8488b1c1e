#pragma once

// What a room file is, decided from its name alone: every screen that shows
// a file of room storage asks `classifyFile` and picks its view by the kind.
// Extensions compare lowercased (see `ext` of code_language.h), and the
// tests run in a fixed order, so "logo.svg" is an image rather than code
// and a viewer registered for "png" wins over the image kind.

#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QWidget;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

// Declaration order is the ordinal order.
enum class FileKind { image, video, audio, pdf, code, parquet, office, markdown, thread, lance, tsv, custom, unknown };

// "FileKind." followed by the value's name.
[[nodiscard]] std::string toString(FileKind kind);

using ExtensionSet = std::set<std::string, std::less<>>;

[[nodiscard]] const ExtensionSet& markdownExtensions();
[[nodiscard]] const ExtensionSet& threadExtensions();
[[nodiscard]] const ExtensionSet& lanceExtensions();
[[nodiscard]] const ExtensionSet& tsvExtensions();
[[nodiscard]] const ExtensionSet& imageExtensions();
[[nodiscard]] const ExtensionSet& videoExtensions();
[[nodiscard]] const ExtensionSet& audioExtensions();
[[nodiscard]] const ExtensionSet& pdfExtensions();
[[nodiscard]] const ExtensionSet& parquetExtensions();
[[nodiscard]] const ExtensionSet& officeExtensions();

// What a custom viewer is built from. `filename` is the path exactly as the
// dispatcher got it; `key` is never given.
struct CustomViewerArgs {
  QString filename;
  std::optional<QString> key;
  RoomClient* room = nullptr;
  QUrl url;
};
using CustomViewerBuilder = std::function<QWidget*(const CustomViewerArgs& args)>;

// Viewers an embedding application registers by lowercase extension; empty
// unless one does. Lives for the process.
[[nodiscard]] std::map<std::string, CustomViewerBuilder, std::less<>>& customViewers();

// Never fails: an empty path is `unknown`.
[[nodiscard]] FileKind classifyFile(std::string_view path);
[[nodiscard]] FileKind classifyFile(const QString& path);
[[nodiscard]] inline FileKind classifyFile(const char* path) { return classifyFile(std::string_view(path)); }

// The kinds whose previews read the file from room storage themselves
// (markdown, PDF, code, TSV) and so never need a download address.
[[nodiscard]] bool filePreviewLoadsFromRoomStorage(const QString& path);

// Windows narrower than this show previews without their "Download" menu.
inline constexpr int kMobilePreviewLayoutWidth = 600;
// Whether a window of this width (none: unknown, counted as wide) uses the
// narrow preview layout.
[[nodiscard]] bool usesMobilePreviewLayout(std::optional<int> windowWidth);

}  // namespace tandrel::studio
