/*
 * Holds custom header extents as an immutable sorted sequence cut into shared chunks. A change
 * copies the affected chunk, edits and seals it, then passes the chunk list to fromChunks, which
 * rebuilds the running counts and sums. Lookups first search those per-chunk tables, then search
 * inside one chunk. Pixel positions combine the stored sums with the default extent for headers
 * that have no entry.
 */
#include "components/data_grid/custom_extents.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tandrel::data_grid {

// One run of entries, with indices ascending and extents parallel to them. Once published in a map
// it is shared as const, so edits go to a copy.
struct VuduriCustomExtents::Chunk {
  std::vector<std::int64_t> indices;
  std::vector<double> extents;
  std::vector<double> prefix;  // prefix[i]: sum of extents[0, i)
  bool irregular = false;      // holds a negative or non-finite extent

  // Must run after the last edit to the vectors, as it derives prefix and irregular from them.
  // Extents 10 and 5 give the prefix 0, 10, 15, one element longer than the extents.
  void seal() {
    prefix.assign(extents.size() + 1, 0.0);
    irregular = false;
    for (std::size_t i = 0; i < extents.size(); ++i) {
      prefix[i + 1] = prefix[i] + extents[i];
      if (!std::isfinite(extents[i]) || extents[i] < 0) irregular = true;
    }
  }
};

namespace {

// Chunks grow with the map, so that the list of chunks a change copies stays
// short too: about the square root of the entry count, at least 128.
std::size_t chunkTarget(std::size_t entries) {
  // The square root passes 128 only above 16384 entries; 1000000 entries give a target of 1000.
  return std::max<std::size_t>(128, std::size_t(std::sqrt(double(entries))));
}

}  // namespace

VuduriCustomExtents::Ptr VuduriCustomExtents::empty() {
  static const Ptr none = std::make_shared<VuduriCustomExtents>();
  return none;
}

// Needs sealed, non-empty chunks in ascending order, because it reads the front index and the last
// prefix of each. The count and sum tables get one element more than there are chunks, holding the
// totals.
VuduriCustomExtents::Ptr VuduriCustomExtents::fromChunks(
    std::vector<std::shared_ptr<const Chunk>> chunks) {
  auto out = std::make_shared<VuduriCustomExtents>();
  out->chunks_ = std::move(chunks);
  const auto n = out->chunks_.size();
  out->countBefore_.resize(n + 1);
  out->sumBefore_.resize(n + 1);
  out->firstIndex_.resize(n);
  std::size_t count = 0;
  double sum = 0;
  for (std::size_t c = 0; c < n; ++c) {
    const Chunk& chunk = *out->chunks_[c];
    out->countBefore_[c] = count;
    out->sumBefore_[c] = sum;
    out->firstIndex_[c] = chunk.indices.front();
    count += chunk.indices.size();
    sum += chunk.prefix.back();
    if (chunk.irregular) ++out->irregularChunks_;
  }
  out->countBefore_[n] = count;
  out->sumBefore_[n] = sum;
  out->size_ = count;
  return out;
}

VuduriCustomExtents::Ptr VuduriCustomExtents::fromHeaders(
    const std::vector<VuduriHeaderData>& headers) {
  if (headers.empty()) return empty();
  std::map<std::int64_t, double> sorted;
  // The map sorts the headers, and assignment lets the last duplicate win.
  for (const auto& h : headers) sorted[h.index] = h.extent;
  const auto target = chunkTarget(sorted.size());
  std::vector<std::shared_ptr<const Chunk>> chunks;
  auto chunk = std::make_shared<Chunk>();
  for (const auto& [index, extent] : sorted) {
    chunk->indices.push_back(index);
    chunk->extents.push_back(extent);
    if (chunk->indices.size() == target) {
      chunk->seal();
      chunks.push_back(std::move(chunk));
      // The move left the pointer null, so a new chunk is needed before the next entry.
      chunk = std::make_shared<Chunk>();
    }
  }
  if (!chunk->indices.empty()) {
    chunk->seal();
    chunks.push_back(std::move(chunk));
  }
  return fromChunks(std::move(chunks));
}

// Picks the last chunk starting at or before the index. An index below them all maps to chunk 0,
// so with() can insert it at the front there; the result alone doesn't show that the index has an
// entry.
std::size_t VuduriCustomExtents::chunkForIndex(std::int64_t index) const {
  auto it = std::upper_bound(firstIndex_.begin(), firstIndex_.end(), index);
  return it == firstIndex_.begin() ? 0 : std::size_t(it - firstIndex_.begin()) - 1;
}

// Needs a non-empty map and a position below size(). The closing total is left out of the search
// so the result names a real chunk. With counts 0, 128, 256, position 128 falls in chunk 1.
std::size_t VuduriCustomExtents::chunkForPosition(std::size_t position) const {
  auto it = std::upper_bound(countBefore_.begin(), countBefore_.end() - 1, position);
  return std::size_t(it - countBefore_.begin()) - 1;
}

std::optional<double> VuduriCustomExtents::extentOf(std::int64_t index) const {
  if (size_ == 0) return std::nullopt;
  const Chunk& chunk = *chunks_[chunkForIndex(index)];
  auto it = std::lower_bound(chunk.indices.begin(), chunk.indices.end(), index);
  if (it == chunk.indices.end() || *it != index) return std::nullopt;
  return chunk.extents[std::size_t(it - chunk.indices.begin())];
}

VuduriCustomExtents::Ptr VuduriCustomExtents::with(std::int64_t index, double extent) const {
  // With no chunks there is nothing to copy, so the first entry goes through the factory.
  if (size_ == 0) return fromHeaders({{index, extent}});
  const auto c = chunkForIndex(index);
  const Chunk& old = *chunks_[c];
  auto pos = std::size_t(std::lower_bound(old.indices.begin(), old.indices.end(), index) -
                         old.indices.begin());
  const bool present = pos < old.indices.size() && old.indices[pos] == index;
  // Returning this same map spares a copy and lets callers detect by pointer that nothing changed.
  // A NaN extent never compares equal, so setting it builds a new map each time.
  if (present && old.extents[pos] == extent) {
    return shared_from_this();
  }
  // Copies the old prefix too, which is stale until seal() runs below.
  auto changed = std::make_shared<Chunk>(old);
  if (present) {
    changed->extents[pos] = extent;
  } else {
    changed->indices.insert(changed->indices.begin() + std::ptrdiff_t(pos), index);
    changed->extents.insert(changed->extents.begin() + std::ptrdiff_t(pos), extent);
  }
  auto chunks = chunks_;
  // Splitting at twice the target keeps it rare. In a small map the limit is 256, so a chunk
  // reaching 257 entries is cut into 128 and 129.
  if (changed->indices.size() > 2 * chunkTarget(size_ + 1)) {
    const auto half = std::ptrdiff_t(changed->indices.size() / 2);
    auto right = std::make_shared<Chunk>();
    right->indices.assign(changed->indices.begin() + half, changed->indices.end());
    right->extents.assign(changed->extents.begin() + half, changed->extents.end());
    changed->indices.resize(std::size_t(half));
    changed->extents.resize(std::size_t(half));
    right->seal();
    // Inserted after c, so position c still names the left half, which is replaced below.
    chunks.insert(chunks.begin() + std::ptrdiff_t(c) + 1, std::move(right));
  }
  changed->seal();
  chunks[c] = std::move(changed);
  return fromChunks(std::move(chunks));
}

VuduriCustomExtents::Ptr VuduriCustomExtents::without(std::int64_t index) const {
  if (size_ == 0) return shared_from_this();
  const auto c = chunkForIndex(index);
  const Chunk& old = *chunks_[c];
  auto it = std::lower_bound(old.indices.begin(), old.indices.end(), index);
  if (it == old.indices.end() || *it != index) return shared_from_this();
  const auto pos = std::ptrdiff_t(it - old.indices.begin());
  auto chunks = chunks_;
  // A chunk's only entry takes the chunk with it, because fromChunks can't accept an empty one. If
  // no chunk is left, the shared empty map is returned.
  if (old.indices.size() == 1) {
    chunks.erase(chunks.begin() + std::ptrdiff_t(c));
    if (chunks.empty()) return empty();
  } else {
    auto changed = std::make_shared<Chunk>(old);
    changed->indices.erase(changed->indices.begin() + pos);
    changed->extents.erase(changed->extents.begin() + pos);
    changed->seal();
    chunks[c] = std::move(changed);
  }
  return fromChunks(std::move(chunks));
}

// The position must be below size(); it isn't checked here.
VuduriHeaderData VuduriCustomExtents::at(std::size_t position) const {
  const auto c = chunkForPosition(position);
  const Chunk& chunk = *chunks_[c];
  const auto i = position - countBefore_[c];
  return {chunk.indices[i], chunk.extents[i]};
}

std::size_t VuduriCustomExtents::countBelow(std::int64_t index) const {
  // Handles the empty map and indices at or below the first entry without touching a chunk.
  if (size_ == 0 || index <= firstIndex_.front()) return 0;
  const auto c = chunkForIndex(index);
  const Chunk& chunk = *chunks_[c];
  auto it = std::lower_bound(chunk.indices.begin(), chunk.indices.end(), index);
  return countBefore_[c] + std::size_t(it - chunk.indices.begin());
}

double VuduriCustomExtents::extentSumBefore(std::size_t position) const {
  // Positions at or past the end give the total, which is 0 for an empty map.
  if (position >= size_) return sumBefore_.back();
  const auto c = chunkForPosition(position);
  return sumBefore_[c] + chunks_[c]->prefix[position - countBefore_[c]];
}

double VuduriCustomExtents::offsetOf(std::int64_t index, double defaultExtent) const {
  const auto below = countBelow(index);
  // With entries 2 → 50 and 5 → 10 and a default of 20, header 4 has one entry below it: 50 + (4 -
  // 1) * 20 = 110.
  return extentSumBefore(below) + double(index - std::int64_t(below)) * defaultExtent;
}

double VuduriCustomExtents::startOf(std::size_t position, double defaultExtent) const {
  const auto c = chunkForPosition(position);
  const Chunk& chunk = *chunks_[c];
  const auto i = position - countBefore_[c];
  // The header's index minus its position is the number of default headers before it. With entries
  // 2 → 50 and 5 → 10 and a default of 20, position 1 starts at 50 + (5 - 1) * 20 = 130.
  return sumBefore_[c] + chunk.prefix[i] +
         double(chunk.indices[i] - std::int64_t(position)) * defaultExtent;
}

// Takes chunk and offset directly, so the pixel search avoids a chunk lookup at every probe.
double VuduriCustomExtents::endOf(std::size_t c, std::size_t i, double defaultExtent) const {
  const Chunk& chunk = *chunks_[c];
  const auto position = countBefore_[c] + i;
  const double start = sumBefore_[c] + chunk.prefix[i] +
                       double(chunk.indices[i] - std::int64_t(position)) * defaultExtent;
  return start + chunk.extents[i];
}

// Both searches rely on header ends never decreasing. With entries 2 → 50 and 5 → 10 and a default
// of 20, the ends are 90 and 140: pixel 90 gives position 0, pixel 91 gives position 1.
std::size_t VuduriCustomExtents::firstEndingAtOrAfter(double pixel, double defaultExtent) const {
  if (size_ == 0) return 0;
  // The first chunk whose last header ends at or after the pixel, then the
  // first such header inside it.
  std::size_t lo = 0, hi = chunks_.size();
  while (lo < hi) {
    const auto mid = lo + (hi - lo) / 2;
    if (endOf(mid, chunks_[mid]->indices.size() - 1, defaultExtent) < pixel) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == chunks_.size()) return size_;
  const auto c = lo;
  // The last entry is already known to qualify, so b starts on it and the search must land on a
  // real entry.
  std::size_t a = 0, b = chunks_[c]->indices.size() - 1;
  while (a < b) {
    const auto mid = a + (b - a) / 2;
    if (endOf(c, mid, defaultExtent) < pixel) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  return countBefore_[c] + a;
}

bool VuduriCustomExtents::Cursor::valid() const {
  // The end state is a chunk number equal to the chunk count; a default-made cursor has no owner
  // and is invalid too.
  return owner_ && chunk_ < owner_->chunks_.size();
}

// Call only while valid(), as the chunk and offset are used unchecked.
VuduriHeaderData VuduriCustomExtents::Cursor::entry() const {
  const Chunk& chunk = *owner_->chunks_[chunk_];
  return {chunk.indices[offset_], chunk.extents[offset_]};
}

std::size_t VuduriCustomExtents::Cursor::position() const {
  return valid() ? owner_->countBefore_[chunk_] + offset_ : owner_->size_;
}

void VuduriCustomExtents::Cursor::next() {
  if (!valid()) return;
  // Moves to the next chunk as soon as this one is used up, so a valid cursor always points at an
  // entry.
  if (++offset_ == owner_->chunks_[chunk_]->indices.size()) {
    ++chunk_;
    offset_ = 0;
  }
}

VuduriCustomExtents::Cursor VuduriCustomExtents::cursorAt(std::size_t position) const {
  Cursor cursor;
  // A plain pointer: the cursor doesn't keep the map alive, so the caller must hold it.
  cursor.owner_ = this;
  if (position >= size_) {
    cursor.chunk_ = chunks_.size();
    return cursor;
  }
  cursor.chunk_ = chunkForPosition(position);
  cursor.offset_ = position - countBefore_[cursor.chunk_];
  return cursor;
}

std::vector<std::int64_t> VuduriCustomExtents::orderedIndices() const {
  std::vector<std::int64_t> out;
  out.reserve(size_);
  for (const auto& chunk : chunks_) out.insert(out.end(), chunk->indices.begin(), chunk->indices.end());
  return out;
}

std::vector<VuduriHeaderData> VuduriCustomExtents::entries() const {
  std::vector<VuduriHeaderData> out;
  out.reserve(size_);
  for (auto cursor = cursorAt(0); cursor.valid(); cursor.next()) out.push_back(cursor.entry());
  return out;
}

std::size_t VuduriCustomExtents::chunksSharedWith(const VuduriCustomExtents& other) const {
  std::size_t shared = 0;
  for (const auto& chunk : chunks_) {
    // Compares pointers, so a chunk with equal contents but its own storage doesn't count.
    if (std::find(other.chunks_.begin(), other.chunks_.end(), chunk) != other.chunks_.end()) ++shared;
  }
  return shared;
}

// Walks both maps in step, since equal maps may be cut into chunks at different places.
bool VuduriCustomExtents::equals(const VuduriCustomExtents& other) const {
  if (this == &other) return true;
  if (size_ != other.size_) return false;
  std::size_t ca = 0, ia = 0, cb = 0, ib = 0;
  while (ca < chunks_.size() && cb < other.chunks_.size()) {
    const Chunk& a = *chunks_[ca];
    const Chunk& b = *other.chunks_[cb];
    // The shortcut needs both sides at the start of the same chunk. It also counts a shared chunk
    // holding NaN as equal, which the comparison by value below would not.
    if (ia == 0 && ib == 0 && &a == &b) {
      ++ca;
      ++cb;
      continue;
    }
    if (a.indices[ia] != b.indices[ib] || !(a.extents[ia] == b.extents[ib])) return false;
    if (++ia == a.indices.size()) {
      ++ca;
      ia = 0;
    }
    if (++ib == b.indices.size()) {
      ++cb;
      ib = 0;
    }
  }
  // Sizes match, so both walks run out together and no entry is left uncompared.
  return true;
}

}  // namespace tandrel::data_grid
