#pragma once

// The engine's view: the widget a window shows as its content and App builds
// its screens into. Creating it starts the engine: it loads App from the
// project at once and runs App's entry on the next turn of the event loop, so
// that the window can register the plugins first. It is also the plugin
// registry that the plugins are registered with.
//
// When App cannot be loaded or refuses to start, the view shows the reason
// and logs it; the window stays usable (it can still be closed).

#include "engine/app_library.h"
#include "engine/engine_messenger.h"
#include "engine/engine_project.h"
#include "engine/plugin_registry.h"
#include "engine/view/engine_texture_registry.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel::engine {

class EngineView final : public QWidget, public PluginRegistry {
public:
  explicit EngineView(const EngineProject& project = EngineProject::defaultProject(), QWidget* parent = nullptr);
  ~EngineView() override;

  [[nodiscard]] PluginRegistrar& registrarForPlugin(const QString& pluginName) override;
  [[nodiscard]] PluginRegistrar* lookUpRegistrar(const QString& pluginName) const override;
  [[nodiscard]] QStringList pluginNames() const override;

  // The end the plugins use.
  [[nodiscard]] BinaryMessenger& platformMessenger() { return messenger_.platformEnd(); }
  [[nodiscard]] TextureRegistry& textures() { return textures_; }
  [[nodiscard]] const EngineProject& project() const { return project_; }

  // Whether App's entry has run and App started.
  [[nodiscard]] bool isAppRunning() const { return appRunning_; }
  // Why App is not running ("" while nothing went wrong).
  [[nodiscard]] const QString& failure() const { return failure_; }

private:
  class Context;
  class Registrar;

  void runApp();
  void fail(const QString& reason);

  EngineProject project_;
  EngineMessenger messenger_;
  EngineTextureRegistry textures_;
  std::unique_ptr<Context> context_;
  std::vector<std::pair<QString, std::unique_ptr<Registrar>>> registrars_;
  std::optional<AppLibrary> app_;
  bool appRunning_ = false;
  QString failure_;
};

}  // namespace tandrel::engine
