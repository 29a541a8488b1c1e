/*
 * Turns the build's setting texts into a DesktopUpdateConfig, decides whether checking makes
 * sense, and writes the values as JSON. fromEnvironment passes the compiled-in constants to
 * fromSettings, where nonBlank turns blank text into none, so later code tests for presence alone.
 */
#include "desktop_updater/desktop_update_config.h"

#include "desktop_updater/desktop_update_build_settings.h"
#include "desktop_updater/desktop_update_platform.h"

#include <QString>

namespace tandrel::studio {

namespace {

std::optional<std::string> nonBlank(std::string_view text) {
  auto trimmed = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed.toStdString();
}

}  // namespace

DesktopUpdateConfig DesktopUpdateConfig::fromEnvironment() {
  namespace b = desktop_update_build_settings;
  return fromSettings(b::kChannel, b::kUpdateUrl, b::kDebugReadyVersion);
}

DesktopUpdateConfig DesktopUpdateConfig::fromSettings(std::string_view channel, std::string_view updateUrl,
                                                      std::string_view debugReadyVersion) {
  DesktopUpdateConfig config;
  config.channel = nonBlank(channel);
  if (auto url = nonBlank(updateUrl)) {
    QUrl parsed(QString::fromStdString(*url), QUrl::StrictMode);
    // A malformed address leaves updateUrl unset, just like a blank one, and raises no error.
    if (parsed.isValid()) config.updateUrl = parsed;
  }
  config.debugReadyVersion = nonBlank(debugReadyVersion);
  return config;
}

bool DesktopUpdateConfig::canCheckForUpdates() const {
  // A debug version is enough without a feed, because the simulated check contacts none.
  if (!updateUrl && !debugReadyVersion) return false;
  return isDesktopUpdatePlatformSupported();
}

Json DesktopUpdateConfig::toMethodChannelValue() const {
  Json value = Json::object();
  // Both keys are written even without a value, as an explicit null.
  value["updateUrl"] = updateUrl ? Json(updateUrl->toString().toStdString()) : Json(nullptr);
  value["channel"] = channel ? Json(*channel) : Json(nullptr);
  return value;
}

}  // namespace tandrel::studio
