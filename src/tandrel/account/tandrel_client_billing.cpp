// Credit balance, transactions, subscription, checkout and automatic recharge.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Shared last step of both checkout calls, so a failure of either carries the same "Failed to get
// session" text. Judging first means an error answer is reported with its status and body, not as
// an answer lacking checkout_url.
std::string checkoutUrl(const HttpResponse& r) {
  judge(r, "Failed to get session. Status code: ");
  return json::reqString(r.object(), "checkout_url");
}

}  // namespace

async::Future<Balance> Tandrel::getBalance(const std::string& projectId) const {
  return send(getRequest(projectUrl(projectId, "/balance"))).then([](const HttpResponse& r) {
    // An error answer is a failure, not a malformed balance.
    judge(r, "Failed to get balance. Status code: ");
    return Balance::fromJson(r.object());
  });
}

async::Future<std::vector<Transaction>> Tandrel::getRecentTransactions(const std::string& projectId) const {
  return send(getRequest(projectUrl(projectId, "/transactions"))).then([](const HttpResponse& r) {
    judge(r, "Failed to get recent transactions. Status code: ");
    // Each call of object() decodes and parses the body again, so the parsed answer is kept for
    // the two reads below.
    const Json answer = r.object();
    (void)json::reqArray(answer, "transactions");
    return RecordReader(answer).list<Transaction>("transactions");
  });
}

// Posts to the same /subscription path that getSubscription reads with a GET; only the method
// tells the two requests apart.
async::Future<std::string> Tandrel::getCheckoutUrl(const std::string& projectId, const std::string& successUrl,
                                                   const std::string& cancelUrl) const {
  const Json body = RecordWriter()
                          .always("success_url", successUrl)
                          .always("cancel_url", cancelUrl)
                          .take();
  return send(postRequest(projectUrl(projectId, "/subscription"), body)).then(checkoutUrl);
}

async::Future<std::string> Tandrel::getCreditsCheckoutUrl(const std::string& projectId,
                                                          const std::string& successUrl,
                                                          const std::string& cancelUrl, double quantity) const {
  // The quantity goes into the body as given; no range is checked on this side.
  const Json body = RecordWriter()
                          .always("quantity", quantity)
                          .always("success_url", successUrl)
                          .always("cancel_url", cancelUrl)
                          .take();
  return send(postRequest(projectUrl(projectId, "/credits"), body)).then(checkoutUrl);
}

// Hands back the answer as raw JSON instead of a typed record, so callers have to look up the
// fields themselves. Its failure prefix is the same as in checkoutUrl.
async::Future<Json> Tandrel::getSubscription(const std::string& projectId) const {
  return send(getRequest(projectUrl(projectId, "/subscription")))
      .then(judgedObject("Failed to get session. Status code: "));
}

async::Future<void> Tandrel::setAutoRecharge(const std::string& projectId, bool enabled, double amount,
                                             double threshold, std::optional<double> monthlyBudget) const {
  // All four settings are written on each call, so a caller cannot change one alone: it passes the
  // values to keep as well. An unset monthlyBudget also goes through always, not left out here.
  const Json body = RecordWriter()
                          .always("enabled", enabled)
                          .always("amount", amount)
                          .always("threshold", threshold)
                          .always("monthly_budget", monthlyBudget)
                          .take();
  return send(postRequest(projectUrl(projectId, "/recharge"), body)).then([](const HttpResponse& r) {
    // Stricter than judge: anything but 200 fails, so a 204, which judge would let pass, throws
    // here. The exception is a plain Error whose text holds neither status nor body.
    if (r.status != 200) throw Error("Unable to update autorecharge");
  });
}

}  // namespace tandrel
