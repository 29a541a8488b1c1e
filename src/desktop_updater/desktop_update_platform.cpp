/*
 * Keeps two process-wide values, the updater instance and an optional forced support answer.
 * Scoped objects replace either one and put back what they found. Nested scopes of one kind
 * therefore have to end in reverse order of their creation, or an older value overwrites a newer
 * one.
 */
#include "desktop_updater/desktop_update_platform.h"

#include "desktop_updater/desktop_update_method_channel.h"

namespace tandrel::studio {

namespace {

std::shared_ptr<DesktopUpdatePlatform>& slot() {
  static std::shared_ptr<DesktopUpdatePlatform> platform;
  return platform;
}

std::optional<bool>& supportOverride() {
  static std::optional<bool> supported;
  return supported;
}

}  // namespace

std::shared_ptr<DesktopUpdatePlatform> DesktopUpdatePlatform::instance() {
  auto& platform = slot();
  // An empty slot is filled here, also after setInstance was given null.
  if (!platform) platform = std::make_shared<MethodChannelDesktopUpdatePlatform>();
  return platform;
}

void DesktopUpdatePlatform::setInstance(std::shared_ptr<DesktopUpdatePlatform> platform) {
  slot() = std::move(platform);
}

bool isDesktopUpdatePlatformSupported() {
  // A forced false is still a set optional, so it wins over the platform's answer.
  if (auto supported = supportOverride()) return *supported;
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
  return true;
#else
  return false;
#endif
}

ScopedDesktopUpdatePlatformSupport::ScopedDesktopUpdatePlatformSupport(bool supported)
    : previous_(supportOverride()) {
  supportOverride() = supported;
}

ScopedDesktopUpdatePlatformSupport::~ScopedDesktopUpdatePlatformSupport() { supportOverride() = previous_; }

// Saves the slot itself rather than instance(), so that an empty slot is restored as empty and no
// default is created on the way.
ScopedDesktopUpdatePlatform::ScopedDesktopUpdatePlatform(std::shared_ptr<DesktopUpdatePlatform> platform)
    : previous_(slot()) {
  slot() = std::move(platform);
}

ScopedDesktopUpdatePlatform::~ScopedDesktopUpdatePlatform() { slot() = std::move(previous_); }

}  // namespace tandrel::studio
