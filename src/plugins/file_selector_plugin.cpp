/*
 * Serves three panel calls along one path: handle works out which was asked for, fills in one
 * request and lets a single continuation shape the answer. Opening gives a list even for one file,
 * while saving and choosing a folder give a single path. Only paths go back; no file is read or
 * written here.
 */
#include "plugins/file_selector_plugin.h"

#include "plugins/file_dialogs.h"
#include "plugins/plugin_support.h"

#include <QMimeDatabase>

namespace tandrel::plugins {

namespace {

// Takes the null pointer of an absent field as an empty list, so callers needn't test for it.
// Entries that aren't text are skipped.
QStringList textsOf(const Json* list) {
  QStringList texts;
  if (!list) return texts;
  for (const Json& v : *list) {
    if (v.is_string()) texts.append(QString::fromStdString(v.get<std::string>()));
  }
  return texts;
}

// One name filter per type group; MIME types contribute their suffixes.
QStringList typeGroupFilters(const Json& args) {
  QStringList filters;
  const Json* groups = json::optArray(args, "acceptedTypeGroups");
  if (!groups) return filters;
  const QMimeDatabase mimes;
  for (const Json& group : *groups) {
    QStringList extensions = textsOf(json::optArray(group, "extensions"));
    // MIME suffixes come without dots, so dots are removed here to give both sources the same
    // form.
    for (QString& e : extensions) e.remove(QLatin1Char('.'));
    for (const QString& type : textsOf(json::optArray(group, "mimeTypes"))) {
      // An unknown type name yields an invalid type without suffixes and adds nothing.
      extensions.append(mimes.mimeTypeForName(type).suffixes());
    }
    // A group left without extensions makes no filter. If that holds for all groups, the dialog
    // isn't restricted.
    if (!extensions.isEmpty()) {
      // ".jpg" listed beside "image/jpeg" would otherwise put "*.jpg" into the filter twice.
      extensions.removeDuplicates();
      filters.append(nameFilterFor(QString::fromStdString(json::optString(group, "label").value_or("")), extensions));
    }
  }
  return filters;
}

}  // namespace

void FileSelectorPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<FileSelectorPlugin>(registrar.messenger(), registrar.view()));
}

FileSelectorPlugin::FileSelectorPlugin(engine::BinaryMessenger& messenger, QWidget* view)
    : channel_(kChannel, messenger), view_(view) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

FileSelectorPlugin::~FileSelectorPlugin() { channel_.setMethodCallHandler({}); }

async::Future<Json> FileSelectorPlugin::handle(const engine::MethodCall& call) {
  const bool open = call.method == "openFile";
  const bool save = call.method == "getSavePath";
  const bool folder = call.method == "getDirectoryPath";
  // Comes before the arguments are read, so an unknown method is reported as such whatever it was
  // sent with.
  if (!open && !save && !folder) throw engine::MethodNotImplemented();
  const Json& args = argumentMap(call);
  FileDialogRequest request;
  request.directory = optionalTextArgument(args, "initialDirectory");
  request.acceptLabel = optionalTextArgument(args, "confirmButtonText");
  if (open) {
    request.fileMode = json::optBool(args, "multiple").value_or(false) ? QFileDialog::ExistingFiles
                                                                       : QFileDialog::ExistingFile;
    request.nameFilters = typeGroupFilters(args);
  } else if (save) {
    // AnyFile accepts a name that doesn't exist yet, which a save needs.
    request.fileMode = QFileDialog::AnyFile;
    request.acceptMode = QFileDialog::AcceptSave;
    request.suggestedName = optionalTextArgument(args, "suggestedName");
    request.nameFilters = typeGroupFilters(args);
  } else {
    request.fileMode = QFileDialog::Directory;
  }
  // `open` is captured by value, since the continuation runs after handle has returned.
  return runFileDialog(view_, request).then([open](const QStringList& paths) -> Json {
    if (paths.isEmpty()) return nullptr;
    if (!open) return paths.first().toStdString();
    Json list = Json::array();
    for (const QString& path : paths) list.push_back(path.toStdString());
    return list;
  });
}

}  // namespace tandrel::plugins
