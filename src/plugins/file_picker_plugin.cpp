/*
 * Answers each picker call by filling in a FileDialogRequest, running the dialog and turning the
 * chosen paths into JSON in a continuation. Files are read or written there, after handle has
 * returned, so those errors come only once the user has chosen. The continuations capture copies
 * and never the plugin, and nothing is remembered from one call to the next.
 */
#include "plugins/file_picker_plugin.h"

#include "plugins/file_dialogs.h"
#include "plugins/plugin_support.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tandrel::plugins {

namespace {

// Puts all extensions into one filter. A missing or empty list gives no filter, which leaves every
// file selectable; entries that aren't text are skipped.
QStringList extensionFilters(const Json& args) {
  const Json* extensions = json::optArray(args, "allowedExtensions");
  if (!extensions || extensions->empty()) return {};
  QStringList list;
  for (const Json& e : *extensions) {
    // Dots go because nameFilterFor adds its own: "png" and ".png" both end up as "*.png".
    if (e.is_string()) list.append(QString::fromStdString(e.get<std::string>()).remove(QLatin1Char('.')));
  }
  return {nameFilterFor({}, list)};
}

// Describes one chosen file. The contents are loaded whole into memory, and only on request;
// without it the "bytes" key is absent, not null.
Json describeFile(const QString& path, bool withData) {
  const QFileInfo info(path);
  Json file = {{"path", path.toStdString()}, {"name", info.fileName().toStdString()}, {"size", info.size()}};
  if (withData) {
    QFile f(path);
    // Thrown out of the loop over the chosen paths, so one unreadable file fails the whole pick.
    if (!f.open(QIODevice::ReadOnly)) throw engine::PlatformException("read_failed", f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    file["bytes"] = Json::binary({bytes.begin(), bytes.end()});
  }
  return file;
}

}  // namespace

void FilePickerPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<FilePickerPlugin>(registrar.messenger(), registrar.view()));
}

FilePickerPlugin::FilePickerPlugin(engine::BinaryMessenger& messenger, QWidget* view)
    : channel_(kChannel, messenger), view_(view) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

FilePickerPlugin::~FilePickerPlugin() { channel_.setMethodCallHandler({}); }

async::Future<Json> FilePickerPlugin::handle(const engine::MethodCall& call) {
  if (call.method == "pickFiles") {
    const Json& args = argumentMap(call);
    FileDialogRequest request;
    // A missing flag counts as false. A single choice is still answered as a list, with one entry.
    request.fileMode = json::optBool(args, "allowMultiple").value_or(false) ? QFileDialog::ExistingFiles
                                                                            : QFileDialog::ExistingFile;
    request.title = optionalTextArgument(args, "dialogTitle");
    request.directory = optionalTextArgument(args, "initialDirectory");
    request.nameFilters = extensionFilters(args);
    const bool withData = json::optBool(args, "withData").value_or(false);
    // `withData` is captured by value because `args` refers into the call, which need not exist
    // any more when the dialog closes.
    return runFileDialog(view_, request).then([withData](const QStringList& paths) -> Json {
      if (paths.isEmpty()) return nullptr;
      Json files = Json::array();
      for (const QString& path : paths) files.push_back(describeFile(path, withData));
      return files;
    });
  }
  if (call.method == "getDirectoryPath") {
    const Json& args = argumentMap(call);
    FileDialogRequest request;
    request.fileMode = QFileDialog::Directory;
    request.title = optionalTextArgument(args, "dialogTitle");
    request.directory = optionalTextArgument(args, "initialDirectory");
    return runFileDialog(view_, request).then([](const QStringList& paths) -> Json {
      // Both branches are made Json explicitly, as nullptr and a string share no common type here.
      return paths.isEmpty() ? Json(nullptr) : Json(paths.first().toStdString());
    });
  }
  if (call.method == "saveFile") {
    const Json& args = argumentMap(call);
    FileDialogRequest request;
    // AnyFile lets the user enter a name that doesn't exist yet.
    request.fileMode = QFileDialog::AnyFile;
    request.acceptMode = QFileDialog::AcceptSave;
    request.title = optionalTextArgument(args, "dialogTitle");
    request.directory = optionalTextArgument(args, "initialDirectory");
    request.suggestedName = optionalTextArgument(args, "fileName");
    request.nameFilters = extensionFilters(args);
    const auto bytes = json::field(args, "bytes");
    // The bytes are copied so that they last until the dialog closes. A missing field and an
    // explicit null both become null, and then the path is answered without writing anything.
    const Json data = bytes.isPresent() ? *bytes.value : Json(nullptr);
    return runFileDialog(view_, request).then([data](const QStringList& paths) -> Json {
      if (paths.isEmpty()) return nullptr;
      if (data.is_binary()) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves an existing file as it was.
        QSaveFile file(paths.first());
        const auto& raw = data.get_binary();
        // The steps stop at the first failure, a short write included, and errorString then
        // describes that step.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(raw.data()), static_cast<qint64>(raw.size())) !=
                static_cast<qint64>(raw.size()) ||
            !file.commit()) {
          throw engine::PlatformException("write_failed", file.errorString().toStdString());
        }
      }
      return paths.first().toStdString();
    });
  }
  throw engine::MethodNotImplemented();
}

}  // namespace tandrel::plugins
