#pragma once

// Internal to the containers client's sources: its failure texts.

#include "tandrel/room/room_server_exception.h"

#include <string>

namespace tandrel::containers_errors {

// "unexpected return type from containers.<word>".
[[nodiscard]] inline RoomServerException unexpectedReturnType(const std::string& word) {
  return RoomServerException("unexpected return type from containers." + word);
}

// "containers.<word> returned invalid UTF-8 data".
[[nodiscard]] inline RoomServerException invalidUtf8(const std::string& word) {
  return RoomServerException("containers." + word + " returned invalid UTF-8 data");
}

}  // namespace tandrel::containers_errors
