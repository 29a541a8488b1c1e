/*
 * Maps a path to a `FileKind` by testing its extension against fixed sets, then registered
 * viewers, then README names, then the code languages. The other functions here build on that
 * answer or feed it. `customViewers` is shared mutable state, so a registration affects the
 * classifications that follow it.
 */
#include "components/file_preview/file_kind.h"

#include "text/code_language.h"

#include <QString>

namespace tandrel::studio {

std::string toString(FileKind kind) {
  // Indexed by the enum's ordinal, so the names must stay in declaration order: `pdf` is 3 and
  // picks the fourth entry. A new kind needs its name at the same position.
  static const char* const names[] = {"image",    "video",    "audio", "pdf",   "code", "parquet", "office",
                                      "markdown", "thread",   "lance", "tsv",   "custom", "unknown"};
  return std::string("FileKind.") + names[static_cast<int>(kind)];
}

const ExtensionSet& markdownExtensions() {
  static const ExtensionSet set{"md"};
  return set;
}
const ExtensionSet& threadExtensions() {
  static const ExtensionSet set{"thread"};
  return set;
}
const ExtensionSet& lanceExtensions() {
  static const ExtensionSet set{"lance", "table"};
  return set;
}
const ExtensionSet& tsvExtensions() {
  static const ExtensionSet set{"tsv"};
  return set;
}
const ExtensionSet& imageExtensions() {
  static const ExtensionSet set{"png", "jpg", "jpeg", "jfif", "heic", "heif",
                                "webp", "tif", "tiff", "gif", "svg", "bmp"};
  return set;
}
const ExtensionSet& videoExtensions() {
  static const ExtensionSet set{"mp4", "mkv", "mov"};
  return set;
}
const ExtensionSet& audioExtensions() {
  static const ExtensionSet set{"mp3", "ogg", "wav"};
  return set;
}
const ExtensionSet& pdfExtensions() {
  static const ExtensionSet set{"pdf"};
  return set;
}
const ExtensionSet& parquetExtensions() {
  static const ExtensionSet set{"parquet"};
  return set;
}
const ExtensionSet& officeExtensions() {
  static const ExtensionSet set{"docx", "pptx", "xlsx"};
  return set;
}

std::map<std::string, CustomViewerBuilder, std::less<>>& customViewers() {
  static std::map<std::string, CustomViewerBuilder, std::less<>> viewers;
  return viewers;
}

namespace {

// Folds ASCII letters only and drops the directories: "docs/README.TXT" becomes "readme.txt". A
// path without a slash is taken whole.
[[nodiscard]] std::string lowercaseBaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : base) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return base;
}

}  // namespace

// The first match wins. Markdown, thread, lance and TSV are tested before the registered viewers,
// so a viewer registered for "md" is never chosen here, while one for "pdf" or "docx" replaces the
// built-in kind.
FileKind classifyFile(std::string_view path) {
  const std::string extension = ext(path);
  if (markdownExtensions().contains(extension)) return FileKind::markdown;
  if (threadExtensions().contains(extension)) return FileKind::thread;
  if (lanceExtensions().contains(extension)) return FileKind::lance;
  if (tsvExtensions().contains(extension)) return FileKind::tsv;
  if (customViewers().contains(extension)) return FileKind::custom;
  if (imageExtensions().contains(extension)) return FileKind::image;
  if (videoExtensions().contains(extension)) return FileKind::video;
  if (audioExtensions().contains(extension)) return FileKind::audio;
  if (pdfExtensions().contains(extension)) return FileKind::pdf;
  if (parquetExtensions().contains(extension)) return FileKind::parquet;
  if (officeExtensions().contains(extension)) return FileKind::office;
  // README files without the "md" extension are caught before the language lookup, so that lookup
  // cannot turn them into code or leave them unknown.
  const std::string base = lowercaseBaseName(path);
  if (base == "readme" || base == "readme.txt") return FileKind::markdown;
  if (resolveLanguageIdForFilename(path)) return FileKind::code;
  return FileKind::unknown;
}

FileKind classifyFile(const QString& path) {
  // The named string keeps the characters alive while the view passed on points into them.
  const std::string text = path.toStdString();
  return classifyFile(std::string_view(text));
}

bool filePreviewLoadsFromRoomStorage(const QString& path) {
  // `FilePreview` relies on this list twice: a kind listed here gets its preview in the
  // constructor, and the others start an address lookup when shown. A kind added here also needs a
  // case in `storagePreview`, or it shows only its path.
  switch (classifyFile(path)) {
    case FileKind::markdown:
    case FileKind::pdf:
    case FileKind::code:
    case FileKind::tsv:
      return true;
    default:
      return false;
  }
}

bool usesMobilePreviewLayout(std::optional<int> windowWidth) {
  // The limit itself counts as wide: 599 gives true, 600 gives false.
  return windowWidth && *windowWidth < kMobilePreviewLayoutWidth;
}

}  // namespace tandrel::studio
