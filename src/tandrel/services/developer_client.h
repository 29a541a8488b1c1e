#pragma once

// DeveloperClient: the room client's client of the room's "developer"
// toolkit, the source of the room's telemetry records (logs, traces,
// metrics: "otel.log", "otel.trace", "otel.metric"). Created by the room
// client's constructor (`RoomClient::developer()`).
//
// Two independent sources of RoomLogEvent:
// - the room's pushed "developer.log" messages ({"type", "data"} header) of
//   the current connection become events on the room event stream; a header
//   without a text "type" and an object "data" fails in its handler and adds
//   nothing;
// - `logs()` is the streamed "logs" call, one event per chunk.
//
// Its ChangeEmitter listeners are never notified.

#include "async/stream.h"
#include "core/change_emitter.h"
#include "tandrel/room/room_events.h"

#include <memory>

namespace tandrel {

class RoomConnection;

using RoomLogEventPtr = std::shared_ptr<const RoomLogEvent>;

class DeveloperClient final : public ChangeEmitter {
public:
  explicit DeveloperClient(RoomConnection& room);
  ~DeveloperClient() override;

  [[nodiscard]] RoomConnection& room() const { return room_; }

  // A single-subscription stream of the room's log records. The call starts
  // when the stream is listened to and ends when the listener cancels (at
  // once: nothing more is delivered) or the room ends it. Each binary chunk
  // needs a non-empty text header "type"; its data, strict UTF-8 JSON, must
  // be an object (empty data: {}). Failures end the stream:
  // RoomServerException "unexpected return type from developer.logs" (a
  // result that is not a stream, or a chunk that is not binary), "developer
  // .logs returned a chunk without a valid type", "developer.logs returned
  // invalid JSON data" (JSON that is not an object), the room's error text;
  // FormatError for data that is not UTF-8 or not JSON; and whatever ends
  // the call (an abnormal close, the loss of the connection).
  [[nodiscard]] async::Stream<RoomLogEventPtr> logs();

private:
  RoomConnection& room_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel
