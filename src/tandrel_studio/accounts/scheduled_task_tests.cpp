/*
 * Tries a scheduled task once, either by sending one message to a queue or by opening a container
 * test dialog. Both entry points are coroutines that check their input first, so a blank queue
 * name or a refused container ends as the future's error before a room is opened. The queue path
 * then sends inside a short-lived room, while the container path hands everything to the dialog
 * and waits for it to close.
 */
#include "tandrel_studio/accounts/scheduled_task_tests.h"

#include "core/errors.h"
#include "tandrel/client/short_lived_room.h"
#include "tandrel/services/queues_client.h"
#include "tandrel_studio/accounts/scheduled_task_container_test_dialog.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace tandrel::studio {

async::Future<void> testScheduledTaskQueue(Tandrel account, QString projectId, QString roomName, QString queueName,
                                           std::function<Json()> parsePayload) {
  const std::string queue = queueName.trimmed().toStdString();
  if (queue.empty()) throw PlainException("Queue name is required.");
  // An empty payload field parses to {}; the parsed object itself is the message.
  Json payload = parsePayload ? parsePayload() : Json::object();
  // A parser may also return JSON null, which is sent as {} just like the result of an absent
  // parser.
  if (payload.is_null()) payload = Json::object();
  // The lambda keeps its own copies of queue and payload, since it runs later, when the room is
  // handed to it.
  auto sending = withShortLivedRoom<void>(
      std::move(account), projectId.toStdString(), roomName.toStdString(), std::nullopt,
      [queue, payload](RoomClient& room) -> async::Task<void> { return room.queues().send(queue, payload); });
  co_await sending;
}

std::optional<QString> containerTestRefusal(const ContainerSpec& container) {
  if (QString::fromStdString(container.image).trimmed().isEmpty()) return QStringLiteral("Image is required.");
  // One variable with a token is enough to refuse the whole container.
  const bool grantsAccess = std::any_of(container.environment.begin(), container.environment.end(),
                                        [](const EnvironmentVariable& variable) { return variable.token.has_value(); });
  if (grantsAccess) return QString::fromUtf8(kApiAccessRefusal);
  return std::nullopt;
}

async::Future<void> testScheduledTaskContainer(QWidget* parent, Tandrel account, QString projectId, QString roomName,
                                               ContainerSpec container) {
  if (const auto refusal = containerTestRefusal(container)) throw PlainException(refusal->toStdString());
  auto closed = ScheduledTaskContainerTestDialog::open(parent, std::move(account), std::move(projectId),
                                                       std::move(roomName), std::move(container));
  co_await closed;
}

}  // namespace tandrel::studio
