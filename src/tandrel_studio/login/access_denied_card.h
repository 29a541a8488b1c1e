#pragma once

// The card both the sign-in gate and the callback page show when the account
// server refuses the signed-in account.

#include "components/ui/page_views.h"

#include <functional>
#include <utility>

namespace tandrel::studio {

[[nodiscard]] inline NoticeCard* newAccessDeniedCard(std::function<void()> onLogin) {
  return new NoticeCard("Access denied",
                        "The account server refused this account. Login with another account to continue.", "Login",
                        std::move(onLogin));
}

}  // namespace tandrel::studio
