#pragma once

// The application's package information (name and version), read from the
// host through the package-information channel.

#include "async/future.h"

#include <string>

namespace tandrel::studio {

struct PackageInfo {
  std::string appName;
  std::string packageName;
  std::string version;
  std::string buildNumber;
};

// Fails when the host does not answer (no engine, no plugin).
[[nodiscard]] async::Future<PackageInfo> readPackageInfo();

}  // namespace tandrel::studio
