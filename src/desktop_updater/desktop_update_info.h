#pragma once

// DesktopUpdateInfo: what the native updater reported about a newer build.

#include "core/json.h"

#include <optional>
#include <string>

namespace tandrel::studio {

struct DesktopUpdateInfo {
  // The new version's display text; empty when the result has none.
  std::string version;
  std::optional<std::string> releaseName;
  // Release notes; an http or https address of them is offered as a link.
  std::optional<std::string> releaseNotes;
  // Every entry of the result.
  Json raw = Json::object();

  // Reads "version", "releaseName" and "releaseNotes" of a result map, each
  // value in its text form (a number as its decimal text); null or absent
  // gives none; `raw` copies the map.
  [[nodiscard]] static DesktopUpdateInfo fromMethodChannelValue(const Json& map);
};

}  // namespace tandrel::studio
