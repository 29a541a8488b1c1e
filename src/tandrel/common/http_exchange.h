#pragma once

// One HTTP request and its answer, for every client that speaks plain HTTP
// (the account client, the token endpoint, the deployment configuration,
// previews of web addresses). Any answer, whatever its status, completes the
// future; no answer fails it with TransportException: the connection failed
// or was cut before the whole answer came, the time-out (on the current
// clock) passed, or the answer was larger than the limit (checked before it
// is buffered). Error texts name the address without its query or user
// information, so no credential or user text reaches a log.

#include "async/clock.h"
#include "async/future.h"
#include "core/errors.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace tandrel {

// The HTTP client could not get an answer; `what()` is the client's text
// followed by ", uri=" and the request's address.
class TransportException final : public Error {
public:
  TransportException(const std::string& message, std::string url);
  [[nodiscard]] const char* kind() const noexcept override { return "TransportException"; }
  [[nodiscard]] const std::string& url() const noexcept { return url_; }

private:
  std::string url_;
};

struct HttpExchangeRequest {
  QByteArray method = "GET";
  QUrl url;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  std::optional<async::Duration> timeout;
  // The failure's text when the time-out passes; "no answer within N ms"
  // when empty.
  std::string timeoutText;
  qint64 maxResponseBytes = qint64(1) << 20;
  // Without a policy, redirects are followed for GET only (never to a less
  // safe scheme); other methods see the redirect answer itself.
  std::optional<QNetworkRequest::RedirectPolicy> redirects;
  // When set, the body goes to the sink piece by piece as it arrives and is
  // never collected (the response's body stays empty); the limit still holds
  // over the whole body. A sink that throws ends the exchange with its error.
  std::function<void(const QByteArray& piece)> bodySink;
};

struct HttpExchangeResponse {
  int status = 0;
  QByteArray contentType;
  QByteArray body;
};

// Sends on `manager` when given (it must outlive the exchange; clients that
// keep connections open share one), else on a manager made for this
// exchange and gone after it.
[[nodiscard]] async::Future<HttpExchangeResponse> sendHttpExchange(HttpExchangeRequest request,
                                                                   QNetworkAccessManager* manager = nullptr);

}  // namespace tandrel
