#pragma once

// ClientToolkitsHost: serves toolkits that the client implements into a room
// while the view that holds it is shown (the view is ClientToolkits in
// components/room_scope). The toolkits start one after the other, in list
// order; when one fails to start, the ones started before it are stopped
// (in order, each awaited), the rest are not started, and the failure goes
// to the error report ("while starting hosted toolkits"). Disposing stops
// every started toolkit without waiting; a toolkit whose start was under way
// is stopped as soon as it has started, and the ones after it are not
// started any more. Later changes of the room or of the list are not
// applied. The room client must outlive the toolkits' stops (a room
// connection keeps its clients until their work has run).

#include "async/future.h"
#include "tandrel/room/hosted_toolkit.h"
#include "tandrel/room/toolkit.h"

#include <memory>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class ClientToolkitsHost final {
public:
  ClientToolkitsHost(RoomClient& room, std::vector<ToolkitPtr> toolkits);
  // Disposes.
  ~ClientToolkitsHost();
  ClientToolkitsHost(const ClientToolkitsHost&) = delete;
  ClientToolkitsHost& operator=(const ClientToolkitsHost&) = delete;

  // When the view is first shown. Once only; completes when every toolkit
  // has started, or when starting has stopped (it never fails).
  async::Future<void> start();
  void dispose();

  // The toolkits started and kept so far, in order.
  [[nodiscard]] std::vector<HostedToolkit> hosted() const;
  [[nodiscard]] bool isDisposed() const;

private:
  struct State;
  static async::Task<void> startAll(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  bool started_ = false;
};

}  // namespace tandrel::studio
