#pragma once

// One row of a dataset thread's message area by the message's kind: user
// and agent messages (with their attachments and generated image) in the
// feed's message view, tool calls as their summary and diff panels,
// errors and notices as centred muted texts; the collapsed line of a
// detail group and the expanded group.

#include "components/chat/dataset_threads/dataset_thread_attachments.h"
#include "conversation/dataset_threads/dataset_thread_feed.h"
#include "conversation/media/thread_image_gallery_list.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandrel::chat {

inline constexpr int kDatasetToolCallLeftInset = 42;
inline constexpr int kDatasetToolCallRightInset = 18;

struct DatasetMessageRowContext {
  std::optional<std::string> localName;
  std::set<std::string> expandedToolCalls;
  std::function<void(const std::string& itemId)> toggleToolCall;
  DatasetAttachmentActions attachments;
  // The gallery's images and how it opens at one of them.
  std::vector<ChatThreadFeedImage> images;
  std::function<void(int index)> openGallery;
  // The host's view of a generated image (none or null: the feed's).
  std::function<QWidget*(const DatasetThreadImage& image, std::function<void()> onOpen)> imageBuilder;
};

// Agent messages never; with a sender name, when it equals the local
// participant's; without one, user messages.
[[nodiscard]] bool datasetMessageIsOwn(const DatasetThreadMessage& message, const std::optional<std::string>& localName);
// Every message image with an id or an address, in order.
[[nodiscard]] std::vector<ChatThreadFeedImage> collectDatasetThreadImages(
    const std::vector<DatasetThreadMessagePtr>& messages);
// Whether the tool call has a full entry that shows more than its entry.
[[nodiscard]] bool datasetToolCallCanExpand(const DatasetThreadMessage& message);

// Each view is made inside `parent` (the row it shows in), so that the
// style sheet polishes its widgets once: a view made outside and put into
// its row afterwards had every one of its widgets polished again, which
// cost more than making it.
[[nodiscard]] QWidget* buildDatasetMessage(const DatasetMessageRowContext& context, const DatasetThreadMessage& message,
                                           bool showHeader, QWidget* parent = nullptr);
// The row's widget for the message: `current` (the row's widget shown)
// brought up to date when it is a message view and the message still is a
// message, so a streamed text keeps its bubble; else a new widget.
[[nodiscard]] QWidget* updateDatasetMessage(QWidget* current, const DatasetMessageRowContext& context,
                                            const DatasetThreadMessage& message, bool showHeader,
                                            QWidget* parent = nullptr);
[[nodiscard]] QWidget* buildExpandedDetailGroup(const DatasetMessageRowContext& context,
                                                const DatasetThreadDetailGroupFeedItem& group,
                                                QWidget* parent = nullptr);
// The collapsed group: its line in agent style under its own header; the
// whole line a click target.
[[nodiscard]] QWidget* buildDatasetDetailLine(const DatasetThreadDetailGroupFeedItem& group, std::function<void()> onTap,
                                              QWidget* parent = nullptr);
// `current` showing `group` when it is a collapsed line (of any group), else
// a new line.
[[nodiscard]] QWidget* updateDatasetDetailLine(QWidget* current, const DatasetThreadDetailGroupFeedItem& group,
                                               std::function<void()> onTap, QWidget* parent = nullptr);

}  // namespace tandrel::chat
