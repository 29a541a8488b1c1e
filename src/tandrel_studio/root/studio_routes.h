#pragma once

// The application's routes: every screen folder's registration function
// (tandrel_studio_routes() in its CMakeLists), called by a list the build
// generates, and the not-found page. The ranks, in match order:
//
//  10 /projects/{project_id}/checkout/credits-success           gate  route
//  20 /projects/{project_id}/checkout/add-payment-method-success gate route
//  30 /tauth/callback                                           -     project
//  40 /oauth2/callback                                          -     project
//  50 /projects/{project_id}                                    gate  project
//  60 /projects/{project_id}/{tab}                              gate  project
//  70 /projects/{project_id}/sessions/{session_id}              gate  route
//  80 /projects/{project_id}/rooms/{room_name}                  gate  route
//  90 /projects/{project_id}/agents/{agent_name}                gate  route
// 100 /counter                                                  -     route
// 110 /                                                         gate  route
//     not found: "Not found"
//
// "project" keys are value keys of the "project_id" parameter (absent for
// the callbacks), so a project and its tabs share one page. Pages built by
// later work show a placeholder with their name meanwhile (placeholders/).

#include "tandrel_studio/path_router/route_registry.h"

namespace tandrel::studio {

// Calls every screen folder's registration function (generated).
void registerStudioRoutes(RouteRegistry& registry);

// The registered routes and the not-found page.
[[nodiscard]] RouteRegistry studioRoutes();

}  // namespace tandrel::studio
