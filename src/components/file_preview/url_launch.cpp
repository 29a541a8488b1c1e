#include "components/file_preview/url_launch.h"

#include "core/json.h"
#include "core/logging.h"
#include "engine/app_binding.h"
#include "engine/method_channel.h"

namespace tandrel::studio {

bool isLaunchableUrl(const QUrl& url, bool allowMailto) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "mailto") return allowMailto && !url.path().isEmpty();
  return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool launchUrl(const QUrl& url, bool allowMailto) {
  if (!isLaunchableUrl(url, allowMailto) || !engine::isAppBound()) return false;
  engine::MethodChannel("tandrel/url_launcher")
      .invokeMethod("launch", Json{{"url", url.toString(QUrl::FullyEncoded).toStdString()}})
      .catchError([](std::exception_ptr error) -> Json {
        Logger("tandrel.url_launch").warning("The address could not be opened: " + describeError(error));
        return nullptr;
      })
      .ignore();
  return true;
}

}  // namespace tandrel::studio
