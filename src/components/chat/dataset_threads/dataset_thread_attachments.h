#pragma once

// The attachments of a dataset thread's messages: room-storage paths shown
// by the host's preview (or a file card) and opened through the host, and
// inline "data:" URLs shown as images or file cards and opened in a
// full-window viewer. Also the composer's inline attachment of a dropped
// file when the thread has no upload: the bytes become a Base64 data: URL,
// refused above a cap so that a large drop never fills memory.

#include "async/future.h"
#include "async/stream.h"
#include "conversation/dataset_threads/dataset_chat_thread.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;

namespace tandrel::chat {

class ChatThreadController;
class PendingAgentAttachmentPreview;

// Files larger than this are never attached inline.
inline constexpr std::int64_t kInlineAttachmentCap = 8 * 1024 * 1024;
inline constexpr std::string_view kUnableToPreviewAttachment = "Unable to preview attachment";
inline constexpr double kDatasetAttachmentMaxWidth = 312.5;

// The text, leading white space aside, starts with "data:".
[[nodiscard]] bool isDataUrl(std::string_view text);
// "Inline attachment (type)" for a data: URL ("Inline attachment" without
// a type); else the last path segment after one trailing "/" is cut, or
// "Attachment" when that is blank.
[[nodiscard]] std::string inlineAttachmentDisplayName(std::string_view path);
// The attachment's trimmed name, else the display name of its preview path.
[[nodiscard]] std::string datasetAttachmentDisplayName(const DatasetThreadAttachment& attachment);
// By name and the first bytes; "application/octet-stream" when unknown.
[[nodiscard]] std::string guessInlineAttachmentMimeType(const QString& name, const QByteArray& bytes);
// "data:" type ";base64," and the padded standard Base64 of the bytes.
[[nodiscard]] std::string inlineAttachmentDataUrl(const std::string& mimeType, const QByteArray& bytes);

// What opening an attachment may use: the host's opener of storage paths
// and its preview of a path (each may be empty).
struct DatasetAttachmentActions {
  std::function<async::Future<void>(const QString& path)> onOpenFile;
  std::function<QWidget*(const QString& path)> previewBuilder;
};

// Opens the attachment: a data: URL in the inline viewer, else through the
// host's opener; nothing without one.
void openDatasetAttachment(QWidget* context, const DatasetAttachmentActions& actions,
                           const DatasetThreadAttachment& attachment);
// The attachment inside a message: the host's preview in a click target,
// else an inline image for "data:image/" or a file card (312.5 px wide at
// most), clickable when it can be opened.
[[nodiscard]] QWidget* buildDatasetAttachmentWidget(const DatasetAttachmentActions& actions,
                                                    const DatasetThreadAttachment& attachment);

// The full-window viewer of a data: URL: the name and a close button, a
// divider, and the decoded content, or "Unable to preview attachment" when
// the URL does not decode.
class InlineAttachmentViewer final : public QWidget {
public:
  InlineAttachmentViewer(const DatasetThreadAttachment& attachment, std::function<void()> onClose,
                         QWidget* parent = nullptr);

  [[nodiscard]] const QString& displayName() const { return displayName_; }
  // The decoded content's view, or null when the URL did not decode.
  [[nodiscard]] PendingAgentAttachmentPreview* preview() const { return preview_; }
  [[nodiscard]] QLabel* unableLabel() const { return unable_; }
  [[nodiscard]] QWidget* closeButton() const { return close_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString displayName_;
  PendingAgentAttachmentPreview* preview_ = nullptr;
  QLabel* unable_ = nullptr;
  QWidget* close_ = nullptr;
};

// Opens the viewer over `context`'s window; completes when it closes.
async::Future<void> showInlineAttachmentViewer(QWidget* context, const DatasetThreadAttachment& attachment);

// Reads the dropped file and attaches it to the composer as a data: URL.
// A file above the cap is refused before it is read whole (a destructive
// toast over `toastContext` names it and the cap); a failed read is passed
// on. Either way the composer's attachments stay as they were.
[[nodiscard]] async::Task<void> attachInlineFile(QWidget* toastContext, ChatThreadController* controller,
                                                 QString name, async::Stream<QByteArray> bytes,
                                                 std::optional<std::int64_t> size);

}  // namespace tandrel::chat
