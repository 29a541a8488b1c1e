/*
 * Decodes the primary picture of a HEIF file with libheif behind Qt's image handler interface.
 * readSize pulls the whole device into bytes_ and caches the size; read and the Size option both
 * go through it, so they work in either order. The scaled size and the allocation limit have to be
 * set before read to take effect.
 */
#include "components/chat/images/chat_thread_image_heif.h"

#include <QImage>
#include <QIODevice>
#include <QVariant>

#include <libheif/heif.h>

#include <memory>

namespace tandrel::chat {
namespace {

// These deleters tie libheif's C objects to scope, so the early returns below release them.
struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleFree {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageFree {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Image = std::unique_ptr<heif_image, ImageFree>;

// The primary picture of the file, or null.
Handle primaryHandle(const Context& context, const QByteArray& bytes) {
  if (!context) return nullptr;
  // libheif keeps pointing into these bytes, so they must outlive the context and its handle.
  // Callers pass the bytes_ member for that reason.
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
          .code != heif_error_Ok) {
    return nullptr;
  }
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok) return nullptr;
  return Handle(handle);
}

}  // namespace

bool HeifImageHandler::canRead(QIODevice* device) {
  if (!device) return false;
  // Peeking leaves the device's position alone. Bytes 0 to 3 hold the box length, so the box type
  // starts at 4 and the major brand at 8.
  const QByteArray head = device->peek(12);
  if (head.size() < 12 || head.mid(4, 4) != "ftyp") return false;
  const QByteArray brand = head.mid(8, 4);
  return brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
         brand == "hevx" || brand == "mif1" || brand == "msf1";
}

bool HeifImageHandler::canRead() const { return canRead(device()); }

// The device is read to its end, so a second read would find nothing; once the size is known,
// later calls return early and use bytes_.
bool HeifImageHandler::readSize() const {
  if (size_.isValid()) return true;
  if (!device()) return false;
  bytes_ = device()->readAll();
  Context context(heif_context_alloc());
  const Handle handle = primaryHandle(context, bytes_);
  if (!handle) return false;
  size_ = QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
  return size_.isValid() && !size_.isEmpty();
}

bool HeifImageHandler::read(QImage* image) {
  if (!readSize()) return false;
  // Checked before decoding, on the full size and in 64 bits. 8192 × 8192 × 4 is exactly the
  // default 256 MB and still passes.
  if (qint64(size_.width()) * size_.height() * 4 > allocationLimit_) return false;
  Context context(heif_context_alloc());
  const Handle handle = primaryHandle(context, bytes_);
  if (!handle) return false;
  heif_image* decoded = nullptr;
  if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
      heif_error_Ok) {
    return false;
  }
  const Image picture(decoded);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(picture.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(picture.get(), heif_channel_interleaved);
  if (!plane || width <= 0 || height <= 0) return false;
  // The QImage only borrows the plane, which picture frees on return, so a deep copy is needed.
  // The stride is passed because rows may be padded.
  QImage result = QImage(plane, width, height, stride, QImage::Format_RGBA8888).copy();
  if (result.isNull()) return false;
  // The picture is decoded whole and scaled afterwards, so a small target does not lower the
  // memory the decode needs.
  if (scaledSize_.isValid() && !scaledSize_.isEmpty() && scaledSize_ != result.size()) {
    result = result.scaled(scaledSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  *image = std::move(result);
  return true;
}

QVariant HeifImageHandler::option(ImageOption option) const {
  // If the size cannot be read, this falls through to an empty QVariant, whose toSize is invalid;
  // decodeHeif tests for that.
  if (option == Size && readSize()) return size_;
  if (option == ScaledSize) return scaledSize_;
  return {};
}

void HeifImageHandler::setOption(ImageOption option, const QVariant& value) {
  if (option == ScaledSize) scaledSize_ = value.toSize();
}

bool HeifImageHandler::supportsOption(ImageOption option) const { return option == Size || option == ScaledSize; }

}  // namespace tandrel::chat
