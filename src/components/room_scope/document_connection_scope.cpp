/*
 * Rebuilds the page from the connection's document and error whenever the connection notifies. The
 * constructor subscribes and builds a first page, while start waits for a show event.
 * setParameters just passes the new values on; the page follows through the listener.
 */
#include "components/room_scope/document_connection_scope.h"

#include "async/uncaught.h"

namespace tandrel::studio {

DocumentConnectionScope::DocumentConnectionScope(RoomClient& room, std::string path, std::optional<VornSchema> schema,
                                                 Builder builder, QWidget* parent)
    : ScopeView(parent),
      builder_(std::move(builder)),
      connection_(std::make_unique<DocumentConnection>(room, std::move(path), std::move(schema))) {
  changes_ = connection_->addListener([this] { rebuild(); });
  rebuild();
}

DocumentConnectionScope::~DocumentConnectionScope() {
  // Unsubscribed first, so a change reported during the teardown cannot call rebuild and create a
  // new page.
  changes_ = {};
  deleteChildren();
  connection_->dispose();
}

void DocumentConnectionScope::setParameters(RoomClient& room, std::string path, std::optional<VornSchema> schema) {
  connection_->update(room, std::move(path), std::move(schema));
}

void DocumentConnectionScope::showEvent(QShowEvent* event) {
  ScopeView::showEvent(event);
  async::runGuarded([this] { connection_->start(); }, "document connection scope");
}

void DocumentConnectionScope::rebuild() {
  showChild(builder_ ? builder_(child(), connection_->document(), connection_->error()) : nullptr);
}

}  // namespace tandrel::studio
