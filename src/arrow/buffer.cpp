/*
 * Each factory moves the bytes into a shared heap holder before taking the data pointer, so the
 * window points at storage that owner_ keeps alive through copies and slices.
 */
#include "arrow/buffer.h"

#include <cstring>

namespace tandrel {

ArrowBuffer ArrowBuffer::fromBytes(QByteArray bytes) {
  auto holder = std::make_shared<const QByteArray>(std::move(bytes));
  ArrowBuffer out;
  out.data_ = reinterpret_cast<const std::uint8_t*>(holder->constData());
  out.size_ = std::size_t(holder->size());
  out.owner_ = std::move(holder);
  return out;
}

ArrowBuffer ArrowBuffer::fromVector(std::vector<std::uint8_t> bytes) {
  auto holder = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  ArrowBuffer out;
  out.data_ = holder->data();
  out.size_ = holder->size();
  out.owner_ = std::move(holder);
  return out;
}

ArrowBuffer ArrowBuffer::copyOf(const void* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // memcpy needs valid pointers even for zero bytes, so an empty copy skips it.
  if (size) std::memcpy(bytes.data(), data, size);
  return fromVector(std::move(bytes));
}

ArrowBuffer ArrowBuffer::slice(std::size_t offset, std::size_t length) const {
  ArrowBuffer out;
  out.owner_ = owner_;
  // Offsets count from this window, not from the start of the storage.
  out.data_ = data_ + offset;
  out.size_ = length;
  return out;
}

}  // namespace tandrel
