/*
 * Builds a DesktopUpdateInfo from the updater's JSON result, reading optional entries through
 * textOf.
 */
#include "desktop_updater/desktop_update_info.h"

namespace tandrel::studio {

namespace {

std::optional<std::string> textOf(const Json& map, const char* key) {
  auto field = json::field(map, key);
  if (!field.isPresent()) return std::nullopt;
  return json::textForm(*field.value);
}

}  // namespace

DesktopUpdateInfo DesktopUpdateInfo::fromMethodChannelValue(const Json& map) {
  DesktopUpdateInfo info;
  // A result that is not an object gives an empty version and an empty raw map, not an error.
  if (!map.is_object()) return info;
  info.version = textOf(map, "version").value_or("");
  info.releaseName = textOf(map, "releaseName");
  info.releaseNotes = textOf(map, "releaseNotes");
  info.raw = map;
  return info;
}

}  // namespace tandrel::studio
