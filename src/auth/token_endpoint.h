#pragma once

// The account server's token endpoint: one POST of a grant (an authorisation
// code with its verifier, or a refresh token) as JSON, answered with JSON.
// Sign-in and the refresh read the answer each by their own rules.

#include "async/clock.h"
#include "async/future.h"
#include "core/json.h"
#include "tandrel/common/http_exchange.h"

#include <QUrl>

namespace tandrel::auth {

[[nodiscard]] async::Future<HttpExchangeResponse> postTokenGrant(const QUrl& endpoint, const Json& grant,
                                                                 async::Duration timeout);

}  // namespace tandrel::auth
