#pragma once

// What the document runtime tests share: an engine binding whose assets are
// the build tree's (where the runtime script is built), loaders for scripts
// of the tests' own, and a runtime installed for the length of a test.

#include "async/future.h"
#include "engine/app_binding.h"
#include "engine/engine_messenger.h"
#include "session/documents/document_runtime_impl.h"
#include "support/test_support.h"
#include "tandrel/documents/runtime.h"

#include <QString>

#include <cstdlib>
#include <memory>
#include <string>

namespace tandrel::testing {

class AssetsAppContext final : public engine::AppContext {
public:
  explicit AssetsAppContext(QString assets = QString::fromStdString(binaryDir()) + "/share/tandrel_studio/assets")
      : assets_(std::move(assets)) {}
  engine::BinaryMessenger& messenger() override { return messenger_.appEnd(); }
  QWidget* rootView() override { return nullptr; }
  QString assetsPath() const override { return assets_; }
  engine::TextureRegistry& textures() override { std::abort(); }

private:
  QString assets_;
  engine::EngineMessenger messenger_;
};

// A loader that yields `script`.
inline studio::DocumentRuntimeScriptLoader scriptText(std::string script) {
  return [script = std::move(script)] { return async::Future<QString>::value(QString::fromStdString(script)); };
}

// A runtime, initialized and installed as the process's runtime while the
// object lives (the previous one comes back afterwards). Without a loader it
// runs the application's script from the build tree's assets.
class InstalledRuntime final {
public:
  explicit InstalledRuntime(studio::DocumentRuntimeScriptLoader loader = {}) {
    engine::ScopedAppBinding binding(context_);
    runtime_ = std::make_shared<studio::DocumentRuntimeImpl>(loader ? std::move(loader)
                                                                     : studio::loadDocumentRuntimeScript);
    waitFor(runtime_->initialize());
    previous_ = installDocumentRuntime(runtime_);
  }
  ~InstalledRuntime() { installDocumentRuntime(previous_); }
  InstalledRuntime(const InstalledRuntime&) = delete;
  InstalledRuntime& operator=(const InstalledRuntime&) = delete;

  [[nodiscard]] studio::DocumentRuntimeImpl& operator*() const { return *runtime_; }
  [[nodiscard]] studio::DocumentRuntimeImpl* operator->() const { return runtime_.get(); }
  [[nodiscard]] const std::shared_ptr<studio::DocumentRuntimeImpl>& shared() const { return runtime_; }

private:
  AssetsAppContext context_;
  std::shared_ptr<studio::DocumentRuntimeImpl> runtime_;
  std::shared_ptr<DocumentRuntime> previous_;
};

}  // namespace tandrel::testing
