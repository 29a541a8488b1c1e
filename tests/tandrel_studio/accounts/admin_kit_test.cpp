/*
 * Drives the paged list page, the embedded list and the delete confirmation with simulated clicks
 * and keys. The lists' loaders hand out futures whose completers the tests keep, so a test can
 * look at the waiting state first and then choose rows or a failure. After an answer the queued
 * work is run or pumped before the widgets are checked. The confirmation gets its action as a
 * callback whose first call fails and whose second succeeds.
 */
#include "accounts_test_support.h"

#include "components/ui/page_views.h"
#include "tandrel_studio/accounts/admin_list_page.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/shell/paging_footer.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

// The total counts the rows of the whole listing, not of this page: two names with a total of 250
// read as "1 - 2 of 250" in the footer.
struct KitRows {
  std::vector<QString> names;
  long long total = 0;
};

std::vector<StudioListColumn<QString>> kitColumns() {
  StudioListColumn<QString> name;
  name.header = QStringLiteral("Name");
  name.cellBuilder = [](QWidget*, const QString& text) { return new QLabel(text); };
  return {name, rowMenuColumn<QString>([](QWidget*, const QString&) { return new QWidget; })};
}

class AdminKitTest : public AccountsFixture {
protected:
  // One recorded call of the loader: its arguments, and the completer that settles the future it
  // returned. The offset counts rows, not pages.
  struct Load {
    long long offset;
    int count;
    QString filter;
    async::Completer<KitRows> answer;
  };
  // In the order the loads were made, so an index names a load. A new load may move the elements,
  // so the tests index afresh rather than hold a reference.
  std::vector<Load> loads;

  // Nothing else has to be called to start loading: the page makes its first load by itself, and a
  // test finds it at index 0.
  AdminListPage<KitRows, QString>* openList() {
    return show<AdminListPage<KitRows, QString>>([this] {
      AdminListPage<KitRows, QString>::Spec spec;
      spec.load = [this](long long offset, int count, const QString& filter) {
        loads.push_back({offset, count, filter, {}});
        return loads.back().answer.future();
      };
      spec.rows = [](const KitRows& rows) { return rows.names; };
      spec.total = [](const KitRows& rows) { return rows.total; };
      spec.emptyText = QStringLiteral("No members found");
      spec.filterPlaceholder = QStringLiteral("Filter members");
      spec.columns = kitColumns;
      return new AdminListPage<KitRows, QString>(std::move(spec));
    });
  }
  // The load must already have been made, since at() throws for an unknown index. Running the
  // queue afterwards lets the page take the rows before the next expectation.
  void answer(std::size_t load, KitRows rows) {
    loads.at(load).answer.complete(std::move(rows));
    testing::runQueued();
  }
};

TEST_F(AdminKitTest, TheListPageFiltersOnEnterAndClearsFromTheFirstRow) {
  auto* page = openList();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_TRUE(page->list()->table()->content().loading) << "loading until the first page";
  answer(0, {{"ada", "grace"}, 250});
  // The range ends at the rows received, not at the page size asked for.
  EXPECT_EQ(page->list()->footer()->rangeText(), "1 - 2 of 250");
  EXPECT_EQ(page->list()->table()->content().columns.back().width({})->value, 80) << "the menu column";
  testing::click(page->list()->footer()->nextButton());
  ASSERT_EQ(loads.size(), 2u);
  // The step is the page size, not the number of rows shown: 0 + 100 = 100, although the first
  // answer held two names.
  EXPECT_EQ(loads[1].offset, 100);
  EXPECT_FALSE(page->list()->table()->content().loading) << "a reload keeps the rows shown";
  answer(1, {{"alan"}, 250});

  QLineEdit* filter = page->list()->filterField();
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->placeholderText(), "Filter members");
  // The spaces around the text show whether the filter is trimmed on its way to the loader.
  testing::type(filter, " ab ");
  testing::runQueued();
  EXPECT_EQ(loads.size(), 2u) << "typing alone loads nothing";
  testing::pressKey(filter, Qt::Key_Return);
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[2].filter, " ab ") << "as typed";
  // The filter was submitted from the second page at offset 100, so a zero here means that the
  // submit went back to the start.
  EXPECT_EQ(loads[2].offset, 0);
  answer(2, {{}, 0});
  EXPECT_TRUE(labelWithText(window(), "No members found"));
  ASSERT_TRUE(page->list()->clearFilterButton()->isVisible());
  testing::click(page->list()->clearFilterButton());
  ASSERT_EQ(loads.size(), 4u);
  EXPECT_EQ(loads[3].filter, "");
  EXPECT_EQ(filter->text(), "");
  loads[3].answer.completeError(std::make_exception_ptr(StateError("down")));
  testing::runQueued();
  EXPECT_TRUE(page->list()->errorView()->isVisible());
  EXPECT_EQ(page->list()->errorTitleText(), "Unable to load data");
}

TEST_F(AdminKitTest, AnEmbeddedListShowsProgressThenRowsOrTheFailureCentred) {
  // Holds one completer per load: index 0 is the load made on opening, index 1 the one made by
  // reload().
  std::vector<async::Completer<std::vector<QString>>> answers;
  auto* list = show<EmbeddedAdminList<QString>>([&] {
    return new EmbeddedAdminList<QString>(
        [&] {
          answers.emplace_back();
          return answers.back().future();
        },
        kitColumns, QStringLiteral("No grants"));
  });
  EXPECT_TRUE(findDescendant<CenteredProgress>(list));
  // There is no inner list until rows have arrived, so callers must expect null while loading.
  EXPECT_FALSE(list->list());
  answers[0].completeError(std::make_exception_ptr(PlainException("no room")));
  testing::runQueued();
  auto* error = findDescendant<CenteredText>(list, "EmbeddedListError");
  // The widget is looked up again on each turn and stored from inside the condition, as the first
  // lookup may come before the error has been built.
  ASSERT_TRUE(testing::pumpUntil([&] { return (error = findDescendant<CenteredText>(list, "EmbeddedListError")); }));
  EXPECT_EQ(error->text(), "Exception: no room");
  list->reload();
  // The completer exists as soon as reload() returns, so the loader is called within it and not
  // from the queue.
  answers[1].complete({"ada", "grace"});
  ASSERT_TRUE(testing::pumpUntil([&] { return list->list() != nullptr; }));
  EXPECT_EQ(list->list()->items(), (std::vector<QString>{"ada", "grace"}));
  EXPECT_FALSE(list->list()->footer()->isVisible()) << "no paging";
  EXPECT_FALSE(list->list()->filterField()) << "no filter";
}

TEST_F(AdminKitTest, TheGrantConfirmationRunsTheDeleteAndKeepsItselfOpenOnAFailure) {
  auto* view = show<QLabel>([] { return new QLabel("grants"); });
  int attempts = 0;
  // Kept apart from the result, so that a confirmation answered with false can be told from one
  // not answered yet.
  bool answered = false;
  bool result = false;
  confirmAndDelete(view, {QStringLiteral("Remove Grant"), QStringLiteral("Remove ada's grant on lobby?")},
                   [&]() -> async::Future<void> {
                     // The count goes up before the comparison: call 1 fails, call 2 returns a
                     // ready future.
                     if (++attempts == 1) {
                       return async::Future<void>::failed(std::make_exception_ptr(PlainException("room busy")));
                     }
                     return async::readyFuture();
                   })
      .then(view, [&](bool confirmed) {
        answered = true;
        result = confirmed;
      });
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "Remove ada's grant on lobby?"));
  ASSERT_TRUE(press(question, "Delete"));
  Dialog* failed = waitForDialog("DeleteFailed");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(labelWithText(failed, "Exception: room busy"));
  EXPECT_TRUE(question->isOpen()) << "the question stays for another try";
  // The failure dialog is dismissed and gone before the question beneath it is pressed again.
  ASSERT_TRUE(press(failed, "OK"));
  ASSERT_TRUE(waitUntilClosed("DeleteFailed"));
  ASSERT_TRUE(press(question, "Delete"));
  ASSERT_TRUE(testing::pumpUntil([&] { return answered; }));
  EXPECT_TRUE(result);
  // Both presses on Delete ran the callback, and the future was answered with true after the
  // second.
  EXPECT_EQ(attempts, 2);
}

}  // namespace
}  // namespace tandrel::studio
