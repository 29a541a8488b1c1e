#pragma once

// The signed-in user's profile, as the sign-in gate loads it before it shows
// a protected page. Only a refusal of the tokens themselves (status 401 or
// 403) signs the user out; a network failure, a 5xx or any other failure
// keeps the tokens, so that an offline start or a server hiccup does not
// throw the sign-in away, and the gate shows the error instead.

#include "async/future.h"
#include "auth/tandrel_auth.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"

#include <exception>
#include <optional>

namespace tandrel::auth {

// The HTTP status named by an account client failure ("… Status code: 401,
// body: …"); none for other failures.
[[nodiscard]] std::optional<int> accountFailureStatus(const std::exception_ptr& error);

// Whether the account server refused the tokens: a ForbiddenException, or a
// TandrelException with the status 401 or 403.
[[nodiscard]] bool isTokenRefusal(const std::exception_ptr& error);

// Loads the profile "me" with `client` and stores it as `auth`'s user. On a
// refusal (isTokenRefusal) `auth` is signed out before the failure
// propagates; every other failure propagates with the tokens kept.
async::Task<Json> loadSignedInUserProfile(Tandrel client, TandrelAuth& auth);

}  // namespace tandrel::auth
