// API keys, webhooks and OAuth clients.

#include "account_fixture.h"

namespace tandrel::testing {
namespace {

using KeysTest = AccountClientTest;


// The list calls here page with count and offset, where the grant lists use limit, and their
// targets carry no order_by. Items are kept as plain JSON and dumped as served, without defaults
// filled in.
TEST_F(KeysTest, ApiKeysAndWebhooks) {
  // Shared by the three createApiKey rows, which send the same request and differ in the scripted
  // answer.
  const auto key = [](const Tandrel& c) {
    // Joins name and value, so the good answer gives "ci secret". That answer has a null
    // description and is still accepted, while the one without value must end in TypeError.
    return c.createApiKey("p", "ci", "for CI").then([](const ApiKeyInfo& k) { return k.name + " " + k.value; });
  };
  // The total is appended straight after the dumped list: one key and total 1 give [{"id":"k"}]1,
  // with the stray [] item dropped, and a webhook answer without a total ends in 0. Optional
  // webhook fields are sent even when unset, so std::nullopt for payload and action appears as
  // null in the body, and an empty event list as [].
  checkRows({
      {"listApiKeysPage", [](const Tandrel& c) { return c.listApiKeysPage("p", 5, 0).then([](const TandrelApiKeysPage& p) { return Json(p.keys).dump() + std::to_string(p.total); }); },
       "GET", "/accounts/projects/p/api-keys?count=5&offset=0", "", kJson, {200, kJson, R"({"keys":[{"id":"k"},[]],"total":1})"},
       R"(ok: [{"id":"k"}]1)"},
      {"listApiKeysPage refused", [](const Tandrel& c) { return c.listApiKeysPage("p", 5, 0).then([](const TandrelApiKeysPage&) { return done(); }); },
       "GET", "/accounts/projects/p/api-keys?count=5&offset=0", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to list project API keys. Status code: 500, body: x"},
      {"createApiKey", key, "POST", "/accounts/projects/p/api-keys", R"({"name":"ci","description":"for CI"})", kText,
       {200, kJson, R"({"id":"1","name":"ci","description":null,"value":"secret"})"}, "ok: ci secret"},
      {"createApiKey without value", key, "POST", "/accounts/projects/p/api-keys", R"({"name":"ci","description":"for CI"})",
       kText, {200, kJson, R"({"id":"1","name":"ci"})"}, "TypeError"},
      {"createApiKey refused", key, "POST", "/accounts/projects/p/api-keys", R"({"name":"ci","description":"for CI"})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to create project API key. Status code: 400, body: x"},
      {"deleteApiKey", [](const Tandrel& c) { return c.deleteApiKey("p", "k 1").then(done); },
       "DELETE", "/accounts/projects/p/api-keys/k%201", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete project API key. Status code: 400, body: x"},
      {"listWebhooksPage", [](const Tandrel& c) { return c.listWebhooksPage("p", 5, 5).then([](const TandrelWebhooksPage& p) { return Json(p.webhooks).dump() + std::to_string(p.total); }); },
       "GET", "/accounts/projects/p/webhooks?count=5&offset=5", "", kJson, {200, kJson, R"({"webhooks":[{"id":"w"}]})"},
       R"(ok: [{"id":"w"}]0)"},
      {"listWebhooksPage refused", [](const Tandrel& c) { return c.listWebhooksPage("p", 5, 5).then([](const TandrelWebhooksPage&) { return done(); }); },
       "GET", "/accounts/projects/p/webhooks?count=5&offset=5", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list project webhooks. Status code: 400, body: x"},
      {"createWebhook", [](const Tandrel& c) { return c.createWebhook("p", "n", "d", "https://h/x", {"room.started"}, std::nullopt, std::nullopt).then(dumpJson); },
       "POST", "/accounts/projects/p/webhooks",
       R"({"name":"n","description":"d","url":"https://h/x","events":["room.started"],"payload":null,"action":null})", kText,
       {200, kJson, R"({"id":"w"})"}, R"(ok: {"id":"w"})"},
      {"createWebhook refused", [](const Tandrel& c) { return c.createWebhook("p", "n", "d", "u", {}, "{}", "call").then(dumpJson); },
       "POST", "/accounts/projects/p/webhooks",
       R"({"name":"n","description":"d","url":"u","events":[],"payload":"{}","action":"call"})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to create project webhook. Status code: 400, body: x"},
      {"updateWebhook", [](const Tandrel& c) { return c.updateWebhook("p", "w", "n", "d", "u", {"a", "b"}, "x", std::nullopt).then(dumpJson); },
       "PUT", "/accounts/projects/p/webhooks/w",
       R"({"name":"n","description":"d","url":"u","events":["a","b"],"payload":"x","action":null})", kText,
       {500, kJson, "x"}, "Tandrel: Failed to update project webhook. Status code: 500, body: x"},
      {"deleteWebhook", [](const Tandrel& c) { return c.deleteWebhook("p", "w").then(done); },
       "DELETE", "/accounts/projects/p/webhooks/w", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to delete project webhook. Status code: 500, body: x"},
  });
}

TEST_F(KeysTest, OAuthClients) {
  // The filter is a plain string, so there is no separate absent state: "" and " " both leave the
  // parameter out of the target. The text my app is sent as filter=my+app, with a plus for the
  // space, unlike the %20 used in paths.
  const auto page = [](std::string filter) {
    // Copies the filter into the call, which runs after page has returned.
    return [filter](const Tandrel& c) {
      return c.listOAuthClientsPage("p", 10, 0, filter).then([](const OAuthClientsPage& p) {
        Json list = Json::array();
        // Goes through toJson so that defaults become visible. A client served with nothing but
        // client_id comes out with empty lists, an empty scope and project_id and "metadata":{},
        // but without a client_secret key.
        for (const auto& client : p.clients) list.push_back(client.toJson());
        // The space keeps list and total apart, so an answer of {} gives "[] 0".
        return list.dump() + " " + std::to_string(p.total);
      });
    };
  };
  // Expected by the three create rows and by the first update row. The arguments in create and in
  // that update call must be changed together with this text, or those rows fail on the request.
  const std::string body =
      R"({"grant_types":["authorization_code"],"response_types":["code"],"redirect_uris":["app://cb"],"scope":"openid","metadata":{"m":1}})";
  // Used with a good answer, one without the client object and a refusal, so the request stays the
  // same while the reading of the answer varies.
  const auto create = [](const Tandrel& c) {
    // The initializer list with a string and a value builds the object {"m":1}, not an array,
    // which is how the metadata appears in the expected body.
    return c.createOAuthClient("p", {"authorization_code"}, {"code"}, {"app://cb"}, "openid", Json{{"m", 1}})
        .then([](const OAuthClient& client) { return client.toJson().dump(); });
  };
  // A created client is read from under the "client" key. With client_id at the top level instead,
  // the row expects TypeError. Inside the record a null grant_types is tolerated and reads as an
  // empty list, and client_secret is printed because this answer supplies one.
  checkRows({
      {"listOAuthClientsPage", page(""), "GET", "/accounts/projects/p/oauth/clients?count=10&offset=0", "", kJson,
       {200, kJson, R"({"clients":[{"client_id":"c"}],"total":1})"},
       R"(ok: [{"client_id":"c","grant_types":[],"response_types":[],"redirect_uris":[],"scope":"","project_id":"","metadata":{}}] 1)"},
      {"listOAuthClientsPage filter", page("my app"), "GET",
       "/accounts/projects/p/oauth/clients?count=10&offset=0&filter=my+app", "", kJson, {200, kJson, "{}"}, "ok: [] 0"},
      {"listOAuthClientsPage refused", page(" "), "GET", "/accounts/projects/p/oauth/clients?count=10&offset=0", "",
       kJson, {400, kJson, "x"}, "Tandrel: Failed to list OAuth clients. Status code: 400, body: x"},
      {"createOAuthClient", create, "POST", "/accounts/projects/p/oauth/clients", body, kText,
       {200, kJson, R"({"client":{"client_id":"c","client_secret":"s","grant_types":null,"project_id":"p"}})"},
       R"(ok: {"client_id":"c","client_secret":"s","grant_types":[],"response_types":[],"redirect_uris":[],"scope":"","project_id":"p","metadata":{}})"},
      {"createOAuthClient without client", create, "POST", "/accounts/projects/p/oauth/clients", body, kText,
       {200, kJson, R"({"client_id":"c"})"}, "TypeError"},
      {"createOAuthClient refused", create, "POST", "/accounts/projects/p/oauth/clients", body, kText,
       {400, kJson, "x"}, "Tandrel: Failed to create OAuth client. Status code: 400, body: x"},
      {"updateOAuthClient", [](const Tandrel& c) {
         // The slash in c/1 must reach the path as %2F. Unlike the create call, the answer is
         // handed back as it came, so {"ok":1} is a good result without any client object in it.
         return c.updateOAuthClient("p", "c/1", {"authorization_code"}, {"code"}, {"app://cb"}, "openid", Json{{"m", 1}}).then(dumpJson);
       },
       "PUT", "/accounts/projects/p/oauth/clients/c%2F1", body, kText, {200, kJson, R"({"ok":1})"}, R"(ok: {"ok":1})"},
      {"updateOAuthClient refused", [](const Tandrel& c) {
         // Empty arguments are still written to the body, as [] , "" and {}, so the request
         // carries all five fields even when there is nothing to set.
         return c.updateOAuthClient("p", "c", {}, {}, {}, "", Json::object()).then(dumpJson);
       },
       "PUT", "/accounts/projects/p/oauth/clients/c",
       R"({"grant_types":[],"response_types":[],"redirect_uris":[],"scope":"","metadata":{}})", kText, {400, kJson, "x"},
       "Tandrel: Failed to update OAuth client. Status code: 400, body: x"},
      {"deleteOAuthClient", [](const Tandrel& c) { return c.deleteOAuthClient("p", "c").then(done); },
       "DELETE", "/accounts/projects/p/oauth/clients/c", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete OAuth client. Status code: 400, body: x"},
  });
}

}  // namespace
}  // namespace tandrel::testing
