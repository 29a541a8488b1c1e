#pragma once

// The account client's HTTP layer, shared by the operation files: requests
// and answers, the signing wrapper over the platform's HTTP client, and the
// judging of statuses. Not for use outside the account client.

#include "async/clock.h"
#include "async/future.h"
#include "core/json.h"
#include "tandrel/account/http_text.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace tandrel::account {

enum class HttpMethod { get, post, put, del };

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;  // percent-encoded already; sent without re-normalising
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<QByteArray> body;  // POST and PUT only
};

struct HttpResponse {
  int status = 0;
  std::string contentType;
  QByteArray body;

  // The body decoded by the Content-Type's charset (FormatError on bad bytes).
  [[nodiscard]] std::string text() const;
  // The text parsed as JSON (FormatError when it is not JSON).
  [[nodiscard]] Json json() const;
  // The JSON, which must be an object (TypeError otherwise).
  [[nodiscard]] Json object() const;
};

// Yields the bearer token, asynchronously.
class AccessTokenProvider {
public:
  virtual ~AccessTokenProvider() = default;
  [[nodiscard]] virtual async::Future<std::string> getToken() = 0;
};

// Holds one token for the client's whole life; there is no refresh.
class SimpleAccessTokenProvider final : public AccessTokenProvider {
public:
  explicit SimpleAccessTokenProvider(std::string token) : token_(std::move(token)) {}
  [[nodiscard]] async::Future<std::string> getToken() override;

private:
  std::string token_;
};

// Signs every request (Authorization, Accept, a default Content-Type) and
// hands it to its own QNetworkAccessManager. Requests in flight keep it
// alive, so they complete even when the account client is gone. Plain http
// to a host other than loopback is refused before the token is fetched. A
// request whose answer has not come within `timeout` (the token's fetch
// included) is aborted and fails with a TransportException naming it.
class TokenProviderClient final : public std::enable_shared_from_this<TokenProviderClient> {
public:
  explicit TokenProviderClient(std::shared_ptr<AccessTokenProvider> provider);
  ~TokenProviderClient();
  TokenProviderClient(const TokenProviderClient&) = delete;
  TokenProviderClient& operator=(const TokenProviderClient&) = delete;

  [[nodiscard]] async::Future<HttpResponse> send(HttpRequest request, async::Duration timeout);
  void close();

private:
  [[nodiscard]] async::Future<HttpResponse> dispatch(const HttpRequest& request, std::int64_t deadlineMicros,
                                                     async::Duration timeout);

  std::unique_ptr<QNetworkAccessManager> inner_;
  std::shared_ptr<AccessTokenProvider> provider_;
};

// Request builders. JSON bodies are labelled "text/plain; charset=utf-8".
[[nodiscard]] HttpRequest getRequest(std::string url, const QueryParameters& query = {});
[[nodiscard]] HttpRequest deleteRequest(std::string url, const QueryParameters& query = {});
[[nodiscard]] HttpRequest postRequest(std::string url, const Json& body);
[[nodiscard]] HttpRequest putRequest(std::string url, const Json& body);
// A POST of raw bytes with no label of its own.
[[nodiscard]] HttpRequest bytesPostRequest(std::string url, const QueryParameters& query, QByteArray body);
// A JSON PUT labelled as JSON ("application/json; charset=utf-8").
[[nodiscard]] HttpRequest jsonLabelledPutRequest(std::string url, const Json& body);
// A POST with an empty body and no label of its own.
[[nodiscard]] HttpRequest emptyPostRequest(std::string url);
// The URL with "?" and the encoded query, or unchanged for no parameters.
[[nodiscard]] std::string withQuery(std::string url, const QueryParameters& query);
// A path argument, encoded as a URI component.
[[nodiscard]] inline std::string seg(std::string_view argument) { return encodeUriComponent(argument); }

// prefix + status + ", body: " + response text.
[[nodiscard]] std::string failureText(const HttpResponse& response, std::string_view prefix);
// Throws TandrelException(failureText(response, prefix)).
[[noreturn]] void fail(const HttpResponse& response, std::string_view prefix);
// A status of 400 or above fails with `prefix`.
void judge(const HttpResponse& response, std::string_view prefix);

// An answer handler that only judges the status; for operations whose
// result is nothing (the body is not read).
[[nodiscard]] inline auto judgeOnly(const char* prefix) {
  return [prefix](const HttpResponse& response) { judge(response, prefix); };
}
// An answer handler that judges the status and returns the answer object.
[[nodiscard]] inline auto judgedObject(const char* prefix) {
  return [prefix](const HttpResponse& response) {
    judge(response, prefix);
    return response.object();
  };
}

// Paging queries of the two styles.
[[nodiscard]] QueryParameters limitQuery(std::int64_t limit, std::int64_t offset,
                                         std::string_view orderBy,
                                         const std::optional<std::string>& filter);
// "filter" only when the filter holds a non-blank character (sent untrimmed).
[[nodiscard]] QueryParameters countQuery(std::int64_t count, std::int64_t offset,
                                         const std::optional<std::string>& filter = std::nullopt);

}  // namespace tandrel::account
