#pragma once

// Plugins that App never calls, or whose work has no counterpart on this
// desktop. They are registered all the same, so that the registry holds every
// plugin in its place, and they open no channel.

#include "engine/plugin_registry.h"

namespace tandrel::plugins {

// Nothing to set up: registering creates the registrar, which is all they need.
struct InertPlugin {
  static void registerWith(engine::PluginRegistrar&) {}
};

// Incoming application links (the sign-in redirect reaches the web
// authentication plugin instead).
struct IncomingLinksPlugin final : InertPlugin {};
// Audio session configuration (a mobile concept).
struct AudioSessionPlugin final : InertPlugin {};
// Network connectivity.
struct ConnectivityPlugin final : InertPlugin {};
// Web-view windows.
struct WebViewWindowPlugin final : InertPlugin {};
// Device information.
struct DeviceInfoPlugin final : InertPlugin {};
// Time zone.
struct TimeZonePlugin final : InertPlugin {};
// Google sign-in.
struct GoogleSignInPlugin final : InertPlugin {};
// The engine context of the native extensions (clipboard and drops need none
// here).
struct NativeExtensionContextPlugin final : InertPlugin {};
// LiveKit real-time media: the media room is never connected.
struct LiveKitPlugin final : InertPlugin {};
// Sign in with Apple.
struct AppleSignInPlugin final : InertPlugin {};
// Window to front.
struct WindowToFrontPlugin final : InertPlugin {};

}  // namespace tandrel::plugins
