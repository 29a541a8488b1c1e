#pragma once

// DocumentConnectionScope: opens one synchronized document of a room while
// it is shown (the state machine is DocumentConnection, in session/room) and
// shows what `builder` makes of the document and the last open failure:
// opening (neither), open (the document) or retrying (the failure, while it
// waits). `setParameters` with another room or path closes the old document
// and opens the new one; another schema alone changes nothing.

#include "components/room_scope/scope_view.h"
#include "session/room/document_connection.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::studio {

class DocumentConnectionScope final : public ScopeView {
public:
  using Builder =
      std::function<QWidget*(QWidget* previous, const VornDocumentPtr& document, std::exception_ptr error)>;

  DocumentConnectionScope(RoomClient& room, std::string path, std::optional<VornSchema> schema, Builder builder,
                          QWidget* parent = nullptr);
  ~DocumentConnectionScope() override;

  void setParameters(RoomClient& room, std::string path, std::optional<VornSchema> schema = std::nullopt);
  [[nodiscard]] DocumentConnection& connection() const { return *connection_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void rebuild();

  Builder builder_;
  std::unique_ptr<DocumentConnection> connection_;
  Subscription changes_;
};

}  // namespace tandrel::studio
