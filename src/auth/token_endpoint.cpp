/*
 * Packs a JSON grant and its timeout into one POST request and returns the exchange's future as it
 * is, without looking at status or body.
 */
#include "auth/token_endpoint.h"

namespace tandrel::auth {

async::Future<HttpExchangeResponse> postTokenGrant(const QUrl& endpoint, const Json& grant, async::Duration timeout) {
  HttpExchangeRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = QByteArray::fromStdString(json::dump(grant));
  request.timeout = timeout;
  return sendHttpExchange(std::move(request));
}

}  // namespace tandrel::auth
