#pragma once

#include <cstdint>
#include <cstring>

namespace tandrel {

// Arrow buffers and FlatBuffer tables hold little-endian values at any byte
// offset; copying them out is the one defined way to read them.
template <class T>
T loadUnaligned(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace tandrel
