#pragma once

// The dialogs of the feeds page: NewFeedDialog and EditFeedDialog around
// one feed form (the visibility is chosen once, at creation, and shown
// read-only afterwards; an update never sends it), the delete confirmation
// (a refused delete shows its explanation inside it and stays), and
// SendFeedMessageDialog, which publishes one JSON value. Failures stay in
// the open dialog as the printed failure after "Unable to save feed: " or
// "Unable to publish message: ".

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace tandrel::studio {

// The created feed, or none when the dialog closed without one.
async::Future<std::optional<Feed>> showNewFeedDialog(QWidget* context, Tandrel client, QString projectId);
// "Edit Feed": the updated feed (its id, creation time and visibility kept).
async::Future<std::optional<Feed>> showEditFeedDialog(QWidget* context, Tandrel client, QString projectId, Feed feed);
// "Delete Feed": true once deleted.
async::Future<bool> confirmDeleteFeed(QWidget* context, Tandrel client, QString projectId, Feed feed);
// "Send Message to <name>": true once the message was accepted.
async::Future<bool> showSendFeedMessageDialog(QWidget* context, Tandrel client, QString projectId, Feed feed);

// The muted note of the publishing dialogs.
[[nodiscard]] QString feedBatchingNote();

}  // namespace tandrel::studio
