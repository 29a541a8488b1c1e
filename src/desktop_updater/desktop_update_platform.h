#pragma once

// DesktopUpdatePlatform: what the application asks of the native updater,
// behind one replaceable process-wide instance (the method channel by
// default; tests put in a fake).
//
// Only macOS and Windows have a desktop updater; elsewhere the configuration
// cannot check and a check that is started anyway reports `unsupported`.
// Tests switch the answer with ScopedDesktopUpdatePlatformSupport.

#include "async/future.h"
#include "desktop_updater/desktop_update_config.h"
#include "desktop_updater/desktop_update_info.h"

#include <memory>
#include <optional>

namespace tandrel::studio {

class DesktopUpdatePlatform {
public:
  virtual ~DesktopUpdatePlatform() = default;

  // Asks for a newer build of the configured feed and channel and downloads
  // it; none when the feed publishes no newer version.
  [[nodiscard]] virtual async::Future<std::optional<DesktopUpdateInfo>> checkAndDownloadUpdate(
      const DesktopUpdateConfig& config) = 0;
  // Installs the downloaded build and relaunches; the process normally ends.
  [[nodiscard]] virtual async::Future<void> restartToUpdate() = 0;

  // The process's instance, made on first use.
  [[nodiscard]] static std::shared_ptr<DesktopUpdatePlatform> instance();
  static void setInstance(std::shared_ptr<DesktopUpdatePlatform> platform);
};

// Whether the running platform has a desktop updater.
[[nodiscard]] bool isDesktopUpdatePlatformSupported();

// Replaces the answer of isDesktopUpdatePlatformSupported while it lives.
class ScopedDesktopUpdatePlatformSupport final {
public:
  explicit ScopedDesktopUpdatePlatformSupport(bool supported);
  ~ScopedDesktopUpdatePlatformSupport();
  ScopedDesktopUpdatePlatformSupport(const ScopedDesktopUpdatePlatformSupport&) = delete;
  ScopedDesktopUpdatePlatformSupport& operator=(const ScopedDesktopUpdatePlatformSupport&) = delete;

private:
  std::optional<bool> previous_;
};

// Makes `platform` the instance while it lives.
class ScopedDesktopUpdatePlatform final {
public:
  explicit ScopedDesktopUpdatePlatform(std::shared_ptr<DesktopUpdatePlatform> platform);
  ~ScopedDesktopUpdatePlatform();
  ScopedDesktopUpdatePlatform(const ScopedDesktopUpdatePlatform&) = delete;
  ScopedDesktopUpdatePlatform& operator=(const ScopedDesktopUpdatePlatform&) = delete;

private:
  std::shared_ptr<DesktopUpdatePlatform> previous_;
};

}  // namespace tandrel::studio
