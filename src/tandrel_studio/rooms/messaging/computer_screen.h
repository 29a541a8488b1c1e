#pragma once

// The latest screen image an agent sent ("computer_screen"), decoded off the
// event loop with an allocation limit. Frames that arrive while one decodes
// wait in a single slot that each newer frame replaces, so a fast sender
// costs one decode at a time and only the newest frame is shown. Bytes that
// are no image leave the last image in place. Listeners hear of each new
// image.

#include "core/change_emitter.h"

#include <QByteArray>
#include <QImage>

#include <memory>
#include <optional>

namespace tandrel::studio {

class ComputerScreen final : public ChangeEmitter {
public:
  // Megabytes a decoded frame may take (a 4K RGBA frame is about 32).
  static constexpr int kAllocationLimitMb = 64;

  ComputerScreen();
  ~ComputerScreen() override;

  [[nodiscard]] const QImage& image() const { return image_; }
  // Frames decoded into an image, and frames dropped for a newer one.
  [[nodiscard]] int decodedFrames() const { return decoded_; }
  [[nodiscard]] int droppedFrames() const { return dropped_; }
  [[nodiscard]] bool isDecoding() const { return decoding_; }

  void push(QByteArray bytes);

  [[nodiscard]] static QImage decode(const QByteArray& bytes);

private:
  void decodeNext();

  QImage image_;
  std::optional<QByteArray> waiting_;
  bool decoding_ = false;
  int decoded_ = 0;
  int dropped_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::studio
