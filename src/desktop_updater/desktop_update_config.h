#pragma once

// DesktopUpdateConfig: where and how often the application asks the native
// updater for a newer build. Its values are build settings (fromEnvironment);
// a build without a feed and without a debug version never checks.

#include "async/clock.h"
#include "core/json.h"

#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::studio {

// Eight hours between background checks.
inline constexpr async::Duration kDesktopUpdatePollInterval = std::chrono::hours(8);

struct DesktopUpdateConfig {
  // The update channel handed to the updater; none when blank.
  std::optional<std::string> channel;
  // The appcast feed; none when blank or not an address.
  std::optional<QUrl> updateUrl;
  // Time between background checks.
  std::optional<async::Duration> pollInterval = kDesktopUpdatePollInterval;
  // When set, checks and restarts are simulated with this version and the
  // updater is never called.
  std::optional<std::string> debugReadyVersion;

  // The compiled-in settings.
  [[nodiscard]] static DesktopUpdateConfig fromEnvironment();
  // The configuration of three setting texts, each trimmed (blank: none).
  [[nodiscard]] static DesktopUpdateConfig fromSettings(std::string_view channel, std::string_view updateUrl,
                                                        std::string_view debugReadyVersion);

  // False without a feed and a debug version; otherwise whether this is a
  // platform with a desktop updater (desktop_update_platform.h).
  [[nodiscard]] bool canCheckForUpdates() const;
  // {"updateUrl": text or null, "channel": text or null}.
  [[nodiscard]] Json toMethodChannelValue() const;
};

}  // namespace tandrel::studio
