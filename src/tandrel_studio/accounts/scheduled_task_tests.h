#pragma once

// Trying a scheduled task once, now, in its room, without saving it: the
// editor's "Test" button reads its form and hands the result here. Each test
// opens a room connection of its own and releases it by the end.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/specs/container_spec.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tandrel::studio {

// "Place in Queue": the trimmed `queueName` must not be empty ("Queue name is
// required."); then `parsePayload()` gives the message (its failures end the
// test), and the payload is sent to the queue of `roomName`, created when
// missing. Every failure is the future's.
[[nodiscard]] async::Future<void> testScheduledTaskQueue(Tandrel account, QString projectId, QString roomName,
                                                         QString queueName, std::function<Json()> parsePayload);

// Why a container cannot be tested, before any connection is made: "Image is
// required." for an empty (trimmed) image; a variable with a token (the API
// access a task grants) is refused, since a test can make no token of the
// variable's identity and must not hand the user's own to the container.
[[nodiscard]] std::optional<QString> containerTestRefusal(const ContainerSpec& container);

// "Run a Command": a container with a refusal above fails with it (as a
// PlainException); otherwise the container test dialog opens over `parent`
// and the future completes when it is closed.
[[nodiscard]] async::Future<void> testScheduledTaskContainer(QWidget* parent, Tandrel account, QString projectId,
                                                             QString roomName, ContainerSpec container);

}  // namespace tandrel::studio
