/*
 * Loads the signed-in user's profile into `auth` and signs out if the server refuses the token. A
 * refusal is a ForbiddenException, or a status of 401 or 403 found in the message of a
 * TandrelException. Refusal or not, the failure goes on to the caller.
 */
#include "auth/profile_load.h"

#include "core/logging.h"
#include "tandrel/account/tandrel_exception.h"

#include <charconv>
#include <string_view>

namespace tandrel::auth {

std::optional<int> accountFailureStatus(const std::exception_ptr& error) {
  const auto* failure = errorAs<TandrelException>(error);
  if (!failure) return std::nullopt;
  constexpr std::string_view kMarker = "Status code: ";
  std::string_view message = failure->message();
  auto at = message.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  auto digits = message.substr(at + kMarker.size());
  int status = 0;
  // Reads up to the first character that is not a digit: "Status code: 403, denied" gives 403, and
  // "Status code: none" gives no status.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  if (ec != std::errc() || end == digits.data()) return std::nullopt;
  return status;
}

bool isTokenRefusal(const std::exception_ptr& error) {
  if (errorAs<ForbiddenException>(error)) return true;
  auto status = accountFailureStatus(error);
  // An absent status equals neither number, so it is no refusal.
  return status == 401 || status == 403;
}

async::Task<Json> loadSignedInUserProfile(Tandrel client, TandrelAuth& auth) {
  auto loading = client.getUserProfile("me");
  std::exception_ptr failure;
  try {
    auto profile = co_await loading;
    auth.setUser(profile);
    co_return profile;
  } catch (...) {
    failure = std::current_exception();
  }
  if (isTokenRefusal(failure)) {
    Logger("tandrel.auth.profile").info("The account server refused the sign-in; signing out");
    auth.signOut();
  }
  std::rethrow_exception(failure);
}

}  // namespace tandrel::auth
