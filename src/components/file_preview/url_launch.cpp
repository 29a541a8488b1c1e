/*
 * Checks an address by scheme and content, then hands it to the launcher without waiting for the
 * outcome.
 */
#include "components/file_preview/url_launch.h"

#include "core/errors.h"
#include "core/logging.h"
#include "engine/app_binding.h"
#include "session/url_launcher.h"

namespace tandrel::studio {

bool isLaunchableUrl(const QUrl& url, bool allowMailto) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  // A mailto address has no host; its recipient is in the path, so a bare "mailto:" is refused.
  if (scheme == "mailto") return allowMailto && !url.path().isEmpty();
  return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool launchCheckedUrl(const QUrl& url, bool allowMailto) {
  if (!isLaunchableUrl(url, allowMailto) || !engine::isAppBound()) return false;
  launchUrl(url)
      .catchError([](std::exception_ptr error) {
        Logger("tandrel.url_launch").warning("The address could not be opened: " + describeError(error));
        return false;
      })
      .ignore();
  // True means only that the launch was requested; a later failure is just logged.
  return true;
}

}  // namespace tandrel::studio
