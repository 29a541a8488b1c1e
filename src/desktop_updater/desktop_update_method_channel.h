#pragma once

// The desktop updater over the platform channel "tandrel_desktop_updater":
// "checkAndDownloadUpdate" with the configuration's channel value (null when
// no newer version is published, else a map of the update) and
// "restartToUpdate". A channel error fails the call.

#include "desktop_updater/desktop_update_platform.h"
#include "engine/method_channel.h"

namespace tandrel::studio {

inline constexpr const char* kDesktopUpdaterChannel = "tandrel_desktop_updater";

class MethodChannelDesktopUpdatePlatform final : public DesktopUpdatePlatform {
public:
  // On App's end of the engine.
  MethodChannelDesktopUpdatePlatform();
  explicit MethodChannelDesktopUpdatePlatform(engine::MethodChannel channel);

  [[nodiscard]] async::Future<std::optional<DesktopUpdateInfo>> checkAndDownloadUpdate(
      const DesktopUpdateConfig& config) override;
  [[nodiscard]] async::Future<void> restartToUpdate() override;

private:
  engine::MethodChannel channel_;
};

}  // namespace tandrel::studio
