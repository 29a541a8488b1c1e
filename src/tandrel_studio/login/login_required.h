#pragma once

// The sign-in gate of protected pages, for every screen folder's routes.

#include "components/ui/page_views.h"
#include "tandrel_studio/path_router/path_route.h"

#include <QUrl>

#include <functional>

namespace tandrel::studio {

// The sign-in gate of a protected page: without a configuration the text
// "Tandrel is not configured", else a LoginScope (rebuilt in place when
// `previous` is one) whose sign-in returns to `location`.
[[nodiscard]] QWidget* loginRequiredBuilder(QWidget* previous, ViewBuilder page, const QUrl& location);

// A gated route: framed, its content built once the user is signed in.
[[nodiscard]] RouteBuilder gated(std::function<QWidget*(QWidget* previous, const PathRouteMatch& match)> content);

}  // namespace tandrel::studio
