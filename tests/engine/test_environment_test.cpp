// CTest gives every test its environment: the source and build trees and
// the sanitizers' options (run the tests through CTest).

#include "support/test_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tandrel::testing {
namespace {

TEST(TestEnvironmentTest, NamesTheTreesAndTheLeakSuppressions) {
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(sourceDir() + "/tests/lsan.supp"))) << sourceDir();
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(binaryDir() + "/CMakeCache.txt"))) << binaryDir();
  const char* lsan = std::getenv("LSAN_OPTIONS");
  EXPECT_NE(std::string(lsan ? lsan : "").find("lsan.supp"), std::string::npos);
}

}  // namespace
}  // namespace tandrel::testing
