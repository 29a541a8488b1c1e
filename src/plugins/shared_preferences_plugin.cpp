/*
 * Keeps the preferences in memory in values_ and writes the whole map to a JSON file after each
 * change. The constructor loads the file once; from then on getAll is answered from memory alone.
 * The set, remove and clear calls change values_ first and then answer through saveAndAnswer(), so
 * a change is visible to getAll before its write has finished.
 */
#include "plugins/shared_preferences_plugin.h"

#include "core/errors.h"
#include "core/logging.h"
#include "async/file_lock_wait.h"
#include "core/private_file.h"
#include "plugins/plugin_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

namespace tandrel::plugins {

namespace {

const Logger& preferencesLogger() {
  static const Logger log("tandrel.plugins.shared_preferences");
  return log;
}

// Whether `key` is selected by the prefix and the optional allow list.
bool selected(const std::string& key, const Json& args) {
  const std::string prefix = json::optString(args, "prefix").value_or("");
  // rfind() from position 0 can match only at the start of the key, which makes it a prefix test.
  // An empty prefix matches every key.
  if (key.rfind(prefix, 0) != 0) return false;
  const Json* allow = json::optArray(args, "allowList");
  // No allow list allows every key, while an empty one allows none.
  return !allow || std::find(allow->begin(), allow->end(), Json(key)) != allow->end();
}

void checkValue(const std::string& method, const Json& value) {
  bool ok = false;
  if (method == "setBool") ok = value.is_boolean();
  if (method == "setInt") ok = value.is_number_integer();
  // Integers pass as well; handle() converts them to a double before storing.
  if (method == "setDouble") ok = value.is_number();
  if (method == "setString") ok = value.is_string();
  if (method == "setStringList") {
    ok = value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
  }
  if (!ok) throw ArgumentError("value", "Wrong value type for " + method);
}

}  // namespace

void SharedPreferencesPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<SharedPreferencesPlugin>(registrar.messenger(), defaultPath()));
}

QString SharedPreferencesPlugin::defaultPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("shared_preferences.json"));
}

SharedPreferencesPlugin::SharedPreferencesPlugin(engine::BinaryMessenger& messenger, QString path)
    : channel_(kChannel, messenger), path_(std::move(path)) {
  load();
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

SharedPreferencesPlugin::~SharedPreferencesPlugin() { channel_.setMethodCallHandler({}); }

void SharedPreferencesPlugin::load() {
  QFile file(path_);
  // A missing file is normal on a first start and leaves values_ as the empty object.
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    preferencesLogger().warning("Unable to read the preferences file");
    return;
  }
  try {
    Json stored = json::parse(file.readAll().toStdString());
    // Valid JSON of another kind, such as a list, is ignored, because the other methods use
    // values_ as a map.
    if (stored.is_object()) values_ = std::move(stored);
  } catch (const FormatError&) {
    // Start empty; the damaged file is replaced at the next write.
    preferencesLogger().warning("The preferences file is not valid JSON; starting empty");
  }
}

// Tokens live in this file too: it is written like every token file (under
// the lock, to a synced temporary renamed over it, mode 0600). The values are
// taken when the lock is held, so that of two saves waiting for it the later
// values win whichever goes first.
async::Task<Json> SharedPreferencesPlugin::saveAndAnswer() {
  // values_ is read after the wait for the lock, when the plugin must still exist, so lifetime_ is
  // bound before that wait.
  co_await async::bind(lifetime_);
  const std::string path = path_.toStdString();
  try {
    // The folder comes first: it may not exist before the first save, and both the lock and the
    // file are for a path inside it.
    ensurePrivateDirectory(parentDirectory(path));
    const auto lock = co_await async::lockFile(path);
    writeFileAtomically(path, json::dump(values_));
  } catch (const FileSystemError& e) {
    throw engine::PlatformException("write_failed", e.what());
  }
  co_return Json(true);
}

async::Future<Json> SharedPreferencesPlugin::handle(const engine::MethodCall& call) {
  const std::string& m = call.method;
  if (m == "getAll") {
    const Json& args = argumentMap(call);
    Json result = Json::object();
    for (const auto& [key, value] : values_.items()) {
      if (selected(key, args)) result[key] = value;
    }
    return answer(std::move(result));
  }
  if (m == "setBool" || m == "setInt" || m == "setDouble" || m == "setString" || m == "setStringList") {
    const Json& args = argumentMap(call);
    const std::string key = json::reqString(args, "key");
    const auto value = json::field(args, "value");
    if (!value.isPresent()) throw ArgumentError("value", "Missing value for " + m);
    // Checked before the assignment, so a value of the wrong type throws and leaves values_
    // unchanged.
    checkValue(m, *value.value);
    // A setDouble with the integer 3 stores 3.0, so the stored type follows the method and not the
    // way the number was sent.
    values_[key] = m == "setDouble" ? Json(value.value->get<double>()) : *value.value;
    return saveAndAnswer();
  }
  if (m == "remove") {
    // Removing an absent key is no error; the file is written and true answered all the same.
    values_.erase(json::reqString(argumentMap(call), "key"));
    return saveAndAnswer();
  }
  if (m == "clear") {
    const Json& args = argumentMap(call);
    // Clears just what getAll would return for the same arguments: with the prefix "a." and no
    // allow list, "a.x" goes and "b.y" stays. Building a new map avoids erasing entries during the
    // iteration.
    Json kept = Json::object();
    for (const auto& [key, value] : values_.items()) {
      if (!selected(key, args)) kept[key] = value;
    }
    values_ = std::move(kept);
    return saveAndAnswer();
  }
  throw engine::MethodNotImplemented();
}

}  // namespace tandrel::plugins
