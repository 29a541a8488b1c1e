#pragma once

// A small router for the platform's HTTP side: routes by method and path
// pattern ("/accounts/projects/{project}/rooms/{room}"), each variable one
// percent-decoded path segment, first match wins.

#include "core/json.h"
#include "support/peers/test_account_server.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::loopback {

using testing::HttpAnswer;
using testing::HttpRequest;

struct RouteMatch {
  std::map<std::string, std::string> parameters;
  std::map<std::string, std::string> query;  // decoded, the last of repeated keys

  [[nodiscard]] const std::string& operator[](const std::string& name) const { return parameters.at(name); }
  [[nodiscard]] std::optional<std::string> queryValue(const std::string& name) const;
};

class HttpRoutes final {
public:
  using Handler = std::function<HttpAnswer(const HttpRequest& request, const RouteMatch& match)>;

  void add(const QByteArray& method, const std::string& pattern, Handler handler);
  // The answer of the first route that matches, or none.
  [[nodiscard]] std::optional<HttpAnswer> answer(const HttpRequest& request) const;

private:
  struct Route {
    QByteArray method;
    std::vector<std::string> segments;  // "{name}" for a variable
    Handler handler;
  };
  std::vector<Route> routes_;
};

// The decoded segments of a request path ("/a/b%20c" → "a", "b c").
[[nodiscard]] std::vector<std::string> pathSegments(const QByteArray& path);
// The decoded query of a request ("+" as a space).
[[nodiscard]] std::map<std::string, std::string> queryOf(const HttpRequest& request);

// JSON answers the way the account server writes them.
[[nodiscard]] HttpAnswer jsonAnswer(const Json& body, int status = 200);
[[nodiscard]] HttpAnswer errorAnswer(int status, const std::string& message);

}  // namespace tandrel::loopback
