#pragma once

// Text measurement and eliding as the grid does them. The grid ends a cut
// text with three dots ("..."), not the single ellipsis character the
// toolkit's own eliding uses.

#include <QFont>
#include <QFontMetricsF>
#include <QSizeF>
#include <QStaticText>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tandrel::data_grid {

inline constexpr const char* kGridEllipsis = "...";

// `text` when it fits `maxWidth` on one line, else its longest leading part
// that fits together with "..." (as much of "..." as fits when nothing does).
[[nodiscard]] QString elideWithDots(const QString& text, const QFontMetricsF& metrics,
                                    double maxWidth);

// The size of `text` laid out on one line, unlimited in width.
[[nodiscard]] QSizeF measureSingleLine(const QString& text, const QFont& font);

struct ParagraphLayout final {
  QSizeF size;  // the laid-out lines' width and total height
  int lineCount = 0;
  bool elided = false;  // the last line kept ends in "..."
};

// `text` wrapped at `width` (at word boundaries where it can). With
// `maxLines`, only that many lines are kept and the last of them ends in
// "..." when text was left out.
[[nodiscard]] ParagraphLayout layoutParagraph(const QString& text, const QFont& font, double width,
                                              std::optional<int> maxLines = std::nullopt);

// Values by text, the least recently used dropped first once more than
// `capacity` are kept. Cells of one column repeat their values and rows that
// come back into view show the same texts again: what a cell prepared from
// its text (shaping, line breaks, colours) is found here instead of being
// worked out once per cell and frame.
template <typename Value>
class GridTextCache final {
public:
  explicit GridTextCache(std::size_t capacity = 4096) : capacity_(std::max<std::size_t>(1, capacity)) {}

  // The value kept for `key`, now the most recently used; made by `make`
  // when none is kept.
  template <typename Make>
  Value& get(const QString& key, Make&& make) {
    if (auto found = index_.find(key); found != index_.end()) {
      ++hits_;
      entries_.splice(entries_.begin(), entries_, found->second);
      return found->second->second;
    }
    ++misses_;
    entries_.emplace_front(key, make());
    index_.emplace(key, entries_.begin());
    while (entries_.size() > capacity_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    return entries_.front().second;
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::uint64_t hits() const { return hits_; }
  [[nodiscard]] std::uint64_t misses() const { return misses_; }

private:
  using Entries = std::list<std::pair<QString, Value>>;
  std::size_t capacity_;
  Entries entries_;
  std::unordered_map<QString, typename Entries::iterator> index_;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

// A text shaped whole, and its last cut for a width it does not fit.
struct ShapedLine final {
  QStaticText whole;
  double wholeWidth = 0;
  double cutWidth = -1;
  QStaticText cut;
};

// One-line texts shaped once per distinct text in one font: the text as it
// is when it fits, and its last cut with "..." for a width it does not fit.
class ShapedLineCache final {
public:
  explicit ShapedLineCache(QFont font, std::size_t capacity = 4096);

  // `text` shaped in the font, cut with "..." (`elideWithDots`) when it is
  // wider than `width`. Cheap to copy: the shaped glyphs are shared.
  [[nodiscard]] QStaticText line(const QString& text, double width);

  [[nodiscard]] const QFont& font() const { return font_; }
  [[nodiscard]] const GridTextCache<ShapedLine>& entries() const { return lines_; }

private:
  QFont font_;
  QFontMetricsF metrics_;
  GridTextCache<ShapedLine> lines_;
};

}  // namespace tandrel::data_grid
