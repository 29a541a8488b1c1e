/*
 * Forwards the two updater requests over a method channel and converts each reply for the caller,
 * holding no state but the channel itself.
 */
#include "desktop_updater/desktop_update_method_channel.h"

namespace tandrel::studio {

MethodChannelDesktopUpdatePlatform::MethodChannelDesktopUpdatePlatform()
    : channel_(QString::fromUtf8(kDesktopUpdaterChannel)) {}

MethodChannelDesktopUpdatePlatform::MethodChannelDesktopUpdatePlatform(engine::MethodChannel channel)
    : channel_(std::move(channel)) {}

async::Future<std::optional<DesktopUpdateInfo>> MethodChannelDesktopUpdatePlatform::checkAndDownloadUpdate(
    const DesktopUpdateConfig& config) {
  return channel_.invokeMethod("checkAndDownloadUpdate", config.toMethodChannelValue())
      .then([](const Json& result) -> std::optional<DesktopUpdateInfo> {
        // Null is a valid answer, so it has to be tested before the object check below, which
        // would throw for it.
        if (result.is_null()) return std::nullopt;
        if (!result.is_object()) {
          throw TypeError(std::string("The desktop updater answered a ") + json::typeName(result) +
                          " where a map or null was expected");
        }
        return DesktopUpdateInfo::fromMethodChannelValue(result);
      });
}

async::Future<void> MethodChannelDesktopUpdatePlatform::restartToUpdate() {
  // The reply's value is dropped whatever its type; the caller only learns that the call has
  // completed.
  return channel_.invokeMethod("restartToUpdate").then([](const Json&) {});
}

}  // namespace tandrel::studio
