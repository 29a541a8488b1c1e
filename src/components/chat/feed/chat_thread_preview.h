#pragma once

// The preview of a stored file in the thread: an image path shows the
// picture cropped into a 312.5 px square with rounded corners (an empty box
// until the storage's address of it arrives, and for good when none can be
// had); any other path a file card with its name.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class ChatThreadPreview final : public QWidget {
public:
  static constexpr int kImageSide = 313;  // 312.5 logical pixels, rounded up
  static constexpr int kRadius = 16;

  ChatThreadPreview(RoomClient* room, const QString& path, QWidget* parent = nullptr);
  ~ChatThreadPreview() override;

  [[nodiscard]] const QString& path() const { return path_; }
  [[nodiscard]] bool showsImage() const { return image_; }
  // The picture's view once its address arrived, or null.
  [[nodiscard]] QWidget* picture() const { return picture_; }
  // The file card, or null for images.
  [[nodiscard]] QWidget* card() const { return card_; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void showPicture(const QString& address);

  QString path_;
  bool image_;
  QPointer<QWidget> picture_;
  QWidget* card_ = nullptr;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
