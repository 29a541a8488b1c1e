#pragma once

// Column arrays with per-cell access. Decoded arrays are thin objects over
// windows of the IPC message bytes; a cell is converted into an `ArrowValue`
// only when it is read (`at`), so reading one cell of a large column costs
// one cell. Scans of fixed-width columns skip the cells altogether: the
// stored values as a span (`ArrowBufferBackedArray::valuesAs`) and the
// valid slots as ranges (`ArrowValidity::forEachValidRange`). Constructors check that the buffers can hold the slots they claim
// (ArrowIpcFormatException otherwise); reads past the end of a buffer while a
// cell is decoded fail with RangeError, and a slot outside the array with a
// RangeError naming "index".

#include "arrow/buffer.h"
#include "arrow/data_types.h"
#include "arrow/values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tandrel {

// Reading one cell of a list or map materialises at most its array's cell
// limit of items, nested lists and maps included; a cell that would hold
// more fails with ArrowIpcFormatException. Children without buffers (a null
// column, for one) can claim any length, so a small stream could otherwise
// make one cell of billions of values. The reader allows 8 items per byte of
// the stream, and never fewer than this default.
inline constexpr std::int64_t kMaxArrowCellValues = std::int64_t(1) << 20;

class ArrowArray;
using ArrowArrayPtr = std::shared_ptr<const ArrowArray>;

// The abstract base of a column or child column.
class ArrowArray {
public:
  virtual ~ArrowArray() = default;
  ArrowArray(const ArrowArray&) = delete;
  ArrowArray& operator=(const ArrowArray&) = delete;

  [[nodiscard]] const ArrowField& field() const { return field_; }
  [[nodiscard]] const std::string& name() const { return field_.name(); }
  [[nodiscard]] std::int64_t length() const { return length_; }

  // The cell at `index`; null for a null slot.
  [[nodiscard]] virtual ArrowValue at(std::int64_t index) const = 0;
  [[nodiscard]] ArrowValue operator[](std::int64_t index) const { return at(index); }
  // Whether the slot is null, without converting the cell where the layout
  // allows it.
  [[nodiscard]] virtual bool isNull(std::int64_t index) const { return at(index).isNull(); }
  // Every cell in slot order.
  [[nodiscard]] std::vector<ArrowValue> values() const;

protected:
  ArrowArray(ArrowField field, std::int64_t length);
  // RangeError naming "index" for a slot outside 0 … length − 1.
  void checkIndex(std::int64_t index) const;

private:
  ArrowField field_;
  std::int64_t length_;
};

// The per-slot validity of a layout: every slot is valid when the null count
// is 0 or there is no bitmap, else bit (slot mod 8) of byte (slot div 8).
class ArrowValidity final {
public:
  ArrowValidity() = default;
  // Checks that the bitmap holds `length` bits when it decides anything.
  ArrowValidity(const ArrowField& field, std::int64_t length, ArrowBuffer bitmap, std::int64_t nullCount);
  [[nodiscard]] bool isValid(std::int64_t slot) const {
    return allValid_ || (bitmap_.data()[slot >> 3] >> (slot & 7)) & 1;
  }
  [[nodiscard]] bool allValid() const { return allValid_; }
  [[nodiscard]] const ArrowBuffer& bitmap() const { return bitmap_; }
  [[nodiscard]] std::int64_t nullCount() const { return nullCount_; }

  // Calls `visit(begin, end)` for each maximal range [begin, end) of valid
  // slots among 0 … length − 1, in slot order; `length` is at most the one
  // this validity was built for. The bitmap is read a 64-bit word at a time:
  // a word of valid slots only extends the current range and a word of nulls
  // only ends it, so a column without nulls is one call, and a caller's loop
  // over each range runs without a test per slot.
  template <class Visit>
  void forEachValidRange(std::int64_t length, Visit&& visit) const;

private:
  // Bits [first, first + count) of the bitmap, count in 1 … 64, bit 0 first;
  // reads only bytes that hold some of them, and clears the bits past
  // `count` so that a word of valid slots compares equal to a full mask.
  [[nodiscard]] std::uint64_t word(std::int64_t first, std::int64_t count) const {
    std::uint64_t bits = 0;
    const std::uint8_t* at = bitmap_.data() + (first >> 3);
    if (count == 64) {
      std::memcpy(&bits, at, 8);
      return bits;
    }
    std::memcpy(&bits, at, std::size_t((count + 7) >> 3));
    return bits & ((std::uint64_t(1) << count) - 1);
  }

  ArrowBuffer bitmap_;
  std::int64_t nullCount_ = 0;
  bool allValid_ = true;
};

template <class Visit>
void ArrowValidity::forEachValidRange(std::int64_t length, Visit&& visit) const {
  if (length <= 0) return;
  if (allValid_) {
    visit(std::int64_t(0), length);
    return;
  }
  std::int64_t open = -1;  // start of the range not yet reported, −1 when none
  for (std::int64_t base = 0; base < length; base += 64) {
    const std::int64_t count = std::min<std::int64_t>(64, length - base);
    const std::uint64_t bits = word(base, count);
    const std::uint64_t full = count == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
    if (bits == full) {
      if (open < 0) open = base;
      continue;
    }
    std::int64_t at = 0;  // bits below `at` are accounted for
    while (at < count) {
      const std::uint64_t rest = bits >> at;
      if (open >= 0) {
        at += std::countr_one(rest);
        if (at >= count) break;
        visit(open, base + at);
        open = -1;
      } else {
        at += std::countr_zero(rest);  // 64 once no valid slot is left
        if (at >= count) break;
        open = base + at;
      }
    }
  }
  if (open >= 0) visit(open, length);
}

// Ready values: null columns (all slots null, nothing stored), appended
// dictionary deltas, and columns built in memory for the writer.
class ArrowValueArray final : public ArrowArray {
public:
  ArrowValueArray(ArrowField field, std::vector<ArrowValue> values);
  // `length` null slots.
  [[nodiscard]] static std::shared_ptr<const ArrowValueArray> nulls(ArrowField field, std::int64_t length);

  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  // The values as stored, when they are also the cells (no extension
  // decoding, not an all-null column); null otherwise.
  [[nodiscard]] const std::vector<ArrowValue>* cells() const {
    return json_ || std::int64_t(values_.size()) != length() ? nullptr : &values_;
  }

private:
  ArrowValueArray(ArrowField field, std::int64_t length);
  std::vector<ArrowValue> values_;  // empty for an all-null column
  bool json_;
};

// Fixed-width cells: bool, integers, floats, decimals, dates, times,
// timestamps, durations, intervals and fixed-size binary.
class ArrowBufferBackedArray final : public ArrowArray {
public:
  ArrowBufferBackedArray(ArrowField field, std::int64_t length, ArrowBuffer validity, ArrowBuffer values,
                         std::int64_t nullCount);

  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  [[nodiscard]] bool isNull(std::int64_t index) const override;
  // For integer columns: the cell as a 64-bit integer (uint64 above the
  // signed range clamped), none for a null slot.
  [[nodiscard]] std::optional<std::int64_t> integerAt(std::int64_t index) const;
  [[nodiscard]] const ArrowBuffer& validityBuffer() const { return validity_.bitmap(); }
  [[nodiscard]] const ArrowBuffer& valuesBuffer() const { return values_; }
  [[nodiscard]] std::int64_t nullCount() const { return validity_.nullCount(); }
  [[nodiscard]] const ArrowValidity& validity() const { return validity_; }

  // The stored values, element i for slot i (a null slot holds whatever the
  // writer left there: pair with `validity`). `T` is the column's stored
  // type: the integer of the column's width and signedness (dates, times,
  // timestamps and durations store int32 or int64), float or double; any
  // other `T`, and columns of other types, fail with TypeError. The length
  // was checked when the array was built, and the view stays valid while
  // the array lives.
  template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
  [[nodiscard]] std::span<const T> valuesAs() const {
    requireStoredAs(std::is_floating_point_v<T>, std::is_signed_v<T>, sizeof(T));
    return {reinterpret_cast<const T*>(values_.data()), std::size_t(length())};
  }

  enum class Decoder : std::uint8_t;

private:
  struct StoredType {
    bool floating;
    bool isSigned;
    std::size_t width;
  };
  // What `valuesAs` may view the values as; none for bits, halves, decimals,
  // intervals and fixed-size binary.
  [[nodiscard]] std::optional<StoredType> storedAs() const;
  void requireStoredAs(bool floating, bool isSigned, std::size_t width) const;
  [[nodiscard]] ArrowValue decode(std::int64_t index) const;
  [[nodiscard]] const std::uint8_t* element(std::int64_t index, std::int64_t width) const;

  ArrowValidity validity_;
  ArrowBuffer values_;
  Decoder decoder_;
  std::int64_t width_ = 0;   // bytes per element (0 for bits)
  int scale_ = 0;            // decimals
  int bitWidth_ = 0;         // integers of unsupported width
  std::shared_ptr<const std::string> timezone_;
  ArrowTimeUnit timeUnit_ = ArrowTimeUnit::second;
  bool json_;
};

// binary, utf8, large binary, large utf8.
class ArrowVariableBytesArray final : public ArrowArray {
public:
  ArrowVariableBytesArray(ArrowField field, std::int64_t length, ArrowBuffer validity, ArrowBuffer offsets,
                          ArrowBuffer data, std::int64_t nullCount, bool large, bool text);

  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  [[nodiscard]] bool isNull(std::int64_t index) const override;
  // The cell's bytes without conversion (empty for a null slot).
  [[nodiscard]] ArrowBuffer bytesAt(std::int64_t index) const;
  // The same bytes as a plain view, valid while this array lives (no
  // reference counting: the cheapest read for a grid).
  [[nodiscard]] std::string_view viewAt(std::int64_t index) const;
  [[nodiscard]] bool isText() const { return text_; }
  [[nodiscard]] bool isLarge() const { return large_; }
  [[nodiscard]] const ArrowValidity& validity() const { return validity_; }
  // Length + 1 offsets (int32, or int64 when large) into `dataBuffer`, as
  // stored: unchecked beyond their count.
  [[nodiscard]] const ArrowBuffer& offsetsBuffer() const { return offsets_; }
  [[nodiscard]] const ArrowBuffer& dataBuffer() const { return data_; }

private:
  ArrowValidity validity_;
  ArrowBuffer offsets_;
  ArrowBuffer data_;
  bool large_;
  bool text_;
  bool json_;
};

// binary view, utf8 view.
class ArrowBinaryViewArray final : public ArrowArray {
public:
  ArrowBinaryViewArray(ArrowField field, std::int64_t length, ArrowBuffer validity, ArrowBuffer views,
                       std::vector<ArrowBuffer> dataBuffers, std::int64_t nullCount, bool text);

  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  [[nodiscard]] bool isNull(std::int64_t index) const override;
  [[nodiscard]] ArrowBuffer bytesAt(std::int64_t index) const;
  [[nodiscard]] std::string_view viewAt(std::int64_t index) const;
  [[nodiscard]] bool isText() const { return text_; }

private:
  struct Location {
    const ArrowBuffer* buffer = nullptr;  // null for a null slot
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  [[nodiscard]] Location locate(std::int64_t index) const;

  ArrowValidity validity_;
  ArrowBuffer views_;
  std::vector<ArrowBuffer> dataBuffers_;
  bool text_;
  bool json_;
};

// list, large list, list view, large list view and fixed-size list: slot i
// holds child cells start(i) … start(i) + size(i) − 1.
class ArrowListArray final : public ArrowArray {
public:
  enum class Layout : std::uint8_t { offsets32, offsets64, views32, views64, fixedSize };

  [[nodiscard]] static std::shared_ptr<const ArrowListArray> withOffsets(
      ArrowField field, std::int64_t length, ArrowValidity validity, ArrowBuffer offsets, bool large,
      ArrowArrayPtr child, std::int64_t cellLimit = kMaxArrowCellValues);
  [[nodiscard]] static std::shared_ptr<const ArrowListArray> withViews(
      ArrowField field, std::int64_t length, ArrowValidity validity, ArrowBuffer offsets, ArrowBuffer sizes,
      bool large, ArrowArrayPtr child, std::int64_t cellLimit = kMaxArrowCellValues);
  [[nodiscard]] static std::shared_ptr<const ArrowListArray> fixedSize(
      ArrowField field, std::int64_t length, ArrowValidity validity, std::int64_t listSize, ArrowArrayPtr child,
      std::int64_t cellLimit = kMaxArrowCellValues);

  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  [[nodiscard]] bool isNull(std::int64_t index) const override;
  [[nodiscard]] std::int64_t start(std::int64_t index) const;
  [[nodiscard]] std::int64_t size(std::int64_t index) const;
  [[nodiscard]] const ArrowArrayPtr& child() const { return child_; }
  [[nodiscard]] std::int64_t cellLimit() const { return cellLimit_; }
  [[nodiscard]] Layout layout() const { return layout_; }
  [[nodiscard]] const ArrowValidity& validity() const { return validity_; }
  // The stored offsets (and, for list views, sizes), unchecked beyond their
  // count.
  [[nodiscard]] const ArrowBuffer& offsetsBuffer() const { return offsets_; }

  ArrowListArray(ArrowField field, std::int64_t length, ArrowValidity validity, Layout layout, ArrowBuffer offsets,
                 ArrowBuffer sizes, std::int64_t listSize, ArrowArrayPtr child,
                 std::int64_t cellLimit = kMaxArrowCellValues);

private:
  ArrowValidity validity_;
  Layout layout_;
  ArrowBuffer offsets_;
  ArrowBuffer sizes_;
  std::int64_t listSize_;
  ArrowArrayPtr child_;
  std::int64_t cellLimit_;
};

class ArrowStructArray final : public ArrowArray {
public:
  ArrowStructArray(ArrowField field, std::int64_t length, ArrowValidity validity, std::vector<ArrowArrayPtr> children);

  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  [[nodiscard]] bool isNull(std::int64_t index) const override;
  [[nodiscard]] const std::vector<ArrowArrayPtr>& children() const { return children_; }
  [[nodiscard]] const ArrowValidity& validity() const { return validity_; }

private:
  ArrowValidity validity_;
  std::vector<ArrowArrayPtr> children_;
};

class ArrowMapArray final : public ArrowArray {
public:
  ArrowMapArray(ArrowField field, std::int64_t length, ArrowValidity validity,
                std::shared_ptr<const ArrowListArray> entries);

  // A map of the slot's entries (a repeated key keeps its first position and
  // takes the later value); null for a null slot.
  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  [[nodiscard]] bool isNull(std::int64_t index) const override;
  // The slot's entries in order; none for a null slot.
  [[nodiscard]] std::optional<std::vector<ArrowMapEntry>> entriesAt(std::int64_t index) const;
  [[nodiscard]] const std::shared_ptr<const ArrowListArray>& entries() const { return entries_; }
  [[nodiscard]] const ArrowValidity& validity() const { return validity_; }

private:
  ArrowValidity validity_;
  std::shared_ptr<const ArrowListArray> entries_;
};

class ArrowUnionArray final : public ArrowArray {
public:
  // `offsets` only for dense unions.
  ArrowUnionArray(ArrowField field, std::int64_t length, ArrowBuffer typeIds, ArrowBuffer offsets,
                  std::vector<ArrowArrayPtr> children);

  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  [[nodiscard]] const std::vector<ArrowArrayPtr>& children() const { return children_; }

private:
  ArrowBuffer typeIds_;
  ArrowBuffer offsets_;
  std::vector<ArrowArrayPtr> children_;
  std::array<std::int16_t, 256> childOfTypeId_{};  // type id + 128 → child position, −1 when none
  bool dense_;
};

class ArrowDictionaryArray final : public ArrowArray {
public:
  ArrowDictionaryArray(ArrowField field, ArrowArrayPtr indices, ArrowArrayPtr dictionary);

  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  [[nodiscard]] const ArrowArrayPtr& indices() const { return indices_; }
  [[nodiscard]] const ArrowArrayPtr& dictionary() const { return dictionary_; }
  // The slot's dictionary index; none for a null slot or a non-integer index.
  [[nodiscard]] std::optional<std::int64_t> indexAt(std::int64_t index) const;

private:
  ArrowArrayPtr indices_;
  ArrowArrayPtr dictionary_;
};

class ArrowRunEndEncodedArray final : public ArrowArray {
public:
  // Scanning run ends costs one item of the cell budget per run (the
  // lookup of a slot and the one check whether the ends are ordered): run
  // ends without buffers can claim any number of runs.
  ArrowRunEndEncodedArray(ArrowField field, std::int64_t length, ArrowArrayPtr runEnds, ArrowArrayPtr values,
                          std::int64_t cellLimit = kMaxArrowCellValues);

  // No index check: a slot past the last run is null.
  [[nodiscard]] ArrowValue at(std::int64_t index) const override;
  [[nodiscard]] const ArrowArrayPtr& runEnds() const { return runEnds_; }
  [[nodiscard]] const ArrowArrayPtr& runValues() const { return values_; }

private:
  [[nodiscard]] std::optional<std::int64_t> runOf(std::int64_t index) const;

  ArrowArrayPtr runEnds_;
  ArrowArrayPtr values_;
  std::int64_t cellLimit_;
  mutable std::optional<bool> ascending_;  // whether binary search may stand in for the scan
};

// The value of a leaf cell as the column's extension type gives it: for
// "arrow.json" columns text (or UTF-8 bytes) parsed as JSON; malformed
// content is handed back unchanged.
[[nodiscard]] ArrowValue decodeArrowExtensionValue(const ArrowField& field, ArrowValue value);
[[nodiscard]] bool isArrowJsonField(const ArrowField& field);

}  // namespace tandrel
