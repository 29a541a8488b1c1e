/*
 * Checks which strings pass as a service name, with cases on both sides of each limit; the
 * accepted shape is that of a lower-case DNS label.
 */
#include "session/utils/service_name.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

TEST(ServiceNameTest, AcceptsLowerCaseLettersDigitsAndInnerHyphensUpTo63Characters) {
  const struct {
    QString name;
    bool valid;
  } cases[] = {
      {"a", true},
      {"a-b", true},
      {"a--b", true},
      {"room7", true},
      {"7", true},
      {QString(63, 'a'), true},
      {QString(64, 'a'), false},
      {"", false},
      {"-a", false},
      {"a-", false},
      {"Room", false},
      {"a_b", false},
      {" a", false},
      {"a.b", false},
      {"ä", false},
  };
  // The name is printed on failure, since the loop has no other trace of which case broke.
  for (const auto& c : cases) EXPECT_EQ(isValidServiceName(c.name), c.valid) << c.name.toStdString();
}

}  // namespace
}  // namespace tandrel::studio
