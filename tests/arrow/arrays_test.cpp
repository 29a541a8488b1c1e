// Cells of each array kind, built over hand-made buffers.

#include "arrow/arrays.h"

#include "arrow/exceptions.h"
#include "arrow/type_syntax.h"
#include "arrow_test_support.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel::testing {
namespace {

ArrowBuffer buf(const QByteArray& bytes) { return ArrowBuffer::fromBytes(bytes); }

// Fields are nullable by default here. The metadata is what the JSON extension test uses to mark
// its columns.
ArrowField fieldOf(ArrowDataTypePtr type, std::string name = "c", ArrowMetadata metadata = {}) {
  return ArrowField(std::move(name), std::move(type), true, std::move(metadata));
}

// The null count is handed on as given, also when it contradicts the bitmap; several tests depend
// on such a mismatch.
std::shared_ptr<ArrowBufferBackedArray> fixed(ArrowDataTypePtr type, std::int64_t length, const QByteArray& values,
                                              const QByteArray& validity = {}, std::int64_t nullCount = 0) {
  return std::make_shared<ArrowBufferBackedArray>(fieldOf(std::move(type)), length, buf(validity), buf(values),
                                                  nullCount);
}

ArrowArrayPtr int32s(std::initializer_list<std::int32_t> values, std::string name = "c") {
  return std::make_shared<ArrowBufferBackedArray>(fieldOf(std::make_shared<ArrowIntType>(32, true), std::move(name)),
                                                  std::int64_t(values.size()), ArrowBuffer(), buf(le(values)), 0);
}

// Builds 32-bit offsets and data side by side, so that a column can be written as a list of
// strings. There is no bitmap, so each slot is valid.
ArrowArrayPtr texts(const std::vector<std::string>& values, std::string name = "t", ArrowMetadata metadata = {}) {
  // The leading 0 makes one offset more than there are strings, and an empty list still gives a
  // valid column of length 0.
  QByteArray offsets = le<std::int32_t>({0});
  QByteArray data;
  for (const auto& v : values) {
    data.append(v.data(), qsizetype(v.size()));
    // Taken after the append, the data size is the end of this string and the start of the next.
    // It counts bytes: after "héllo" it is 6.
    offsets.append(le<std::int32_t>({std::int32_t(data.size())}));
  }
  return std::make_shared<ArrowVariableBytesArray>(fieldOf(ArrowUtf8Type::plain(), std::move(name), std::move(metadata)),
                                                   std::int64_t(values.size()), ArrowBuffer(), buf(offsets), buf(data),
                                                   0, false, true);
}

// A negative count means the whole column. Cells are read one at a time with at(), so an error in
// one leaves the function as an exception.
Json cells(const ArrowArray& array, std::int64_t count = -1) {
  Json out = Json::array();
  for (std::int64_t i = 0; i < (count < 0 ? array.length() : count); ++i) out.push_back(array.at(i).toJson());
  return out;
}

TEST(ArrowArrays, IntegerCells) {
  const auto u64 = fixed(std::make_shared<ArrowIntType>(64, false), 1, le<std::uint64_t>({~std::uint64_t(0)}));
  // All 64 bits set must read as 2^64 - 1 and not as -1.
  EXPECT_EQ(u64->at(0).bigInteger().toString(), "18446744073709551615");
  const auto i64 = fixed(std::make_shared<ArrowIntType>(64, true), 1, le<std::int64_t>({-1}));
  // Cells of a 64-bit column are big integers even for a value as small as -1; narrower columns
  // give plain integers.
  EXPECT_EQ(i64->at(0).kind(), ArrowValue::Kind::bigInteger);
  EXPECT_EQ(i64->at(0).bigInteger(), BigInt(-1));
  const auto i32 = fixed(std::make_shared<ArrowIntType>(32, true), 1, le<std::int32_t>({-1}));
  EXPECT_EQ(i32->at(0), ArrowValue(-1));
  const auto u32 = fixed(std::make_shared<ArrowIntType>(32, false), 1, le<std::uint32_t>({0xFFFFFFFFu}));
  // The largest uint32 does not fit a signed 32-bit integer, so the cell has to be wider than the
  // column.
  EXPECT_EQ(u32->at(0), ArrowValue(std::int64_t(4294967295)));
  const auto u8 = fixed(std::make_shared<ArrowIntType>(8, false), 1, le<std::uint8_t>({200}));
  // 200 has the top bit of its byte set and would read as -56 if taken as signed.
  EXPECT_EQ(u8->at(0), ArrowValue(200));

  // Other widths are accepted and fail when a cell is read.
  const auto odd = fixed(std::make_shared<ArrowIntType>(24, true), 1, QByteArray(3, '\0'));
  EXPECT_EQ(ipcErrorOf([&] { (void)odd->at(0); }), "unsupported integer bit width 24");
}

TEST(ArrowArrays, FloatAndBoolCells) {
  // The five bit patterns are one, infinity, a NaN, the smallest subnormal and -2.
  const auto half = fixed(std::make_shared<ArrowFloatingPointType>(ArrowFloatingPointPrecision::half), 5,
                          le<std::uint16_t>({0x3C00, 0x7C00, 0x7E00, 0x0001, 0xC000}));
  EXPECT_EQ(half->at(0).floating(), 1.0);
  EXPECT_EQ(half->at(1).floating(), HUGE_VAL);
  // A NaN is unequal to itself, so it cannot be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(half->at(2).floating()));
  // The smallest subnormal half is 2^-24.
  EXPECT_EQ(half->at(3).floating(), 5.960464477539063e-8);
  EXPECT_EQ(half->at(4).floating(), -2.0);

  // Bool values are packed one bit per slot like a validity bitmap, so the same helper builds
  // them.
  const auto bools = fixed(ArrowBoolType::instance(), 3, bitmap({1, 0, 1}));
  EXPECT_EQ(cells(*bools), Json::parse("[true,false,true]"));
  // An empty values buffer reads false.
  EXPECT_EQ(cells(*fixed(ArrowBoolType::instance(), 2, QByteArray())), Json::parse("[false,false]"));
}

TEST(ArrowArrays, ValidityAndIndex) {
  const QByteArray values = le<std::int32_t>({1, 2, 3});
  EXPECT_EQ(cells(*fixed(std::make_shared<ArrowIntType>(32, true), 3, values, bitmap({1, 0, 1}), 1)),
            Json::parse("[1,null,3]"));
  // A null count of 0, or no bitmap, makes every slot valid.
  EXPECT_EQ(cells(*fixed(std::make_shared<ArrowIntType>(32, true), 3, values, bitmap({0, 0, 0}), 0)),
            Json::parse("[1,2,3]"));
  // Two nulls are claimed without a bitmap to say which slots they are, so each value is shown.
  EXPECT_EQ(cells(*fixed(std::make_shared<ArrowIntType>(32, true), 3, values, QByteArray(), 2)),
            Json::parse("[1,2,3]"));

  const auto array = fixed(std::make_shared<ArrowIntType>(32, true), 3, values);
  // One past the end and one before the start, the two nearest invalid slots.
  for (std::int64_t bad : {std::int64_t(3), std::int64_t(-1)}) {
    try {
      (void)array->at(bad);
      // Without this a read that returns normally would let the test pass.
      ADD_FAILURE() << "no index error";
    } catch (const RangeError& error) {
      EXPECT_NE(std::string(error.what()).find("index"), std::string::npos) << error.what();
    }
  }
}

// The ranges a word-wise walk reports, against the slot-by-slot rule.
TEST(ArrowArrays, ValidRangesWalkTheBitmapByWords) {
  using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
  // Collects the half-open ranges in the order the callback receives them.
  auto walk = [](const ArrowValidity& validity, std::int64_t length) {
    Ranges out;
    validity.forEachValidRange(length, [&](std::int64_t begin, std::int64_t end) { out.emplace_back(begin, end); });
    return out;
  };
  // The reference uses only isValid() and joins neighbours, so valid slots 0, 1 and 3 give {0, 2}
  // and {3, 4}. A walk that splits one run at a word boundary would differ from it.
  auto slotBySlot = [](const ArrowValidity& validity, std::int64_t length) {
    Ranges out;
    for (std::int64_t i = 0; i < length; ++i) {
      if (!validity.isValid(i)) continue;
      // The last range ends just before slot i, so the slot extends it instead of opening a new
      // one.
      if (!out.empty() && out.back().second == i) {
        ++out.back().second;
      } else {
        out.emplace_back(i, i + 1);
      }
    }
    return out;
  };
  struct Case {
    const char* name;
    // A plain function pointer is enough because the patterns capture nothing. The length is
    // passed for the one that depends on the last slot.
    bool (*valid)(std::int64_t slot, std::int64_t length);
  };
  const Case patterns[] = {
      {"every seventh null", [](std::int64_t i, std::int64_t) { return i % 7 != 3; }},
      {"alternating", [](std::int64_t i, std::int64_t) { return i % 2 == 0; }},
      {"nulls in the first word only", [](std::int64_t i, std::int64_t) { return i >= 64; }},
      {"valid in the second word only", [](std::int64_t i, std::int64_t) { return i >= 64 && i < 128; }},
      {"a run across words", [](std::int64_t i, std::int64_t) { return i >= 60 && i < 140; }},
      {"last slot only", [](std::int64_t i, std::int64_t length) { return i == length - 1; }},
      {"all null", [](std::int64_t, std::int64_t) { return false; }},
  };
  // The lengths lie just below, on and just above 64 and 128, where a walk by words changes from
  // full words to a remainder.
  for (const std::int64_t length : {1, 7, 63, 64, 65, 127, 128, 130, 200}) {
    for (const Case& c : patterns) {
      // Bits past the length are set: they must not count.
      QByteArray bits(qsizetype((length + 7) / 8), '\xff');
      std::int64_t nulls = 0;
      for (std::int64_t i = 0; i < length; ++i) {
        if (!c.valid(i, length)) {
          // Slot i is bit i % 8 of byte i / 8, counted from the lowest bit.
          bits[qsizetype(i / 8)] = char(bits[qsizetype(i / 8)] & ~(1 << (i % 8)));
          ++nulls;
        }
      }
      // A null count of 0 would make the bitmap be ignored. Some combinations have no null, such
      // as "alternating" at length 1, and the minimum of 1 keeps the walk on the bitmap there too.
      const ArrowValidity validity(fieldOf(ArrowNullType::instance()), length, buf(bits), std::max<std::int64_t>(nulls, 1));
      EXPECT_EQ(walk(validity, length), slotBySlot(validity, length)) << c.name << ", length " << length;
    }
  }
  // Without a bitmap, or with a null count of 0, every slot is valid: one range.
  const ArrowValidity none(fieldOf(ArrowNullType::instance()), 70, ArrowBuffer(), 3);
  EXPECT_EQ(walk(none, 70), (Ranges{{0, 70}}));
  const ArrowValidity ignored(fieldOf(ArrowNullType::instance()), 70, buf(QByteArray(9, '\0')), 0);
  EXPECT_EQ(walk(ignored, 70), (Ranges{{0, 70}}));
  // With no slots there is no range at all, not an empty one.
  EXPECT_EQ(walk(ignored, 0), Ranges{});
}

TEST(ArrowArrays, TypedValueViews) {
  // 70 slots: a span past one 64-slot word, with nulls and without.
  std::vector<std::int64_t> stored;
  // The first value is -7 and the rest are spread out, so a wrong sign or a shifted slot shows up
  // in the comparison.
  for (std::int64_t i = 0; i < 70; ++i) stored.push_back(i * 1000 - 7);
  // Copies the numbers as they lie in memory, 560 bytes for 70 slots.
  QByteArray values(reinterpret_cast<const char*>(stored.data()), qsizetype(stored.size() * 8));
  const auto plain = fixed(std::make_shared<ArrowIntType>(64, true), 70, values);
  EXPECT_EQ(std::vector<std::int64_t>(plain->valuesAs<std::int64_t>().begin(), plain->valuesAs<std::int64_t>().end()),
            stored);
  QByteArray bits(9, '\xff');
  bits[8] = char(0xFF & ~(1 << 5));  // slot 69 is null
  const auto nullable = fixed(std::make_shared<ArrowIntType>(64, true), 70, values, bits, 1);
  std::int64_t sum = 0, expected = 0;
  // The view is taken once and indexed by slot. It does not look at validity, which is why the
  // loop below goes through the valid ranges.
  const auto view = nullable->valuesAs<std::int64_t>();
  nullable->validity().forEachValidRange(nullable->length(), [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) sum += view[std::size_t(i)];
  });
  // Stops before slot 69, the null one, whose stored value must not enter the sum.
  for (std::int64_t i = 0; i < 69; ++i) expected += stored[std::size_t(i)];
  // The null slot is part of the view, so positions in the view and slot numbers stay the same.
  EXPECT_EQ(view.size(), 70u);
  EXPECT_EQ(sum, expected);

  // Values at an odd address are still viewed correctly (and aligned).
  const ArrowBuffer shifted = buf(QByteArray(1, 'x') + values).slice(1, std::size_t(values.size()));
  // The buffer starts one byte into its storage, so its int64 values cannot be expected to be
  // aligned there.
  const ArrowBufferBackedArray odd(fieldOf(std::make_shared<ArrowIntType>(64, true)), 70, ArrowBuffer(), shifted, 0);
  const auto oddView = odd.valuesAs<std::int64_t>();
  // Reading through a misaligned int64 pointer is undefined behaviour in C++, so the span has to
  // point to aligned memory whatever the buffer's address is.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(oddView.data()) % alignof(std::int64_t), 0u);
  EXPECT_EQ(std::vector<std::int64_t>(oddView.begin(), oddView.end()), stored);

  // Stored types of the temporal and floating columns.
  const auto at = fixed(parseArrowDataType("timestamp[us]"), 2, le<std::int64_t>({5, -5}));
  // A timestamp column stores the bare count in its unit, so -5 is seen without any conversion.
  EXPECT_EQ(at->valuesAs<std::int64_t>()[1], -5);
  const auto day = fixed(parseArrowDataType("date32"), 1, le<std::int32_t>({19000}));
  EXPECT_EQ(day->valuesAs<std::int32_t>()[0], 19000);
  const auto xs = fixed(parseArrowDataType("float32"), 1, le<float>({1.5f}));
  EXPECT_EQ(xs->valuesAs<float>()[0], 1.5f);
  const auto u16 = fixed(parseArrowDataType("uint16"), 1, le<std::uint16_t>({65535}));
  EXPECT_EQ(u16->valuesAs<std::uint16_t>()[0], 65535);

  // Any other view is a TypeError, before anything is read.
  EXPECT_THROW((void)plain->valuesAs<double>(), TypeError);
  // The width alone is not enough: an unsigned view of a signed column is refused as well.
  EXPECT_THROW((void)plain->valuesAs<std::uint64_t>(), TypeError);
  EXPECT_THROW((void)plain->valuesAs<std::int32_t>(), TypeError);
  EXPECT_THROW((void)xs->valuesAs<double>(), TypeError);
  // Bools are stored as bits, so there is no byte per slot to view.
  EXPECT_THROW((void)fixed(ArrowBoolType::instance(), 3, bitmap({1, 0, 1}))->valuesAs<std::uint8_t>(), TypeError);
  // Half floats have the size of a uint16, but the column's values are not integers, so that view
  // is refused too.
  EXPECT_THROW((void)fixed(parseArrowDataType("float16"), 1, le<std::uint16_t>({0x3C00}))->valuesAs<std::uint16_t>(),
               TypeError);
  EXPECT_THROW((void)fixed(parseArrowDataType("decimal128(10, 2)"), 1, QByteArray(16, '\0'))->valuesAs<std::int64_t>(),
               TypeError);
  // That this throws was checked above; here it is the message, which names the column, its type
  // and the view asked for.
  try {
    (void)plain->valuesAs<double>();
  } catch (const TypeError& error) {
    EXPECT_STREQ(error.what(), "array \"c\" of type int64 does not store 64-bit floats");
  }
}

TEST(ArrowArrays, BuffersMustHoldTheirSlots) {
  // Two 64-bit slots need 16 bytes, and there are 15. The error comes from the constructor, before
  // any cell is read.
  EXPECT_THROW((void)fixed(std::make_shared<ArrowIntType>(64, true), 2, QByteArray(15, '\0')),
               ArrowIpcFormatException);
  // Nine bits need two bytes.
  EXPECT_THROW((void)fixed(ArrowBoolType::instance(), 9, QByteArray(1, '\0')), ArrowIpcFormatException);
  // The values suffice here, but nine slots also need two bytes of validity. The null count is 1
  // so that the bitmap matters.
  EXPECT_THROW((void)fixed(std::make_shared<ArrowIntType>(8, true), 9, QByteArray(9, '\0'), QByteArray(1, '\xff'), 1),
               ArrowIpcFormatException);
  // Two slots need three offsets, the last one being the end of the second slot.
  EXPECT_THROW((void)std::make_shared<ArrowVariableBytesArray>(fieldOf(ArrowUtf8Type::plain()), 2, ArrowBuffer(),
                                                               buf(le<std::int32_t>({0, 1})), buf("ab"), 0, false,
                                                               true),
               ArrowIpcFormatException);
  // Each view takes 16 bytes, so two need 32.
  EXPECT_THROW((void)std::make_shared<ArrowBinaryViewArray>(fieldOf(ArrowBinaryType::viewType()), 2, ArrowBuffer(),
                                                            buf(QByteArray(31, '\0')), std::vector<ArrowBuffer>{}, 0,
                                                            false),
               ArrowIpcFormatException);
  // A negative length is rejected although the empty buffers would be large enough for it.
  EXPECT_THROW((void)fixed(std::make_shared<ArrowIntType>(32, true), -1, QByteArray()), ArrowIpcFormatException);
  // A null column of any length stores nothing.
  EXPECT_EQ(ArrowValueArray::nulls(fieldOf(ArrowNullType::instance()), std::int64_t(1) << 50)->at(12345), ArrowValue());
}

TEST(ArrowArrays, DecimalDateTimeCells) {
  QByteArray decimals = QByteArray(16, '\xFF');
  // The lowest byte comes first: FB followed by fifteen FF is -5 as a 128-bit number.
  decimals[0] = char(0xFB);  // -5
  // The second value is given as two 64-bit halves, low half first, so it is simply 12345.
  decimals += le<std::int64_t>({12345, 0});
  // The same bytes are read with three scales: the stored integer stays, and only the place of the
  // decimal point moves.
  const auto d3 = fixed(std::make_shared<ArrowDecimalType>(128, 10, 3), 2, decimals);
  EXPECT_EQ(d3->at(0).decimal().toString(), "-0.005");
  EXPECT_EQ(fixed(std::make_shared<ArrowDecimalType>(128, 10, 2), 2, decimals)->at(1).decimal().toString(), "123.45");
  EXPECT_EQ(fixed(std::make_shared<ArrowDecimalType>(128, 10, 0), 2, decimals)->at(1).decimal().toString(), "12345");

  const auto ms = fixed(std::make_shared<ArrowTimestampType>(ArrowTimeUnit::millisecond, "UTC"), 1, le<std::int64_t>({1}));
  EXPECT_EQ(ms->at(0).timestamp().dateTime().toIso8601(), "1970-01-01T00:00:00.001Z");
  EXPECT_EQ(ms->at(0).timestamp().timezone(), std::optional<std::string>("UTC"));
  const auto ns = fixed(std::make_shared<ArrowTimestampType>(ArrowTimeUnit::nanosecond), 2, le<std::int64_t>({1999999, -1}));
  // 1,999,999 ns is just short of 2 ms, and the cell shows 1 ms.
  EXPECT_EQ(ns->at(0).timestamp().toString(), "1970-01-01T00:00:00.001Z");
  // One nanosecond before the epoch shows as the epoch itself, since the conversion to
  // milliseconds goes towards zero and not down to -1.
  EXPECT_EQ(ns->at(1).timestamp().toString(), "1970-01-01T00:00:00.000Z");

  const auto days = fixed(std::make_shared<ArrowDateType>(ArrowDateUnit::day), 1, le<std::int32_t>({1}));
  EXPECT_EQ(days->at(0).date().toString(), "1970-01-02T00:00:00.000Z");
  const auto millis = fixed(std::make_shared<ArrowDateType>(ArrowDateUnit::millisecond), 1, le<std::int64_t>({-1}));
  // Stored in milliseconds, a date keeps its time of day, so -1 is the last millisecond of 1969.
  EXPECT_EQ(millis->at(0).date().toString(), "1969-12-31T23:59:59.999Z");

  const auto time = fixed(std::make_shared<ArrowTimeType>(ArrowTimeUnit::microsecond, 64), 1, le<std::int64_t>({7}));
  // A time of day is a plain integer in the column's unit, with no type of its own.
  EXPECT_EQ(time->at(0), ArrowValue(7));
  const auto fsb = fixed(std::make_shared<ArrowFixedSizeBinaryType>(2), 2, QByteArray("abcd"));
  // Slots are two bytes wide and have no offsets, so slot 1 starts at byte 2.
  EXPECT_EQ(fsb->at(1).bytes().chars(), "cd");
}

TEST(ArrowArrays, TimestampsFarFrom1970AreRangeErrors) {
  // In seconds, 10^16 overflows on the way to nanoseconds; it must not wrap.
  const ArrowTimestampValue far(ArrowTimeUnit::second, 10'000'000'000'000'000);
  EXPECT_THROW((void)far.dateTime(), RangeError);
  // The most negative count would overflow if it were multiplied, so it has to be caught before
  // that.
  EXPECT_THROW((void)ArrowTimestampValue(ArrowTimeUnit::second, INT64_MIN).dateTime(), RangeError);
  // The last representable millisecond, and one past it.
  EXPECT_EQ(ArrowTimestampValue(ArrowTimeUnit::millisecond, 8'640'000'000'000'000).dateTime().millis(),
            8'640'000'000'000'000);
  // The limit is 8.64 * 10^15 ms, which is 100 million days on either side of 1970.
  EXPECT_THROW((void)ArrowTimestampValue(ArrowTimeUnit::millisecond, 8'640'000'000'000'001).dateTime(), RangeError);
  // 8.64e15 ms in seconds is fine: it does not need nanoseconds.
  EXPECT_EQ(ArrowTimestampValue(ArrowTimeUnit::second, 8'640'000'000'000).dateTime().toIso8601(),
            "+275760-09-13T00:00:00.000Z");
  // 200 million days are twice the limit, though the multiplication still fits into 64 bits. The
  // next line takes a count for which it does not.
  EXPECT_THROW((void)ArrowDateValue(ArrowDateUnit::day, 200'000'000).dateTime(), RangeError);
  EXPECT_THROW((void)ArrowDateValue(ArrowDateUnit::day, INT64_MAX).dateTime(), RangeError);
}

TEST(ArrowArrays, IntervalCells) {
  const auto ym = fixed(std::make_shared<ArrowIntervalType>(ArrowIntervalUnit::yearMonth), 1, le<std::int32_t>({-3}));
  EXPECT_EQ(ym->at(0).toJson(), Json::parse(R"({"months":-3})"));
  // One slot has 16 bytes: 32-bit months, 32-bit days, then 64-bit nanoseconds. Each part has its
  // own sign.
  const auto mdn = fixed(std::make_shared<ArrowIntervalType>(ArrowIntervalUnit::monthDayNano), 1,
                         le<std::int32_t>({1, 2}) + le<std::int64_t>({-3}));
  EXPECT_EQ(mdn->at(0).toJson(), Json::parse(R"({"months":1,"days":2,"nanoseconds":-3})"));
}

TEST(ArrowArrays, VariableBytesAndViews) {
  const auto strs = texts({"héllo", "", "x"});
  EXPECT_EQ(cells(*strs), Json::parse(R"(["héllo","","x"])"));
  // C3 announces a two-byte character, but 28 cannot be its second byte.
  const auto bad = std::make_shared<ArrowVariableBytesArray>(fieldOf(ArrowUtf8Type::plain()), 1, ArrowBuffer(),
                                                             buf(le<std::int32_t>({0, 2})), buf("\xC3\x28"), 0, false,
                                                             true);
  // The column itself can be built; the UTF-8 check happens when the cell is read.
  EXPECT_THROW((void)bad->at(0), FormatError);
  // Offsets past the data are read errors, reversed offsets an empty cell.
  const auto past = std::make_shared<ArrowVariableBytesArray>(fieldOf(ArrowBinaryType::plain()), 2, ArrowBuffer(),
                                                              buf(le<std::int32_t>({0, 9, 2})), buf("abc"), 0, false,
                                                              false);
  // Slot 0 claims bytes 0 to 9 of a 3-byte buffer.
  EXPECT_THROW((void)past->at(0), RangeError);
  // Slot 1 runs from 9 back to 2, which counts as empty, although both slots share the offset that
  // lies past the data.
  EXPECT_EQ(past->at(1).bytes().size(), 0u);

  // Binary views: inline up to 12 bytes, otherwise in a data buffer.
  QByteArray views = le<std::int32_t>({3}) + QByteArray("abc") + QByteArray(9, '\0');
  // This view has 13 bytes in data buffer 0 from offset 2, after the two dots. Its four prefix
  // bytes, "xxxx", do not match the data, and the cell is still read from the buffer.
  views += le<std::int32_t>({13}) + QByteArray("xxxx") + le<std::int32_t>({0, 2});
  // The third view names data buffer 1, and the column has only buffer 0.
  views += le<std::int32_t>({13}) + QByteArray("xxxx") + le<std::int32_t>({1, 0});
  const auto view = std::make_shared<ArrowBinaryViewArray>(fieldOf(ArrowUtf8Type::viewType()), 3, ArrowBuffer(),
                                                           buf(views),
                                                           std::vector<ArrowBuffer>{buf("..thirteen bytes")}, 0, true);
  EXPECT_EQ(view->at(0).text(), "abc");
  EXPECT_EQ(view->at(1).text(), "thirteen byte");
  // viewAt() and bytesAt() give the same content as the cell without building an ArrowValue, for
  // inline slots as for those in a buffer.
  EXPECT_EQ(view->viewAt(1), "thirteen byte");
  EXPECT_EQ(view->bytesAt(0).chars(), "abc");
  // texts() returns the base pointer, and the typed accessors belong to the concrete class. The
  // cast holds because texts() creates just this class.
  const auto& plain = static_cast<const ArrowVariableBytesArray&>(*strs);
  EXPECT_EQ(plain.viewAt(0), "h\xC3\xA9llo");
  EXPECT_EQ(plain.bytesAt(2).chars(), "x");
  // An unknown buffer is an error of the one slot that names it; the two slots before it were read
  // normally.
  EXPECT_EQ(ipcErrorOf([&] { (void)view->at(2); }), "binary view references an unknown data buffer");
}

TEST(ArrowArrays, BinaryCellsKeepTheirBytesAlive) {
  // Declared outside the block so that it outlives the array and the buffers built inside.
  ArrowValue cell;
  {
    QByteArray data("payload");
    const auto array = std::make_shared<ArrowVariableBytesArray>(fieldOf(ArrowBinaryType::plain()), 1, ArrowBuffer(),
                                                                 buf(le<std::int32_t>({0, 7})), buf(data), 0, false,
                                                                 false);
    cell = array->at(0);
    data.fill('x');  // detaches; the array's bytes are unchanged
  }
  EXPECT_EQ(cell.bytes().chars(), "payload");
}

TEST(ArrowArrays, JsonExtensionCells) {
  const ArrowMetadata json{{"ARROW:extension:name", "arrow.json"}};
  // The cells are an object, a text that is no JSON, an array, and 600 opening brackets, which are
  // both unfinished and very deep.
  const auto column = texts({R"({"a":1})", "not json", "[1,2]", std::string(600, '[')}, "j", json);
  EXPECT_EQ(column->at(0).toJson(), Json::parse(R"({"a":1})"));
  EXPECT_EQ(column->at(0).find("a")->integer(), 1);
  // A cell that does not parse is returned as its text instead of failing, so one bad row does not
  // make the column unreadable.
  EXPECT_EQ(column->at(1), ArrowValue("not json"));
  EXPECT_EQ(column->at(2).toJson(), Json::parse("[1,2]"));
  EXPECT_EQ(column->at(3).kind(), ArrowValue::Kind::text);  // too deep to be a value: handed back
  // Without the metadata the same text stays a string.
  EXPECT_EQ(texts({R"({"a":1})"})->at(0), ArrowValue(R"({"a":1})"));
  // The extension also applies to binary storage: the four bytes "true" become a bool.
  const auto bytesColumn = std::make_shared<ArrowVariableBytesArray>(fieldOf(ArrowBinaryType::plain(), "b", json), 1,
                                                                     ArrowBuffer(), buf(le<std::int32_t>({0, 4})),
                                                                     buf("true"), 0, false, false);
  EXPECT_EQ(bytesColumn->at(0), ArrowValue(true));
}

TEST(ArrowArrays, ListCells) {
  const auto child = int32s({1, 2, 3, 4});
  const auto itemField = ArrowField("item", std::make_shared<ArrowIntType>(32, true));
  const auto listType = std::make_shared<ArrowListType>(itemField);
  const ArrowValidity valid(fieldOf(listType), 4, buf(bitmap({1, 1, 0, 1})), 1);
  // Slots 1 and 2 both run from 2 to 2. The bitmap alone makes the first an empty list and the
  // second a null.
  const auto lists = ArrowListArray::withOffsets(fieldOf(listType), 4, valid, buf(le<std::int32_t>({0, 2, 2, 2, 4})),
                                                 false, child);
  EXPECT_EQ(cells(*lists), Json::parse("[[1,2],[],null,[3,4]]"));
  // Views store a start and a size for each slot, so they need not be in order. Slot 0 is one item
  // from position 3, and the size -1 in slot 1 reads as empty.
  const auto views = ArrowListArray::withViews(fieldOf(listType), 2, ArrowValidity(), buf(le<std::int32_t>({3, 0})),
                                               buf(le<std::int32_t>({1, -1})), false, child);
  EXPECT_EQ(cells(*views), Json::parse("[[4],[]]"));
  const auto fixedLists = ArrowListArray::fixedSize(fieldOf(std::make_shared<ArrowFixedSizeListType>(itemField, 2)), 2,
                                                    ArrowValidity(), 2, child);
  EXPECT_EQ(cells(*fixedLists), Json::parse("[[1,2],[3,4]]"));
  // A slot that reaches past its child fails before anything is allocated.
  const auto huge = ArrowListArray::withViews(fieldOf(listType), 1, ArrowValidity(), buf(le<std::int32_t>({0})),
                                              buf(le<std::int32_t>({0x7FFFFFFF})), false, child);
  // The slot claims 2^31 - 1 items of a child that has four.
  EXPECT_THROW((void)huge->at(0), RangeError);
  // The third list would be items 4 and 5 of a four-item child. The array can be built, and only
  // reading that slot fails.
  const auto beyond = ArrowListArray::fixedSize(fieldOf(listType), 3, ArrowValidity(), 2, child);
  EXPECT_THROW((void)beyond->at(2), RangeError);
  // Start and size are both this large, so their sum overflows 64 bits. A bounds check that adds
  // them first could wrap to a negative end and let the slot through.
  const std::int64_t far = std::numeric_limits<std::int64_t>::max() - 5;
  const auto farViews = ArrowListArray::withViews(fieldOf(listType), 1, ArrowValidity(), buf(le<std::int64_t>({far})),
                                                  buf(le<std::int64_t>({far})), true, child);
  EXPECT_THROW((void)farViews->at(0), RangeError);
}

TEST(ArrowArrays, ListCellsAreBounded) {
  // A null child can claim any length without a byte behind it; one cell
  // of it never materialises more than the limit, nested lists included.
  const auto nulls = ArrowValueArray::nulls(fieldOf(ArrowNullType::instance()), std::int64_t(1) << 40);
  const auto listType = std::make_shared<ArrowListType>(fieldOf(ArrowNullType::instance(), "item"));
  // Slot 0 asks for 3 items and slot 1 for one more than the limit, 1,048,577.
  const auto lists = ArrowListArray::withViews(fieldOf(listType), 2, ArrowValidity(), buf(le<std::int32_t>({0, 0})),
                                               buf(le<std::int32_t>({3, std::int32_t(kMaxArrowCellValues + 1)})),
                                               false, nulls);
  EXPECT_EQ(lists->at(0).toJson(), Json::parse("[null,null,null]"));
  EXPECT_EQ(ipcErrorOf([&] { (void)lists->at(1); }),
            "list slot 1 holds 1048577 values, more than a cell may hold (1048576 in all)");
  // 2000 inner lists of 2000 items each: 4 million values for one outer cell.
  const auto inner = ArrowListArray::fixedSize(fieldOf(listType), 2000, ArrowValidity(), 2000, nulls);
  const auto outerType = std::make_shared<ArrowListType>(fieldOf(listType, "item"));
  // The outer cell has only 2000 items of its own, far below the limit. It fails because the items
  // of its inner lists are counted with them.
  const auto outer = ArrowListArray::fixedSize(fieldOf(outerType), 1, ArrowValidity(), 2000, inner);
  // rfind() with position 0 tests for a prefix. The slot at which the budget runs out is left
  // open.
  EXPECT_EQ(ipcErrorOf([&] { (void)outer->at(0); }).rfind("list slot ", 0), 0u);
  // The failed read before this must not leave anything counted, or this small cell would be
  // refused too.
  EXPECT_EQ(inner->at(0).items().size(), 2000u);  // each outermost read starts afresh
  // A limit of its own (the reader's: 8 items per stream byte).
  const auto roomy = ArrowListArray::fixedSize(fieldOf(outerType), 1, ArrowValidity(), 2000, inner, 5'000'000);
  // The limit of 5,000,000 has room for the 4,000,000 inner items and the 2000 lists around them.
  EXPECT_EQ(roomy->at(0).items().size(), 2000u);
}

TEST(ArrowArrays, StructAndMapCells) {
  // The struct type lists no fields, so the names in the cells can only come from the children.
  const auto structType = std::make_shared<ArrowStructType>(std::vector<ArrowField>{});
  // The children have 3, 1 and 3 rows, and the first and the last are both called "a".
  const ArrowStructArray structs(fieldOf(structType, "s"), 3, ArrowValidity(),
                                 {int32s({1, 2, 3}, "a"), int32s({9}, "b"), int32s({7, 8, 9}, "a")});
  // A shorter child gives null; a repeated name keeps its place and the later value.
  EXPECT_EQ(cells(structs), Json::parse(R"([{"a":7,"b":9},{"a":8,"b":null},{"a":9,"b":null}])"));

  const auto entryType = std::make_shared<ArrowStructType>(std::vector<ArrowField>{});
  auto entries = std::make_shared<ArrowStructArray>(fieldOf(entryType, "entries"), 3, ArrowValidity(),
                                                    std::vector<ArrowArrayPtr>{texts({"k", "k", "z"}, "key"),
                                                                               int32s({1, 2, 3}, "value")});
  auto list = ArrowListArray::withOffsets(fieldOf(std::make_shared<ArrowListType>(fieldOf(entryType))), 2,
                                          ArrowValidity(), buf(le<std::int32_t>({0, 2, 3})), false, entries);
  const ArrowMapArray maps(fieldOf(std::make_shared<ArrowMapType>(fieldOf(entryType))), 2, ArrowValidity(), list);
  // entriesAt() keeps both entries with the key "k". Only the cell merges them, and there the
  // later value, 2, wins.
  EXPECT_EQ(maps.entriesAt(0)->size(), 2u);
  EXPECT_EQ(cells(maps), Json::parse(R"([{"k":2},{"z":3}])"));

  // Entries whose children are not named key and value.
  auto odd = std::make_shared<ArrowStructArray>(fieldOf(entryType, "entries"), 1, ArrowValidity(),
                                                std::vector<ArrowArrayPtr>{texts({"k"}, "k"), int32s({1}, "v")});
  auto oddList = ArrowListArray::withOffsets(fieldOf(std::make_shared<ArrowListType>(fieldOf(entryType))), 1,
                                             ArrowValidity(), buf(le<std::int32_t>({0, 1})), false, odd);
  const ArrowMapArray oddMaps(fieldOf(std::make_shared<ArrowMapType>(fieldOf(entryType))), 1, ArrowValidity(), oddList);
  // Key and value are looked up by name and not by position, so children called "k" and "v" are
  // not found. The entry still counts, with null on both sides.
  const auto oddEntries = oddMaps.entriesAt(0);
  ASSERT_EQ(oddEntries->size(), 1u);
  EXPECT_TRUE((*oddEntries)[0].key.isNull());
  EXPECT_TRUE((*oddEntries)[0].value.isNull());
}

TEST(ArrowArrays, UnionCells) {
  // The type ids are 3 and 4, not 0 and 1, so an id has to be translated into a child's position
  // before use.
  const auto type = std::make_shared<ArrowUnionType>(
      ArrowUnionMode::dense, std::vector<std::int32_t>{3, 4},
      std::vector<ArrowField>{fieldOf(std::make_shared<ArrowIntType>(32, true), "i"), fieldOf(ArrowUtf8Type::plain(), "s")});
  // Slot 0 takes item 1 of the integers, which is 20, and slot 1 item 0 of the texts. Slot 2
  // points to item 5 of two, and slot 3 carries the id 9.
  const ArrowUnionArray dense(fieldOf(type), 4, buf(le<std::int8_t>({3, 4, 3, 9})), buf(le<std::int32_t>({1, 0, 5, 0})),
                              {int32s({10, 20}), texts({"x"})});
  // An offset outside the child and an unlisted type id give null.
  EXPECT_EQ(cells(dense), Json::parse(R"([20,"x",null,null])"));
  const auto sparseType = std::make_shared<ArrowUnionType>(ArrowUnionMode::sparse, std::vector<std::int32_t>{0, 1},
                                                           type->fields());
  // A sparse union has no offsets: slot i reads item i of the child it selects. Slot 0 is
  // therefore "x" and slot 1 is 20, while 10 and "y" are not used.
  const ArrowUnionArray sparse(fieldOf(sparseType), 2, buf(le<std::int8_t>({1, 0})), ArrowBuffer(),
                               {int32s({10, 20}), texts({"x", "y"})});
  EXPECT_EQ(cells(sparse), Json::parse(R"(["x",20])"));
  // Five slots need five type ids, and there are two.
  EXPECT_THROW((void)ArrowUnionArray(fieldOf(type), 5, buf(le<std::int8_t>({3, 4})), buf(le<std::int32_t>({0, 0})), {}),
               ArrowIpcFormatException);
}

TEST(ArrowArrays, DictionaryAndRunEndCells) {
  const auto dictType = std::make_shared<ArrowDictionaryType>(0, std::make_shared<ArrowIntType>(32, true),
                                                              ArrowUtf8Type::plain());
  // Index 1 is "b" and 0 is "a". -1 and 2 fall outside the two entries and read as null instead of
  // failing.
  const ArrowDictionaryArray dictionary(fieldOf(dictType), int32s({1, -1, 2, 0}), texts({"a", "b"}));
  EXPECT_EQ(cells(dictionary), Json::parse(R"(["b",null,null,"a"])"));

  const auto reeType = std::make_shared<ArrowRunEndEncodedType>(fieldOf(std::make_shared<ArrowIntType>(32, true)),
                                                                fieldOf(ArrowUtf8Type::plain()));
  // A run end is exclusive: slots 0 and 1 belong to "x", slots 2 to 4 to "y". Slot 5 lies behind
  // the last run and is null.
  const ArrowRunEndEncodedArray runs(fieldOf(reeType), 6, int32s({2, 5}), texts({"x", "y"}));
  EXPECT_EQ(cells(runs), Json::parse(R"(["x","x","y","y","y",null])"));
  // Run ends out of order are scanned in order.
  const ArrowRunEndEncodedArray unordered(fieldOf(reeType), 4, int32s({3, 1, 4}), texts({"x", "y", "z"}));
  // The first end greater than the slot wins. Slots 0 to 2 stop at 3, and slot 3 passes both 3 and
  // 1 and stops at 4. "y" is never reached; a binary search over these ends could give something
  // else.
  EXPECT_EQ(cells(unordered), Json::parse(R"(["x","x","x","z"])"));
  // A run without a value is null.
  const ArrowRunEndEncodedArray short_(fieldOf(reeType), 3, int32s({1, 3}), texts({"x"}));
  // The second run has an end but no value at its position.
  EXPECT_EQ(cells(short_), Json::parse(R"(["x",null,null])"));
  // Run ends without buffers can claim any number of runs: a lookup scans
  // no more of them than a cell may read.
  const auto nullEnds = ArrowValueArray::nulls(fieldOf(ArrowNullType::instance()), std::int64_t(1) << 40);
  const ArrowRunEndEncodedArray endless(fieldOf(reeType), 3, nullEnds, texts({"x"}));
  // The claimed count is refused before the scan starts, since 2^40 steps would not finish in any
  // useful time.
  EXPECT_EQ(ipcErrorOf([&] { (void)endless.at(1); }),
            "run-end encoded slot 1 scans 1099511627776 runs, more than a cell may read (1048576 in all)");
  // 3000 runs are below the limit, so they are scanned. None has an end, so no run covers a slot
  // and both cells are null.
  const auto someEnds = ArrowValueArray::nulls(fieldOf(ArrowNullType::instance()), 3000);
  const ArrowRunEndEncodedArray few(fieldOf(reeType), 2, someEnds, texts({"x"}));
  EXPECT_EQ(cells(few), Json::parse("[null,null]"));
  // Inside a list cell the runs scanned count against the list's budget.
  const auto runList = ArrowListArray::fixedSize(
      fieldOf(std::make_shared<ArrowListType>(fieldOf(reeType, "item"))), 1, ArrowValidity(), 1000,
      std::make_shared<const ArrowRunEndEncodedArray>(fieldOf(reeType), 1000, someEnds, texts({"x"})));
  // 1000 cells that scan 3000 runs each make 3,000,000, above the limit, although each cell alone
  // stays well below it.
  EXPECT_EQ(ipcErrorOf([&] { (void)runList->at(0); }).rfind("run-end encoded slot ", 0), 0u);
}

}  // namespace
}  // namespace tandrel::testing
