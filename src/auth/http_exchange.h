#pragma once

// One HTTP request and its answer, on a network access manager made for this
// exchange and gone after it. Any answer, whatever its status, completes the
// future; no answer fails it with HttpTransportError: the connection failed,
// the time-out (on the current clock) passed, or the answer was larger than
// the limit (checked before it is buffered). Redirects are followed for GET
// only; other methods see the redirect answer itself.

#include "async/clock.h"
#include "async/future.h"
#include "core/errors.h"

#include <QByteArray>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace tandrel::auth {

class HttpTransportError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "ClientException"; }
};

struct HttpExchangeRequest {
  QByteArray method = "GET";
  QUrl url;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  std::optional<async::Duration> timeout;
  qint64 maxResponseBytes = qint64(1) << 20;
};

struct HttpExchangeResponse {
  int status = 0;
  QByteArray body;
};

[[nodiscard]] async::Future<HttpExchangeResponse> sendHttpExchange(HttpExchangeRequest request);

}  // namespace tandrel::auth
