#pragma once

// The dialogs of the mailboxes page. NewMailboxForm takes the address as a
// local part typed as it is, "@" and one of the configured mail domains;
// EditMailboxForm keeps the address and changes where it delivers. Both
// pick the room from the user's rooms (a room-scoped page fixes it; an
// edited mailbox's own room stays offered and chosen even when the user has
// no grant on it), a queue ("email" at first, never blank), the public flag
// and the annotations. Saving disables the form and its button until the
// account server answered; a refused save stays in the dialog under
// "Unable to save mailbox: " with the server's explanation, and goes to the
// debug log after "Create mailbox error: " or "Update mailbox error: ".

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace tandrel::studio {

// The local part, "@" and the domain, each exactly as given.
[[nodiscard]] std::string mailboxAddress(const std::string& localPart, const std::string& domain);
// The mail domains offered for new addresses: the configuration's (at least one).
[[nodiscard]] std::vector<std::string> mailboxDomains();

// NewMailboxDialog: the created mailbox, or none when it closed without one.
async::Future<std::optional<Mailbox>> showNewMailboxDialog(QWidget* context, Tandrel client, QString projectId,
                                                           std::optional<QString> roomName);
// EditMailboxDialog, "Update routing for <address>.": the saved mailbox.
async::Future<std::optional<Mailbox>> showEditMailboxDialog(QWidget* context, Tandrel client, QString projectId,
                                                            Mailbox mailbox, std::optional<QString> roomName);
// ConfirmDeleteMailboxDialog, "Delete Mailbox": true once deleted; a refused
// delete shows its explanation inside it ("Delete mailbox error: " in the log).
async::Future<bool> confirmDeleteMailbox(QWidget* context, Tandrel client, QString projectId, Mailbox mailbox);

}  // namespace tandrel::studio
