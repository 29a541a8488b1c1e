#pragma once

// The application's route table, in match order, with the sign-in gate that
// protected routes go through and the two OAuth callback routes.
//
//  1 /projects/{project_id}/checkout/credits-success          gate  route
//  2 /projects/{project_id}/checkout/add-payment-method-success gate route
//  3 /tauth/callback                                          -     project
//  4 /oauth2/callback                                         -     project
//  5 /projects/{project_id}                                   gate  project
//  6 /projects/{project_id}/{tab}                             gate  project
//  7 /projects/{project_id}/sessions/{session_id}             gate  route
//  8 /projects/{project_id}/rooms/{room_name}                 gate  route
//  9 /projects/{project_id}/agents/{agent_name}               gate  route
// 10 /counter                                                 -     route
// 11 /                                                        gate  route
//    not found: "Not found"
//
// "project" keys are value keys of the "project_id" parameter (absent for
// the callbacks), so a project and its tabs share one page. Pages built by
// later work show a placeholder with their name meanwhile.

#include "components/ui/page_views.h"
#include "tandrel_studio/path_router/path_route.h"

#include <QUrl>

#include <vector>

namespace tandrel::studio {

struct RouteTable {
  PathRoutePtr notFound;
  std::vector<PathRoutePtr> routes;
};

[[nodiscard]] RouteTable studioRouteTable();

// The sign-in gate of a protected page: without a configuration the text
// "Tandrel is not configured", else a LoginScope (rebuilt in place when
// `previous` is one) whose sign-in returns to `location`.
[[nodiscard]] QWidget* loginRequiredBuilder(QWidget* previous, ViewBuilder page, const QUrl& location);

}  // namespace tandrel::studio
