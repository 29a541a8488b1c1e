#pragma once

// Internal to the memory client's sources: its one failure text.

#include "tandrel/room/room_server_exception.h"

#include <string>
#include <string_view>

namespace tandrel::memory_errors {

// "Invalid return type from memory.<tool> call".
[[nodiscard]] inline RoomServerException invalidReturnType(std::string_view tool) {
  return RoomServerException("Invalid return type from memory." + std::string(tool) + " call");
}

}  // namespace tandrel::memory_errors
