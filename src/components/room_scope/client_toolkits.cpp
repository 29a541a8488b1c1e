/*
 * Creates the toolkit host with the view but starts it on show; at the end the child views go
 * first, then the host is disposed.
 */
#include "components/room_scope/client_toolkits.h"

namespace tandrel::studio {

ClientToolkits::ClientToolkits(RoomClient& room, std::vector<ToolkitPtr> toolkits, QWidget* child, QWidget* parent)
    : ScopeView(parent), host_(std::make_unique<ClientToolkitsHost>(room, std::move(toolkits))) {
  showChild(child);
}

ClientToolkits::~ClientToolkits() {
  deleteChildren();
  host_->dispose();
}

void ClientToolkits::showEvent(QShowEvent* event) {
  ScopeView::showEvent(event);
  (void)host_->start();
}

}  // namespace tandrel::studio
