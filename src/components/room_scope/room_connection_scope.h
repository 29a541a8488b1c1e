#pragma once

// RoomConnectionScope: the view that owns a live connection to one room for
// the pages below it (the state machine is RoomConnection, in session/room).
// It connects when it is first shown and disconnects when it goes; it does
// not react to other parameters (a creator that needs a new connection makes
// a new scope). What it shows follows the connection's state:
//
//   not found    "Room Not Found"
//   done         `doneBuilder` with the error; else "Room Closed", or
//                "Room Disconnected: " and the error's text
//   retrying     `retryingBuilder` with the error; else a progress indicator
//                over "Waiting to retry..."
//   waiting      `waitingBuilder`; else the indicator over "Initializing..."
//   connecting   `connectingBuilder` with the client; else the indicator over
//                "Connecting to room..."
//   ready        `builder` with the client
//
// Builders get the view shown now in that place and return it updated, or a
// new view. When the scope goes, its client is disposed first, then the
// pages below go (the client object outlives them).

#include "components/room_scope/scope_view.h"
#include "session/room/room_connection.h"

#include <exception>
#include <functional>
#include <memory>

namespace tandrel::studio {

class RoomConnectionScope final : public ScopeView {
public:
  using ClientBuilder = std::function<QWidget*(QWidget* previous, RoomClient& room)>;
  using ErrorBuilder = std::function<QWidget*(QWidget* previous, std::exception_ptr error)>;
  using PlainBuilder = std::function<QWidget*(QWidget* previous)>;

  struct Builders {
    ClientBuilder builder;
    ClientBuilder connectingBuilder;
    PlainBuilder waitingBuilder;
    ErrorBuilder retryingBuilder;
    ErrorBuilder doneBuilder;
  };

  RoomConnectionScope(RoomConnectionOptions options, Builders builders, QWidget* parent = nullptr);
  ~RoomConnectionScope() override;

  [[nodiscard]] RoomConnection& connection() const { return *connection_; }
  // The scope around `view`, or null.
  [[nodiscard]] static RoomConnectionScope* of(const QWidget* view);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void rebuild();

  Builders builders_;
  std::unique_ptr<RoomConnection> connection_;
  Subscription changes_;
};

}  // namespace tandrel::studio
