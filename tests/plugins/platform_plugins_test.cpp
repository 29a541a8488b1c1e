// The plugins that answer at once: updater, package information, URL
// launcher, wake lock, share sheet, JavaScript engine, clipboard.

#include "plugin_channel.h"
#include "plugins/desktop_updater_plugin.h"
#include "plugins/javascript_engine_plugin.h"
#include "plugins/native_extensions_plugin.h"
#include "plugins/package_info_plugin.h"
#include "plugins/url_launcher_plugin.h"
#include "plugins/wake_lock_plugin.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace tandrel::plugins {
namespace {

using testing::PluginChannel;

TEST(DesktopUpdaterPluginTest, AnswersBothOperationsOnItsChannel) {
  PluginChannel channel("tandrel_desktop_updater");
  TandrelDesktopUpdaterPlugin plugin(channel.platform());
  // A well-formed request is refused as unsupported, while the next one, without "updateUrl", is
  // refused for its arguments. The arguments must therefore be checked before the refusal.
  EXPECT_EQ(channel.errorCode("checkAndDownloadUpdate",
                              {{"updateUrl", "https://updates.example/appcast.xml"}, {"channel", "com"}}),
            "unsupported");
  EXPECT_EQ(channel.errorCode("checkAndDownloadUpdate", {{"channel", nullptr}}), "invalid_arguments");
  EXPECT_EQ(channel.errorCode("restartToUpdate"), "unsupported");
  // The full message is compared here, since an unknown method is told apart by its text, which
  // names both the method and the channel.
  auto unknown = channel.app().invokeMethod("install");
  EXPECT_EQ(testing::errorOf(unknown), "No implementation found for method install on channel tandrel_desktop_updater");
}

TEST(PackageInfoPluginTest, ReportsTheApplicationsNamesAndVersion) {
  PluginChannel channel("tandrel/package_info");
  PackageInfoPlugin plugin(channel.platform());
  // The plugin reads the version and the "buildNumber" property from the application object, so
  // both are set before the call. They stay set for later tests in the same process.
  QCoreApplication::setApplicationVersion("2.3.4");
  qApp->setProperty("buildNumber", "17");
  const Json info = channel.call("getAll");
  EXPECT_EQ(info["appName"], QCoreApplication::applicationName().toStdString());
  EXPECT_EQ(info["version"], "2.3.4");
  EXPECT_EQ(info["buildNumber"], "17");
  EXPECT_TRUE(info.contains("packageName"));
}

TEST(UrlLauncherPluginTest, CanLaunchOnlyAbsoluteUrls) {
  PluginChannel channel("tandrel/url_launcher");
  UrlLauncherPlugin plugin(channel.platform());
  // A URL needs a scheme to count as absolute but not a host, so "mailto:" passes. The space makes
  // the last host invalid, although the address has a scheme.
  for (const auto& [url, expected] : std::vector<std::pair<std::string, bool>>{
           {"https://example.com/path?q=1", true}, {"mailto:someone@example.com", true},
           {"relative/path", false}, {"", false}, {"http://exa mple.com", false}}) {
    EXPECT_EQ(channel.call("canLaunch", {{"url", url}}), expected) << url;
  }
  // A malformed address is an ordinary false, whereas a missing "url" argument is an error.
  EXPECT_EQ(channel.call("launch", {{"url", "not a url"}}), false);
  EXPECT_EQ(channel.errorCode("canLaunch", Json::object()), "invalid_arguments");
}

TEST(WakeLockPluginTest, TogglesTheLock) {
  PluginChannel channel("tandrel/wake_lock");
  WakeLockPlugin plugin(channel.platform());
  EXPECT_EQ(channel.call("isEnabled"), false);
  channel.call("toggle", {{"enable", true}});
  EXPECT_EQ(channel.call("isEnabled"), true);
  channel.call("toggle", {{"enable", false}});
  EXPECT_EQ(channel.call("isEnabled"), false);
  // The text "yes" is not converted to a boolean; only a real one is taken.
  EXPECT_EQ(channel.errorCode("toggle", {{"enable", "yes"}}), "invalid_arguments");
}

TEST(JavaScriptEnginePluginTest, EvaluatesInEnginesOfItsOwn) {
  PluginChannel channel("tandrel/javascript");
  JavaScriptEnginePlugin plugin(channel.platform());
  const Json first = channel.call("createEngine");
  const Json second = channel.call("createEngine");
  EXPECT_NE(first, second);
  // The variable stays defined in the first engine after this call, which the "typeof x" check on
  // the second engine relies on.
  EXPECT_EQ(channel.call("evaluate", {{"engineId", first}, {"source", "var x = 40; x + 2"}}), 42);
  // The outer parentheses make the braces an object literal; without them the script would start
  // with a block.
  EXPECT_EQ(channel.call("evaluate", {{"engineId", first}, {"source", "({a: [1, 'b', null], t: true})"}}),
            Json({{"a", {1, "b", nullptr}}, {"t", true}}));
  EXPECT_EQ(channel.call("evaluate", {{"engineId", second}, {"source", "typeof x"}}), "undefined")
      << "engines share nothing";
  // JSON has no undefined, so it comes back as null, the same as a JavaScript null.
  EXPECT_EQ(channel.call("evaluate", {{"engineId", first}, {"source", "undefined"}}), nullptr);
  EXPECT_EQ(channel.errorCode("evaluate", {{"engineId", first}, {"source", "throw new Error('boom')"}}), "js_error");
  // A thrown string is a plain value and not an Error object, so a check that only looks for Error
  // results would take it for a success. The next line covers source that does not parse.
  EXPECT_EQ(channel.errorCode("evaluate", {{"engineId", first}, {"source", "throw 'text'"}}), "js_error");
  EXPECT_EQ(channel.errorCode("evaluate", {{"engineId", first}, {"source", "1 +"}}), "js_error");
  // Disposing drops the engine's id, so later calls with it fail instead of getting a fresh
  // engine.
  channel.call("dispose", {{"engineId", first}});
  EXPECT_EQ(channel.errorCode("evaluate", {{"engineId", first}, {"source", "1"}}), "unknown_engine");
}

TEST(NativeExtensionsPluginTest, WritesAndReadsClipboardRepresentations) {
  PluginChannel channel("tandrel/native_extensions");
  NativeExtensionsPlugin plugin(channel.platform(), nullptr);
  // Four bytes are not a decodable image, so reading them back unchanged shows that the data
  // travels as raw bytes and not through an image conversion.
  const Json png = Json::binary({0x89, 'P', 'N', 'G'});
  // Both items end up in one clipboard entry. For a format that several items offer, the first
  // item wins, so "# Title" stays and the second item adds only its image.
  channel.call("writeClipboard",
               {{"items",
                 {{{"representations",
                    {{{"format", "text/plain"}, {"text", "# Title"}},
                     {{"format", "text/html"}, {"text", "<h1>Title</h1>"}}}}},
                  {{"representations",
                    {{{"format", "text/plain"}, {"text", "ignored: the first one wins"}},
                     {{"format", "image/png"}, {"data", png}}}}}}}});
  const Json formats = channel.call("readClipboardFormats");
  // Only presence is checked, so the order of the formats and any extra ones are left open.
  for (const char* format : {"text/plain", "text/html", "image/png"}) {
    EXPECT_NE(std::find(formats.begin(), formats.end(), Json(format)), formats.end()) << format;
  }
  EXPECT_EQ(channel.call("readClipboard", {{"format", "text/plain"}}), "# Title");
  // Reading through Qt as well shows that the text reached the application's clipboard and not
  // just a copy inside the plugin.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "# Title");
  EXPECT_EQ(channel.call("readClipboard", {{"format", "image/png"}}), png);
  EXPECT_EQ(channel.call("readClipboard", {{"format", "application/pdf"}}), nullptr);
  // This representation names a format but carries neither "text" nor "data", so there is nothing
  // to write and the call is refused.
  EXPECT_EQ(channel.errorCode("writeClipboard", {{"items", {{{"representations", {{{"format", "x"}}}}}}}}),
            "invalid_arguments");
}

}  // namespace
}  // namespace tandrel::plugins
