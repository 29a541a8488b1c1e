/*
 * Scores a text against a query by splitting both into words and keeping, for each query word, its
 * best likeness to a text word. The likeness rests on an edit distance that needs just one row of
 * memory.
 */
#include "session/utils/fuzzy_search.h"

#include <QRegularExpression>
#include <QStringList>

namespace tandrel::studio {
namespace {

QStringList words(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  return text.split(blanks);  // a leading or trailing blank gives an empty word
}

// "serch" against "search" has distance 1 and longer length 6, so it scores 1 - 1/6, about 0.83.
// Two empty words count as equal, which also avoids dividing by zero.
double similarity(const QString& a, const QString& b) {
  const auto longer = std::max(a.size(), b.size());
  if (longer == 0) return 1.0;
  return 1.0 - double(levenshtein(a.toLower(), b.toLower())) / double(longer);
}

}  // namespace

std::size_t levenshtein(const QString& a, const QString& b) {
  if (a.isEmpty()) return std::size_t(b.size());
  if (b.isEmpty()) return std::size_t(a.size());
  // row[j] is the distance from the part of `a` handled so far to the first j units of `b`.
  std::vector<std::size_t> row(std::size_t(b.size()) + 1);
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  for (qsizetype i = 0; i < a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = std::size_t(i) + 1;
    for (qsizetype j = 0; j < b.size(); ++j) {
      // The old value must be saved before it is overwritten: it is the next column's diagonal.
      const std::size_t above = row[std::size_t(j) + 1];
      const std::size_t cost = a[i] == b[j] ? 0 : 1;
      row[std::size_t(j) + 1] = std::min({above + 1, row[std::size_t(j)] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row.back();
}

double fuzzyMultiWordScore(const QString& query, const QString& text) {
  const QStringList queryWords = words(query);
  const QStringList itemWords = words(text);
  double total = 0;
  for (const auto& q : queryWords) {
    double best = 0;
    for (const auto& w : itemWords) best = std::max(best, similarity(q, w));
    total += best;
  }
  return total / double(queryWords.size());
}

}  // namespace tandrel::studio
