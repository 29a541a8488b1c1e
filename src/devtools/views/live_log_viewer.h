#pragma once

// The live log viewer: the "otel.log" records of a room event list as log
// lines (LogLineDelegate), filtered by level and search, in a virtualized
// list whose rows can be selected across and copied ("Copy" in the context
// menu, or the copy key). A line's details glyph opens the "Log Details"
// sheet. New events are read once, on the turn of the event loop after the
// list changed, however many arrived; a user within 100 px of the end is
// kept at the end (after the next frame, and as the rows' layout goes on),
// one scrolled further up stays put.
// Below the list, muted lines tell of events that could not be read and of
// a log stream that ended.

#include "components/ui/dialog.h"
#include "core/subscription.h"
#include "devtools/live_log_records.h"
#include "devtools/log_level_filter.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QListView;

namespace tandrel::devtools {

class LiveLogModel;
class LogLineDelegate;

class LiveLogViewer final : public QWidget {
public:
  static constexpr int kFollowDistance = 100;

  explicit LiveLogViewer(QWidget* parent = nullptr);
  ~LiveLogViewer() override;

  // The list to show; not owned, it must outlive the viewer or be replaced
  // first. Another list (or none) starts over; records that already follow
  // this list (adoptRecords) only read the events after them.
  void setEvents(const RoomEventLog* events);
  // Reading 50 000 exports again costs about a frame's worth of time many
  // times over, so a viewer that replaces another over the same list takes
  // the records it read: the result is the same as reading from the start.
  // Taking leaves this viewer empty; adopting resets the filter.
  [[nodiscard]] LiveLogRecords takeRecords();
  void adoptRecords(LiveLogRecords records);
  void setSearch(const QString& search);
  void setLevel(LogLevelFilter level);
  [[nodiscard]] LogLevelFilter level() const { return records_.level(); }

  [[nodiscard]] const LiveLogRecords& records() const { return records_; }
  [[nodiscard]] QListView* list() const { return list_; }
  [[nodiscard]] QLabel* unreadableLine() const { return unreadableLine_; }
  [[nodiscard]] QLabel* streamEndedLine() const { return streamEndedLine_; }
  [[nodiscard]] studio::Dialog* detailsSheet() const { return details_; }
  [[nodiscard]] const LogLineDelegate& delegate() const { return *delegate_; }

  void openDetails(std::uint64_t id);
  // The selected lines' plain text, one per line, to the clipboard.
  void copySelection();
  // Reads what arrived now rather than on the next turn (tests, benchmarks).
  void processPendingEvents();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void scheduleProcessing();
  void scheduleAutoScroll();
  void refreshStatusLines();

  const RoomEventLog* events_ = nullptr;
  Subscription eventsChanges_;
  LiveLogRecords records_;
  LiveLogModel* model_;
  LogLineDelegate* delegate_;
  QListView* list_;
  QLabel* unreadableLine_;
  QLabel* streamEndedLine_;
  QPointer<studio::Dialog> details_;
  bool processingScheduled_ = false;
  bool autoScrollScheduled_ = false;
  // Whether the user was within kFollowDistance of the end when they last
  // scrolled (or never scrolled): decided before new rows make the list
  // longer, so that a burst of lines in one turn never leaves the end.
  bool following_ = true;
  // Off while the viewer itself moves to the end.
  bool followingEnd_ = true;
};

}  // namespace tandrel::devtools
