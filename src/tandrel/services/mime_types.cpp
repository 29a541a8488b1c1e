/*
 * Works out a file name from a storage path and a MIME type from a file name, by string work
 * alone; both use one helper that drops everything up to the last slash.
 */
#include "tandrel/services/mime_types.h"

#include "core/text_codec.h"

#include <utility>

namespace tandrel {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
    {".bin", "application/octet-stream"},
    {".css", "text/css"},
    {".csv", "text/csv"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".md", "text/markdown"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".tar", "application/x-tar"},
    {".ts", "text/typescript"},
    {".tsx", "text/tsx"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".webp", "image/webp"},
    {".xml", "application/xml"},
    {".yaml", "application/yaml"},
    {".yml", "application/yaml"},
    {".zip", "application/zip"},
};

std::string_view lastSegment(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string defaultUploadName(std::string_view path) { return std::string(lastSegment(path)); }

std::string defaultUploadMimeType(std::string_view name) {
  const std::string lower = toQString(name).toLower().toStdString();
  const std::string_view lowered = lower;
  // Tested before the table, because the lookup below sees just the last extension: "a.tar.gz"
  // would match ".gz" and become "application/gzip", and ".tgz" has no entry there.
  if (lowered.ends_with(".tar.gz") || lowered.ends_with(".tgz")) return "application/x-tar";
  const std::string_view segment = lastSegment(lowered);
  const auto dot = segment.rfind('.');
  // Both ".bashrc" (dot at index 0) and "v1.2/readme" (no dot in its last segment) end here.
  if (dot == std::string_view::npos || dot == 0) return std::string(kOctetStream);
  const std::string_view extension = segment.substr(dot);
  for (const auto& [ending, mimeType] : kByExtension) {
    // The extension is compared whole, dot included: "x.PNG" arrives as ".png" and matches, while
    // "x." yields "." and falls through.
    if (ending == extension) return std::string(mimeType);
  }
  return std::string(kOctetStream);
}

}  // namespace tandrel
