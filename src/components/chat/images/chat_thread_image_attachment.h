#pragma once

// The inline view of one thread image: a generated image read from the
// room's "images" table, a `data:` or `dataset://` address, or a web
// address. It shows a placeholder (a spinner and a label) while the image
// loads or is still being generated, a file card when it failed or cannot
// be had, and otherwise the picture in a box of at most 312.5 logical
// pixels, with "Save As..." and "Copy" on a secondary press in the wide
// layout (none for web pictures).
//
// Built by the feed for `image` elements, and by the other thread views
// (the chat bot view, dataset-backed threads, pending messages).

#include "async/future.h"
#include "components/chat/images/chat_thread_image_picture.h"
#include "components/ui/coordinated_context_menu.h"
#include "conversation/media/thread_image_loaders.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class ChatThreadImageAttachment final : public QWidget {
public:
  static constexpr double kMaxSide = 312.5;
  static constexpr int kRadius = 16;

  struct Params {
    RoomClient* client = nullptr;
    std::optional<QString> imageId;
    std::optional<QString> url;
    std::optional<QString> mimeType;
    std::optional<QString> status;
    std::optional<QString> detail;
    std::optional<double> width;
    std::optional<double> height;
    bool clipCorners = false;
    std::function<void()> onOpen;
  };
  enum class Shown { placeholder, card, picture };

  explicit ChatThreadImageAttachment(Params params, QWidget* parent = nullptr);
  ~ChatThreadImageAttachment() override;

  // New inputs; the image loads again only when its id, address or room changed.
  void setParams(Params params);
  [[nodiscard]] const Params& params() const { return params_; }

  // Both dimensions known: scaled so the larger side is at most 312.5 (never
  // enlarged); otherwise 312.5 square.
  [[nodiscard]] static QSizeF displaySize(std::optional<double> width, std::optional<double> height);
  [[nodiscard]] QSizeF displaySize() const { return displaySize(params_.width, params_.height); }

  [[nodiscard]] Shown shown() const { return shown_; }
  // The placeholder's label or the card's text ("" for a bare spinner or a picture).
  [[nodiscard]] QString text() const { return text_; }
  [[nodiscard]] ThreadImagePicture* picture() const { return picture_; }
  // The context menu's entries now (none for web pictures and in the
  // narrow layout).
  [[nodiscard]] QStringList menuLabels() const;
  // The record shown, for the menu's actions.
  [[nodiscard]] const std::optional<ThreadImageRecord>& record() const { return record_; }
  [[nodiscard]] bool isTappable() const { return bool(params_.onOpen); }

  // What the menu's entries do.
  void copyImage() const;
  void saveImage();

  [[nodiscard]] QSize sizeHint() const override;

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void load();
  void showResult(const ThreadImageLookupResult& record, bool network);
  void showPlaceholder(const QString& label);
  void showCard(const QString& text);
  void showPicture(const ThreadImageRecord& record, bool network);
  void setContent(QWidget* content, Shown shown, const QString& text);

  Params params_;
  Shown shown_ = Shown::placeholder;
  QString text_;
  QPointer<QWidget> content_;
  QPointer<ThreadImagePicture> picture_;
  QPointer<studio::CoordinatedShadContextMenuRegion> menu_;
  std::optional<ThreadImageRecord> record_;
  std::uint64_t generation_ = 0;
  bool lookupDone_ = false;
  bool network_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// The placeholder of a thread image: a muted box with a centred 24 px
// spinner and, when given, a label 8 below it (at most two lines, elided).
[[nodiscard]] QWidget* buildThreadImagePlaceholder(QSize size, bool clipCorners, const QString& label,
                                                   QWidget* parent = nullptr);

// The zoom-in pointer of tappable images.
[[nodiscard]] const QCursor& threadImageZoomCursor();

}  // namespace tandrel::chat
