#pragma once

// The dialogs of a feed's subscriptions: NewFeedSubscriptionDialog and
// EditFeedSubscriptionDialog around one form (room and path are chosen
// once, at creation; afterwards only the filename format and the
// annotations change), and the delete confirmation, which shows a refused
// delete inside itself and stays. A refused save stays in the dialog under
// "Unable to save subscription: " with the printed failure.

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace tandrel::studio {

// What a save sends as the filename format: a trimmed text, left out when
// blank on create, sent as "" when blank on edit.
[[nodiscard]] std::optional<std::string> subscriptionFormatToSend(const std::string& typed, bool creating);

// The created subscription, or none when the dialog closed without one.
async::Future<std::optional<FeedSubscription>> showNewFeedSubscriptionDialog(QWidget* context, Tandrel client,
                                                                             QString projectId, Feed feed,
                                                                             std::optional<QString> roomName);
// "Edit Subscription": the subscription as updated (room and path unchanged).
async::Future<std::optional<FeedSubscription>> showEditFeedSubscriptionDialog(QWidget* context, Tandrel client,
                                                                              QString projectId, Feed feed,
                                                                              FeedSubscription subscription,
                                                                              std::optional<QString> roomName);
// "Delete Subscription": true once deleted.
async::Future<bool> confirmDeleteFeedSubscription(QWidget* context, Tandrel client, QString projectId, Feed feed,
                                                  FeedSubscription subscription);

}  // namespace tandrel::studio
