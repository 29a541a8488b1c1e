#pragma once

// A thread with an event loop of its own for test peers, so that a benchmark
// measures the client on the GUI thread instead of the client and the peer
// taking turns on one loop (a WebSocket server spends as long unmasking a
// transfer as the client spends sending it).
//
// The peer's objects are made, used and destroyed on that thread, each time
// through `run`, which waits until the function has returned there and
// rethrows what it threw. Nothing else touches them: the client reaches the
// peer only over its sockets. Peers that use the async core (futures,
// microtasks, the clock) must not run here: that core belongs to the GUI
// thread.

#include <QThread>

#include <functional>
#include <memory>

class QObject;

namespace tandrel::testing {

class PeerThread final {
public:
  PeerThread();
  // Stops the loop and joins the thread; destroy the peers (through `run`)
  // before.
  ~PeerThread();
  PeerThread(const PeerThread&) = delete;
  PeerThread& operator=(const PeerThread&) = delete;

  void run(const std::function<void()>& fn);

private:
  QThread thread_;
  std::unique_ptr<QObject> context_;
};

}  // namespace tandrel::testing
