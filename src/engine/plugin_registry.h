#pragma once

// How native plugins attach to the engine: the registry hands out one
// registrar per plugin class name; a plugin's `registerWith(registrar)` sets
// up its method channels on the registrar's messenger and gives the registrar
// its instance to keep for the engine's lifetime.

#include "engine/binary_messenger.h"
#include "engine/texture_registry.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace tandrel::engine {

// Base of the plugin instances a registrar keeps.
class Plugin {
public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
public:
  virtual ~PluginRegistrar() = default;
  // The platform end of the engine's messenger.
  [[nodiscard]] virtual BinaryMessenger& messenger() = 0;
  // The engine view: the parent of dialogs, the target of drops.
  [[nodiscard]] virtual QWidget* view() = 0;
  [[nodiscard]] virtual TextureRegistry& textures() = 0;
  // Keeps the plugin until the engine goes (plugins go before App's views).
  virtual void addPlugin(std::unique_ptr<Plugin> plugin) = 0;
};

class PluginRegistry {
public:
  virtual ~PluginRegistry() = default;
  // The registrar keyed by the plugin's class name, created at the first
  // request.
  [[nodiscard]] virtual PluginRegistrar& registrarForPlugin(const QString& pluginName) = 0;
  // The registrar of a plugin already asked for, or null.
  [[nodiscard]] virtual PluginRegistrar* lookUpRegistrar(const QString& pluginName) const = 0;
  // Plugin class names in the order their registrars were created.
  [[nodiscard]] virtual QStringList pluginNames() const = 0;
};

}  // namespace tandrel::engine
