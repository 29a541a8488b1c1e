#pragma once

// The call every room service client makes: one tool of a toolkit with a
// JSON argument map as its single input content.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/room/tool_io.h"
#include "tandrel/wire/content.h"

#include <string>

namespace tandrel {

class RoomConnection;

// Invokes `toolkit`.`tool` with `arguments` (a JSON object) as JSON content
// and returns the single result content, or null when the tool answered with
// a stream; such a stream is dropped at once, so that the call does not stay
// open. Failures of the invocation pass through.
[[nodiscard]] async::Task<ContentPtr> invokeForContent(RoomConnection& room, std::string toolkit, std::string tool,
                                                       Json arguments);

// The same call for tools that answer with JSON: the answer's JSON, or a
// RoomServerException with `notJsonText` for any other answer (a stream too).
[[nodiscard]] async::Task<Json> invokeForJson(RoomConnection& room, std::string toolkit, std::string tool,
                                              Json arguments, std::string notJsonText);

// Cancels a streamed output nobody is going to read.
void dropStreamedOutput(const ToolCallOutputPtr& output);

}  // namespace tandrel
