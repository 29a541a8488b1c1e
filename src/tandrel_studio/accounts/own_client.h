#pragma once

// The account client a page saves through: a fresh one for the signed-in
// user (getTandrelClient), or, on a page made without a sign-in (a
// gallery), the client the page was given.

#include "tandrel/account/tandrel_client.h"

namespace tandrel::studio {

[[nodiscard]] Tandrel ownAccountClient(const Tandrel& given);

}  // namespace tandrel::studio
