#pragma once

namespace tandrel::studio {

// Adds the room page's own builders of the table tab ("TableViewer"), the
// namespace tab ("DatasetsViewer"), the memory tabs ("MemoryViewer",
// "MemoryDetailViewer", from their paths), the console ("RoomDeveloperConsole") and
// the left column of files and messaging ("FilesPane") and the frame of a
// dataset-backed chat thread ("StudioDatasetChatThreadView") where no folder
// has added one.
void registerRoomNeighbourViews();

}  // namespace tandrel::studio
