/*
 * Builds the error from a message held by the base, an optional code and a retry flag.
 */
#include "tandrel/room/room_server_exception.h"

namespace tandrel {

RoomServerException::RoomServerException(const std::string& message, std::optional<std::int64_t> code,
                                         bool retryable)
    : Error(message), code_(code), retryable_(retryable) {}

}  // namespace tandrel
