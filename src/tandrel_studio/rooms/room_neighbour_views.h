#pragma once

namespace tandrel::studio {

// Adds the room page's own builders of the table tab ("TableViewer"), the
// namespace tab ("DatasetsViewer") and the console ("RoomDeveloperConsole")
// where no folder has added one.
void registerRoomNeighbourViews();

}  // namespace tandrel::studio
