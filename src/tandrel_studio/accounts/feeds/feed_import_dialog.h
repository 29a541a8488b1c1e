#pragma once

// ImportFeedMessagesDialog, "Import JSONL to <feed>": "Choose File" asks the
// platform's open panel for one .jsonl file, reads it (a file above 50 MB
// only after the user agreed), checks every line, then publishes the
// messages in batches of 100, in file order, each awaited before the next,
// showing "batch k of n" meanwhile. A refused batch stops there: the alert
// says how far the import got ("Published N of M messages; batch k
// failed: …") and "Resume from batch k" sends only the batches not yet
// accepted. Nothing is published when the file cannot be read. Closes with
// true once every batch was accepted; a closed dialog sends nothing more.

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>
#include <QWidget>

namespace tandrel::studio {

inline constexpr const char* kFileSelectorChannel = "tandrel/file_selector";

async::Future<bool> showImportFeedMessagesDialog(QWidget* context, Tandrel client, QString projectId, Feed feed);

}  // namespace tandrel::studio
