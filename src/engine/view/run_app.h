#pragma once

// App's side: puts App's root view into the engine view it is bound to
// (app_binding.h), replacing the previous root. The engine view owns it from
// then on and deletes it when it goes.

#include <QWidget>

namespace tandrel::engine {

void runApp(QWidget* root);

// The root view shown now, or null.
[[nodiscard]] QWidget* currentAppRoot();

}  // namespace tandrel::engine
