/*
 * Checks how paths, the app library and bindings behave when no engine is running. The project's
 * paths are derived from the executable's folder alone, and asset paths come from whichever
 * context is bound at the time. What cannot be loaded, resolved or called is reported as a
 * StateError.
 */
#include "engine/app_binding.h"
#include "engine/app_library.h"
#include "engine/audio_engine_binding.h"
#include "engine/engine_project.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tandrel::engine {
namespace {

TEST(EngineProjectTest, FollowsTheInstallLayoutFromTheExecutablesFolder) {
  const EngineProject project = EngineProject::forExecutableDir("/opt/tandrel/bin");
  EXPECT_EQ(project.appLibraryPath(), "/opt/tandrel/lib/tandrel_studio/libApp.so");
  EXPECT_EQ(project.assetsPath(), "/opt/tandrel/share/tandrel_studio/assets");
}

TEST(AppLibraryTest, ReportsALibraryThatCannotBeLoaded) {
  try {
    (void)AppLibrary::load("/nonexistent/libApp.so");
    FAIL() << "loaded a missing library";
  } catch (const StateError& e) {
    // Finding the prefix at position 0 means "starts with"; the rest of the message is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Unable to load App: ", 0), 0u) << e.what();
  }
}

class FakeContext final : public AppContext {
public:
  // Resolving an asset path needs neither the messenger nor the textures, so a call to either ends
  // the process.
  BinaryMessenger& messenger() override { std::abort(); }
  QWidget* rootView() override { return nullptr; }
  QString assetsPath() const override { return "/assets"; }
  TextureRegistry& textures() override { std::abort(); }
};

TEST(AppBindingTest, ResolvesAssetsOfTheBoundContext) {
  EXPECT_THROW((void)assetPath("js/entrypoint.txt"), StateError);
  FakeContext context;
  {
    // The binding lasts for this block only.
    ScopedAppBinding binding(context);
    EXPECT_EQ(assetPath("js/entrypoint.txt"), "/assets/js/entrypoint.txt");
  }
  EXPECT_FALSE(isAppBound());
}

TEST(AudioEngineBindingTest, FindsNothingInAProcessWithoutTheEngine) {
  const AudioEngineBinding binding = AudioEngineBinding::lookUp();
  EXPECT_FALSE(binding.isComplete());
  EXPECT_EQ(binding.missing().size(), AudioEngineBinding::kFunctionNames.size());
  EXPECT_THROW((void)binding.functions(), StateError);
}

}  // namespace
}  // namespace tandrel::engine
