#pragma once

// What sharing an attachment meets around a test room: a fresh system
// temporary directory (where share folders are made), the room's stored
// files served over loopback HTTP at the addresses "download_url" hands
// out, and the host's share sheet ("tandrel/share") answered by the test
// (at once with "success" unless `answer` says otherwise). Share folders
// made meanwhile are removed when it goes.

#include "conversation/attachments/thread_attachment_share.h"
#include "engine/method_channel.h"
#include "support/fake_app_context.h"
#include "support/peers/stored_file_server.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_storage_toolkit.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace tandrel::testing {

class AttachmentSharePeers final {
public:
  explicit AttachmentSharePeers(TestStorageToolkit& storage) : previousTemp_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    storage.downloadUrl = [this](const std::string& path) { return storedFileUrl(http, path); };
    serveStoredFiles(http, storage);
    engine::MethodChannel("tandrel/share", context.platform())
        .setMethodCallHandler([this](const engine::MethodCall& call) {
          shared.push_back(call.arguments);
          return answer ? answer() : async::Future<Json>::value(Json{{"status", "success"}});
        });
  }
  ~AttachmentSharePeers() {
    chat::removePrivateShareFolders();
    qputenv("TMPDIR", previousTemp_);
  }
  AttachmentSharePeers(const AttachmentSharePeers&) = delete;
  AttachmentSharePeers& operator=(const AttachmentSharePeers&) = delete;

  // The folders in the temporary directory now.
  [[nodiscard]] QStringList folders() const {
    return QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir temp;
  FakeAppContext context;
  engine::ScopedAppBinding binding{context};
  TestAccountServer http;
  // The arguments of every "shareFiles" call, in order.
  std::vector<Json> shared;
  std::function<async::Future<Json>()> answer;

private:
  QByteArray previousTemp_;
};

}  // namespace tandrel::testing
