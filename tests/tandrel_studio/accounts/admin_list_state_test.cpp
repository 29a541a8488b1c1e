/*
 * Checks the paging, filter and answer handling of a list state without a page around it. Each
 * load is recorded with its arguments and a completer, so a test can read what was asked and
 * answer late, out of order or not at all. Moves change the offset at once, which is why the
 * paging tests need no answers. The results are then read through listing() or copied by fill()
 * into the options a list is built from.
 */
#include "tandrel_studio/accounts/admin_list_state.h"

#include "core/errors.h"
#include "support/test_support.h"
#include "tandrel_studio/shell/paging_footer.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <vector>

namespace tandrel::studio {
namespace {

// The total covers all pages; the items are those of one page.
struct Rows {
  std::vector<int> items;
  long long total = 0;
};

// A list whose every load waits for the test to answer it.
class AdminListStateTest : public ::testing::Test {
protected:
  struct Request {
    long long offset;
    int count;
    QString filter;
    async::Completer<Rows> answer;
  };

  std::vector<Request> requests_;  // before the state, whose first load it records
  AdminListState<Rows> state_{[this](long long offset, int count, const QString& filter) {
    requests_.push_back({offset, count, filter, {}});
    return requests_.back().answer.future();
  }};

  // Takes an index rather than the latest request, so that an older load can be answered after a
  // newer one.
  void answer(std::size_t request, Rows rows) {
    requests_.at(request).answer.complete(std::move(rows));
    testing::runQueued();
  }
};

TEST_F(AdminListStateTest, StartsAtTheFirstHundredRowsAndPagesWithinTheRange) {
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].offset, 0);
  EXPECT_EQ(requests_[0].count, 100);
  EXPECT_EQ(requests_[0].filter, "");
  state_.previousPage();
  EXPECT_EQ(state_.offset(), 0) << "previous on the first page stays there";
  state_.nextPage();
  // No answer has come, so no total is known to stop the steps: 0, 100, 200.
  state_.nextPage();
  EXPECT_EQ(requests_.back().offset, 200);
  state_.setPageSize(30);
  EXPECT_EQ(requests_.back().offset, 0) << "a new page size starts again at the first row";
  EXPECT_EQ(requests_.back().count, 30);
  state_.nextPage();
  state_.nextPage();
  // Two steps of 30 had reached 60. The change to 50 goes back to 0, so the next page starts at 50
  // and not at 110.
  state_.setPageSize(50);
  state_.nextPage();
  EXPECT_EQ(state_.offset(), 50);
  state_.setPageSize(100);
  state_.nextPage();
  state_.previousPage();
  // From 100 the first step back gives 0 and the second is held there instead of going to -100.
  state_.previousPage();
  EXPECT_EQ(state_.offset(), 0);
}

TEST_F(AdminListStateTest, TheFilterGoesAsTypedAndSubmitOrClearStartsAgain) {
  state_.nextPage();
  state_.submitFilter(" ab ");
  EXPECT_EQ(requests_.back().offset, 0);
  EXPECT_EQ(requests_.back().filter, " ab ");
  state_.nextPage();
  state_.submitFilter(" ab ");
  EXPECT_EQ(requests_.back().offset, 0) << "an unchanged filter submitted reloads from the first row";
  state_.nextPage();
  state_.clearFilter();
  EXPECT_EQ(requests_.back().offset, 0);
  EXPECT_EQ(requests_.back().filter, "");
  state_.nextPage();
  // The cleared filter and one step forward left the offset at 100, and reload() asks for that
  // same page again.
  state_.reload();
  EXPECT_EQ(requests_.back().offset, 100) << "refresh stays where it is";
}

TEST_F(AdminListStateTest, ASlowOlderAnswerIsDroppedAndAFailureIsShownOverNoRows) {
  state_.reload();
  // The newer request is answered first and taken. The first request, answered after it, must not
  // replace its rows, so the items stay {2}.
  answer(1, {{2}, 1});
  answer(0, {{1}, 1});
  ASSERT_TRUE(state_.listing().value());
  EXPECT_EQ(state_.listing().value()->items, std::vector<int>{2});

  StudioListOptions options;
  state_.fill(options, "No API keys found", 1);
  EXPECT_FALSE(options.loading);
  EXPECT_FALSE(options.error);
  state_.reload();
  state_.fill(options, "No API keys found", 1);
  EXPECT_FALSE(options.loading) << "a reload keeps the rows it has";
  // The rows {2} are still held from the earlier load, yet the failure wins when the options are
  // filled.
  requests_.back().answer.completeError(StateError("down"));
  testing::runQueued();
  state_.fill(options, "No API keys found", 1);
  EXPECT_TRUE(options.error);
  EXPECT_EQ(options.errorTitle, "Unable to load data");
  EXPECT_FALSE(options.errorDescription) << "the list's own hint, \"Try refreshing this view.\"";
  EXPECT_EQ(options.emptyText, "No API keys found");
}

TEST_F(AdminListStateTest, FillsTheFooterAndTheFilterOfAList) {
  state_.nextPage();
  state_.nextPage();
  // Request 2 is the one made at offset 200. Its 50 rows give the range 201 to 250, and requests 0
  // and 1 stay unanswered.
  answer(2, {std::vector<int>(50, 7), 250});
  StudioListParams<int> params;
  // The listing must have a value by now, as its total is read through it. Items and columns are
  // set by the caller afterwards.
  state_.fill(params, "No API keys found", state_.listing().value()->total, QStringLiteral("Filter keys"));
  params.items = state_.listing().value()->items;
  params.columns = {rowMenuColumn<int>([](QWidget*, const int&) { return new QWidget; })};
  auto* field = new QLineEdit;
  params.filterController = field;
  StudioList<int> list(std::move(params));
  // The field was made without a parent. From here the list owns it and deletes it along with
  // itself.
  field->setParent(&list);
  ASSERT_TRUE(list.footer());
  EXPECT_EQ(list.footer()->rangeText(), "201 - 250 of 250");
  EXPECT_EQ(list.filterField()->placeholderText(), "Filter keys");

  StudioListOptions embedded;
  // Without a total and a filter placeholder, neither paging nor a filter callback is set, which
  // is what an embedded list needs.
  state_.fill(embedded, "None", std::nullopt);
  EXPECT_FALSE(embedded.offset);
  EXPECT_FALSE(embedded.onFilterSubmitted);
}

}  // namespace
}  // namespace tandrel::studio
