#pragma once

// A region that takes files and folders dragged in from the desktop. While
// something is dragged over it a translucent blue layer covers it; a drop
// hands each file to `onDrop` as a name, a byte stream and a size, one after
// another (each call awaited before the next). A dropped folder gives the
// files below it, named "<folder>/<relative path>"; a folder of more than
// 100 files or 100 MiB is uploaded only once the user agrees. Each item's
// failure is logged and the drop goes on with the next item.

#include "async/future.h"
#include "async/stream.h"
#include "conversation/attachments/folder_drop.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace tandrel::chat {

class FileDropArea final : public QWidget {
public:
  using OnDrop = std::function<async::Future<void>(const QString& name, async::Stream<QByteArray> stream,
                                                   std::optional<std::int64_t> size)>;
  // Whether a large folder drop may go on.
  using ConfirmFolder = std::function<async::Future<bool>(const FolderDropPayload& folder)>;

  // The layer's colour and opacity.
  static constexpr double kHighlightOpacity = 0.10;

  // `allowMultiple` false takes only the first file of a drop.
  FileDropArea(QWidget* child, OnDrop onDrop, bool allowMultiple, QWidget* parent = nullptr);

  void setOnDrop(OnDrop onDrop) { onDrop_ = std::move(onDrop); }
  void setAllowMultiple(bool allowMultiple) { allowMultiple_ = allowMultiple; }
  // Replaces the prompt (a kit dialog naming the counts).
  void setFolderConfirmation(ConfirmFolder confirm) { confirm_ = std::move(confirm); }

  [[nodiscard]] QWidget* child() const { return child_; }
  [[nodiscard]] bool isDragging() const { return dragging_; }
  // The files of these addresses, as a drop of them hands them over;
  // completes when every item is handled.
  async::Task<void> dropUrls(QList<QUrl> urls);

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void setDragging(bool dragging);
  [[nodiscard]] async::Future<bool> confirmFolder(const FolderDropPayload& folder);

  QWidget* child_;
  QWidget* highlight_;
  OnDrop onDrop_;
  ConfirmFolder confirm_;
  bool allowMultiple_;
  bool dragging_ = false;
};

// "photos holds 250 files (1.2 GB). Upload all of them?"
[[nodiscard]] QString folderDropConfirmationText(const FolderDropPayload& folder);

}  // namespace tandrel::chat
