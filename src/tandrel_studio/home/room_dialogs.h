#pragma once

// The room dialogs of the room list: the new-room and edit forms over the
// room-name rule and the two JSON fields, and the delete confirmation. The
// dialogs close with true after a change the server took.

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QVariant>
#include <QWidget>

namespace tandrel::studio {

// "New Room": creates the room (with a full grant for the signed-in user
// when "Add room grant for current user" is on) and enters it. It does not
// close itself: entering the room replaces the page that opened it.
async::Future<QVariant> showNewRoomDialog(QWidget* context, Tandrel client, const QString& projectId);

// "Edit Room": changes the metadata and annotations, never the name.
async::Future<QVariant> showEditRoomDialog(QWidget* context, Tandrel client, const QString& projectId,
                                           const Room& room);

// "Are you sure you want to delete the room <name>?": a failure stays in the
// dialog; "Delete Room" closes it with true once the room is gone.
async::Future<QVariant> showDeleteRoomDialog(QWidget* context, Tandrel client, const QString& projectId,
                                             const Room& room);

}  // namespace tandrel::studio
