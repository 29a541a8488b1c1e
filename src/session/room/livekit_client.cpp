/*
 * Narrows the tool's answer step by step, from a single content output to JSON to two text fields,
 * so each wrong shape falls through to the one throw at the end; a failure of the call itself
 * passes to the caller unchanged.
 */
#include "session/room/livekit_client.h"

#include "core/json.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/room/tool_io.h"
#include "tandrel/wire/content.h"

namespace tandrel::studio {

async::Task<LivekitConnectionInfo> LivekitClient::getConnectionInfo() const {
  auto input = ToolContentInput::make(std::make_shared<JsonContent>(Json{{"breakout_room", nullptr}}));
  auto invoking = room_.invoke("livekit", "connect", std::move(input));
  const ToolCallOutputPtr output = co_await invoking;
  if (const auto* single = dynamic_cast<const ToolContentOutput*>(output.get())) {
    if (const auto* json = contentAs<JsonContent>(single->content())) {
      const auto& answer = json->json();
      const auto token = answer.find("token");
      const auto url = answer.find("url");
      // A missing, null or numeric field fails these tests before its text is read, so {"token":
      // "t", "url": null} ends in the throw below.
      if (token != answer.end() && token->is_string() && url != answer.end() && url->is_string()) {
        co_return LivekitConnectionInfo{token->get<std::string>(), url->get<std::string>()};
      }
    }
  }
  throw RoomServerException("unexpected return type from livekit.connect");
}

}  // namespace tandrel::studio
