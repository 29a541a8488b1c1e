#pragma once

// An engine binding for tests of App's libraries: App's end and the
// platform's end of an in-process messenger (plugins are played by method
// channels on `platform()`), and an assets folder (the source tree's App
// assets unless given).

#include "engine/app_binding.h"
#include "engine/engine_messenger.h"
#include "support/test_support.h"

#include <cstdlib>

namespace tandrel::testing {

class FakeAppContext final : public engine::AppContext {
public:
  FakeAppContext() : assetsPath_(QString::fromStdString(sourceDir()) + "/src/app/assets") {}
  explicit FakeAppContext(QString assetsPath) : assetsPath_(std::move(assetsPath)) {}

  engine::BinaryMessenger& messenger() override { return messenger_.appEnd(); }
  QWidget* rootView() override { return nullptr; }
  QString assetsPath() const override { return assetsPath_; }
  engine::TextureRegistry& textures() override { std::abort(); }
  [[nodiscard]] engine::BinaryMessenger& platform() { return messenger_.platformEnd(); }

private:
  engine::EngineMessenger messenger_;
  QString assetsPath_;
};

}  // namespace tandrel::testing
