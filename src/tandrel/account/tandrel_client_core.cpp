/*
 * Carries the account API's HTTP traffic: helpers build requests and queries, a client adds the
 * bearer token and sends them, and further helpers turn answers into JSON or exceptions. A request
 * passes from a builder to send, which checks the URL, fetches the token and sets headers, and
 * then to dispatch, which runs the exchange on the client's one network manager. One deadline
 * covers both the token fetch and the exchange. An answer's status is not judged on the way, so
 * callers run judge before they read the body.
 */
#include "tandrel/account/tandrel_client_core.h"

#include "core/errors.h"
#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_exception.h"
#include "tandrel/common/http_exchange.h"
#include "tandrel/common/token_transport.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace tandrel {

namespace account {

namespace {

// Answers larger than this are cut off as a transport failure instead of
// being buffered without bound.
constexpr qint64 kMaxResponseBytes = qint64(256) * 1024 * 1024;

// The size test comes first because std::equal is given no end for b and would read past a shorter
// one. The casts are needed since tolower is undefined for negative char values. "Accept" matches
// "accept".
bool sameHeaderName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Removes every entry of that name, whatever its case, before appending, so exactly one remains. A
// caller's own "authorization" entry cannot go out beside the client's.
void replaceHeader(HttpRequest& request, std::string_view name, std::string value) {
  auto& headers = request.headers;
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [&](const auto& h) { return sameHeaderName(h.first, name); }),
                headers.end());
  headers.emplace_back(std::string(name), std::move(value));
}

bool hasHeader(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const auto& h) { return sameHeaderName(h.first, name); });
}

// Expects text that is already percent-encoded; strict mode rejects malformed input instead of
// repairing it.
QUrl parseUrl(const std::string& text) {
  QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) throw FormatError("Invalid URL: " + text);
  return url;
}

// The bearer token never travels in clear to another machine.
void refuseInsecureTransport(const QUrl& url, const std::string& text) {
  if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
      !isLoopbackHost(url.host())) {
    throw ArgumentError("baseUrl",
                        "Refusing to send the access token over plain http to " +
                            url.host().toStdString() +
                            "; use an https address (plain http is allowed for loopback only)",
                        text);
  }
}

// The HTTP stack resolves "." and ".." segments before sending, which would
// aim the request at another resource; such a path is refused instead.
void refuseDotSegments(const QUrl& url, const std::string& text) {
  // Whole segments are compared, so "/a/../b" splits into "", "a", ".." and "b" and is refused,
  // while "/a..b" passes.
  const auto segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
  for (const auto& segment : segments) {
    if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
      throw ArgumentError("url", "A path argument may not be \".\" or \"..\"", text);
    }
  }
}

const char* methodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::get: return "GET";
    case HttpMethod::post: return "POST";
    case HttpMethod::put: return "PUT";
    case HttpMethod::del: return "DELETE";
  }
  // Reached only by a value outside the four enumerators; it keeps the function from running off
  // its end.
  return "";
}

std::string durationText(async::Duration duration) {
  // Whole seconds print as seconds: 30000 ms gives "30 s", 1500 ms gives "1500 ms". Anything under
  // a millisecond truncates to 0 and prints "0 s".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  if (millis % 1000 == 0) return std::to_string(millis / 1000) + " s";
  return std::to_string(millis) + " ms";
}

// Names the request by method and path: the query may hold a user's text.
std::string timedOutText(const HttpRequest& request, const QUrl& url, async::Duration timeout) {
  return std::string("No answer to ") + methodName(request.method) + " " + url.path().toStdString() + " within " +
         durationText(timeout);
}

// An empty string counts as blank, since all_of is true for an empty range.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

std::string HttpResponse::text() const { return decodeResponseText(body, contentType); }

Json HttpResponse::json() const { return json::parse(text()); }

// expectObject is called for its check alone; the full value is returned.
Json HttpResponse::object() const {
  Json value = json();
  (void)expectObject(value);
  return value;
}

// The token is fixed, so the future is made directly from the value.
async::Future<std::string> SimpleAccessTokenProvider::getToken() {
  return async::Future<std::string>::value(token_);
}

TokenProviderClient::TokenProviderClient(std::shared_ptr<AccessTokenProvider> provider)
    : inner_(std::make_unique<QNetworkAccessManager>()), provider_(std::move(provider)) {}

// Defined here because unique_ptr needs the complete QNetworkAccessManager type to delete it.
TokenProviderClient::~TokenProviderClient() = default;

// Drops cached connections but keeps the manager, so inner_ stays valid for later sends.
void TokenProviderClient::close() { inner_->clearConnectionCache(); }

// The client must be owned by a shared_ptr, or shared_from_this throws. The URL checks run before
// the token is fetched, so a refused address never costs a fetch.
async::Future<HttpResponse> TokenProviderClient::send(HttpRequest request, async::Duration timeout) {
  auto self = shared_from_this();
  const QUrl url = parseUrl(request.url);
  refuseInsecureTransport(url, request.url);
  refuseDotSegments(url, request.url);
  // Taken before the token fetch so that its time counts. Of a 30 s timeout, a 4 s fetch leaves 26
  // s for the exchange; a 31 s fetch leaves 0, not a negative time.
  const auto deadline = async::now().micros() + timeout.count();
  const std::string token = co_await provider_->getToken();
  replaceHeader(request, "Authorization", "Bearer " + token);
  replaceHeader(request, "Accept", "application/json");
  // A label set by the builder wins: bodies from postRequest stay text/plain, while those from
  // bytesPostRequest, which sets none, become application/json.
  if (!hasHeader(request, "Content-Type")) request.headers.emplace_back("Content-Type", "application/json");
  // dispatch takes the request by reference, so it must be awaited here, while this frame still
  // holds the request.
  co_return co_await self->dispatch(request, deadline, timeout);
}

async::Future<HttpResponse> TokenProviderClient::dispatch(const HttpRequest& request, std::int64_t deadlineMicros,
                                                           async::Duration timeout) {
  auto self = shared_from_this();  // a request in flight keeps the manager alive
  HttpExchangeRequest exchange;
  exchange.method = methodName(request.method);
  exchange.url = parseUrl(request.url);
  for (const auto& [name, value] : request.headers) {
    exchange.headers.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  exchange.body = request.body.value_or(QByteArray());
  // What the token's fetch left of the time.
  exchange.timeout = async::Duration(std::max<std::int64_t>(0, deadlineMicros - async::now().micros()));
  // Names the caller's full timeout, not the remainder, so the message matches what was asked for.
  exchange.timeoutText = timedOutText(request, exchange.url, timeout);
  exchange.maxResponseBytes = kMaxResponseBytes;
  // Follow redirects only within the same origin, so that the token is never
  // handed to another host.
  exchange.redirects = QNetworkRequest::SameOriginRedirectPolicy;
  auto sent = sendHttpExchange(std::move(exchange), self->inner_.get());
  HttpExchangeResponse answer = co_await sent;
  co_return HttpResponse{answer.status, answer.contentType.toStdString(), std::move(answer.body)};
}

HttpRequest getRequest(std::string url, const QueryParameters& query) {
  return {HttpMethod::get, withQuery(std::move(url), query), {}, std::nullopt};
}

HttpRequest deleteRequest(std::string url, const QueryParameters& query) {
  return {HttpMethod::del, withQuery(std::move(url), query), {}, std::nullopt};
}

namespace {

// Used for POST and PUT alike. The text/plain label survives send, which fills in Content-Type
// only when it is absent.
HttpRequest jsonRequest(HttpMethod method, std::string url, const Json& body) {
  HttpRequest request{method, std::move(url), {}, QByteArray::fromStdString(json::dump(body))};
  request.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return request;
}

}  // namespace

HttpRequest postRequest(std::string url, const Json& body) {
  return jsonRequest(HttpMethod::post, std::move(url), body);
}

HttpRequest putRequest(std::string url, const Json& body) {
  return jsonRequest(HttpMethod::put, std::move(url), body);
}

HttpRequest bytesPostRequest(std::string url, const QueryParameters& query, QByteArray body) {
  return {HttpMethod::post, withQuery(std::move(url), query), {}, std::move(body)};
}

HttpRequest jsonLabelledPutRequest(std::string url, const Json& body) {
  HttpRequest request{HttpMethod::put, std::move(url), {}, QByteArray::fromStdString(json::dump(body))};
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return request;
}

HttpRequest emptyPostRequest(std::string url) {
  return {HttpMethod::post, std::move(url), {}, QByteArray()};
}

// The url must not hold a query yet, as "?" is added without looking for one.
std::string withQuery(std::string url, const QueryParameters& query) {
  if (query.empty()) return url;
  return url + "?" + encodeQuery(query);
}

// Status 500 with body "oops" gives the prefix followed by "500, body: oops".
std::string failureText(const HttpResponse& response, std::string_view prefix) {
  return std::string(prefix) + std::to_string(response.status) + ", body: " + response.text();
}

void fail(const HttpResponse& response, std::string_view prefix) {
  throw TandrelException(failureText(response, prefix));
}

// The border is exact: 399 passes and 400 throws. A status that needs its own exception must be
// tested before this call.
void judge(const HttpResponse& response, std::string_view prefix) {
  if (response.status >= 400) fail(response, prefix);
}

QueryParameters limitQuery(std::int64_t limit, std::int64_t offset, std::string_view orderBy,
                           const std::optional<std::string>& filter) {
  QueryParameters query{{"limit", std::to_string(limit)},
                        {"offset", std::to_string(offset)},
                        {"order_by", std::string(orderBy)}};
  if (filter) query.emplace_back("filter", *filter);
  return query;
}

QueryParameters countQuery(std::int64_t count, std::int64_t offset,
                           const std::optional<std::string>& filter) {
  QueryParameters query{{"count", std::to_string(count)}, {"offset", std::to_string(offset)}};
  // Unlike limitQuery, a blank filter is dropped here; a filter such as " a " is sent untrimmed.
  if (filter && !isBlank(*filter)) query.emplace_back("filter", *filter);
  return query;
}

}  // namespace account

}  // namespace tandrel
