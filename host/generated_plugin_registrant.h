#pragma once

// Registers the native plugins with the engine's registry, in their fixed
// order, each with the registrar keyed by its class name.

#include "engine/plugin_registry.h"

namespace tandrel::host {

void registerGeneratedPlugins(engine::PluginRegistry& registry);

}  // namespace tandrel::host
