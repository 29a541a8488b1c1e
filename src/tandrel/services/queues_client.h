#pragma once

// QueuesClient: the room client's client of the room's "queues" toolkit,
// the room's named message queues. Created by the room client's constructor
// (`RoomClient::queues()`).
//
// Every operation is one tool call with a JSON argument map, answered with
// one content item of the kind it needs (a stream or another kind fails
// with RoomServerException "unexpected return type from queues.<tool>", not
// retryable, no code). The room's error content carries its text.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/wire/content.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

// One queue of the listing: "name" and "size", both required (TypeError).
struct Queue {
  std::string name;
  std::int64_t size = 0;
  [[nodiscard]] static Queue fromJson(const Json& object);
  bool operator==(const Queue&) const = default;
};

class QueuesClient final {
public:
  explicit QueuesClient(RoomConnection& room);
  ~QueuesClient();

  [[nodiscard]] RoomConnection& room() const { return room_; }

  [[nodiscard]] async::Task<std::vector<Queue>> list();
  // Creates the queue when needed; `message` is a JSON object.
  [[nodiscard]] async::Task<void> send(std::string name, Json message);
  // The next message, or none when the queue is empty (never waits).
  [[nodiscard]] async::Task<std::optional<Json>> receive(std::string name);
  [[nodiscard]] async::Task<void> drain(std::string name);
  [[nodiscard]] async::Task<void> close(std::string name);

private:
  async::Task<ContentPtr> invoke(std::string tool, Json arguments);
  async::Task<void> invokeForEmpty(std::string tool, Json arguments);

  RoomConnection& room_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel
