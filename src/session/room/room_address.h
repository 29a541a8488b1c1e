#pragma once

// The WebSocket address of a room: the configured WebSocket address, then
// "/rooms/" and the room's name as one percent-encoded path segment, so that
// "/", "..", "?" or "#" in a name cannot reach another address. Every page
// that connects to a room by name takes its address from here.

#include "session/tandrel_config.h"

#include <QUrl>

#include <string_view>

namespace tandrel::studio {

// Throws ArgumentError for an empty name, "." or "..", or one holding control
// characters (nothing is connected to for such a name).
[[nodiscard]] QUrl roomWebSocketUrl(const TandrelConfig& config, std::string_view roomName);

}  // namespace tandrel::studio
