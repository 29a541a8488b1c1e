// The billing side of the account server (account_routes.h): the balance,
// the transactions, the payment method, auto reload and the hosted checkout
// that stands in for the payment provider's.

#include "core/timestamp.h"
#include "tools/loopback_platform/account_routes.h"

#include <QString>

namespace tandrel::loopback {
namespace {

// Serves a project's balance, transactions, subscribed flag and auto reload, and runs a small
// checkout in place of a payment provider. startCheckout stores the project id, the quantity and
// both return addresses in checkouts_ under a fresh id and answers the page's address. That page
// links to the pay route, which takes the entry out, changes the project and redirects to the
// success address. Whether a quantity is set separates a credit purchase from adding a payment
// method. Bodies are parsed without exceptions, so the handlers check the shape before they read a
// member.
Json billingBody(const HttpRequest& request) {
  return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

// Presence is tested first, because a const Json must not be indexed with a key it lacks.
bool isTextMember(const Json& body, const char* key) { return body.contains(key) && body[key].is_string(); }

// Text for an HTML page.
std::string billingEscaped(const std::string& text) {
  // The double quote is escaped along with angle brackets and ampersands, so the result can stand
  // inside a quoted attribute.
  return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

// Without a quantity the page offers to add a payment method instead of buying credits.
struct CheckoutView {
  std::optional<double> quantity;
  std::string cancelUrl;
};

HttpAnswer checkoutPage(const std::string& id, const CheckoutView& checkout) {
  // The quantity counts hundredths of a credit, so 2500 is shown as "Buy 25.00 credits".
  const std::string what = checkout.quantity
                               ? "Buy " + QString::number(*checkout.quantity / 100, 'f', 2).toStdString() + " credits"
                               : std::string("Add a payment method");
  // The cancel address came in a request body and is therefore escaped; the id is the key the
  // checkout was stored under.
  const std::string page = "<!doctype html><html><head><title>Loopback checkout</title></head><body><h1>" + what +
                           "</h1><p><a href=\"/checkout/" + id + "/pay\">Pay</a></p><p><a href=\"" +
                           billingEscaped(checkout.cancelUrl) + "\">Cancel</a></p></body></html>";
  return HttpAnswer::text(200, QByteArray::fromStdString(page), "text/html; charset=utf-8");
}

}  // namespace

void AccountRoutes::addBillingRoutes(HttpRoutes& routes) {
  routes.add("GET", "/accounts/projects/{project}/balance",
             inProject([](const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer(project.balance);
             }));
  routes.add("GET", "/accounts/projects/{project}/transactions",
             inProject([](const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer({{"transactions", project.transactions}});
             }));
  routes.add("GET", "/accounts/projects/{project}/subscription",
             inProject([](const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject& project) {
               return jsonAnswer({{"subscribed", project.subscribed}});
             }));
  // A checkout answers an address on the port the request came to.
  const auto startCheckout = [this](const HttpRequest& request, PlatformProject& project,
                                    std::optional<double> quantity) {
    const Json body = billingBody(request);
    // A body that is not JSON parses to a discarded value, which is no object, so it gets the same
    // 400 as a missing address.
    if (!body.is_object() || !isTextMember(body, "success_url") || !isTextMember(body, "cancel_url")) {
      return errorAnswer(400, "A checkout needs a success_url and a cancel_url.");
    }
    const std::string id = randomToken("cs_");
    checkouts_[id] = {project.id, quantity, body["success_url"].get<std::string>(),
                      body["cancel_url"].get<std::string>()};
    return jsonAnswer({{"checkout_url", "http://" + request.header("Host").toStdString() + "/checkout/" + id}});
  };
  // The missing quantity marks this checkout as one for a payment method, so paying it leaves the
  // balance alone.
  routes.add("POST", "/accounts/projects/{project}/subscription",
             inProject([startCheckout](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                                       PlatformProject& project) { return startCheckout(request, project, std::nullopt); }));
  routes.add("POST", "/accounts/projects/{project}/credits",
             inProject([startCheckout](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                                       PlatformProject& project) {
               const Json body = billingBody(request);
               // The null default makes a missing quantity fail the number test, and the value is
               // read only after that test. 0 and -5 are refused, 0.5 is taken.
               if (!body.is_object() || !body.value("quantity", Json()).is_number() ||
                   body["quantity"].get<double>() <= 0) {
                 return errorAnswer(400, "A credit purchase needs a positive quantity.");
               }
               // startCheckout parses the same body again for the two addresses, so a valid
               // quantity can still end in a 400.
               return startCheckout(request, project, body["quantity"].get<double>());
             }));
  routes.add("POST", "/accounts/projects/{project}/recharge",
             inProject([this](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                              PlatformProject& project) {
               const Json body = billingBody(request);
               // The amount and the threshold must be numbers even when enabled is false.
               if (!body.is_object() || !body.value("enabled", Json()).is_boolean() ||
                   !body.value("amount", Json()).is_number() || !body.value("threshold", Json()).is_number() ||
                   !(body.value("monthly_budget", Json()).is_number() || body.value("monthly_budget", Json()).is_null())) {
                 return errorAnswer(400, "Auto reload needs enabled, amount, threshold and monthly_budget.");
               }
               // Off is expressed by the keys being absent: the balance route answers the record
               // as it stands, so a client then sees neither threshold nor amount.
               if (body["enabled"].get<bool>()) {
                 project.balance["auto_recharge_threshold"] = body["threshold"];
                 project.balance["auto_recharge_amount"] = body["amount"];
               } else {
                 project.balance.erase("auto_recharge_threshold");
                 project.balance.erase("auto_recharge_amount");
               }
               // The budget does not depend on enabled, so a request that turns auto reload off
               // can still set one.
               if (body["monthly_budget"].is_null()) {
                 project.balance.erase("monthly_budget");
               } else {
                 project.balance["monthly_budget"] = body["monthly_budget"];
               }
               // The change is already stored here, so a rechargeStatus_ that the client rejects
               // reports a failure for a change that took effect.
               return jsonAnswer(Json::object(), rechargeStatus_);
             }));
  // The provider's pages, for a browser: no token.
  routes.add("GET", "/checkout/{checkout}", [this](const HttpRequest&, const RouteMatch& m) {
    const auto it = checkouts_.find(m["checkout"]);
    if (it == checkouts_.end()) return errorAnswer(404, "checkout not found");
    // Showing the page leaves the entry in place; paying is what removes it.
    return checkoutPage(it->first, {it->second.quantity, it->second.cancelUrl});
  });
  routes.add("GET", "/checkout/{checkout}/pay", [this](const HttpRequest&, const RouteMatch& m) {
    const auto it = checkouts_.find(m["checkout"]);
    if (it == checkouts_.end()) return errorAnswer(404, "checkout not found");
    // Copied first, because erase destroys the entry that the iterator points to. With the entry
    // gone, a second visit to the pay address gets a 404.
    const Checkout checkout = it->second;
    checkouts_.erase(it);
    // If the project no longer exists, nothing is credited and the browser is still redirected.
    if (PlatformProject* project = data_.project(checkout.projectId)) {
      if (checkout.quantity) {
        // A record without a balance counts as 0. With 500 stored and a quantity of 2500 the new
        // balance is 3000.
        const double balance = project->balance.value("balance", Json(0)).get<double>() + *checkout.quantity;
        project->balance["balance"] = balance;
        // Inserted at the front, so the transactions route answers the newest first.
        project->transactions.insert(project->transactions.begin(),
                                     Json{{"id", randomToken("txn-")},
                                          {"amount", *checkout.quantity},
                                          {"description", "Credit purchase"},
                                          {"created_at", Timestamp::systemNow().toIso8601()}});
      } else {
        project->subscribed = true;
      }
    }
    // A 303 makes the browser fetch the Location address with a GET.
    HttpAnswer answer = HttpAnswer::empty(303);
    answer.phrase = "See Other";
    answer.headers.push_back({"Location", QByteArray::fromStdString(checkout.successUrl)});
    return answer;
  });
}

}  // namespace tandrel::loopback
