#pragma once

// A room connection opened for one task and closed after it: the account
// server is asked for the room's address and a participant token, a room
// client that never reconnects is started on them, and the task runs once the
// room is ready. The room page's own connection is not involved.

#include "async/clock.h"
#include "async/future.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/client/room_client.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tandrel {

// How long a short-lived room may take to become ready. The room client
// itself waits for a first "room_ready" for ever; a task that needs the room
// only briefly gives up instead.
inline constexpr async::Duration kShortLivedRoomReadyTimeout = std::chrono::seconds(30);

// A room client on a connection answer that never reconnects, not started
// yet: a caller that must be able to dispose of it while it starts (a dialog
// closed meanwhile) keeps it before starting it.
[[nodiscard]] std::shared_ptr<RoomClient> makeShortLivedRoomClient(const RoomConnectionInfo& info);

// Starts it and waits until the room is ready. A start that fails, or that
// is not ready within kShortLivedRoomReadyTimeout (TimeoutError "The room did
// not become ready within 30 seconds."), disposes of the client first.
[[nodiscard]] async::Task<void> startShortLivedRoom(std::shared_ptr<RoomClient> room);

// A started room client on a fresh connection (`clientName` none sends a
// null "client"). Failures of the account request or of the start pass
// through unchanged; a client that failed to start is disposed first. The
// caller disposes of the client when its task ends.
[[nodiscard]] async::Task<std::shared_ptr<RoomClient>> openShortLivedRoom(Tandrel account, std::string projectId,
                                                                          std::string roomName,
                                                                          std::optional<std::string> clientName);

// Opens a short-lived room, runs `action` on it and disposes of the client
// whatever happened; `action`'s result or failure is the task's.
template <typename T>
async::Task<T> withShortLivedRoom(Tandrel account, std::string projectId, std::string roomName,
                                  std::optional<std::string> clientName,
                                  std::function<async::Task<T>(RoomClient& room)> action) {
  // Named futures: temporaries inside a co_await expression are not safe
  // with every compiler this builds with.
  auto opening = openShortLivedRoom(std::move(account), std::move(projectId), std::move(roomName),
                                    std::move(clientName));
  std::shared_ptr<RoomClient> room = co_await opening;
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      auto acting = action(*room);
      co_await acting;
    } catch (...) {
      failure = std::current_exception();
    }
    room->dispose();
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> result;
    try {
      auto acting = action(*room);
      result.emplace(co_await acting);
    } catch (...) {
      failure = std::current_exception();
    }
    room->dispose();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
  }
}

}  // namespace tandrel
