#pragma once

// What the message feed keeps for its images: the cache of storage images,
// the thread's gallery list of the current build, and the gallery overlay
// that covers the window when an inline image is tapped. Opening the
// gallery registers an entry in the page's local history, so Back (Escape,
// the mouse's back button) closes the gallery before it leaves the page.
// Everything goes with the feed.
//
// The attachment rows build their image views here: `buildImageInThread`
// for `image` elements and `buildFileImageInThread` (usually through a
// ThreadImageLookup over the cache) for image files in room storage.

#include "components/chat/images/chat_thread_image_gallery_page.h"
#include "components/ui/context_menu.h"
#include "components/ui/local_history.h"
#include "conversation/media/thread_image_cache.h"
#include "conversation/media/thread_image_gallery_list.h"
#include "tandrel/documents/document_node.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

// A storage image file's view over the feed's cache: the cached record in
// the first frame when there is one (no spinner), otherwise a load whose
// outcome rebuilds the view. Only the answer for the current path is shown.
class ThreadImageLookup final : public QWidget {
public:
  using ReadCached = std::function<std::optional<ThreadImageRecord>(const QString& path)>;
  using Load = std::function<async::Future<ThreadImageRecord>(const QString& path)>;
  // The view for a record (none: not loaded, or failed) and whether the load still runs.
  using Builder = std::function<QWidget*(const std::optional<ThreadImageRecord>& record, bool loading)>;

  ThreadImageLookup(QString path, ReadCached readCached, Load load, Builder builder, QWidget* parent = nullptr);

  [[nodiscard]] const QString& path() const { return path_; }
  void setPath(const QString& path);
  [[nodiscard]] bool isLoading() const { return loading_; }
  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] QSize sizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void resolve();
  void build(const std::optional<ThreadImageRecord>& record, bool loading);

  QString path_;
  ReadCached readCached_;
  Load load_;
  Builder builder_;
  bool loading_ = false;
  std::uint64_t generation_ = 0;
  QPointer<QWidget> content_;
};

// The 312.5 px box of a storage image file: a spinner while loading, the
// image icon without a record, else the picture (cover) with rounded
// corners; tapping calls `onOpen` (a zoom-in pointer) or else `onTap`.
class ChatThreadFileImage final : public QWidget {
public:
  static constexpr int kSide = 313;  // 312.5 logical pixels, rounded up
  static constexpr int kRadius = 16;
  enum class Shown { loading, icon, picture };

  ChatThreadFileImage(QString path, std::optional<ThreadImageRecord> record, bool loading, studio::MenuItems menu,
                      std::function<void()> onOpen, std::function<void()> onTap, QWidget* parent = nullptr);

  [[nodiscard]] const QString& path() const { return path_; }
  [[nodiscard]] Shown shown() const { return shown_; }
  [[nodiscard]] QStringList menuLabels() const;
  [[nodiscard]] bool opensGallery() const { return bool(onOpen_); }
  [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void showIcon();

  QString path_;
  Shown shown_;
  studio::MenuItems menu_;
  std::function<void()> onOpen_;
  std::function<void()> onTap_;
  QWidget* content_ = nullptr;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

class ChatThreadFeedImages final {
public:
  ChatThreadFeedImages(QWidget* feed, RoomClient* room);
  ~ChatThreadFeedImages();
  ChatThreadFeedImages(const ChatThreadFeedImages&) = delete;
  ChatThreadFeedImages& operator=(const ChatThreadFeedImages&) = delete;

  // A new room starts an empty cache.
  void setRoom(RoomClient* room);
  [[nodiscard]] RoomClient* room() const { return room_; }
  [[nodiscard]] ThreadImageCache& cache() { return *cache_; }

  // The gallery list of the thread's entries, collected once per build.
  void setEntries(const std::vector<VornElementPtr>& entries);
  [[nodiscard]] const std::vector<ChatThreadFeedImage>& gallery() const { return gallery_; }

  // The inline view of an `image` element; tappable when the gallery lists it.
  [[nodiscard]] QWidget* buildImageInThread(const VornElement& image);
  // The box of a storage image file (see ChatThreadFileImage).
  [[nodiscard]] QWidget* buildFileImageInThread(const QString& path, const std::optional<ThreadImageRecord>& record,
                                                bool loading, studio::MenuItems menu,
                                                std::function<void()> onOpen = {}, std::function<void()> onTap = {});
  // A storage image file over the cache: the gallery opens at its path's
  // first entry, "Save As..." and "Copy" are its menu; without a gallery
  // entry a tap calls `openFile`.
  [[nodiscard]] ThreadImageLookup* buildStorageImage(const QString& path,
                                                     std::function<void(const QString&)> openFile);
  // A lookup of a storage image over the cache whose views `builder` makes
  // (nothing once the feed has gone).
  [[nodiscard]] ThreadImageLookup* lookupStorageImage(const QString& path, ThreadImageLookup::Builder builder);
  // Opens the gallery at the path's first entry from `tapped`'s window; none
  // when the gallery does not list the path.
  [[nodiscard]] std::function<void()> galleryOpener(const QString& path, std::shared_ptr<QPointer<QWidget>> tapped);
  // Copy and Save As... entries for a record.
  [[nodiscard]] studio::MenuItems imageMenu(const ThreadImageRecord& record,
                                            std::shared_ptr<QPointer<QWidget>> context);

  // The gallery over the window of `tapped`, at `index` (clamped); nothing for an empty list.
  void openThreadImageViewer(QWidget* tapped, std::vector<ChatThreadFeedImage> images, int index);
  void closeThreadImageViewer();
  [[nodiscard]] ChatThreadImageGalleryPage* galleryPage() const { return page_; }
  [[nodiscard]] QWidget* overlay() const { return overlay_; }
  [[nodiscard]] bool isGalleryOpen() const { return overlay_ != nullptr; }
  [[nodiscard]] bool hasHistoryEntry() const { return historyEntry_ != nullptr; }

private:
  class Overlay;
  void hideThreadImageViewer();

  QPointer<QWidget> feed_;
  RoomClient* room_;
  std::unique_ptr<ThreadImageCache> cache_;
  std::vector<ChatThreadFeedImage> gallery_;
  QPointer<QWidget> overlay_;
  QPointer<ChatThreadImageGalleryPage> page_;
  QPointer<studio::LocalHistory> history_;
  studio::LocalHistory::EntryPtr historyEntry_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
