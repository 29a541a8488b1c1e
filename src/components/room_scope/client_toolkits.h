#pragma once

// ClientToolkits: serves toolkits that the client implements into a room
// while it is shown (ClientToolkitsHost, in session/room, says how) and shows
// its child unchanged. Later changes of the room or of the list are not
// applied.

#include "components/room_scope/scope_view.h"
#include "session/room/client_toolkits.h"

#include <memory>
#include <vector>

namespace tandrel::studio {

class ClientToolkits final : public ScopeView {
public:
  ClientToolkits(RoomClient& room, std::vector<ToolkitPtr> toolkits, QWidget* child, QWidget* parent = nullptr);
  ~ClientToolkits() override;

  [[nodiscard]] ClientToolkitsHost& host() const { return *host_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::unique_ptr<ClientToolkitsHost> host_;
};

}  // namespace tandrel::studio
