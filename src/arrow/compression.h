#pragma once

// Decompression of IPC body buffers: codec 0 is the LZ4 frame format, codec
// 1 Zstandard. Output memory grows with what the frames really produce (never
// beyond the expected length), so a stated length alone allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel {

// The largest uncompressed buffer the reader accepts (2 GiB).
inline constexpr std::int64_t kMaxArrowIpcDecompressedBytes = std::int64_t(1) << 31;

// Decompresses `data` that should yield `expectedLength` bytes. An unknown
// codec throws ArgumentError ("codec", "unsupported codec"); damaged input, or
// a frame whose own content size differs from `expectedLength`, throws
// FormatError with the codec's complaint; output of another length throws
// ArrowIpcFormatException "compressed IPC buffer decoded to N bytes, expected M".
[[nodiscard]] std::vector<std::uint8_t> decompressArrowIpcBuffer(int codec, const std::uint8_t* data,
                                                                 std::size_t size, std::int64_t expectedLength);

}  // namespace tandrel
