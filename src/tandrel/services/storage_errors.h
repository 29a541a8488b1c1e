#pragma once

// Internal to the storage client's sources: its failure texts.

#include "tandrel/room/room_server_exception.h"

#include <cstdint>
#include <string>

namespace tandrel::storage_errors {

// "unexpected return type from storage.<tool>".
[[nodiscard]] inline RoomServerException unexpectedReturnType(const std::string& tool) {
  return RoomServerException("unexpected return type from storage." + tool);
}

// An upload whose source could not deliver the size it announced.
[[nodiscard]] inline RoomServerException sourceEnded(std::int64_t received, std::int64_t size) {
  return RoomServerException("upload source ended after " + std::to_string(received) + " of " +
                             std::to_string(size) + " bytes");
}

[[nodiscard]] inline RoomServerException uploadCancelled() { return RoomServerException("upload cancelled"); }

}  // namespace tandrel::storage_errors
