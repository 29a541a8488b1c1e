#pragma once

// A forgiving multi-word search (the room's tool picker): each query word
// scores its best likeness to any word of an item's text (1 − edit distance
// / longer length, case ignored); an item's score is the mean over the query
// words. Items scoring at least 0.6 come back best first, at most five.

#include <QString>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tandrel::studio {

// Edit distance over UTF-16 code units (insert, delete, substitute, each 1).
[[nodiscard]] std::size_t levenshtein(const QString& a, const QString& b);

// The score of one item text for a query (see above).
[[nodiscard]] double fuzzyMultiWordScore(const QString& query, const QString& text);

inline constexpr double kFuzzySearchMinimumScore = 0.6;
inline constexpr std::size_t kFuzzySearchLimit = 5;

template <class T>
struct SearchItem {
  QString text;
  T value;
};

template <class T>
[[nodiscard]] std::vector<std::pair<SearchItem<T>, double>> fuzzyMultiWordSearch(const QString& query,
                                                                                const std::vector<SearchItem<T>>& items) {
  std::vector<std::pair<SearchItem<T>, double>> hits;
  for (const auto& item : items) {
    const double score = fuzzyMultiWordScore(query, item.text);
    if (score >= kFuzzySearchMinimumScore) hits.emplace_back(item, score);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (hits.size() > kFuzzySearchLimit) hits.resize(kFuzzySearchLimit);
  return hits;
}

}  // namespace tandrel::studio
