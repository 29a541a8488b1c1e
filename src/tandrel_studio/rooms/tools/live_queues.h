#pragma once

// The room's queues with the number of messages in each, asked again one
// second after every answer while the view is there, and the four actions on
// a queue (send, receive, drain, close) from its line's menu.

#include "async/future.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/queues_client.h"

#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace tandrel::studio {

class LiveQueues final : public QWidget {
public:
  explicit LiveQueues(RoomClient& client, QWidget* parent = nullptr);

  // None until the first answer.
  [[nodiscard]] const std::optional<std::vector<Queue>>& queues() const { return queues_; }

  async::Task<void> sendTo(std::string queue);
  async::Task<void> receiveFrom(std::string queue);
  async::Task<void> drain(std::string queue);
  async::Task<void> closeQueue(std::string queue);

private:
  async::Task<void> refresh();
  void rebuild();
  void showFailure(const QString& title, std::exception_ptr error);

  RoomClient& client_;
  std::optional<std::vector<Queue>> queues_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
};

}  // namespace tandrel::studio
