// The administration tabs end to end, as a new user tries them: make an API
// key, see it and copy it, remove one; buy credits, set up auto reload (a
// refused save first), and the two checkout result pages.

#include "studio_walk.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// True when some recorded request has exactly this method and a path ending in `pathEnd`; matching
// the end lets callers leave out the project's part of the path. It looks once at the requests
// recorded so far and does not wait, so call it after a `waitFor` on a screen that follows from
// the request. An earlier request of the same kind satisfies it too.
bool sawRequest(const loopback::LoopbackPlatform& platform, const QByteArray& method, const QByteArray& pathEnd) {
  for (const auto& request : platform.requests()) {
    if (request.method == method && request.path().endsWith(pathEnd)) return true;
  }
  return false;
}

// The members' order matters: `session` is built on `platform` and `walk` on both, so they are
// declared in that order and destroyed in reverse.
class AdminWalkTest : public ::testing::Test {
protected:
  // Runs after a failed assertion in the test body too, and before the members are destroyed, so
  // the application quits while its platform still exists.
  void TearDown() override {
    EXPECT_EQ(session.quit(), 0) << "the application did not end cleanly:\n" << session.log();
  }

  loopback::LoopbackPlatform platform;
  StudioSession session{platform, screenshotFolder()};
  Walk walk{platform, session};
};

// The steps build on one another and can't be reordered: the count goes from 130 keys to 131 with
// the new one and back to 130 after the removal.
TEST_F(AdminWalkTest, MakesCopiesAndRemovesAnApiKey) {
  session.start();
  runWalk(walk, {
      {"landing", [](Walk& w) { waitForSignedInHome(w); }},
      {"api-keys", [](Walk& w) {
         w.session.go("/projects/" + w.research() + "/api-keys");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "1 - 100 of 130"); }, "the first page");
       }},
      {"api-keys-second-page", [](Walk& w) {
         w.session.click("Next page");
         // With 100 keys a page, 130 keys leave 101 to 130 for the second page.
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "101 - 130 of 130"); }, "the second page");
       }},
      {"new-key-name-required", [](Walk& w) {
         w.session.click("New API Key");
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "OK"); }, "the new-key dialog");
         // Confirming with no name must leave the dialog open: the next step types into the same
         // one.
         w.session.click("OK");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "Name is required"); }, "the name's message");
       }},
      {"key-display", [](Walk& w) {
         w.session.click("Name");
         w.session.type("walk key");
         w.session.click("OK");
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Show Key"); }, "the key display");
       }},
      {"key-shown", [](Walk& w) {
         w.session.click("Show Key");
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Hide Key"); }, "the key shown");
         const auto& keys = w.platform.data().projects.at(0).apiKeys;
         // A failed ASSERT returns from this step's lambda, so `back()` is read only when the
         // count is right. The new key is expected last.
         ASSERT_EQ(keys.size(), 131u);
         EXPECT_EQ(keys.back()["name"], "walk key");
       }},
      {"key-copied", [](Walk& w) {
         w.session.click("Copy");
         // Only the total is checked, since the list may still be on its second page; the next
         // step goes back to the first.
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "of 131"); }, "the list with the new key");
       }},
      {"remove-question", [](Walk& w) {
         w.session.click("Previous page");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "1 - 100 of 131"); }, "the first page");
         w.session.click("Actions");
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Remove Key"); }, "the row menu");
         w.session.click("Remove Key");
         // The question names the key, which shows whose row menu was opened: "ci", not the "walk
         // key" made above.
         w.session.waitFor(
             [](const Json& s) { return StudioSession::shows(s, "This will remove ci. This action cannot be undone."); },
             "the removal question");
       }},
      {"removed", [](Walk& w) {
         w.session.click("Delete");
         // The list said 131 just before, so this text can't be left over from the earlier screen.
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "1 - 100 of 130"); }, "the list without it");
         EXPECT_TRUE(sawRequest(w.platform, "DELETE", "/api-keys/key-research-ci"));
       }},
  });
}

TEST_F(AdminWalkTest, BuysCreditsSetsUpAutoReloadAndReturnsFromCheckout) {
  session.start();
  runWalk(walk, {
      {"landing", [](Walk& w) { waitForSignedInHome(w); }},
      {"billing", [](Walk& w) {
         w.session.go("/projects/" + w.research() + "/billing");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "Balance: 42.5 credits"); }, "the balance");
       }},
      {"purchase", [](Walk& w) {
         w.session.click("Purchase Credits");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "How much credit would you like to add?"); },
                           "the purchase dialog");
       }},
      {"purchase-sent", [](Walk& w) {
         w.session.click("Purchase");
         // The button is disabled while the request runs; the dialog closes
         // only once the checkout address is back.
         w.session.waitFor(
             [](const Json& s) { return !StudioSession::shows(s, "How much credit would you like to add?"); },
             "the checkout opened");
         EXPECT_TRUE(sawRequest(w.platform, "POST", "/credits"));
       }},
      {"auto-reload-refused", [](Walk& w) {
         // The application takes 201 as a refusal although it is a 2xx status; only the 200 set in
         // the next step lets the save through. The status has to be set before "Save" is clicked.
         w.platform.setRechargeStatus(201);
         w.session.click("Manage Auto Reload");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "When Credit Balance Falls Below"); },
                           "the auto-reload dialog");
         w.session.click("Save");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "Unable to update autorecharge"); },
                           "the refused save");
       }, "Unable to update autorecharge"},
      {"auto-reload-saved", [](Walk& w) {
         w.platform.setRechargeStatus(200);
         // The refused save left the dialog open, so "Save" is clicked again without reopening it.
         w.session.click("Save");
         w.session.waitFor([](const Json& s) { return !StudioSession::shows(s, "When Credit Balance Falls Below"); },
                           "the dialog closed");
       }},
      {"credits-success", [](Walk& w) {
         // The result page is opened by its address, so it doesn't depend on the purchase made
         // above.
         w.session.go("/projects/" + w.research() + "/checkout/credits-success");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "Your credits will be available shortly"); },
                           "the credits result");
       }},
      {"payment-method-added", [](Walk& w) {
         w.session.go("/projects/" + w.research() + "/checkout/add-payment-method-success");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "You may now add an automatic recharge"); },
                           "the payment-method result");
       }},
      {"back-to-billing", [](Walk& w) {
         w.session.click("Return to Billing");
         // Both conditions are needed: the address shows where the button led, the text that the
         // tab has loaded. Any amount will do here.
         w.session.waitFor(
             [&](const Json& s) { return s["location"] == "/projects/" + w.research() + "/billing" &&
                                         StudioSession::shows(s, "Balance: "); },
             "the billing tab");
       }},
  });
}

}  // namespace
}  // namespace tandrel::testing
