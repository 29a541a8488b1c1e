/*
 * Decompresses one IPC buffer, which may hold several frames back to back, and insists on an exact
 * output length. The codec number picks a streaming loop; both loops ask Output for space, let the
 * library fill it, report the count with advance(), and end in finish(), which checks the total.
 * Memory starts from a guess based on the compressed size and doubles on demand, unless a frame
 * header confirms the expected length and the full size is reserved at once.
 */
#include "arrow/compression.h"

#include "arrow/exceptions.h"
#include "core/errors.h"

#include <lz4frame.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tandrel {

namespace {

// Collects decompressed bytes: up to `expected` into the result, anything
// beyond only counted (through a small scratch area) so that the reported
// size is exact without allocating it.
class Output final {
public:
  // 64 MiB: how far past the expected length output is still counted for the exact error text
  // before decoding is abandoned.
  static constexpr std::size_t kCountedExcess = std::size_t(64) << 20;

  // Starts with four times the compressed size, at least 64 KiB and at most the expected length:
  // 100 KiB of input expected to give 1 MiB starts at 400 KiB.
  Output(std::int64_t expected, std::size_t compressedSize) : expected_(std::size_t(expected)) {
    const std::size_t guess = std::max<std::size_t>(std::size_t(64) << 10, compressedSize * 4);
    bytes_.resize(std::min(expected_, guess));
  }

  void reserveExactly() { bytes_.resize(expected_); }

  // Where the next bytes go, and how many fit.
  std::uint8_t* next() {
    // Growing may move the storage, so a pointer from an earlier call is stale, and room() must be
    // asked after next().
    grow();
    return written_ < expected_ ? bytes_.data() + written_ : scratch_;
  }
  // Once the expected bytes are written the scratch area is offered over and over, so excess
  // output is overwritten and only its size survives.
  std::size_t room() const { return written_ < expected_ ? bytes_.size() - written_ : sizeof scratch_; }

  // count must not exceed the last room(), which keeps written_ at or below expected_.
  void advance(std::size_t count) {
    if (written_ < expected_) {
      written_ += count;
    } else {
      extra_ += count;
      // Counting is cheap but not free: a small frame can expand to gigabytes.
      if (extra_ > kCountedExcess) {
        throw FormatError("output exceeds the expected " + std::to_string(expected_) + " bytes by more than " +
                          std::to_string(kCountedExcess));
      }
    }
  }

  std::vector<std::uint8_t> finish(std::int64_t expected) {
    // Excess is counted only after written_ reaches expected_, so a matching total means extra_ is
    // 0.
    const std::size_t total = written_ + extra_;
    if (total != expected_) {
      throw ArrowIpcFormatException("compressed IPC buffer decoded to " + std::to_string(total) +
                                    " bytes, expected " + std::to_string(expected));
    }
    bytes_.resize(written_);
    // A member is not moved implicitly on return; without std::move the whole vector would be
    // copied. The object is spent afterwards.
    return std::move(bytes_);
  }

private:
  void grow() {
    // Grows only when the current space is full and the expected length is not yet reached.
    if (written_ < bytes_.size() || bytes_.size() >= expected_) return;
    // The minimum of 1 lets doubling get going from an empty vector.
    bytes_.resize(std::min(expected_, std::max<std::size_t>(bytes_.size() * 2, 1)));
  }

  std::size_t expected_;
  std::vector<std::uint8_t> bytes_;
  std::size_t written_ = 0;
  std::size_t extra_ = 0;
  std::uint8_t scratch_[16 << 10];
};

// A frame that states its content size is held to it before anything is
// decoded; the text is the one decoding would give.
void checkContentSize(unsigned long long stated, std::int64_t expected) {
  if (stated != (unsigned long long)(expected)) {
    throw ArrowIpcFormatException("compressed IPC buffer decoded to " + std::to_string(stated) + " bytes, expected " +
                                  std::to_string(expected));
  }
}

std::vector<std::uint8_t> decompressZstd(const std::uint8_t* data, std::size_t size, std::int64_t expected) {
  // Held on the heap because the object carries its 16 KiB scratch area inside.
  auto output = std::make_unique<Output>(expected, size);
  // A single frame that states its content size must state the expected one.
  const unsigned long long stated = ZSTD_getFrameContentSize(data, size);
  if (stated == ZSTD_CONTENTSIZE_ERROR) throw FormatError("invalid Zstandard frame");
  const std::size_t frameSize = ZSTD_findFrameCompressedSize(data, size);
  // The stated size is compared only if this frame spans the whole input; with several frames it
  // would cover just a part of the total.
  if (stated != ZSTD_CONTENTSIZE_UNKNOWN && !ZSTD_isError(frameSize) && frameSize == size) {
    checkContentSize(stated, expected);
    output->reserveExactly();
  }
  std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!stream) throw std::bad_alloc();
  ZSTD_initDStream(stream.get());
  ZSTD_inBuffer in{data, size, 0};
  std::size_t hint = 1;
  // A hint of 0 means a frame is complete and flushed. Remaining input then starts another frame,
  // while a nonzero hint with no input left still needs a pass to drain output or detect
  // truncation.
  while (in.pos < in.size || hint != 0) {
    // Braced initializers run left to right, so next() has grown the buffer before room() measures
    // it.
    ZSTD_outBuffer out{output->next(), output->room(), 0};
    const std::size_t before = in.pos;
    hint = ZSTD_decompressStream(stream.get(), &out, &in);
    if (ZSTD_isError(hint)) throw FormatError(ZSTD_getErrorName(hint));
    output->advance(out.pos);
    // No input taken and no output made in an unfinished frame means further calls cannot
    // progress; without this check the loop would not end.
    if (hint != 0 && in.pos == before && out.pos == 0) throw FormatError("truncated Zstandard frame");
  }
  return output->finish(expected);
}

std::vector<std::uint8_t> decompressLz4Frame(const std::uint8_t* data, std::size_t size, std::int64_t expected) {
  auto output = std::make_unique<Output>(expected, size);
  LZ4F_dctx* raw = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&raw, LZ4F_VERSION))) throw std::bad_alloc();
  std::unique_ptr<LZ4F_dctx, decltype(&LZ4F_freeDecompressionContext)> context(raw, LZ4F_freeDecompressionContext);
  std::size_t position = 0;
  bool frameStart = true;
  // Nonzero at the start so that empty input still enters the loop.
  std::size_t hint = 1;
  while (position < size || hint != 0) {
    if (frameStart) {
      // A frame that states its content size must state the expected one.
      LZ4F_frameInfo_t info{};
      std::size_t consumed = size - position;
      const std::size_t result = LZ4F_getFrameInfo(context.get(), &info, data + position, &consumed);
      if (LZ4F_isError(result)) throw FormatError(LZ4F_getErrorName(result));
      position += consumed;
      // The LZ4 frame library reports 0 when the header states no content size.
      if (info.contentSize != 0) {
        checkContentSize(info.contentSize, expected);
        // Holds only when the header began at offset 0, that is for the first frame.
        if (position == consumed) output->reserveExactly();
      }
      frameStart = false;
      hint = result;
      if (result == 0) {
        frameStart = true;
        continue;
      }
    }
    std::uint8_t* target = output->next();
    std::size_t produced = output->room();
    std::size_t consumed = size - position;
    // Both counts go in as capacities and come back as the bytes actually produced and consumed.
    hint = LZ4F_decompress(context.get(), target, &produced, data + position, &consumed, nullptr);
    if (LZ4F_isError(hint)) throw FormatError(LZ4F_getErrorName(hint));
    position += consumed;
    output->advance(produced);
    if (hint == 0) {
      frameStart = true;
    } else if (consumed == 0 && produced == 0) {
      throw FormatError("truncated LZ4 frame");
    }
  }
  return output->finish(expected);
}

}  // namespace

std::vector<std::uint8_t> decompressArrowIpcBuffer(int codec, const std::uint8_t* data, std::size_t size,
                                                   std::int64_t expectedLength) {
  if (codec == 0 || codec == 1) {
    // An empty buffer needs no frame at all. The codec is tested first so that an unknown one is
    // still rejected below.
    if (size == 0 && expectedLength == 0) return {};
  }
  switch (codec) {
    case 0: return decompressLz4Frame(data, size, expectedLength);
    case 1: return decompressZstd(data, size, expectedLength);
    default: throw ArgumentError("codec", "unsupported codec", std::to_string(codec));
  }
}

}  // namespace tandrel
