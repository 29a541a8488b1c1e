/*
 * Pins where a payment page sends the user back to and which payment addresses may be opened at
 * all.
 */
#include "tandrel_studio/accounts/checkout_addresses.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

TEST(CheckoutAddressesTest, ReturnAddressesCarryTheProjectAsOneSegment) {
  // The base ends in a slash here and not below, and both join without a double slash.
  EXPECT_EQ(checkoutReturnAddress("https://studio.test/", "p1", CheckoutKind::credits),
            "https://studio.test/projects/p1/checkout/credits-success");
  // The whole id is percent-encoded, so its slash, question mark and hash can't begin a new
  // segment, query or fragment.
  EXPECT_EQ(checkoutReturnAddress("https://studio.test", "a/b?c#d e", CheckoutKind::addPaymentMethod),
            "https://studio.test/projects/a%2Fb%3Fc%23d%20e/checkout/add-payment-method-success");
  EXPECT_EQ(checkoutReturnAddress("https://studio.test", "p1", CheckoutKind::credits, true),
            "https://studio.test/projects/p1/billing");
}

TEST(CheckoutAddressesTest, OnlyHttpsOrLoopbackHttpIsOpened) {
  for (const char* accepted : {"https://pay.example.com/c/1", "HTTPS://pay.example.com", "http://127.0.0.1:8080/pay",
                               "http://localhost/pay", "http://[::1]:9/x"}) {
    EXPECT_TRUE(isAcceptedCheckoutAddress(QUrl(accepted))) << accepted;
  }
  for (const char* refused : {"javascript:alert(1)", "data:text/html,<b>x</b>", "http://pay.example.com/c/1",
                              "file:///etc/passwd", "https://", "", "ftp://pay.example.com", "pay.example.com/c"}) {
    EXPECT_FALSE(isAcceptedCheckoutAddress(QUrl(refused))) << refused;
  }
}

}  // namespace
}  // namespace tandrel::studio
