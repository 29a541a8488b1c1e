#include "engine/app_library.h"

#include "core/errors.h"

#include <QLibrary>

namespace tandrel::engine {

AppLibrary AppLibrary::load(const QString& path) {
  QLibrary library(path);
  // Resolve everything now, so that a broken App fails here and not in the
  // middle of a screen; keep it loaded and its symbols private to it.
  library.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
  if (!library.load()) throw StateError("Unable to load App: " + library.errorString().toStdString());
  auto entry = reinterpret_cast<AppEntry>(library.resolve(kAppEntrySymbol));
  if (!entry) throw StateError("Unable to load App: " + library.errorString().toStdString());
  return AppLibrary(entry);
}

void AppLibrary::run(AppContext& context) const {
  const int status = entry_(kAppAbiVersion, &context);
  if (status != 0) throw StateError("App refused to start (status " + std::to_string(status) + ")");
}

}  // namespace tandrel::engine
