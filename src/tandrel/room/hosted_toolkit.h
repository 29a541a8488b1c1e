#pragma once

// Serving a Toolkit into a room, so that agents and other participants
// invoke it like any room toolkit.
//
// `startHostedToolkit` adds the handlers of "room.tool_call.<name>" and
// "room.tool_call_request_chunk.<name>" to the room client's protocol proxy
// (which keeps them across reconnections), follows the room event stream,
// and registers the toolkit ("room.register_toolkit" with {"name", "title",
// "description", "tools", "public": false}); it completes once registered.
// A failed registration undoes the handlers and the subscription and fails.
// After every reconnection the toolkit registers again, exactly once
// ("unable to reregister hosted toolkit <name>" is logged when that fails;
// the next reconnection tries again).
//
// Each call is answered with one "room.tool_call_response" under the call's
// message id: the tool's result, or error content. The input and the result
// are checked (tool_validation.h); a check's failure is answered with its
// text, any other failure with its text form ("Exception: Tool was not
// found <name>" for an unknown tool). A call whose header does not read
// ("name" not text, optional ids not text) is not answered.
//
// Who may call: the room forwards calls from its participants, naming the
// caller in "caller_id" when it knows it; the tool receives it in its call
// context (ToolCallContext). A toolkit meant for one agent
// passes `allowCaller`; calls it refuses, and calls without a caller id
// while a check is set, are answered with error content
// "caller is not allowed to use toolkit '<name>'" and the tool never runs.
//
// Streamed requests are refused (every tool takes one JSON object), so
// request chunks are checked and dropped, never kept.
//
// Stop a hosted toolkit before its room client goes: `stop` unregisters it
// ("room.unregister_toolkit", unless the room client is closed) and removes
// the handlers, also when unregistering fails (that failure is then raised).

#include "async/future.h"
#include "tandrel/room/toolkit.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

// Whether a caller may use the toolkit.
using CallerCheck = std::function<bool(const ToolCaller& caller)>;

struct HostedToolkitOptions {
  // None: every caller the room forwards.
  CallerCheck allowCaller;
};

// A check that accepts exactly these caller ids.
[[nodiscard]] CallerCheck allowCallers(std::vector<std::string> callerIds);

namespace hosted_toolkit_detail {
class RemoteToolkitWrapper;
}

class HostedToolkit final {
public:
  // Made by startHostedToolkit.
  explicit HostedToolkit(std::shared_ptr<hosted_toolkit_detail::RemoteToolkitWrapper> wrapper)
      : wrapper_(std::move(wrapper)) {}

  [[nodiscard]] const ToolkitPtr& toolkit() const;
  // Stops serving: unregisters, removes the handlers. Stopping twice does
  // nothing.
  [[nodiscard]] async::Task<void> stop() const;

private:
  std::shared_ptr<hosted_toolkit_detail::RemoteToolkitWrapper> wrapper_;
};

// Serves `toolkit` into the room; completes once it is registered. A second
// toolkit of the same name on one room client fails with the proxy's
// "already registered handler for room.tool_call.<name>".
[[nodiscard]] async::Task<HostedToolkit> startHostedToolkit(RoomConnection& room, ToolkitPtr toolkit,
                                                            HostedToolkitOptions options = {});

}  // namespace tandrel
