/*
 * Falls back to a copy of `given` when getTandrelClient throws a std::exception.
 */
#include "tandrel_studio/accounts/own_client.h"

#include "session/get_tandrel_client.h"

namespace tandrel::studio {

Tandrel ownAccountClient(const Tandrel& given) {
  try {
    return getTandrelClient();
  } catch (const std::exception&) {
    return given;
  }
}

}  // namespace tandrel::studio
