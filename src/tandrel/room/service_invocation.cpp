/*
 * Runs one tool through RoomConnection::invoke and narrows the outcome to what a service client
 * can use. invokeForJson builds on invokeForContent, which wraps the arguments as JSON content and
 * reports a streamed answer as null. That null fails the JSON test like any other kind of content,
 * so both end in the caller's own error text.
 */
#include "tandrel/room/service_invocation.h"

#include "tandrel/room/room_connection.h"
#include "tandrel/room/room_server_exception.h"

#include <memory>
#include <utility>

namespace tandrel {

void dropStreamedOutput(const ToolCallOutputPtr& output) {
  if (const auto* streamed = outputAs<ToolStreamOutput>(output)) {
    // Listening and cancelling at once takes the call out of the room
    // client's stream table; nothing is delivered.
    streamed->stream().listen([](const ContentPtr&) {}, [](std::exception_ptr) {}).cancel();
  }
}

async::Task<ContentPtr> invokeForContent(RoomConnection& room, std::string toolkit, std::string tool, Json arguments) {
  const auto output = co_await room.invoke(std::move(toolkit), std::move(tool),
                                           ToolContentInput::make(std::make_shared<JsonContent>(std::move(arguments))));
  if (const auto* single = outputAs<ToolContentOutput>(output)) co_return single->content();
  // Without this, an unread stream would keep its entry in the room client's table until the call
  // closes.
  dropStreamedOutput(output);
  co_return nullptr;
}

async::Task<Json> invokeForJson(RoomConnection& room, std::string toolkit, std::string tool, Json arguments,
                                std::string notJsonText) {
  const auto content = co_await invokeForContent(room, std::move(toolkit), std::move(tool), std::move(arguments));
  const auto* json = contentAs<JsonContent>(content);
  if (!json) throw RoomServerException(std::move(notJsonText));
  co_return json->json();
}

}  // namespace tandrel
