/*
 * Builds a client from two lookups, the configuration before the token, so when both are absent
 * the caller sees the configuration error.
 */
#include "session/get_tandrel_client.h"

#include "auth/tandrel_auth.h"
#include "core/errors.h"
#include "session/tandrel_config.h"

namespace tandrel::studio {

Tandrel getTandrelClient() {
  auto config = appConfig();
  if (!config) throw StateError("Tandrel configuration is not initialized");
  auto token = auth::TandrelAuth::current().getAccessToken();
  if (!token) throw StateError("No access token - you are not logged in");
  return Tandrel(config->apiUrl(), *token);
}

}  // namespace tandrel::studio
