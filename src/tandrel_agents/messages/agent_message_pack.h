#pragma once

// Agent messages as MessagePack maps, the frames of the agent chat
// WebSocket.
//
// Encoding writes a JSON value as MessagePack: maps keep their key order,
// integers take their shortest form, doubles are float64 (whole ones too, so
// 1.0 stays distinct from 1), JSON binary is bin.
// Decoding reads one MessagePack value from a frame into JSON: map keys that
// are other scalars become their text form (5 -> "5", true -> "true"), bin
// becomes JSON binary, float32 and float64 become doubles. A frame must hold
// exactly one value within the limits; anything else (truncated or trailing
// bytes, ext values, invalid UTF-8 in a string, a map key that is an array or
// a map, a limit exceeded) throws FormatError before more memory is taken, so
// decoding stays linear in the frame's size.

#include "tandrel_agents/messages/agent_message.h"

#include "core/json.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

namespace tandrel {

struct MessagePackLimits {
  std::size_t maxFrameBytes = 16 * 1024 * 1024;
  std::size_t maxDepth = 64;
  // Values (every map key and value, every array element) in one frame.
  std::size_t maxValues = 1'000'000;
};

[[nodiscard]] QByteArray jsonToMessagePack(const Json& value);
[[nodiscard]] Json messagePackToJson(QByteArrayView frame, const MessagePackLimits& limits = {});

// The MessagePack map of the message's toJson().
[[nodiscard]] QByteArray agentMessageToMessagePack(const AgentMessage& message);
// Decodes a frame and reads it with AgentMessage::fromJson. A frame that is
// not a map throws StateError "chat websocket received a non-object message".
[[nodiscard]] AgentMessagePtr agentMessageFromMessagePack(QByteArrayView frame,
                                                          const MessagePackLimits& limits = {});

}  // namespace tandrel
