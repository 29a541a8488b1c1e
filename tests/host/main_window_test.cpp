/*
 * Checks the main window and its engine view: the frame the window opens with and restores, the
 * plugins it registers, and how App's start succeeds or fails. Most tests build the window on a
 * project whose library path does not exist, so App's absence must not disturb them. The start
 * itself is tested on an engine view without a window, once against the build tree and once
 * against the absent library. The fixture redirects per-user settings before a window is built,
 * because the frame tests depend on what earlier windows saved.
 */
#include "engine/view/engine_view.h"
#include "host/main_window.h"
#include "interface_file.h"
#include "support/test_support.h"

#include "core/logging.h"

#include <QLabel>
#include <QSettings>
#include <QStandardPaths>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tandrel::host {
namespace {

using testing::TempDir;

class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    // Must run before a window reads or writes its settings. gtest makes a new fixture for each
    // test, so a frame saved by one test is not meant to reach the next.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir_.path()));
  }
  void TearDown() override { QStandardPaths::setTestModeEnabled(false); }

  // A project without App: the window's own behaviour does not depend on it.
  [[nodiscard]] engine::EngineProject withoutApp() const {
    // Nothing here creates the "missing" directory, so loading the library fails;
    // ShowsWhyAppCouldNotStart relies on that.
    return engine::EngineProject(QString::fromStdString(dir_.file("missing/libApp.so")),
                                 QString::fromStdString(dir_.path()));
  }

  TempDir dir_;
};

TEST_F(MainWindowTest, KeepsTheInterfaceFilesFrameAcrossTheWakeUp) {
  // The helper returns an empty rectangle when the file cannot be opened or loaded, so the next
  // check stops the test before it compares against nothing.
  const QRect loaded = testing::interfaceFileFrame();
  ASSERT_FALSE(loaded.isEmpty());
  MainWindow window(withoutApp());
  EXPECT_EQ(window.geometry(), loaded);
  EXPECT_EQ(window.centralWidget(), &window.engineView());
  EXPECT_EQ(window.windowTitle(), "Tandrel Studio");
}

TEST_F(MainWindowTest, WakesWithTheFrameItWasClosedWith) {
  {
    // The first window is closed and destroyed within this scope, so the second can learn the
    // frame only from what was saved.
    MainWindow window(withoutApp());
    window.setGeometry(120, 90, 900, 640);
    window.close();
  }
  MainWindow again(withoutApp());
  EXPECT_EQ(again.geometry(), QRect(120, 90, 900, 640));
}

TEST_F(MainWindowTest, RegistersEveryPluginInItsFixedOrder) {
  MainWindow window(withoutApp());
  engine::EngineView& view = window.engineView();
  const QStringList expected = {
      "IncomingLinksPlugin",  "AudioSessionPlugin",     "ConnectivityPlugin",
      "WebViewWindowPlugin",  "DeviceInfoPlugin",       "FilePickerPlugin",
      "FileSelectorPlugin",   "JavaScriptEnginePlugin", "TimeZonePlugin",
      "WebAuthenticationPlugin", "WebRtcPlugin",        "GoogleSignInPlugin",
      "NativeExtensionContextPlugin", "AudioPlayerPlugin", "LiveKitPlugin",
      "TandrelDesktopUpdaterPlugin", "PackageInfoPlugin", "AudioRecorderPlugin",
      "CrashReportingPlugin", "SharePlugin",            "SharedPreferencesPlugin",
      "AppleSignInPlugin",    "NativeExtensionsPlugin", "UrlLauncherPlugin",
      "VideoPlayerPlugin",    "WakeLockPlugin",         "WindowToFrontPlugin"};
  EXPECT_EQ(view.pluginNames(), expected);
  const auto names = view.pluginNames();
  // The list above already fixes these places; the two checks name the neighbours that matter,
  // with the updater directly between LiveKitPlugin and PackageInfoPlugin.
  EXPECT_EQ(names.indexOf("TandrelDesktopUpdaterPlugin"), names.indexOf("LiveKitPlugin") + 1);
  EXPECT_EQ(names.indexOf("PackageInfoPlugin"), names.indexOf("TandrelDesktopUpdaterPlugin") + 1);
}

TEST_F(MainWindowTest, LooksPluginsUpByClassName) {
  MainWindow window(withoutApp());
  engine::EngineView& view = window.engineView();
  engine::PluginRegistrar* updater = view.lookUpRegistrar("TandrelDesktopUpdaterPlugin");
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(&view.registrarForPlugin("TandrelDesktopUpdaterPlugin"), updater) << "asking again finds the same one";
  // The count still matches the 27 names of the fixed order, so asking for a known plugin again
  // added no second entry.
  EXPECT_EQ(view.pluginNames().size(), 27);
  EXPECT_EQ(view.lookUpRegistrar("NoSuchPlugin"), nullptr);
  EXPECT_EQ(&updater->messenger(), &view.platformMessenger());
}

TEST_F(MainWindowTest, StartsAppFromTheBuildTreeAfterTheWakeUp) {
  engine::EngineView view(engine::EngineProject::forExecutableDir(QString::fromStdString(testing::binaryDir() + "/bin")));
  EXPECT_FALSE(view.isAppRunning()) << "App's entry waits for the next turn of the loop";
  // A failure also ends the wait, so a start that goes wrong stops here at once and the next check
  // prints its reason instead of a bare timeout.
  ASSERT_TRUE(testing::pumpUntil([&] { return view.isAppRunning() || !view.failure().isEmpty(); }));
  EXPECT_TRUE(view.isAppRunning()) << view.failure().toStdString();
  EXPECT_NE(view.findChild<QWidget*>("PlaceholderRoot"), nullptr);
}

TEST_F(MainWindowTest, ShowsWhyAppCouldNotStart) {
  // The capture has to exist before the view: the failure is checked without turning the event
  // loop, so it is reported during construction.
  LogCapture log;
  engine::EngineView view(withoutApp());
  EXPECT_THAT(view.failure().toStdString(), ::testing::StartsWith("Unable to load App: "));
  auto* label = view.findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), view.failure());
  EXPECT_TRUE(log.contains("Unable to load App: "));
}

}  // namespace
}  // namespace tandrel::host
