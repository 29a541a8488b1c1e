/*
 * Turns the state of a RoomConnection into one visible page. The connection's listener calls
 * rebuild, which chooses a builder or a default view by status and hands the result to showChild.
 * The constructor builds a page before the connection is started in showEvent, so there is
 * something to show from the beginning.
 */
#include "components/room_scope/room_connection_scope.h"

#include "async/uncaught.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"

namespace tandrel::studio {

RoomConnectionScope::RoomConnectionScope(RoomConnectionOptions options, Builders builders, QWidget* parent)
    : ScopeView(parent), builders_(std::move(builders)), connection_(std::make_unique<RoomConnection>(std::move(options))) {
  changes_ = connection_->addListener([this] { rebuild(); });
  rebuild();
}

RoomConnectionScope::~RoomConnectionScope() {
  // Without the subscription, a change reported by dispose below cannot build a page in the middle
  // of the teardown.
  changes_ = {};
  // Disposing the client first ends every stream and document of the room
  // at once; the pages then let go of a client that is closed but still
  // there (it is released after them).
  connection_->dispose();
  deleteChildren();
}

RoomConnectionScope* RoomConnectionScope::of(const QWidget* view) { return nearestAncestor<RoomConnectionScope>(view); }

void RoomConnectionScope::showEvent(QShowEvent* event) {
  ScopeView::showEvent(event);
  async::runGuarded([this] { connection_->start(); }, "room connection scope");
}

void RoomConnectionScope::rebuild() {
  auto& connection = *connection_;
  QWidget* previous = child();
  QWidget* next = nullptr;
  // Worked out once for whichever default view needs it; a custom builder does not get this text.
  const auto text = QString::fromStdString(roomConnectionStatusText(connection));
  switch (connection.status()) {
    case RoomConnectionStatus::notFound: next = CenteredText::build(previous, text); break;
    case RoomConnectionStatus::done:
      next = builders_.doneBuilder ? builders_.doneBuilder(previous, connection.error())
                                   : CenteredText::build(previous, text);
      break;
    case RoomConnectionStatus::retrying:
      next = builders_.retryingBuilder ? builders_.retryingBuilder(previous, connection.error())
                                       : ProgressWithText::build(previous, text);
      break;
    case RoomConnectionStatus::waiting:
      next = builders_.waitingBuilder ? builders_.waitingBuilder(previous) : ProgressWithText::build(previous, text);
      break;
    // The client is dereferenced just here and in the ready state, so the connection must have one
    // in both.
    case RoomConnectionStatus::connecting:
      next = builders_.connectingBuilder ? builders_.connectingBuilder(previous, *connection.client())
                                         : ProgressWithText::build(previous, text);
      break;
    case RoomConnectionStatus::ready:
      // There is no default here: without a builder, next stays null and showChild leaves the
      // scope empty.
      next = builders_.builder ? builders_.builder(previous, *connection.client()) : nullptr;
      break;
  }
  showChild(next);
}

}  // namespace tandrel::studio
