#pragma once

// The row of attachment chips above the composer's text: 40 pixels high,
// scrolling sideways, one chip per attachment keyed by its path (a chip
// stays while its attachment does), each at most 50 pixels narrower than the
// row, 10 pixels apart.

#include "conversation/attachments/file_attachment.h"

#include <QScrollArea>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QHBoxLayout;

namespace tandrel::chat {

class ComposerAttachmentRow final : public QScrollArea {
public:
  static constexpr int kHeight = 40;
  static constexpr int kSpacing = 10;
  static constexpr int kWidthReserve = 50;

  // Called with the attachment the user removes.
  explicit ComposerAttachmentRow(std::function<void(const FileAttachmentPtr&)> onRemove, QWidget* parent = nullptr);

  void setAttachments(const std::vector<FileAttachmentPtr>& attachments);
  // The chips in order.
  [[nodiscard]] std::vector<QWidget*> chips() const;
  [[nodiscard]] QWidget* chipFor(const std::string& path) const;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  [[nodiscard]] int chipMaxWidth() const;

  struct Chip {
    FileAttachmentPtr attachment;
    QWidget* view;
  };
  std::function<void(const FileAttachmentPtr&)> onRemove_;
  QWidget* content_;
  QHBoxLayout* layout_;
  std::vector<Chip> chips_;
};

}  // namespace tandrel::chat
