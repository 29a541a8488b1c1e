/*
 * Takes files from the platform picker to a room folder. `pickLocalFiles` turns the picker's
 * answer into file records, and `uploadFilesToFolder` handles such records one after another,
 * asking through `askToReplaceFile` when a path is taken. A file that fails gets its own toast and
 * the loop goes on.
 */
#include "tandrel_studio/rooms/uploads/picked_file_uploads.h"

#include "components/ui/dialog.h"
#include "components/ui/toast.h"
#include "components/viewers/storage_entry_dialogs.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "engine/method_channel.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QPointer>

namespace tandrel::studio {
namespace {

const Logger& pickedUploadsLog() {
  static const Logger logger("tandrel.studio.uploads");
  return logger;
}

// Without a toast host for `context` the message is dropped.
void showUploadFailure(QWidget* context, const QString& name, const std::string& text) {
  if (auto* host = ToastHost::of(context)) {
    host->showToast({ToastVariant::destructive, QStringLiteral("Upload failed"),
                     name + QStringLiteral(": ") + QString::fromStdString(text)});
  }
}

}  // namespace

async::Task<std::optional<std::vector<PickedLocalFile>>> pickLocalFiles() {
  Json arguments = {{"allowMultiple", true}, {"allowedExtensions", nullptr}, {"dialogTitle", "Upload files"},
                    {"initialDirectory", nullptr}, {"withData", false}};
  const engine::MethodChannel channel(kFilePickerChannel);
  Json answer;
  try {
    answer = co_await channel.invokeMethod("pickFiles", std::move(arguments));
  } catch (const std::exception& error) {
    pickedUploadsLog().warning(std::string("The file picker failed: ") + error.what());
    co_return std::nullopt;
  }
  // An answer that is no array gives nullopt, as a picker error does, while an empty array gives
  // an empty list.
  if (!answer.is_array()) co_return std::nullopt;
  std::vector<PickedLocalFile> files;
  for (const auto& entry : answer) {
    if (!entry.is_object()) continue;
    PickedLocalFile file;
    file.localPath = QString::fromStdString(entry.value("path", std::string()));
    file.name = QString::fromStdString(entry.value("name", std::string()));
    // A missing name is taken from the path: "/tmp/a/report.pdf" gives "report.pdf". An entry with
    // neither is left out below; one with a name but no path stays and fails later, in its upload.
    if (file.name.isEmpty()) file.name = file.localPath.section('/', -1);
    // Without an integer size the field stays 0, which the upload treats as unknown.
    if (const auto size = entry.find("size"); size != entry.end() && size->is_number_integer()) {
      file.size = size->get<std::int64_t>();
    }
    if (!file.name.isEmpty()) files.push_back(std::move(file));
  }
  co_return files;
}

async::Future<bool> askToReplaceFile(QWidget* context, const QString& name, const QString& folder) {
  auto* dialog = new Dialog(context);
  dialog->setTitle(QStringLiteral("Replace file?"));
  const QString where = folder.isEmpty() ? QStringLiteral("the room's root folder") : QStringLiteral("“%1”").arg(folder);
  dialog->setDescription(QStringLiteral("“%1” already exists in %2. Replace it with the file you picked?").arg(name, where));
  dialog->addAction(QStringLiteral("Skip"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Replace"), "destructive", [dialog] { dialog->finish(true); });
  // A dialog that ends without a value counts as "Skip", so only an explicit "Replace" overwrites.
  return dialog->open().then([](const QVariant& result) { return result.isValid() && result.toBool(); });
}

// Returns how many files were stored, not how many were tried: of three files, one skipped and one
// failed, the result is 1.
async::Task<int> uploadFilesToFolder(QWidget* context, RoomClient& room, std::vector<PickedLocalFile> files,
                                     QString folder) {
  co_await async::bind(context);
  int stored = 0;
  for (auto& file : files) {
    const QString path = joinStoragePath(folder, file.name);
    try {
      // The check must come before `FileUpload::start`, which overwrites without asking.
      const bool taken = co_await room.storage().exists(path.toStdString());
      if (taken) {
        const bool replace = co_await askToReplaceFile(context, file.name, folder);
        if (!replace) continue;
      }
      auto upload = FileUpload::start(room, file, path);
      // Waits for `done` and not `url`, so a stored file counts even if its address request fails.
      co_await upload->done();
      ++stored;
    } catch (...) {
      showUploadFailure(context, file.name, describeError(std::current_exception()));
    }
  }
  co_return stored;
}

}  // namespace tandrel::studio
