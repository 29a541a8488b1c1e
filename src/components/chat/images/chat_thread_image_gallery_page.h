#pragma once

// The thread's full-window image gallery: a black pager with one zoomable
// image per page, a close button, "Copy" and "Save As..." for the current
// image, and with more than one image its position ("2 / 3") and arrows
// that slide to the neighbouring page over 180 ms. Each page loads its image
// when it is made (pages are made as they come next to the current one and
// dropped when they move away), and Copy and Save load the current image
// again; the gallery keeps no cache of its own.

#include "async/future.h"
#include "components/chat/images/chat_thread_image_picture.h"
#include "conversation/media/thread_image_gallery_list.h"
#include "conversation/media/thread_image_loaders.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

// One image of a gallery entry, loaded as the gallery loads it: a storage
// path (with a room) by download, else its address, else (with a room) its
// generated image id. Never fails: no record instead.
[[nodiscard]] async::Future<ThreadImageLookupResult> loadGalleryImage(RoomClient* room,
                                                                      const ChatThreadFeedImage& image);

// One page of the gallery.
class ThreadFullscreenImage final : public QWidget {
public:
  static constexpr double kMaxZoom = 2.5;
  static constexpr int kMargin = 24;
  enum class Shown { loading, text, picture };

  struct Params {
    RoomClient* client = nullptr;
    ChatThreadFeedImage image;
    std::function<void(const ThreadImageRecord&)> onCopy;
    std::function<void(const ThreadImageRecord&)> onSave;  // none: no "Save As..."
  };

  explicit ThreadFullscreenImage(Params params, QWidget* parent = nullptr);

  [[nodiscard]] Shown shown() const { return shown_; }
  [[nodiscard]] QString text() const { return text_; }
  [[nodiscard]] ThreadImagePicture* picture() const { return picture_; }
  [[nodiscard]] QStringList menuLabels() const { return menuLabels_; }
  [[nodiscard]] bool isNetworkImage() const { return network_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void showText(const QString& text);
  void showRecord(const ThreadImageRecord& record);
  void setContent(QWidget* content, Shown shown);

  Params params_;
  bool network_ = false;
  Shown shown_ = Shown::loading;
  QString text_;
  QStringList menuLabels_;
  QPointer<QWidget> content_;
  QPointer<ThreadImagePicture> picture_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

class ChatThreadImageGalleryPage final : public QWidget {
public:
  static constexpr std::chrono::milliseconds kPageAnimation{180};

  struct Params {
    RoomClient* client = nullptr;
    std::vector<ChatThreadFeedImage> images;  // not empty
    int initialIndex = 0;
    std::function<void()> onClose;
  };

  explicit ChatThreadImageGalleryPage(Params params, QWidget* parent = nullptr);
  ~ChatThreadImageGalleryPage() override;

  [[nodiscard]] int currentIndex() const { return currentIndex_; }
  [[nodiscard]] int count() const { return int(params_.images.size()); }
  // Slides to `index`; an index outside the list does nothing.
  void changePage(int index);

  // The page made for `index`, or null while it is not made.
  [[nodiscard]] ThreadFullscreenImage* pageAt(int index) const;
  // "n / N", or empty with one image.
  [[nodiscard]] QString positionText() const;
  [[nodiscard]] QPushButton* closeButton() const { return close_; }
  [[nodiscard]] QPushButton* copyButton() const { return copy_; }
  [[nodiscard]] QPushButton* saveButton() const { return save_; }
  [[nodiscard]] QPushButton* previousArrow() const { return previous_; }
  [[nodiscard]] QPushButton* nextArrow() const { return next_; }
  [[nodiscard]] QLabel* positionLabel() const { return position_; }

  // What Copy and Save As... do (they load the current image again).
  async::Future<void> copyCurrentImage();
  async::Future<void> saveCurrentImage();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void syncPages();
  void placePages();
  void syncControls();
  void placeControls();

  Params params_;
  int currentIndex_ = 0;
  double offset_ = 0;  // in pages
  QWidget* strip_;
  std::map<int, QPointer<ThreadFullscreenImage>> pages_;
  QVariantAnimation* animation_;
  QPushButton* close_;
  QPushButton* copy_;
  QPushButton* save_;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QLabel* position_ = nullptr;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
