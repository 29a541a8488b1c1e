#pragma once

// getTandrelClient: the factory through which every page obtains an account
// client. Each call builds a new `Tandrel` on the API address of appConfig()
// with the access token that the token store holds at that moment; a client
// keeps that token, and refreshing tokens is the sign-in gate's work.

#include "tandrel/account/tandrel_client.h"

namespace tandrel::studio {

// StateError "Tandrel configuration is not initialized" before start-up has
// set the configuration; StateError "No access token - you are not logged
// in" when the token store has no access token.
[[nodiscard]] Tandrel getTandrelClient();

}  // namespace tandrel::studio
