#pragma once

// The paging footer of a list page, aligned right: "Rows per page:" with a
// select of 30, 50 and 100, the range shown ("1 - 30 of 137") and the
// previous and next buttons. The page keeps its offset and page size; the
// footer only reports the user's choices.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace tandrel::studio {

class SearchableSelect;

class PagingFooter final : public QWidget {
public:
  struct Params {
    long long offset = 0;
    int pageSize = 30;
    long long shown = 0;  // rows of the current page
    long long total = 0;
    std::function<void(int pageSize)> onPageSizeChanged;
    std::function<void()> onPreviousPage;
    std::function<void()> onNextPage;
  };

  static constexpr int kHeight = 52;

  explicit PagingFooter(Params params, QWidget* parent = nullptr);
  void setParams(Params params);

  [[nodiscard]] QString rangeText() const;
  [[nodiscard]] QPushButton* previousButton() const { return previous_; }
  [[nodiscard]] QPushButton* nextButton() const { return next_; }
  [[nodiscard]] SearchableSelect* pageSizeSelect() const { return select_; }

private:
  Params params_;
  SearchableSelect* select_;
  QLabel* range_;
  QPushButton* previous_;
  QPushButton* next_;
};

}  // namespace tandrel::studio
