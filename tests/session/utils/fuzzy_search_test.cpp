/*
 * Checks fuzzy search in three layers: the edit distance between two strings, the score of a query
 * against a text, and the search that ranks items by that score. Each table holds values that can
 * be worked out by hand, so a changed splitting or scoring rule shows up as a wrong number.
 */
#include "session/utils/fuzzy_search.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

TEST(FuzzySearchTest, LevenshteinCountsUtf16Units) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  // "flaw" becomes "lawn" in two edits: drop the f, append an n.
  for (const auto& c : std::vector<Case>{{"", "", 0},
                                         {"", "abc", 3},
                                         {"abc", "", 3},
                                         {"kitten", "sitting", 3},
                                         {"flaw", "lawn", 2},
                                         {"same", "same", 0},
                                         {"a😀", "a", 2}}) {  // one emoji is two units
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(levenshtein(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.distance);
  }
}

TEST(FuzzySearchTest, ScoresAreMeansOfEachQueryWordsBestLikeness) {
  struct Case {
    const char* query;
    const char* text;
    double score;
  };
  // The numbers fit a likeness of 1 - distance / longer length: "rad" to "read" is one edit in
  // four, so 0.75. For " read" the words are "" and "read", scoring 0 and 1, hence the mean 0.5.
  for (const auto& c : std::vector<Case>{
           {"read", "Read file  Reads a file  read_file", 1.0},
           {"READ", "read", 1.0},
           {"read zzzz", "read file", 0.5},  // one exact word, one with nothing alike
           {"rad", "read", 0.75},
           {"", "read", 0.0},
           {"", " read", 1.0},  // a leading blank makes an empty word
           {" read", "read", 0.5},
       }) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.text);
    EXPECT_DOUBLE_EQ(fuzzyMultiWordScore(QString::fromUtf8(c.query), QString::fromUtf8(c.text)), c.score);
  }
}

TEST(FuzzySearchTest, KeepsGoodHitsBestFirstAtMostFive) {
  std::vector<SearchItem<int>> items = {{"write file", 1}, {"read file", 2}, {"reed", 3}, {"zzz", 4}};
  auto hits = fuzzyMultiWordSearch(QString("read"), items);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].first.value, 2);
  EXPECT_EQ(hits[1].first.value, 3);
  EXPECT_DOUBLE_EQ(hits[1].second, 0.75);
  // One exact word and one hopeless word average 0.5, which is too low to be a hit, while the 0.75
  // of "reed" above is enough.
  EXPECT_TRUE(fuzzyMultiWordSearch(QString("read zzzz"), std::vector<SearchItem<int>>{{"read", 1}}).empty());

  std::vector<SearchItem<int>> six;
  for (int i = 0; i < 6; ++i) six.push_back({"tool", i});
  EXPECT_EQ(fuzzyMultiWordSearch(QString("tool"), six).size(), 5u);
}

}  // namespace
}  // namespace tandrel::studio
