/*
 * Holds one borrowed AppContext pointer behind bound(), which the functions here read or write;
 * messenger and asset lookups go through appContext(), so they throw StateError until a context is
 * bound.
 */
#include "engine/app_binding.h"

#include "core/errors.h"

#include <QDir>

namespace tandrel::engine {

namespace {

AppContext*& bound() {
  static AppContext* context = nullptr;
  return context;
}

}  // namespace

void bindApp(AppContext* context) { bound() = context; }

bool isAppBound() { return bound() != nullptr; }

AppContext& appContext() {
  if (!bound()) throw StateError("The engine binding is not initialized");
  return *bound();
}

BinaryMessenger& defaultMessenger() { return appContext().messenger(); }

QString assetPath(const QString& relativePath) {
  return QDir(appContext().assetsPath()).filePath(relativePath);
}

ScopedAppBinding::ScopedAppBinding(AppContext& context) : previous_(bound()) { bound() = &context; }

// Restores what was bound before, null included, so nested scopes must end in reverse order.
ScopedAppBinding::~ScopedAppBinding() { bound() = previous_; }

}  // namespace tandrel::engine
