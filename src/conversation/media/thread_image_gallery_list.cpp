/*
 * Builds a flat list of the images in a thread's messages and finds positions in it.
 * collectThreadImages walks the direct children of each message in order and lets galleryEntryOf
 * decide whether a file or image element yields an entry. An entry carries either a storage path
 * or an image id, not both, and the path wins when it is usable.
 */
#include "conversation/media/thread_image_gallery_list.h"

#include "conversation/elements/thread_elements.h"
#include "conversation/media/thread_image_record.h"

namespace tandrel::chat {
namespace {

std::optional<QString> textAttribute(const VornElement& element, std::string_view name, bool trimmed) {
  auto value = threadRawTextAttribute(element, name);
  if (value && trimmed) return value->trimmed();
  return value;
}

std::optional<ChatThreadFeedImage> galleryEntryOf(const VornElement& child) {
  const QString nodeId = textAttribute(child, "$id", true).value_or(QString());
  if (const auto path = threadRawTextAttribute(child, "path")) {
    // Only one leading slash is dropped: without a $id, "/img/a.png" gives the path img/a.png and
    // the item id path:img/a.png.
    const QString stored = path->startsWith('/') ? path->mid(1) : *path;
    if (!stored.trimmed().isEmpty() && isImageFilePath(stored)) {
      ChatThreadFeedImage entry;
      entry.itemId = nodeId.isEmpty() ? QStringLiteral("path:") + stored : nodeId;
      entry.path = stored;
      return entry;
    }
  }
  // An image element whose path was missing or unusable can still qualify by its id; a file
  // element cannot.
  if (child.tagName() != "image") return std::nullopt;
  const QString imageId = textAttribute(child, "id", true).value_or(QString());
  if (imageId.isEmpty() || nodeId.isEmpty()) return std::nullopt;
  ChatThreadFeedImage entry;
  entry.itemId = nodeId;
  entry.imageId = imageId;
  entry.mimeType = textAttribute(child, "mime_type", false);
  entry.status = textAttribute(child, "status", true);
  entry.detail = textAttribute(child, "status_detail", true);
  return entry;
}

}  // namespace

std::vector<ChatThreadFeedImage> collectThreadImages(const std::vector<VornElementPtr>& entries) {
  std::vector<ChatThreadFeedImage> images;
  for (const auto& entry : entries) {
    if (!entry || entry->tagName() != "message") continue;
    for (const auto& node : entry->children()) {
      const auto* child = node->asElement();
      if (!child || (child->tagName() != "file" && child->tagName() != "image")) continue;
      if (auto image = galleryEntryOf(*child)) images.push_back(std::move(*image));
    }
  }
  return images;
}

std::optional<int> galleryIndexOfItem(const std::vector<ChatThreadFeedImage>& images, const QString& itemId) {
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Elements with the same path and no $id share an item id, and the first one wins.
    if (images[i].itemId == itemId) return int(i);
  }
  return std::nullopt;
}

std::optional<int> galleryIndexOfPath(const std::vector<ChatThreadFeedImage>& images, const QString& path) {
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Entries known by image id have no path and are passed over. The path asked for must be in
    // stored form: "/img/a.png" does not find img/a.png.
    if (images[i].path && *images[i].path == path) return int(i);
  }
  return std::nullopt;
}

}  // namespace tandrel::chat
