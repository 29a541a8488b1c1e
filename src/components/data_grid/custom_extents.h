#pragma once

// The headers of one axis whose extent differs from the default, in
// ascending index order, as an immutable value that is cheap to change.
//
// Entries live in chunks of a few hundred that states share: changing one
// header copies its chunk and the short list of chunks, never the whole map,
// so a resize drag over a table with many custom extents stays cheap on
// every pointer move. Each chunk keeps running sums of its extents, so the
// offset of a header and the header at a pixel are binary searches over
// these prefix sums instead of a walk over every custom header before them.

#include "components/data_grid/header_data.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::data_grid {

class VuduriCustomExtents final : public std::enable_shared_from_this<VuduriCustomExtents> {
  struct Chunk;

public:
  using Ptr = std::shared_ptr<const VuduriCustomExtents>;

  [[nodiscard]] static Ptr empty();
  // A later entry for an index replaces an earlier one.
  [[nodiscard]] static Ptr fromHeaders(const std::vector<VuduriHeaderData>& headers);

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool isEmpty() const { return size_ == 0; }
  [[nodiscard]] std::optional<double> extentOf(std::int64_t index) const;

  // A map with `index` set to `extent` (this map itself when nothing changes).
  [[nodiscard]] Ptr with(std::int64_t index, double extent) const;
  // A map without `index` (this map itself when it has no such entry).
  [[nodiscard]] Ptr without(std::int64_t index) const;

  // Positions count entries in ascending index order, from 0.
  [[nodiscard]] VuduriHeaderData at(std::size_t position) const;
  // The number of entries whose index is below `index`.
  [[nodiscard]] std::size_t countBelow(std::int64_t index) const;
  // The sum of the extents of the entries before `position`.
  [[nodiscard]] double extentSumBefore(std::size_t position) const;
  // Where header `index` starts, from header 0, when every header without
  // an entry is `defaultExtent` long: the extents of the entries below it
  // plus the default for the others.
  [[nodiscard]] double offsetOf(std::int64_t index, double defaultExtent) const;
  // The leading edge of the header at `position` when every other header is
  // `defaultExtent` long.
  [[nodiscard]] double startOf(std::size_t position, double defaultExtent) const;
  // The first position whose header ends at or after `pixel` (size() when
  // none does). Meaningful when `hasOnlyPlainExtents()` and the default
  // extent is positive.
  [[nodiscard]] std::size_t firstEndingAtOrAfter(double pixel, double defaultExtent) const;
  // Every extent is finite and not negative, so header edges grow with the
  // index and binary searches apply.
  [[nodiscard]] bool hasOnlyPlainExtents() const { return irregularChunks_ == 0; }

  // In ascending index order, from a position.
  class Cursor final {
  public:
    [[nodiscard]] bool valid() const;
    [[nodiscard]] VuduriHeaderData entry() const;
    [[nodiscard]] std::size_t position() const;
    void next();

  private:
    friend class VuduriCustomExtents;
    const VuduriCustomExtents* owner_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t offset_ = 0;
  };
  [[nodiscard]] Cursor cursorAt(std::size_t position) const;

  [[nodiscard]] std::vector<std::int64_t> orderedIndices() const;
  [[nodiscard]] std::vector<VuduriHeaderData> entries() const;

  // Same keys with equal extents. Chunks two maps share compare at once.
  [[nodiscard]] bool equals(const VuduriCustomExtents& other) const;

  // The number of chunks; a change copies one chunk and this many pointers.
  [[nodiscard]] std::size_t chunkCount() const { return chunks_.size(); }
  // How many of this map's chunks `other` holds too (not copies: the same).
  [[nodiscard]] std::size_t chunksSharedWith(const VuduriCustomExtents& other) const;

  VuduriCustomExtents() = default;  // empty; use the factories

private:
  [[nodiscard]] std::size_t chunkForIndex(std::int64_t index) const;
  [[nodiscard]] std::size_t chunkForPosition(std::size_t position) const;
  [[nodiscard]] double endOf(std::size_t chunk, std::size_t offset, double defaultExtent) const;
  [[nodiscard]] static Ptr fromChunks(std::vector<std::shared_ptr<const Chunk>> chunks);

  std::vector<std::shared_ptr<const Chunk>> chunks_;
  std::vector<std::size_t> countBefore_{0};  // per chunk, plus the total
  std::vector<double> sumBefore_{0.0};       // per chunk, plus the total
  std::vector<std::int64_t> firstIndex_;  // per chunk
  std::size_t size_ = 0;
  std::size_t irregularChunks_ = 0;
};

}  // namespace tandrel::data_grid
