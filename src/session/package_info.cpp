/*
 * Asks the host for its package fields and maps the JSON reply to a struct; a field for which
 * optString yields nothing becomes an empty string.
 */
#include "session/package_info.h"

#include "engine/method_channel.h"

namespace tandrel::studio {

async::Future<PackageInfo> readPackageInfo() {
  return engine::MethodChannel("tandrel/package_info").invokeMethod("getAll").then([](const Json& info) {
    PackageInfo package;
    package.appName = json::optString(info, "appName").value_or("");
    package.packageName = json::optString(info, "packageName").value_or("");
    package.version = json::optString(info, "version").value_or("");
    package.buildNumber = json::optString(info, "buildNumber").value_or("");
    return package;
  });
}

}  // namespace tandrel::studio
