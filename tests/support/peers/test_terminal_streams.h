#pragma once

// Recorded VT streams of a shell's commands, as a container's terminal sends
// them: a coloured listing, a progress bar redrawn with carriage returns, a
// full-screen frame on the alternate screen with cursor moves, and the
// sample containers and logs the loopback room lists.

#include "core/json.h"

#include <QByteArray>

#include <vector>

namespace tandrel::testing::terminal_streams {

[[nodiscard]] QByteArray colorListing();
[[nodiscard]] QByteArray progressBar();
// Enters the alternate screen and draws a frame; `leaveFullScreen` ends it.
[[nodiscard]] QByteArray fullScreenFrame();
[[nodiscard]] QByteArray leaveFullScreen();
// Every escape family a program may send: titles, DCS, modes, mouse modes.
[[nodiscard]] QByteArray escapeFamilies();

// A few containers: running ones with stats and ports, an "EXITED" one
// with 137, a private one, one without a name, stats or ports.
[[nodiscard]] Json sampleContainers();
// Log chunks with colours and characters cut across chunks.
[[nodiscard]] std::vector<QByteArray> sampleLogChunks();

}  // namespace tandrel::testing::terminal_streams
