#pragma once

// HEIC and HEIF pictures, which Qt's own readers do not decode: a reader
// handler over libheif with the same bounds as every other reader here (an
// allocation limit, and decoding to a scaled size when one is asked for).

#include <QImageIOHandler>
#include <QSize>

namespace tandrel::chat {

class HeifImageHandler final : public QImageIOHandler {
public:
  // Whether the bytes start like a HEIF file (an "ftyp" box of a HEIF brand).
  [[nodiscard]] static bool canRead(QIODevice* device);

  // The largest decoded picture, in bytes (width × height × 4).
  void setAllocationLimit(qint64 bytes) { allocationLimit_ = bytes; }

  bool canRead() const override;
  bool read(QImage* image) override;
  [[nodiscard]] QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;
  [[nodiscard]] bool supportsOption(ImageOption option) const override;

private:
  bool readSize() const;

  qint64 allocationLimit_ = qint64(256) << 20;
  QSize scaledSize_;
  mutable QByteArray bytes_;
  mutable QSize size_;
};

}  // namespace tandrel::chat
