/*
 * Runs the billing page, its three dialogs and the checkout result against a test server with
 * answers set per method and path. Opening the page reads the balance, the subscription and the
 * transactions; the dialogs then post a change and either open a checkout address or cause the
 * balance to be read again. Amounts travel in hundredths and are shown as credits, so 1250 reads
 * as 12.5. An answer has to be set before the step that asks for it. Opened addresses collect in a
 * list, which lets a test show that none was opened.
 */
#include "accounts_test_support.h"

#include "components/ui/page_views.h"
#include "tandrel_studio/accounts/billing.h"
#include "tandrel_studio/accounts/checkout_success.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/shell/studio_list_table.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

// Both the answers and the request checks are built on this path, and its last part must match the
// project id given to the page.
const QByteArray kProject = "/accounts/projects/p1";

// The amount is in hundredths and may be negative: 5000 shows as 50.0 and -250 as -2.5. The id is
// made from the description, so entries of one answer need different descriptions to have
// different ids.
Json transactionJson(double amount, const std::string& description) {
  return {{"id", "t-" + description}, {"amount", amount}, {"description", description},
          {"created_at", "2026-01-02T03:04:05Z"}};
}

// The constructor sets a working answer for each of the three reads. A test that needs another one
// sets it again for the same method and path before opening the page.
class BillingTest : public AccountsFixture {
protected:
  BillingTest() {
    server.answer("GET", kProject + "/balance", HttpAnswer::json(200, {{"balance", 1250}}));
    // An empty object stands for a project that has no payment method.
    server.answer("GET", kProject + "/subscription", HttpAnswer::json(200, Json::object()));
    server.answer("GET", kProject + "/transactions",
                  HttpAnswer::json(200, {{"transactions", {transactionJson(5000, "Recharge"), transactionJson(-250, "Usage")}}}));
  }
  // A wait that fails is recorded but does not stop the test, and the page is returned either way.
  // A failed transactions read also ends the wait, so tests of that failure can use this too.
  Billing* open() {
    auto* page = show<Billing>([this] { return new Billing(client(), "p1"); });
    // The page is built again as each of its three reads lands; it is still
    // once the transactions are in too (or have failed).
    EXPECT_TRUE(testing::pumpUntil([&] {
      return findDescendant<QWidget>(page, "BillingCard") != nullptr &&
             (findDescendant<QWidget>(page, "TransactionsTable") || findDescendant<QWidget>(page, "TransactionsError"));
    }));
    return page;
  }
  // A missing label gives an empty string, so the comparison fails with a readable message instead
  // of following a null pointer.
  static QString balanceLine(Billing* page) {
    auto* label = page->findChild<QLabel*>(QStringLiteral("BillingBalance"));
    return label ? label->text() : QString();
  }
  Dialog* openDialogBy(const QString& button, const QString& name) {
    EXPECT_TRUE(press(window(), button));
    return waitForDialog(name);
  }
  // Replaces a field's text the way a user does: select all, then type.
  static void retype(QLineEdit* field, const QString& text) {
    testing::click(field);
    testing::pressKey(field, Qt::Key_A, Qt::ControlModifier);
    // Typing an empty string would send no key and leave the selected text in place, so it is
    // deleted with a key of its own.
    if (text.isEmpty()) {
      testing::pressKey(field, Qt::Key_Backspace);
    } else {
      testing::type(field, text);
    }
  }
};

TEST_F(BillingTest, ShowsTheBalanceTheActionsAndTheTransactions) {
  auto* page = open();
  EXPECT_EQ(balanceLine(page), "Balance: 12.5 credits");
  EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("BillingLastRecharge"))) << "no last recharge, no line";
  EXPECT_TRUE(buttonWithText(page, "Purchase Credits"));
  EXPECT_TRUE(buttonWithText(page, "Enable Auto Reload")) << "no \"subscribed\": no payment method";
  StudioListTable* table = nullptr;
  // The table is stored from inside the condition, so the pointer is set once the wait succeeds.
  ASSERT_TRUE(testing::pumpUntil([&] { return (table = findDescendant<StudioListTable>(page)) != nullptr; }));
  ASSERT_EQ(table->content().columns.size(), 3u);
  EXPECT_EQ(table->content().columns[0].header, "time");
  EXPECT_EQ(table->content().columns[1].header, "amount");
  EXPECT_EQ(table->content().columns[2].header, "description");
  ASSERT_EQ(table->content().rowCount, 2);
  // Cells are plain widgets. One that is not a label reads as empty and fails the comparison.
  auto text = [&](int row, int column) {
    auto* label = dynamic_cast<QLabel*>(table->cellView(row, column));
    return label ? label->text() : QString();
  };
  EXPECT_EQ(text(0, 1), "50.0");
  EXPECT_EQ(text(1, 1), "-2.5");
  EXPECT_EQ(text(1, 2), "Usage");
  // The age depends on the day the test runs, so just its ending is checked.
  EXPECT_TRUE(text(0, 0).endsWith("ago"));
}

// A Qt button reports a click when the press and the release meet the same widget. Were the card
// rebuilt between the two, the click would be lost and no dialog would open.
TEST_F(BillingTest, APressOnTheCardHoldsWhileTheTransactionsLand) {
  std::vector<TestAccountServer::Reply> held;
  server.setDeferredResponder([&](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    // Returning false leaves the request to its ordinary answer. Returning true takes it over, and
    // it then waits until the kept reply is called.
    if (request.path() != kProject + "/transactions") return false;
    held.push_back(reply);
    return true;
  });
  auto* page = show<Billing>([this] { return new Billing(client(), "p1"); });
  // Becomes null if the button is deleted, so a rebuilt card can be detected without touching a
  // dangling pointer.
  QPointer<QPushButton> purchase;
  ASSERT_TRUE(testing::pumpUntil([&] {
    // Both conditions matter: the transactions must still be waiting, and the balance must have
    // landed for the button to be there.
    return held.size() == 1 && (purchase = buttonWithText(page, "Purchase Credits")) != nullptr;
  }));
  // The button goes down before the transactions arrive and comes up after.
  QWindow* window = testing::windowOf(purchase);
  // Taken once and used for both halves of the click, so the card must keep its place as well as
  // its widgets.
  const QPoint at = testing::windowPosition(purchase);
  testing::pressAt(window, at);
  held[0](HttpAnswer::json(200, {{"transactions", {transactionJson(100, "Recharge")}}}));
  ASSERT_TRUE(testing::pumpUntil([&] { return findDescendant<StudioListTable>(page) != nullptr; }));
  // Widgets removed with deleteLater() live on until their deletion is processed. Without this
  // step a replaced button could still look alive in the next check.
  shell_test::flushDeletes();
  ASSERT_TRUE(purchase) << "the card was not built again";
  // The old button must also be the one the page shows, not a leftover beside a new one.
  EXPECT_EQ(buttonWithText(page, "Purchase Credits"), purchase.data());
  testing::releaseAt(window, at);
  EXPECT_TRUE(waitForDialog("PurchaseCreditsDialog")) << "the press and the release met the same button";
}

// The value has to be the boolean true to count as subscribed: the string "true" in the last case
// still offers Enable. A last recharge in the balance adds its own line to the card.
TEST_F(BillingTest, TheSubscriptionAndTheLastRechargeChooseWhatTheCardShows) {
  const struct {
    Json subscription;
    const char* action;
  } cases[] = {{{{"subscribed", true}}, "Manage Auto Reload"},
               {{{"subscribed", false}}, "Enable Auto Reload"},
               {{{"subscribed", "true"}}, "Enable Auto Reload"}};
  // The page reads its data on opening, so each case sets the answers first and then shows a new
  // page.
  for (const auto& c : cases) {
    server.answer("GET", kProject + "/subscription", HttpAnswer::json(200, c.subscription));
    server.answer("GET", kProject + "/balance",
                  HttpAnswer::json(200, {{"balance", 0}, {"last_recharge", "2026-01-02T03:04:05Z"}}));
    auto* page = open();
    EXPECT_EQ(balanceLine(page), "Balance: 0.0 credits");
    auto* recharge = page->findChild<QLabel*>(QStringLiteral("BillingLastRecharge"));
    ASSERT_TRUE(recharge);
    // What follows the prefix is the date as the page writes it, which is left open here.
    EXPECT_TRUE(recharge->text().startsWith("Last Recharge: ")) << recharge->text().toStdString();
    EXPECT_TRUE(buttonWithText(page, c.action)) << c.subscription.dump();
  }
}

TEST_F(BillingTest, ErrorAnswersOfTheReadsAreFailuresShownInPlace) {
  // The client judges the balance's status: a refusal is a failure, not a
  // malformed balance.
  server.answer("GET", kProject + "/balance", HttpAnswer::json(403, {{"detail", "admins only"}}));
  // The page is shown directly because open() waits for the card, and here an error is expected in
  // its place.
  auto* page = show<Billing>([this] { return new Billing(client(), "p1"); });
  CenteredText* error = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] { return (error = findDescendant<CenteredText>(page)) != nullptr; }));
  EXPECT_TRUE(error->text().startsWith("HttpException: Failed to get balance. Status code: 403")) << error->text().toStdString();

  // The balance is good again, so the card appears and the failure is confined to the
  // transactions.
  server.answer("GET", kProject + "/balance", HttpAnswer::json(200, {{"balance", 1250}}));
  server.answer("GET", kProject + "/transactions", HttpAnswer::json(500, {{"detail", "down"}}));
  page = open();
  CenteredText* failed = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] {
    failed = page->findChild<CenteredText*>(QStringLiteral("TransactionsError"));
    return failed != nullptr;
  }));
  EXPECT_TRUE(failed->text().contains("Failed to get recent transactions. Status code: 500")) << failed->text().toStdString();
  // The error replaces the table; an empty table next to it would read as a project without
  // transactions.
  EXPECT_FALSE(findDescendant<StudioListTable>(page));
}

// The field holds credits and the request hundredths: 10.00 is sent as 1000.0. The dialog stays
// open until the server answers, then closes and hands the address to the launcher.
TEST_F(BillingTest, APurchaseSendsWholeHundredthsAndOpensTheCheckout) {
  open();
  Dialog* dialog = openDialogBy("Purchase Credits", "PurchaseCreditsDialog");
  ASSERT_TRUE(dialog);
  auto* credits = findDescendant<QLineEdit>(dialog);
  ASSERT_TRUE(credits);
  EXPECT_EQ(credits->text(), "10.00");
  EXPECT_TRUE(labelWithText(dialog, "How much credit would you like to add?"));

  // The answer is held, so the button can be seen disabled meanwhile.
  std::vector<TestAccountServer::Reply> held;
  server.setDeferredResponder([&](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (request.path() != kProject + "/credits") return false;
    held.push_back(reply);
    return true;
  });
  ASSERT_TRUE(press(dialog, "Purchase"));
  // Waits until the server holds the request, so the button is looked at while the purchase is
  // under way.
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 1; }));
  auto* purchase = buttonWithText(dialog, "Purchase");
  EXPECT_FALSE(purchase->isEnabled()) << "no second request while the first runs";
  // The click should do nothing on a disabled button. The queue is run before counting, so that a
  // second request would have had its chance to start.
  testing::click(purchase);
  testing::runQueued();
  EXPECT_EQ(requestsTo("POST", kProject + "/credits").size(), 1u);
  const Json body = requestsTo("POST", kProject + "/credits")[0].jsonBody();
  // Compared as text, because as numbers 1000 and 1000.0 are equal and the decimal form would go
  // unchecked.
  EXPECT_EQ(body["quantity"].dump(), "1000.0");
  // The checkout returns to this address, so it carries the project id and the page for a finished
  // purchase.
  EXPECT_EQ(body["success_url"], kStudioUrl.toStdString() + "/projects/p1/checkout/credits-success");
  held[0](HttpAnswer::json(200, {{"checkout_url", "https://pay.example/c/1"}}));
  ASSERT_TRUE(waitUntilClosed("PurchaseCreditsDialog"));
  ASSERT_TRUE(testing::pumpUntil([&] { return launched.size() == 1; }));
  EXPECT_EQ(launched[0], "https://pay.example/c/1");
}

// The text is checked before anything is sent. A number parser would often accept "1e3" as 1000,
// but here it counts as no amount, while "1.234" is a number with too many decimals and gets a
// message of its own.
TEST_F(BillingTest, BadAmountsAreRefusedInTheFieldAndNothingIsSent) {
  open();
  Dialog* dialog = openDialogBy("Purchase Credits", "PurchaseCreditsDialog");
  auto* credits = findDescendant<QLineEdit>(dialog);
  const struct {
    const char* typed;
    const char* message;
  } cases[] = {{"", "You must enter an amount of credits"},
               {"abc", "You must enter an amount of credits"},
               {"-5", "You must enter an amount of credits"},
               {"1e3", "You must enter an amount of credits"},
               {"1.234", "Enter an amount with at most two decimals"}};
  for (const auto& c : cases) {
    retype(credits, c.typed);
    ASSERT_TRUE(press(dialog, "Purchase"));
    EXPECT_TRUE(testing::pumpUntil([&] { return labelWithText(dialog, c.message) != nullptr; })) << c.typed;
    EXPECT_EQ(credits->text(), c.typed) << "what was typed stays";
  }
  // Gives a request that was wrongly started time to arrive before the list is found empty.
  testing::runQueued();
  EXPECT_TRUE(requestsTo("POST", kProject + "/credits").empty());
  EXPECT_TRUE(dialog->isOpen());
}

// An address opens if it uses https, or if it is plain http on the loopback host. The last row has
// no checkout_url at all, and its message must name the missing key.
TEST_F(BillingTest, OnlyHttpsCheckoutAddressesAreOpened) {
  open();
  const struct {
    Json answer;
    const char* shown;
  } cases[] = {
      {{{"checkout_url", "javascript:alert(1)"}}, "Unable to open checkout: unexpected address"},
      {{{"checkout_url", "data:text/html,<b>x</b>"}}, "Unable to open checkout: unexpected address"},
      {{{"checkout_url", "http://pay.example/c/1"}}, "Unable to open checkout: unexpected address"},
      {{{"url", "https://pay.example/c/1"}}, "checkout_url"},
  };
  Dialog* dialog = openDialogBy("Purchase Credits", "PurchaseCreditsDialog");
  for (const auto& c : cases) {
    server.answer("POST", kProject + "/credits", HttpAnswer::json(200, c.answer));
    // The server keeps the requests of earlier rounds and several rounds share one message, so the
    // wait also asks for one new request.
    const auto before = requestsTo("POST", kProject + "/credits").size();
    ASSERT_TRUE(press(dialog, "Purchase"));
    auto* alert = findDescendant<FormFailureAlert>(dialog);
    ASSERT_TRUE(testing::pumpUntil([&] {
      return requestsTo("POST", kProject + "/credits").size() == before + 1 && alert->text().contains(c.shown);
    })) << c.answer.dump() << " " << alert->text().toStdString();
    // The three refused addresses have a fixed message, compared in full. The missing key is just
    // looked for within its message.
    if (QString(c.shown).startsWith("Unable")) {
      EXPECT_EQ(alert->text(), c.shown);
    }
    EXPECT_TRUE(dialog->isOpen());
    // The button is disabled while a request runs, and the next round can press it only after it
    // is enabled again.
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(dialog, "Purchase")->isEnabled(); }));
  }
  EXPECT_TRUE(launched.empty());
  // A loopback checkout (the loopback platform's own) is opened.
  server.answer("POST", kProject + "/credits", HttpAnswer::json(200, {{"checkout_url", "http://127.0.0.1:9/checkout/1"}}));
  // The scheme is the same http that was refused for another host above, so the host makes the
  // difference.
  ASSERT_TRUE(press(dialog, "Purchase"));
  ASSERT_TRUE(testing::pumpUntil([&] { return launched.size() == 1; }));
}

// The first attempt fails on the server and leaves the dialog open with the reason, and the second
// succeeds from the same dialog.
TEST_F(BillingTest, APaymentMethodGoesThroughItsOwnCheckout) {
  open();
  Dialog* dialog = openDialogBy("Enable Auto Reload", "PaymentMethodDialog");
  ASSERT_TRUE(dialog);
  server.answer("POST", kProject + "/subscription", HttpAnswer::json(500, {{"detail", "provider down"}}));
  ASSERT_TRUE(press(dialog, "Add Payment Method"));
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  // The alert is part of the dialog from the start and has no text until something fails, so the
  // text is waited for and not the widget.
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_TRUE(alert->text().contains("Status code: 500")) << alert->text().toStdString();
  server.answer("POST", kProject + "/subscription", HttpAnswer::json(200, {{"checkout_url", "https://pay.example/s/2"}}));
  // The failed request has to be finished with before a second press can count.
  ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(dialog, "Add Payment Method")->isEnabled(); }));
  ASSERT_TRUE(press(dialog, "Add Payment Method"));
  ASSERT_TRUE(waitUntilClosed("PaymentMethodDialog"));
  ASSERT_TRUE(testing::pumpUntil([&] { return launched.size() == 1; }));
  EXPECT_EQ(launched[0], "https://pay.example/s/2");
  // The last request is the successful retry. Its return path differs from that of a credit
  // purchase.
  const Json body = requestsTo("POST", kProject + "/subscription").back().jsonBody();
  EXPECT_EQ(body["success_url"], kStudioUrl.toStdString() + "/projects/p1/checkout/add-payment-method-success");
}

// One dialog is taken through its starting values, the refused entries, a failed save and a good
// save, then opened again. The order matters, as each part starts from the fields the one before
// left behind.
TEST_F(BillingTest, AutoReloadStartsFromTheBalanceAndSavesWholeHundredths) {
  server.answer("GET", kProject + "/subscription", HttpAnswer::json(200, {{"subscribed", true}}));
  auto* page = open();
  Dialog* dialog = openDialogBy("Manage Auto Reload", "AutoReloadDialog");
  ASSERT_TRUE(dialog);
  // In the order of the dialog: the balance to reload at, the amount to add and the monthly
  // budget. The table below refers to them by these positions.
  auto fields = findDescendants<QLineEdit>(dialog);
  ASSERT_EQ(fields.size(), 3u);
  // The balance answer has no reload settings, so these are the values the dialog starts with by
  // itself: 5.0, 10.0 and no budget.
  EXPECT_EQ(fields[0]->text(), "5.0");
  EXPECT_EQ(fields[1]->text(), "10.0");
  EXPECT_EQ(fields[2]->text(), "");
  auto* enabled = findDescendant<QCheckBox>(dialog);
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(enabled->isChecked()) << "no reload amount or threshold: off";
  // The caption may be a separate label or the text of the check box itself; either is accepted.
  EXPECT_TRUE(labelWithText(dialog, "Enable auto reload") || enabled->text() == "Enable auto reload");

  // Each row spoils one field while the other two hold their starting values. The amount 4 is
  // refused because it is below the 5.0 to reload at. A budget of 0 is refused, and leaving the
  // field blank means no budget.
  const struct {
    int field;
    const char* typed;
    const char* message;
  } refusals[] = {{0, "abc", "You must enter an amount of credits"},
                  {0, "-1", "The balance to reload at cannot be negative"},
                  {1, "4", "Must be more than the balance to reload at"},
                  {1, "1.234", "Enter an amount with at most two decimals"},
                  {2, "abc", "Enter a valid monthly budget or leave it blank"},
                  {2, "0", "Enter a valid monthly budget or leave it blank"}};
  for (const auto& r : refusals) {
    const QString before = fields[std::size_t(r.field)]->text();
    retype(fields[std::size_t(r.field)], r.typed);
    ASSERT_TRUE(press(dialog, "Save"));
    EXPECT_TRUE(testing::pumpUntil([&] { return labelWithText(dialog, r.message) != nullptr; })) << r.typed;
    // Puts the good value back, so that the next row meets just its own mistake.
    retype(fields[std::size_t(r.field)], before);
  }
  testing::runQueued();
  EXPECT_TRUE(requestsTo("POST", kProject + "/recharge").empty());

  retype(fields[0], "3");
  retype(fields[1], "20.10");
  // Clicks near the left edge, where the box is drawn, since a click in the middle of a wide check
  // box can miss its active area.
  testing::click(enabled, Qt::LeftButton, {}, QPoint(8, enabled->height() / 2));
  // A 201 is a success in HTTP, yet this save accepts 200 and treats the other status as a
  // failure.
  server.answer("POST", kProject + "/recharge", HttpAnswer::json(201, Json::object()));
  ASSERT_TRUE(press(dialog, "Save"));
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_TRUE(alert->text().contains("Unable to update autorecharge")) << alert->text().toStdString();
  EXPECT_TRUE(dialog->isOpen());
  // A failed save keeps what was typed, so the user can press Save again without entering it
  // twice.
  EXPECT_EQ(fields[1]->text(), "20.10");

  server.answer("POST", kProject + "/recharge", HttpAnswer::json(200, Json::object()));
  // Set before the save, because a successful save makes the page read the balance again and take
  // the new settings from it.
  server.answer("GET", kProject + "/balance",
                HttpAnswer::json(200, {{"balance", 1250}, {"auto_recharge_threshold", 300}, {"auto_recharge_amount", 2010}}));
  // Counted just before the press, so that exactly one further read can be shown to come from the
  // save.
  const auto balanceReads = requestsTo("GET", kProject + "/balance").size();
  ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(dialog, "Save")->isEnabled(); }));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("AutoReloadDialog"));
  const Json body = requestsTo("POST", kProject + "/recharge").back().jsonBody();
  // The blank budget is sent as null rather than left out or sent as 0. The fields 3 and 20.10
  // become 300 and 2010.
  EXPECT_EQ(body, (Json{{"enabled", true}, {"amount", 2010.0}, {"threshold", 300.0}, {"monthly_budget", nullptr}}));
  // The comparison above also holds for a whole number, so the decimal form is checked by its
  // text.
  EXPECT_EQ(body["amount"].dump(), "2010.0");
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kProject + "/balance").size() == balanceReads + 1; }));
  EXPECT_EQ(requestsTo("GET", kProject + "/subscription").size(), 1u) << "only the balance is read again";

  // The saved settings open the dialog again with their values.
  ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(page, "Manage Auto Reload") != nullptr; }));
  dialog = openDialogBy("Manage Auto Reload", "AutoReloadDialog");
  // The fields are looked up again because this is a new dialog, and the earlier pointers belong
  // to the closed one.
  fields = findDescendants<QLineEdit>(dialog);
  EXPECT_EQ(fields[0]->text(), "3.0");
  // The value comes from the balance and not from what was typed: 2010 hundredths are written as
  // 20.1, without the trailing zero.
  EXPECT_EQ(fields[1]->text(), "20.1");
  EXPECT_TRUE(findDescendant<QCheckBox>(dialog)->isChecked());
}

// The project id contains a space to show that it is encoded in the route: "p 1" becomes "p%201".
TEST_F(BillingTest, TheCheckoutResultReturnsToBillingOnThePress) {
  auto* result = show<CheckoutSuccess>(
      [] { return new CheckoutSuccess("p 1", "Checkout Complete", "Your credits will be available shortly"); });
  ASSERT_TRUE(result);
  EXPECT_TRUE(labelWithText(result, "Checkout Complete"));
  EXPECT_TRUE(labelWithText(result, "Your credits will be available shortly"));
  auto* button = result->returnButton();
  EXPECT_EQ(button->text(), "Return to Billing");
  // Just the press is sent, and the location must change before any release. A handler that waits
  // for a full click would fail here.
  testing::pressAt(testing::windowOf(button), testing::windowPosition(button));
  ASSERT_TRUE(testing::pumpUntil([&] { return location() == "/projects/p%201/billing"; })) << location().toStdString();
  // Ends the press at a corner of the window, as the button may have gone with its page, and
  // leaves no mouse button down for later tests.
  testing::releaseAt(testing::windowOf(window()), QPoint(1, 1));
}

}  // namespace
}  // namespace tandrel::studio
