#pragma once

// The end-to-end tests' hold on the running application, built into App
// only in builds with tests. When the environment names a local socket in
// "TANDREL_TEST_DRIVER", App connects to it at start and answers one JSON
// request a line ({"id", "op", ...}) with one JSON line ({"id", "ok": true,
// ...} or {"id", "error"}):
//
//   "state"       what the window shows: "location" (the router's, or null
//                 before the root view), "texts" (visible labels and
//                 fields, in order), "buttons" (visible enabled buttons,
//                 an icon button by its accessible name, the account
//                 menu's trigger "Account menu" and its rows),
//                 "alerts" and "toasts" ([{"variant", "text"}]),
//                 "placeholder" (the name of a page not built yet, or
//                 null), "window" ([w, h])
//   "click"       {"text"}: clicks the visible enabled button (or account
//                 menu trigger or row) of that text through the window, as
//                 a pointer does (an error when something covers it)
//   "key"         {"key"}: one key with its modifiers ("Escape", "Ctrl+S")
//                 pressed in the window, for the widget with the focus
//   "type"        {"text"}: types the text into the widget with the focus
//   "go"          {"path"}: navigates the router
//   "rect"        {"text"}: where the first visible label of that text lies
//                 in the window ("rect": [x, y, w, h]; an error when none)
//   "screenshot"  {"file"}: saves the window as PNG; answers "width", "height"
//   "quit"        answers, then closes the window (the application ends)
//
// When the socket cannot be reached or closes, the application ends: it
// lives as long as the test that drives it. Nothing here is reachable
// without the variable, and release builds do not have it at all.

namespace tandrel::app {

// Connects when "TANDREL_TEST_DRIVER" is set; otherwise does nothing.
void startStudioTestDriverIfAsked();

}  // namespace tandrel::app
