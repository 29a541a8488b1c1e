/*
 * Registers the host's plugins with the engine's plugin registry in one call. For each plugin a
 * small template asks the registry for a registrar under the plugin's class name and passes it to
 * that class's static registration function.
 */
#include "host/generated_plugin_registrant.h"

#include "plugins/audio_player_plugin.h"
#include "plugins/audio_recorder_plugin.h"
#include "plugins/crash_reporting_plugin.h"
#include "plugins/desktop_updater_plugin.h"
#include "plugins/file_picker_plugin.h"
#include "plugins/file_selector_plugin.h"
#include "plugins/inert_plugins.h"
#include "plugins/javascript_engine_plugin.h"
#include "plugins/native_extensions_plugin.h"
#include "plugins/package_info_plugin.h"
#include "plugins/share_plugin.h"
#include "plugins/shared_preferences_plugin.h"
#include "plugins/url_launcher_plugin.h"
#include "plugins/video_player_plugin.h"
#include "plugins/wake_lock_plugin.h"
#include "plugins/web_authentication_plugin.h"
#include "plugins/webrtc_plugin.h"

namespace tandrel::host {

namespace {

// The class is a template argument, so each plugin needs no common base, only a static
// registerWith that accepts what the registry returns. The name is converted as Latin-1, so it
// should stay plain ASCII.
template <class PluginClass>
void add(engine::PluginRegistry& registry, const char* className) {
  PluginClass::registerWith(registry.registrarForPlugin(QString::fromLatin1(className)));
}

}  // namespace

// Plugins are registered one after another in the order written, each exactly once.
void registerGeneratedPlugins(engine::PluginRegistry& registry) {
  using namespace tandrel::plugins;
  // The class is named twice, as a type and as text. A wrong type stops the build, but the
  // compiler cannot compare the text with it, so both must be changed together when a plugin is
  // added or renamed.
  add<IncomingLinksPlugin>(registry, "IncomingLinksPlugin");
  add<AudioSessionPlugin>(registry, "AudioSessionPlugin");
  add<ConnectivityPlugin>(registry, "ConnectivityPlugin");
  add<WebViewWindowPlugin>(registry, "WebViewWindowPlugin");
  add<DeviceInfoPlugin>(registry, "DeviceInfoPlugin");
  add<FilePickerPlugin>(registry, "FilePickerPlugin");
  add<FileSelectorPlugin>(registry, "FileSelectorPlugin");
  add<JavaScriptEnginePlugin>(registry, "JavaScriptEnginePlugin");
  add<TimeZonePlugin>(registry, "TimeZonePlugin");
  add<WebAuthenticationPlugin>(registry, "WebAuthenticationPlugin");
  add<WebRtcPlugin>(registry, "WebRtcPlugin");
  add<GoogleSignInPlugin>(registry, "GoogleSignInPlugin");
  add<NativeExtensionContextPlugin>(registry, "NativeExtensionContextPlugin");
  add<AudioPlayerPlugin>(registry, "AudioPlayerPlugin");
  add<LiveKitPlugin>(registry, "LiveKitPlugin");
  add<TandrelDesktopUpdaterPlugin>(registry, "TandrelDesktopUpdaterPlugin");
  add<PackageInfoPlugin>(registry, "PackageInfoPlugin");
  add<AudioRecorderPlugin>(registry, "AudioRecorderPlugin");
  add<CrashReportingPlugin>(registry, "CrashReportingPlugin");
  add<SharePlugin>(registry, "SharePlugin");
  add<SharedPreferencesPlugin>(registry, "SharedPreferencesPlugin");
  add<AppleSignInPlugin>(registry, "AppleSignInPlugin");
  add<NativeExtensionsPlugin>(registry, "NativeExtensionsPlugin");
  add<UrlLauncherPlugin>(registry, "UrlLauncherPlugin");
  add<VideoPlayerPlugin>(registry, "VideoPlayerPlugin");
  add<WakeLockPlugin>(registry, "WakeLockPlugin");
  add<WindowToFrontPlugin>(registry, "WindowToFrontPlugin");
}

}  // namespace tandrel::host
