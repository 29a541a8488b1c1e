/*
 * Gives each arena a first block, reusing the one kept on the thread when it is large enough, and
 * hands that block back on destruction. The kept slot belongs to one thread and needs no lock; its
 * own destructor frees the block when the thread ends.
 */
#include "yaml/arena.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TANDREL_POISON(data, size) ASAN_POISON_MEMORY_REGION(data, size)
#define TANDREL_UNPOISON(data, size) ASAN_UNPOISON_MEMORY_REGION(data, size)
#else
#define TANDREL_POISON(data, size) ((void)(data), (void)(size))
#define TANDREL_UNPOISON(data, size) ((void)(data), (void)(size))
#endif

namespace tandrel::yaml {
namespace {

constexpr std::align_val_t kAlignment{alignof(std::max_align_t)};

void freeBlock(const Arena::Block& block) {
  if (!block.data) return;
  TANDREL_UNPOISON(block.data, block.size);
  ::operator delete(block.data, kAlignment);
}

// The block kept from the last arena released on this thread.
struct KeptBlock {
  Arena::Block block;
  ~KeptBlock() { freeBlock(block); }
};
thread_local KeptBlock kept;

Arena::Block takeFirstBlock(std::size_t expected) {
  auto size = expected < Arena::kMinBlock ? Arena::kMinBlock : expected;
  // Rounds up to whole multiples of 64 KiB: 70000 expected bytes give 131072.
  size = (size + Arena::kMinBlock - 1) / Arena::kMinBlock * Arena::kMinBlock;
  if (kept.block.data && kept.block.size >= size) {
    TANDREL_UNPOISON(kept.block.data, kept.block.size);
    // Emptying the slot keeps a second arena alive on this thread from getting the same block.
    return std::exchange(kept.block, {});
  }
  return {::operator new(size, kAlignment), size};
}

}  // namespace

Arena::Arena(std::size_t expected)
    : first_(takeFirstBlock(expected)), memory_(first_.data, first_.size) {}

Arena::~Arena() {
  memory_.release();
  // The larger block wins; with nothing kept the size to beat is 0.
  if (first_.size <= kKeptBlockLimit && first_.size > kept.block.size) {
    freeBlock(kept.block);
    // A view that outlived its load then still fails under AddressSanitizer.
    TANDREL_POISON(first_.data, first_.size);
    kept.block = first_;
  } else {
    freeBlock(first_);
  }
}

}  // namespace tandrel::yaml
