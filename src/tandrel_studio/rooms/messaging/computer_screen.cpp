/*
 * Pushed frames pass through one waiting slot to a worker, and each finished decode starts the
 * next.
 */
#include "tandrel_studio/rooms/messaging/computer_screen.h"

#include "async/uncaught.h"
#include "async/worker.h"

#include <QBuffer>
#include <QImageReader>

namespace tandrel::studio {

ComputerScreen::ComputerScreen() = default;
ComputerScreen::~ComputerScreen() = default;

QImage ComputerScreen::decode(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kAllocationLimitMb);
  return reader.read();
}

void ComputerScreen::push(QByteArray bytes) {
  // If A is decoding and B then C arrive, C replaces B: one frame is dropped and two are decoded.
  if (waiting_) ++dropped_;
  waiting_ = std::move(bytes);
  if (!decoding_) decodeNext();
}

void ComputerScreen::decodeNext() {
  if (!waiting_) return;
  QByteArray bytes = std::move(*waiting_);
  waiting_.reset();
  decoding_ = true;
  // The callback may run after this object is gone, so it tests this token before touching any
  // member.
  std::weak_ptr<char> alive = alive_;
  async::runOnWorker<QImage>([bytes] { return decode(bytes); })
      .listen([this, alive](const async::Future<QImage>& outcome) {
        if (alive.expired()) return;
        decoding_ = false;
        if (!outcome.hasError() && !outcome.get().isNull()) {
          image_ = outcome.get();
          ++decoded_;
          async::runGuarded([this] { notifyListeners(); }, "computer screen listener");
        }
        // This runs after a failed decode too, so one bad frame does not stall the queue.
        decodeNext();
      });
}

}  // namespace tandrel::studio
