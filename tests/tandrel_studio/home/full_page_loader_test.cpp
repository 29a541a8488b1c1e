/*
 * Takes a page loader through a first load, a success, a reload and a failure, finishing each load
 * by hand and checking which widget is shown in between.
 */
#include "tandrel_studio/home/full_page_loader.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace tandrel::studio {
namespace {

TEST(FullPageLoaderTest, ShowsProgressThenTheBuiltPageOrTheFailureText) {
  int loads = 0;
  // Each load appends a completer, so back() belongs to the newest one.
  std::vector<async::Completer<int>> pending;
  Resource<int> resource([&] {
    ++loads;
    pending.emplace_back();
    return pending.back().future();
  });
  FullPageLoader<int> loader(resource, [](QWidget*, const int& value) { return new QLabel(QString::number(value)); });
  EXPECT_TRUE(dynamic_cast<CenteredProgress*>(loader.content()));
  pending.back().complete(7);
  // The page is swapped while events are pumped; the assertion also guards the static_cast below.
  ASSERT_TRUE(testing::pumpUntil([&] { return dynamic_cast<QLabel*>(loader.content()) != nullptr; }));
  EXPECT_EQ(static_cast<QLabel*>(loader.content())->text(), "7");
  // A reload keeps the page; its failure replaces it with the error's text.
  resource.refresh().ignore();
  EXPECT_EQ(static_cast<QLabel*>(loader.content())->text(), "7");
  pending.back().completeError(std::make_exception_ptr(PlainException("down")));
  ASSERT_TRUE(testing::pumpUntil([&] { return dynamic_cast<CenteredText*>(loader.content()) != nullptr; }));
  EXPECT_EQ(static_cast<CenteredText*>(loader.content())->text(), "Exception: down");
  // The first load and the refresh, with no retry after the failure.
  EXPECT_EQ(loads, 2);
}

}  // namespace
}  // namespace tandrel::studio
