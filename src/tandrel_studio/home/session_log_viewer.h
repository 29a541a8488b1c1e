#pragma once

// The session page's logs in the live log viewer: the stored rows, once
// converted into the viewer's records, handed to the viewer to keep while
// it is shown (the page takes them back before it goes, as a room's console
// does between its views). The page's search and level select drive the
// viewer; its rows can be selected, copied and opened in "Log Details" as
// in a room's console.

#include "devtools/live_log_records.h"
#include "devtools/log_level_filter.h"

#include <QString>
#include <QWidget>

namespace tandrel::devtools {
class LiveLogViewer;
}

namespace tandrel::studio {

class NeighbourViewArguments;

class SessionLogViewer final : public QWidget {
public:
  SessionLogViewer(devtools::LiveLogRecords records, const QString& search, devtools::LogLevelFilter level,
                   QWidget* parent = nullptr);

  [[nodiscard]] devtools::LiveLogViewer* viewer() const { return viewer_; }

private:
  devtools::LiveLogViewer* viewer_;
};

// The "LiveLogViewer" neighbour view: it takes the records lent under
// "records" (a devtools::LiveLogRecords, left empty), and reads the texts
// "search" and "level" (a level filter's label).
[[nodiscard]] QWidget* buildSessionLogViewer(const NeighbourViewArguments& arguments, QWidget* parent);

}  // namespace tandrel::studio
