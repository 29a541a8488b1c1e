#pragma once

// The preferences store, on "tandrel/shared_preferences":
//   "getAll" {"prefix": text, "allowList": [text] or null} → map of the keys
//       that start with the prefix (and are allowed)
//   "setBool" / "setInt" / "setDouble" / "setString" / "setStringList"
//       {"key", "value"} → true
//   "remove" {"key"} → true
//   "clear" {"prefix", "allowList"} → true
// The values keep their types in a JSON file in the application's data
// folder, written whole and atomically, readable by the user only: sign-in
// tokens live here.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QString>

namespace tandrel::plugins {

class SharedPreferencesPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/shared_preferences";

  static void registerWith(engine::PluginRegistrar& registrar);
  // The store in the file at `path`.
  SharedPreferencesPlugin(engine::BinaryMessenger& messenger, QString path);
  ~SharedPreferencesPlugin() override;

  // "shared_preferences.json" in the application's data folder.
  [[nodiscard]] static QString defaultPath();

private:
  async::Future<Json> handle(const engine::MethodCall& call);
  void load();
  // Writes the file and answers true; fails with "write_failed".
  async::Task<Json> saveAndAnswer();

  engine::MethodChannel channel_;
  QString path_;
  Json values_ = Json::object();
  async::Lifetime lifetime_;
};

}  // namespace tandrel::plugins
