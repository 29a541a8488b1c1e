#pragma once

// Table-driven tests of the account client against the raw HTTP test
// account server: each row is one call, the request it must send and the
// outcome of one scripted answer.

#include "support/peers/test_account_server.h"
#include "support/test_support.h"
#include "tandrel/account/tandrel_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::testing {

// The content types the account server answers with.
inline const std::string kJson = "application/json";
inline const std::string kText = "text/plain; charset=utf-8";

struct ScriptedAnswer {
  int status = 200;
  std::string contentType = "application/json";  // "" sends no Content-Type
  std::string body = "{}";
};

// The outcome of a finished call as text: "ok: <result>" or "<kind>: <message>"
// with the kind one of NotFound, Forbidden, NameInUse, Tandrel (the plain
// TandrelException, message without the printed prefix), TypeError,
// FormatError, Transport, Argument or Error.
[[nodiscard]] std::string outcomeOf(const async::Future<std::string>& future);

using Call = std::function<async::Future<std::string>(const Tandrel&)>;

// One call of a table: what it sends and how it reads one answer.
struct CallRow {
  std::string label;
  Call call;
  std::string method;
  std::string target;
  std::string body;  // "" for none
  std::string contentType = "application/json";
  ScriptedAnswer answer;
  std::string outcome;  // a kind alone ("TypeError") matches any message of it
};

inline const std::string kTestToken = "test-token-Zq81";

// A request header's value ("(none)" when absent).
[[nodiscard]] std::string headerOf(const HttpRequest& request, std::string_view name);

class AccountClientTest : public ::testing::Test {
protected:
  // Runs each row against the server and checks request and outcome.
  void checkRows(const std::vector<CallRow>& rows);
  // Runs one call with one scripted answer; returns the outcome text.
  std::string run(const Call& call, const ScriptedAnswer& answer);
  [[nodiscard]] std::string baseUrl() const { return server.baseUrl().toStdString(); }

  TestAccountServer server;
  Tandrel client{server.baseUrl().toStdString(), kTestToken};
};

// Result describers for table rows.
[[nodiscard]] inline std::string done() { return "done"; }
[[nodiscard]] inline std::string dumpJson(const Json& value) { return value.dump(); }
[[nodiscard]] inline std::string dumpList(const std::vector<Json>& values) { return Json(values).dump(); }
template <class T>
[[nodiscard]] std::string dumpRecords(const std::vector<T>& records) {
  Json list = Json::array();
  for (const auto& r : records) list.push_back(r.toJson());
  return list.dump();
}

}  // namespace tandrel::testing
