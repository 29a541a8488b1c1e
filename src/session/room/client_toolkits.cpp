/*
 * Starts toolkits one by one in a coroutine that can finish its cleanup after the host object is
 * destroyed. Dispose can run while a start is awaited, so the run checks the disposed flag after
 * each one. The hosted list decides who stops a toolkit: dispose stops what is listed, and the run
 * stops one that had not been listed yet.
 */
#include "session/room/client_toolkits.h"

#include "async/uncaught.h"
#include "core/errors.h"
#include "core/logging.h"
#include "tandrel/client/room_client.h"

namespace tandrel::studio {

// Shared with the start run, which outlives a dispose to stop what it
// started.
struct ClientToolkitsHost::State {
  RoomClient& room;
  std::vector<ToolkitPtr> toolkits;
  std::vector<HostedToolkit> hosted;
  bool disposed = false;
};

namespace {

// A stop nobody waits for: its failure is only logged.
void stopQuietly(const HostedToolkit& hosted) {
  // Copied out because the failure may arrive after the caller's list, and `hosted` with it, is
  // gone.
  const auto name = hosted.toolkit()->name();
  hosted.stop().catchError([name](std::exception_ptr error) {
    rootLogger().fine("unable to stop hosted toolkit " + name + ": " + describeError(error));
  });
}

}  // namespace

ClientToolkitsHost::ClientToolkitsHost(RoomClient& room, std::vector<ToolkitPtr> toolkits)
    : state_(std::make_shared<State>(State{room, std::move(toolkits), {}, false})) {}

ClientToolkitsHost::~ClientToolkitsHost() { dispose(); }

async::Future<void> ClientToolkitsHost::start() {
  if (started_ || state_->disposed) return async::readyFuture();
  started_ = true;
  return startAll(state_);
}

void ClientToolkitsHost::dispose() {
  if (state_->disposed) return;
  state_->disposed = true;
  // The list is emptied before the first stop, so hosted() reads empty at once and no entry is
  // stopped twice.
  for (const auto& hosted : std::exchange(state_->hosted, {})) stopQuietly(hosted);
}

std::vector<HostedToolkit> ClientToolkitsHost::hosted() const { return state_->hosted; }

bool ClientToolkitsHost::isDisposed() const { return state_->disposed; }

async::Task<void> ClientToolkitsHost::startAll(std::shared_ptr<State> state) {
  for (const auto& toolkit : state->toolkits) {
    if (state->disposed) co_return;
    std::optional<HostedToolkit> hosted;
    std::exception_ptr failure;
    try {
      auto starting = startHostedToolkit(state->room, toolkit);
      hosted = co_await starting;
    } catch (...) {
      failure = std::current_exception();
    }
    // Handled outside the catch block because C++ forbids co_await inside a handler. With toolkits
    // A, B and C, a failing B stops A, and C is never started.
    if (failure) {
      if (state->disposed) {
        // The view went while it started; nothing is left to report to.
        rootLogger().fine("hosted toolkit " + toolkit->name() + " did not start: " + describeError(failure));
        co_return;
      }
      // Taking the list first means that a dispose during these awaits finds nothing left to stop.
      for (const auto& started : std::exchange(state->hosted, {})) {
        try {
          auto stopping = started.stop();
          co_await stopping;
        } catch (...) {
          rootLogger().fine("unable to stop hosted toolkit " + started.toolkit()->name() + ": " +
                            describeError(std::current_exception()));
        }
      }
      async::reportUncaught(failure, "while starting hosted toolkits");
      co_return;
    }
    // Dispose ran during the await and could not see this toolkit, so the run has to stop it.
    if (state->disposed) {
      try {
        auto stopping = hosted->stop();
        co_await stopping;
      } catch (...) {
        rootLogger().fine("unable to stop hosted toolkit " + toolkit->name() + ": " +
                          describeError(std::current_exception()));
      }
      co_return;
    }
    state->hosted.push_back(*hosted);
  }
}

}  // namespace tandrel::studio
