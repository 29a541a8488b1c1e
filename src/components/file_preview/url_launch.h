#pragma once

// Opens an address with the desktop's handler through App's URL launcher
// plugin ("tandrel/url_launcher"). Only http and https addresses (and
// mailto ones where the caller allows them) are ever handed on; anything
// else, or a process without App, does nothing.

#include <QUrl>

namespace tandrel::studio {

// Whether the address is http or https with a host (or mailto, when allowed).
[[nodiscard]] bool isLaunchableUrl(const QUrl& url, bool allowMailto = false);

// Asks the session's launcher to open `url` when it is launchable; false
// when it was not handed on.
bool launchCheckedUrl(const QUrl& url, bool allowMailto = false);

}  // namespace tandrel::studio
