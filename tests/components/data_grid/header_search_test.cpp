/*
 * Checks the mapping between pixels along an axis and header indices: which headers a viewport
 * covers, how far the first one is displaced, and where a header starts. Each of these answers can
 * be had in two ways, by a walk and by a search over prefix sums, and the walk is the reference.
 * Fixed cases carry worked numbers, random states compare the two ways, and irregular extents must
 * make the auxiliary data refuse the search.
 */
#include "components/data_grid/header_search.h"
#include "components/data_grid/header_state.h"
#include "grid_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tandrel::data_grid {
namespace {

// Goes through a real header state, so the custom sizes reach the searches in the form the state
// keeps them.
HeaderComputationAuxiliaryData auxOf(std::int64_t count, std::vector<VuduriHeaderData> customs,
                                     double defaultExtent) {
  return HeaderComputationAuxiliaryData::fromHeaderState(
      VuduriHeaderState(count, customs, defaultExtent));
}

TEST(HeaderSearch, VisibleRangesOfTheViewport) {
  const auto uniform = auxOf(10, {}, 10);
  struct Case {
    HeaderComputationAuxiliaryData aux;
    double start, end;
    VirtualizationCalcResult expected;
  } cases[] = {
      {uniform, 0, 100, {{0, 11}, 0}},  // ends on the last header's end
      {uniform, 0, 95, {{0, 10}, 0}},
      {uniform, 25, 60, {{2, 7}, -5}},
      {uniform, 30, 30, {{0, 0}, 0}},   // nothing left of the viewport
      {uniform, 500, 600, {{10, 11}, 0}},
      {auxOf(10, {{2, 50}}, 10), 25, 70, {{2, 4}, -5}},  // 70 is where header 3 starts
      {auxOf(10, {{2, 50}}, 10), 20, 69, {{2, 3}, 0}},   // exactly at a custom header's start
      // A header without extent takes the pixel at its start and no other.
      {auxOf(10, {{2, 0}}, 10), 20, 35, {{2, 5}, 0}},
      {auxOf(10, {{2, 0}}, 10), 21, 35, {{3, 5}, -1}},
  };
  // The viewport's last pixel counts as seen. With extents of 10, 25 to 60 starts in header 2,
  // which begins at 20 and so is displaced by -5, and 60 is the first pixel of header 6, giving
  // the end 7. By the same rule 0 to 100 ends at 11, one more than the ten headers.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " .. " + std::to_string(c.end));
    EXPECT_EQ(pixelRangeToHeaderRange(c.aux, c.start, c.end), c.expected);
    EXPECT_EQ(pixelRangeToHeaderRangeByWalk(c.aux, c.start, c.end), c.expected);
  }
  EXPECT_EQ(pixelRangeToHeaderRange(uniform, 25, 60).toString(),
            "VirtualizationCalcResult(range: Range: 2 -> 7, displacement: -5.0)");
}

TEST(HeaderSearch, HeaderOffsets) {
  const auto aux = auxOf(10, {{2, 50}}, 20);
  EXPECT_EQ(getAxisHeaderOffset(0, aux), 0);
  // Headers 0, 1 and 3 give 20 each and header 2 gives 50. A header's own extent is not part of
  // its offset, so header 2 still starts at 40.
  EXPECT_EQ(getAxisHeaderOffset(4, aux), 110);
  EXPECT_EQ(getAxisHeaderOffset(2, aux), 40);
  EXPECT_EQ(getAxisHeaderOffset(3, aux), 90);
}

// The searches over prefix sums give exactly the walk's answers. Extents
// and pixels are multiples of 1/4, so both add up without rounding.
TEST(HeaderSearch, PrefixSumsMatchTheWalkOnRandomStates) {
  // A fixed seed, so a failing round comes up again on the next run with the same standard
  // library.
  std::mt19937 random(20240611);
  const double defaults[] = {10, 20, 48, 0.5, 120};
  const double extents[] = {0, 0.25, 7.5, 30, 48, 100, 180};
  for (int round = 0; round < 200; ++round) {
    const std::int64_t count = std::uniform_int_distribution<std::int64_t>(0, 3000)(random);
    const double d = defaults[random() % std::size(defaults)];
    std::vector<VuduriHeaderData> customs;
    const int n = int(random() % 400);
    for (int i = 0; i < n; ++i) {
      // Reaches below zero and past the count on purpose, and may give an index twice, so the
      // state has to cope with entries outside its headers.
      const auto index = std::uniform_int_distribution<std::int64_t>(-3, count + 20)(random);
      customs.push_back({index, extents[random() % std::size(extents)]});
    }
    VuduriHeaderState state(count, customs, d);
    // The larger elastic count brings entries past the old count into the total, where they begin
    // to move offsets.
    if (round % 3 == 0) state = state.copyWith(count + 40);
    if (round % 5 == 0 && n > 0) state = state.setHeaderExtent(customs[0].index, 0.75);
    const auto aux = HeaderComputationAuxiliaryData::fromHeaderState(state);
    // Without this the fast functions could fall back to the walk, and the comparison below would
    // prove nothing.
    ASSERT_TRUE(aux.allowsBinarySearch());

    std::vector<double> pixels{-40, 0, state.extent(), state.extent() + 100};
    for (int i = 0; i < 40; ++i) {
      // A little beyond both ends, since the edges of the axis are where the two ways are most
      // likely to part.
      const auto k = std::uniform_int_distribution<std::int64_t>(-2, state.totalCount() + 3)(random);
      const double start = getAxisHeaderOffsetByWalk(k, aux);
      pixels.push_back(start);                                // a header's start
      pixels.push_back(start + state.getHeaderExtentFor(k));  // its end
      pixels.push_back(double(random() % 4000000) / 4.0 - 100);
    }
    for (double p : pixels) {
      SCOPED_TRACE("round " + std::to_string(round) + " pixel " + std::to_string(p));
      const auto fast = pixelToHeaderIndex(aux, p);
      const auto walk = pixelToHeaderIndexByWalk(aux, p);
      ASSERT_EQ(fast, walk);
      // An index that follows from the pixel and can be negative: -40 gives -6 - 3 = -9.
      const auto index = std::int64_t(std::floor(p / 7)) - 3;
      ASSERT_EQ(getAxisHeaderOffset(index, aux), getAxisHeaderOffsetByWalk(index, aux));
      ASSERT_EQ(pixelRangeToHeaderRange(aux, p, p + 333.25),
                pixelRangeToHeaderRangeByWalk(aux, p, p + 333.25));
    }
  }
}

TEST(HeaderSearch, IrregularExtentsFallBackToTheWalkAndNeverThrow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    HeaderComputationAuxiliaryData aux;
  } cases[] = {
      {auxOf(10, {{3, -15}}, 10)},
      {auxOf(10, {{3, nan}}, 10)},
      {auxOf(10, {{3, inf}}, 10)},
      {auxOf(10, {{3, 40}}, 0)},
      {auxOf(10, {}, nan)},
  };
  // The extents are negative, NaN or infinite, or the default is zero or NaN; prefix sums over
  // these would not rise steadily, which a binary search relies on.
  for (const auto& c : cases) {
    EXPECT_FALSE(c.aux.allowsBinarySearch());
    for (double p : {-5.0, 0.0, 33.0, 1e30, nan, inf, -inf}) {
      // Just the index is compared, as other members may hold NaN, and NaN is not equal to itself.
      EXPECT_EQ(pixelToHeaderIndex(c.aux, p).index, pixelToHeaderIndexByWalk(c.aux, p).index);
      const auto range = pixelRangeToHeaderRange(c.aux, p, p + 50);
      EXPECT_GE(range.range.start, 0);
      // Ten headers and the one index past them, the same upper bound as in the regular cases.
      EXPECT_LE(range.range.end, 11);
    }
  }
  // A NaN pixel in a regular state is the walk's answer too.
  const auto regular = auxOf(10, {{3, 40}}, 10);
  EXPECT_EQ(pixelToHeaderIndex(regular, nan).index, pixelToHeaderIndexByWalk(regular, nan).index);
}

}  // namespace
}  // namespace tandrel::data_grid
