#pragma once

// The images of a thread as its gallery lists them: the `file` and `image`
// children of its messages in document order. A child whose "path" names
// an image file is a storage image (its identity the node id, else "path:"
// and the path); otherwise an `image` child with a generated image id and a
// node id is a generated image; everything else is left out.

#include "tandrel/documents/document_node.h"

#include <QString>

#include <optional>
#include <vector>

namespace tandrel::chat {

struct ChatThreadFeedImage {
  QString itemId;
  QString imageId;  // empty for storage images
  std::optional<QString> path;
  std::optional<QString> url;
  std::optional<QString> mimeType;
  std::optional<QString> status;
  std::optional<QString> detail;
  [[nodiscard]] bool operator==(const ChatThreadFeedImage&) const = default;
};

[[nodiscard]] std::vector<ChatThreadFeedImage> collectThreadImages(const std::vector<VornElementPtr>& entries);

// The first entry with this identity, or with this storage path; none when
// there is none.
[[nodiscard]] std::optional<int> galleryIndexOfItem(const std::vector<ChatThreadFeedImage>& images,
                                                    const QString& itemId);
[[nodiscard]] std::optional<int> galleryIndexOfPath(const std::vector<ChatThreadFeedImage>& images,
                                                    const QString& path);

}  // namespace tandrel::chat
