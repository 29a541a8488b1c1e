#pragma once

// The dialogs of the image registry page. The new and edit dialogs share
// one form: the registry host ("Unavailable" without one), the repository
// path (fixed once created), a description and the annotations. Saving
// disables the form and its button until the account server answered; a
// refused save stays in the dialog under "Unable to save repository: " and
// goes to the debug log after "Save repository error: ". Each closes with
// true once saved. The delete confirmation names the repository's
// reference; a refused delete shows its friendly text inside it.

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>
#include <QWidget>

namespace tandrel::studio {

// NewRepositoryDialog: "Create a repository in this project registry."
async::Future<bool> showNewRepositoryDialog(QWidget* context, Tandrel client, QString projectId);
// EditRepositoryDialog, "Update Repository": sends the fixed name back unchanged.
async::Future<bool> showEditRepositoryDialog(QWidget* context, Tandrel client, QString projectId,
                                             ProjectRepository repository);
// ConfirmDeleteRepositoryDialog, "Delete Repository": true once deleted.
async::Future<bool> confirmDeleteRepository(QWidget* context, Tandrel client, QString projectId, QString projectKey,
                                            ProjectRepository repository);

}  // namespace tandrel::studio
