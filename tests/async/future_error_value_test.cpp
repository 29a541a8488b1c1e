#include "async/async.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tandrel::async {
namespace {

// A future whose value is itself an error (a close signal carrying the
// failure that ended something) stays distinct from a failed future.
TEST(FutureOfAnError, TheValueIsNotTheFailure) {
  Completer<std::exception_ptr> c;
  auto error = std::make_exception_ptr(std::runtime_error("carried"));
  c.complete(error);
  auto f = c.future();
  EXPECT_TRUE(f.hasValue());
  EXPECT_FALSE(f.hasError());
  EXPECT_EQ(testing::waitFor(f), error);

  auto failed = Future<std::exception_ptr>::failed(StateError("failed"));
  EXPECT_TRUE(failed.hasError());
  EXPECT_EQ(testing::errorOf(failed), "failed");
}

}  // namespace
}  // namespace tandrel::async
