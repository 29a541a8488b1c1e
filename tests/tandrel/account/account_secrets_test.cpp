// Project secrets (managed and legacy), agent secrets and billing.

#include "account_fixture.h"

#include "core/text_codec.h"

namespace tandrel::testing {
namespace {

using SecretsTest = AccountClientTest;


// Passes pointer and length together, so the text is encoded by its size and a zero byte inside it
// would not end it early.
std::string b64(std::string_view text) { return base64Encode(QByteArray(text.data(), qsizetype(text.size()))); }

// Covers secrets whose content travels as base64 text. The client encodes bytes on create and
// update, but a fetched secret keeps its data as the encoded string.
TEST_F(SecretsTest, ManagedProjectSecrets) {
  // Shared by the getProjectSecret rows. The space in the id "s 1" must reach the path as %20.
  const auto get = [](const Tandrel& c) {
    return c.getProjectSecret("p", "s 1").then([](const ManagedSecret& s) { return s.toJson().dump(); });
  };
  // The length 4 is needed because the first byte is zero; without it the array would end there
  // and be empty. The bytes 00 FF 68 69 encode to AP9oaQ==, which shows that content that is not
  // valid text is sent unchanged.
  const QByteArray bytes("\x00\xFFhi", 4);
  // Answers may spell keys in either style, delegatedTo or delegated_to, and the underscore form
  // wins when both are present; output uses only the underscore form. A null agentId is left out,
  // the non-object entry 5 is skipped, and a missing list counts as empty. Single records are
  // stricter: null data or a numeric id is a TypeError. Here a 404 on getProjectSecret has no
  // error kind of its own and gives the general message.
  checkRows({
      {"listProjectSecretsPage", [](const Tandrel& c) {
         // The total is appended directly after the list, so the expected text ends in ]1 with no
         // space between.
         return c.listProjectSecretsPage("p", 10, 0).then([](const TandrelSecretsPage& p) { return dumpRecords(p.secrets) + std::to_string(p.total); });
       },
       "GET", "/accounts/projects/p/secrets?count=10&offset=0", "", kJson,
       {200, kJson, R"({"secrets":[{"id":"1","type":"t","name":"n","delegatedTo":"agent","agentId":null}, 5],"total":1})"},
       R"(ok: [{"id":"1","type":"t","name":"n","delegated_to":"agent"}]1)"},
      {"listProjectSecretsPage refused", [](const Tandrel& c) {
         // A refused call never reaches this step, so it only has to turn the page into something
         // the row can hold.
         return c.listProjectSecretsPage("p", 10, 0).then([](const TandrelSecretsPage&) { return done(); });
       },
       "GET", "/accounts/projects/p/secrets?count=10&offset=0", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to list project secrets. Status code: 500, body: x"},
      {"listProjectSecrets", [](const Tandrel& c) { return c.listProjectSecrets("p").then(dumpRecords<ManagedSecretInfo>); },
       "GET", "/accounts/projects/p/secrets", "", kJson,
       {200, kJson, R"({"secrets":[{"id":"1","type":"t","name":"n","delegated_to":"a","delegatedTo":"b","agent_id":"x"}]})"},
       R"(ok: [{"id":"1","type":"t","name":"n","delegated_to":"a","agent_id":"x"}])"},
      {"listProjectSecrets missing", [](const Tandrel& c) { return c.listProjectSecrets("p").then(dumpRecords<ManagedSecretInfo>); },
       "GET", "/accounts/projects/p/secrets", "", kJson, {200, kJson, "{}"}, "ok: []"},
      {"getProjectSecret", get, "GET", "/accounts/projects/p/secrets/s%201", "", kJson,
       {200, kJson, R"({"id":"s 1","type":"t","name":"n","dataBase64":"aGk="})"},
       R"(ok: {"id":"s 1","type":"t","name":"n","data_base64":"aGk="})"},
      {"getProjectSecret without data", get, "GET", "/accounts/projects/p/secrets/s%201", "", kJson,
       {200, kJson, R"({"id":"s","type":"t","name":"n","data_base64":null})"}, "TypeError"},
      {"getProjectSecret refused", get, "GET", "/accounts/projects/p/secrets/s%201", "", kJson, {404, kJson, "x"},
       "Tandrel: Failed to get project secret. Status code: 404, body: x"},
      {"createProjectSecret", [bytes](const Tandrel& c) { return c.createProjectSecret("p", "n", "opaque", bytes); },
       "POST", "/accounts/projects/p/secrets", R"({"name":"n","type":"opaque","data_base64":"AP9oaQ=="})", kText,
       {200, kJson, R"({"id":"new"})"}, "ok: new"},
      {"createProjectSecret without id", [bytes](const Tandrel& c) { return c.createProjectSecret("p", "n", "opaque", bytes); },
       "POST", "/accounts/projects/p/secrets", R"({"name":"n","type":"opaque","data_base64":"AP9oaQ=="})", kText,
       {200, kJson, R"({"id":1})"}, "TypeError"},
      {"createProjectSecret refused", [](const Tandrel& c) { return c.createProjectSecret("p", "n", "t", QByteArray()); },
       "POST", "/accounts/projects/p/secrets", R"({"name":"n","type":"t","data_base64":""})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to create project secret. Status code: 400, body: x"},
      {"updateProjectSecret", [](const Tandrel& c) { return c.updateProjectSecret("p", "s", "n", "t", "abc").then(done); },
       "PUT", "/accounts/projects/p/secrets/s", R"({"name":"n","type":"t","data_base64":"YWJj"})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to update project secret. Status code: 400, body: x"},
      {"deleteProjectSecret", [](const Tandrel& c) { return c.deleteProjectSecret("p", "s").then(done); },
       "DELETE", "/accounts/projects/p/secrets/s", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete project secret. Status code: 400, body: x"},
  });
}

// The legacy listing returns decoded JSON objects, which the list answer does not contain. It
// therefore takes one request for the list and one more for each secret in it.
TEST_F(SecretsTest, LegacySecretsFetchEachSecretInTurn) {
  // Registered by path alone, so it answers both the paged call with its query and the unpaged one
  // further down. The total of 9 differs from the two entries on purpose, so that a total counted
  // from the entries would fail the test.
  server.answer("GET", "/accounts/projects/p/secrets",
                HttpAnswer::json(200, Json::parse(R"({"secrets":[{"id":"a","type":"t","name":"A"},{"id":"b","type":"u","name":"B"}],"total":9})")));
  // The non-ASCII letter checks that the decoded bytes are read as UTF-8 and come through the
  // round trip intact.
  server.answer("GET", "/accounts/projects/p/secrets/a",
                HttpAnswer::json(200, Json{{"id", "a"}, {"type", "t"}, {"name", "A"}, {"data_base64", b64(R"({"k":"é"})")}}));
  server.answer("GET", "/accounts/projects/p/secrets/b",
                HttpAnswer::json(200, Json{{"id", "b"}, {"type", "u"}, {"name", "B"}, {"data_base64", b64("{}")}}));
  // Each outcome entry joins id, name and type with the decoded object under data, in that key
  // order.
  EXPECT_EQ(outcomeOf(client.listSecretsPage("p", 2, 0).then([](const TandrelLegacySecretsPage& page) {
              return Json(page.secrets).dump() + " " + std::to_string(page.total);
            })),
            R"(ok: [{"id":"a","name":"A","type":"t","data":{"k":"é"}},{"id":"b","name":"B","type":"u","data":{}}] 9)");
  // An ASSERT, not an EXPECT, because the lines below index into the list and would read past its
  // end if a request were missing.
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[0].target, "/accounts/projects/p/secrets?count=2&offset=0");
  // The secrets are fetched in list order, a before b, and only after the listing.
  EXPECT_EQ(server.requests()[1].target, "/accounts/projects/p/secrets/a");
  EXPECT_EQ(server.requests()[2].target, "/accounts/projects/p/secrets/b");

  // The unpaged variant gives the same entries without the total.
  EXPECT_EQ(outcomeOf(client.listSecrets("p").then(dumpList)),
            R"(ok: [{"id":"a","name":"A","type":"t","data":{"k":"é"}},{"id":"b","name":"B","type":"u","data":{}}])");
  // The server keeps its earlier requests, so index 3 is the first request of this second listing.
  // It carries no query.
  EXPECT_EQ(server.requests()[3].target, "/accounts/projects/p/secrets");
}

// A payload must pass three steps: base64 decoding, UTF-8 and JSON parsing, and being an object.
// Failure in the first gives FormatError; failure in the later ones gives a message that names the
// secret's id.
TEST_F(SecretsTest, LegacyPayloadsMustBeUtf8JsonObjects) {
  // The data member is placed in the answer as it stands, so a case must encode its own text, or
  // leave it raw to test the decoding.
  struct Case {
    std::string data;
    std::string outcome;
  };
  // [1,2] is valid JSON but not an object, and the byte FF cannot occur in UTF-8. The text !!! is
  // not encoded because it has to fail as base64.
  for (const auto& c : std::vector<Case>{{b64("[1,2]"), "Tandrel: Invalid secret payload for a"},
                                         {b64("\xFF{}"), "Tandrel: Invalid secret payload for a"},
                                         {b64("not json"), "Tandrel: Invalid secret payload for a"},
                                         {"!!!", "FormatError"}}) {
    // The fixture's server serves every round of this loop, so the answers of the previous case
    // are removed before new ones are set.
    server.clearAnswers();
    // Lists a second secret, b, but gives it no answer of its own, since the listing must stop
    // before asking for it.
    server.answer("GET", "/accounts/projects/p/secrets",
                  HttpAnswer::json(200, Json::parse(R"({"secrets":[{"id":"a","type":"t","name":"A"},{"id":"b","type":"t","name":"B"}]})")));
    server.answer("GET", "/accounts/projects/p/secrets/a",
                  HttpAnswer::json(200, Json{{"id", "a"}, {"type", "t"}, {"name", "A"}, {"data_base64", c.data}}));
    // Requests are counted relative to this point because the same server is used for all the
    // cases.
    const auto before = server.requests().size();
    const auto outcome = outcomeOf(client.listSecrets("p").then(dumpList));
    // Compares only the beginning, so "FormatError" matches whatever detail follows it. An outcome
    // shorter than the expected text is compared whole and fails.
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << c.data;
    // The two requests are the list and secret a; a third would mean that the listing went on to b
    // after the failure.
    EXPECT_EQ(server.requests().size(), before + 2) << "the first failure ends the listing";
  }
}

// Legacy writes take a JSON value, write it as compact text and send that as base64 to the same
// paths as the managed calls. Agent secrets use paths below the agent and are sent with the type
// opaque.
TEST_F(SecretsTest, LegacyWritesAndAgentSecrets) {
  // The createSecret row fixes the exact bytes before encoding: key order kept, ü as UTF-8 and 1.0
  // not shortened to 1. Its result holds only the id, so the extra member is gone. An empty object
  // is sent as e30=, the encoding of {}, and the value "v" as dg==. A 204 with an empty body
  // counts as success for deleteSecret. The fetched agent secret shows eA== because its data is
  // not decoded.
  checkRows({
      {"createSecret", [](const Tandrel& c) { return c.createSecret("p", "n", "t", Json{{"user", "ü"}, {"n", 1.0}}).then(dumpJson); },
       "POST", "/accounts/projects/p/secrets", R"({"name":"n","type":"t","data_base64":")" + b64(R"({"user":"ü","n":1.0})") + R"("})",
       kText, {200, kJson, R"({"id":"s9","extra":1})"}, R"(ok: {"id":"s9"})"},
      {"updateSecret", [](const Tandrel& c) { return c.updateSecret("p", "s", "n", "t", Json::object()).then(done); },
       "PUT", "/accounts/projects/p/secrets/s", R"({"name":"n","type":"t","data_base64":"e30="})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to update project secret. Status code: 400, body: x"},
      {"deleteSecret", [](const Tandrel& c) { return c.deleteSecret("p", "s").then(done); },
       "DELETE", "/accounts/projects/p/secrets/s", "", kJson, {204, "", ""}, "ok: done"},
      {"listAgentSecrets", [](const Tandrel& c) { return c.listAgentSecrets("p", "a1").then(dumpRecords<ManagedSecretInfo>); },
       "GET", "/accounts/projects/p/agents/a1/secrets", "", kJson,
       {200, kJson, R"({"secrets":[{"id":"1","type":"t","name":"n","agentId":"a1"}]})"},
       R"(ok: [{"id":"1","type":"t","name":"n","agent_id":"a1"}])"},
      {"listAgentSecrets refused", [](const Tandrel& c) { return c.listAgentSecrets("p", "a1").then(dumpRecords<ManagedSecretInfo>); },
       "GET", "/accounts/projects/p/agents/a1/secrets", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to list agent secrets. Status code: 500, body: x"},
      {"getAgentSecret", [](const Tandrel& c) { return c.getAgentSecret("p", "a1", "k").then([](const ManagedSecret& s) { return s.dataBase64; }); },
       "GET", "/accounts/projects/p/agents/a1/secrets/k", "", kJson,
       {200, kJson, R"({"id":"k","type":"t","name":"n","data_base64":"eA=="})"}, "ok: eA=="},
      {"getAgentSecret refused", [](const Tandrel& c) { return c.getAgentSecret("p", "a1", "k").then([](const ManagedSecret&) { return done(); }); },
       "GET", "/accounts/projects/p/agents/a1/secrets/k", "", kJson, {403, kJson, "x"},
       "Tandrel: Failed to get agent secret. Status code: 403, body: x"},
      {"createAgentSecret", [](const Tandrel& c) { return c.createAgentSecret("p", "a1", "key", "key", "v"); },
       "POST", "/accounts/projects/p/agents/a1/secrets", R"({"data_base64":"dg==","secret_id":"key","name":"key","type":"opaque"})",
       kText, {200, kJson, R"({"id":"key"})"}, "ok: key"},
      {"createAgentSecret refused", [](const Tandrel& c) { return c.createAgentSecret("p", "a1", "key", "key", "v"); },
       "POST", "/accounts/projects/p/agents/a1/secrets", R"({"data_base64":"dg==","secret_id":"key","name":"key","type":"opaque"})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to create agent secret. Status code: 400, body: x"},
      {"updateAgentSecret", [](const Tandrel& c) { return c.updateAgentSecret("p", "a1", "k", "n", "v").then(done); },
       "PUT", "/accounts/projects/p/agents/a1/secrets/k", R"({"data_base64":"dg==","name":"n","type":"opaque"})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to update agent secret. Status code: 400, body: x"},
      {"deleteAgentSecret", [](const Tandrel& c) { return c.deleteAgentSecret("p", "a1", "k").then(done); },
       "DELETE", "/accounts/projects/p/agents/a1/secrets/k", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete agent secret. Status code: 400, body: x"},
  });
}

// Checks balance, transactions, checkout and recharge calls. The small lambdas below turn the
// typed results into text, so that numbers, dates and absent values can be compared in the same
// table.
TEST_F(SecretsTest, Billing) {
  const auto balance = [](const Tandrel& c) {
    return c.getBalance("p").then([](const Balance& b) {
      // Absent optional values are written as null so that they show up in the outcome instead of
      // vanishing. The balance is held as a floating-point number, which is why an answer of 12
      // appears as 12.0.
      Json j = {{"balance", b.balance},
                {"threshold", b.autoRechargeThreshold ? Json(*b.autoRechargeThreshold) : Json()},
                {"last", b.lastRecharge ? Json(b.lastRecharge->toIso8601()) : Json()},
                {"budget", b.monthlyBudget ? Json(*b.monthlyBudget) : Json()}};
      return j.dump();
    });
  };
  // Shared by the transaction rows; most of them fail before the inner step runs.
  const auto transactions = [](const Tandrel& c) {
    return c.getRecentTransactions("p").then([](const std::vector<Transaction>& list) {
      std::string out;
      // The cast drops the fraction so that -5 prints as -5 and not with six decimals. Each entry
      // ends in a space, which the expected text must include after the last one as well.
      for (const auto& t : list) out += t.description + "=" + std::to_string(int(t.amount)) + "@" + t.created.toIso8601() + " ";
      return out;
    });
  };
  // Builds a call that varies only in the monthly budget, captured by value because the call runs
  // later. Without a budget the body still carries "monthly_budget":null.
  const auto recharge = [](std::optional<double> budget) {
    // The two numbers are passed by position: 2500 must arrive as amount and 500 as threshold.
    // Their different values would reveal a swap.
    return [budget](const Tandrel& c) { return c.setAutoRecharge("p", true, 2500, 500, budget).then(done); };
  };
  // A null reference is accepted, while the row with reference 5 expects a TypeError: the field
  // may be empty but not of another type.
  const std::string tx = R"({"id":"t","amount":-5,"description":"use","created_at":"2025-01-02T03:04:05Z","reference":null})";
  // Transactions are read more strictly than secret lists: a missing list or a non-object entry is
  // a TypeError, not an empty or shortened result. Dates come back with milliseconds, so 03:04:05Z
  // becomes 03:04:05.000Z, and whole amounts are sent as 2500.0. Among the setAutoRecharge rows
  // only status 200 succeeds, even with an empty body; 201 and 204 both give the fixed error text,
  // which carries no status or body.
  checkRows({
      {"getBalance", balance, "GET", "/accounts/projects/p/balance", "", kJson,
       {200, kJson, R"({"balance":12,"auto_recharge_threshold":1.5,"last_recharge":"2025-01-02T03:04:05Z","auto_recharged_this_month":null,"auto_recharge_paused":"x"})"},
       R"(ok: {"balance":12.0,"threshold":1.5,"last":"2025-01-02T03:04:05.000Z","budget":null})"},
      {"getBalance without balance", balance, "GET", "/accounts/projects/p/balance", "", kJson, {200, kJson, "{}"}, "TypeError"},
      {"getBalance server error", balance, "GET", "/accounts/projects/p/balance", "", kJson,
       {500, kJson, R"({"error":"down"})"}, R"(Tandrel: Failed to get balance. Status code: 500, body: {"error":"down"})"},
      {"getRecentTransactions", transactions, "GET", "/accounts/projects/p/transactions", "", kJson,
       {200, kJson, R"({"transactions":[)" + tx + "]}"}, "ok: use=-5@2025-01-02T03:04:05.000Z "},
      {"getRecentTransactions bad reference", transactions, "GET", "/accounts/projects/p/transactions", "", kJson,
       {200, kJson, R"({"transactions":[{"id":"t","amount":1,"description":"d","created_at":"2025-01-02T03:04:05Z","reference":5}]})"},
       "TypeError"},
      {"getRecentTransactions non-object entry", transactions, "GET", "/accounts/projects/p/transactions", "", kJson,
       {200, kJson, R"({"transactions":[1]})"}, "TypeError"},
      {"getRecentTransactions missing", transactions, "GET", "/accounts/projects/p/transactions", "", kJson,
       {200, kJson, "{}"}, "TypeError"},
      {"getRecentTransactions server error", transactions, "GET", "/accounts/projects/p/transactions", "", kJson,
       {502, "text/html", "<h1>"}, "Tandrel: Failed to get recent transactions. Status code: 502, body: <h1>"},
      {"getCheckoutUrl", [](const Tandrel& c) { return c.getCheckoutUrl("p", "https://ok", "https://no"); },
       "POST", "/accounts/projects/p/subscription", R"({"success_url":"https://ok","cancel_url":"https://no"})", kText,
       {200, kJson, R"({"checkout_url":"https://pay"})"}, "ok: https://pay"},
      {"getCheckoutUrl refused", [](const Tandrel& c) { return c.getCheckoutUrl("p", "a", "b"); },
       "POST", "/accounts/projects/p/subscription", R"({"success_url":"a","cancel_url":"b"})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to get session. Status code: 400, body: x"},
      {"getCreditsCheckoutUrl", [](const Tandrel& c) { return c.getCreditsCheckoutUrl("p", "a", "b", 2500); },
       "POST", "/accounts/projects/p/credits", R"({"quantity":2500.0,"success_url":"a","cancel_url":"b"})", kText,
       {200, kJson, R"({"checkout_url":"https://pay"})"}, "ok: https://pay"},
      {"getCreditsCheckoutUrl without url", [](const Tandrel& c) { return c.getCreditsCheckoutUrl("p", "a", "b", 1); },
       "POST", "/accounts/projects/p/credits", R"({"quantity":1.0,"success_url":"a","cancel_url":"b"})", kText,
       {200, kJson, "{}"}, "TypeError"},
      {"getSubscription", [](const Tandrel& c) { return c.getSubscription("p").then(dumpJson); },
       "GET", "/accounts/projects/p/subscription", "", kJson, {200, kJson, R"({"plan":"pro"})"}, R"(ok: {"plan":"pro"})"},
      {"getSubscription refused", [](const Tandrel& c) { return c.getSubscription("p").then(dumpJson); },
       "GET", "/accounts/projects/p/subscription", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to get session. Status code: 400, body: x"},
      {"setAutoRecharge", recharge(std::nullopt), "POST", "/accounts/projects/p/recharge",
       R"({"enabled":true,"amount":2500.0,"threshold":500.0,"monthly_budget":null})", kText, {200, kJson, ""}, "ok: done"},
      {"setAutoRecharge with budget", recharge(10000), "POST", "/accounts/projects/p/recharge",
       R"({"enabled":true,"amount":2500.0,"threshold":500.0,"monthly_budget":10000.0})", kText, {204, "", ""},
       "Error: Unable to update autorecharge"},
      {"setAutoRecharge created", recharge(std::nullopt), "POST", "/accounts/projects/p/recharge",
       R"({"enabled":true,"amount":2500.0,"threshold":500.0,"monthly_budget":null})", kText, {201, kJson, "{}"},
       "Error: Unable to update autorecharge"},
  });
}

}  // namespace
}  // namespace tandrel::testing
