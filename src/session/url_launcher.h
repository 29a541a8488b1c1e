#pragma once

// Opens an address in the desktop's own application for it (the browser for
// web addresses), through the host's URL launcher.

#include "async/future.h"

#include <QUrl>

namespace tandrel::studio {

// Whether the desktop started a handler; fails when the host does not answer.
[[nodiscard]] async::Future<bool> launchUrl(const QUrl& url);

}  // namespace tandrel::studio
