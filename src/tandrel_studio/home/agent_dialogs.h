#pragma once

// The agent dialogs of the agent list: "New Agent" and "Edit Agent" over the
// specification editor, and the delete confirmation. Each closes with true
// once the server took the change; failures stay in the dialog. The client
// checks the specification's form and name only; the server judges the rest.

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QVariant>
#include <QWidget>

namespace tandrel::studio {

// Creates the agent, with an admin grant for the signed-in user while "Add
// agent grant for current user" is ticked. A server refusal shows its bare
// message ("The agent name is already in use" for a taken name).
async::Future<QVariant> showNewAgentDialog(QWidget* context, Tandrel client, const QString& projectId);

// Replaces the agent's specification; a failure shows its full text form.
async::Future<QVariant> showEditAgentDialog(QWidget* context, Tandrel client, const QString& projectId,
                                            const ManagedAgent& agent);

// "Are you sure you want to delete the agent <name>?"
async::Future<QVariant> showDeleteAgentDialog(QWidget* context, Tandrel client, const QString& projectId,
                                              const ManagedAgent& agent);

}  // namespace tandrel::studio
