// The live log viewer through the window: following the end unless the user
// scrolled up, the details sheet from a line's glyph, selecting across rows
// and copying, the muted lines, and the filter's effect on the rows.

#include "devtools/views/live_log_viewer.h"

#include "components/ui/dialog.h"
#include "devtools/views/log_line_delegate.h"
#include "devtools/views/room_developer_logs_scope.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

// Builds one event with count records, whose bodies run from "line <from>" upwards. Attribute n
// carries the same number, so a row can be tied to its record. The default severity 9 is shown as
// info.
RoomEventPtr logsEvent(int from, int count, int severity = 9) {
  Json records = Json::array();
  for (int i = from; i < from + count; ++i) {
    // A braced list of key and value pairs becomes a JSON object, and one more pair of braces
    // around it makes an array with that object. The attributes here and the nesting below depend
    // on this count of braces.
    records.push_back({{"timeUnixNano", "0"},
                       {"severityNumber", severity},
                       {"body", {{"stringValue", "line " + std::to_string(i)}}},
                       {"attributes", {{{"key", "n"}, {"value", {{"intValue", i}}}}}}});
  }
  return std::make_shared<RoomLogEvent>("otel.log", Json{{"resourceLogs", {{{"scopeLogs", {{{"logRecords", records}}}}}}}});
}

// The viewer is declared after the log, so it is destroyed first and never outlives the events it
// reads.
class LiveLogViewerTest : public ::testing::Test {
protected:
  LiveLogViewerTest() {
    viewer.resize(600, 400);
    viewer.setEvents(&log);
    viewer.show();
    (void)testing::windowOf(&viewer);
  }

  QScrollBar* bar() const { return viewer.list()->verticalScrollBar(); }
  // This also holds when there is nothing to scroll, as value and maximum are then both 0. A test
  // that means the end of a long list must check the maximum as well.
  bool atEnd() const { return bar()->value() == bar()->maximum(); }
  // The expected row count is from + count, so batches must follow each other from 0 without gaps
  // and no filter may be set. Rows are added some time after the append, hence the wait, and the
  // queued work after it lets the view scroll.
  void arrive(int from, int count) {
    log.append(logsEvent(from, count));
    ASSERT_TRUE(testing::pumpUntil([&] { return viewer.list()->model()->rowCount() == from + count; }));
    testing::runQueued();
  }
  // The rectangle is in viewport coordinates, which is what the clicks and drags on the viewport
  // take.
  QRect rowRect(int row) const { return viewer.list()->visualRect(viewer.list()->model()->index(row, 0)); }

  RoomEventLog log;
  LiveLogViewer viewer;
};

// Follows one list through three positions: far from the end, at the end, and 40 px short of it.
// The viewer must stay put in the first and follow in the other two.
TEST_F(LiveLogViewerTest, FollowsTheEndUnlessScrolledUp) {
  arrive(0, 200);
  ASSERT_TRUE(testing::pumpUntil([&] { return bar()->maximum() > 0 && atEnd(); }));

  testing::wheelAt(testing::windowOf(&viewer), testing::windowPosition(viewer.list()->viewport()), QPoint(0, 360));
  // The distance must reach 100 px, because closer to the end the viewer still follows and the
  // next check would fail.
  ASSERT_TRUE(testing::pumpUntil([&] { return bar()->maximum() - bar()->value() >= 100; }));
  const int position = bar()->value();
  arrive(200, 50);
  testing::runQueued();
  // New rows are added below, so an unchanged scroll value means that the same lines stay in view.
  EXPECT_EQ(bar()->value(), position);

  // Back at the end, it follows again; within 100 px of the end too.
  // A wheel turn moves at most a page.
  for (int turn = 0; turn < 100 && !atEnd(); ++turn) {
    testing::wheelAt(testing::windowOf(&viewer), testing::windowPosition(viewer.list()->viewport()), QPoint(0, -1200));
    testing::runQueued();
  }
  ASSERT_TRUE(atEnd());
  bar()->setValue(bar()->maximum() - 40);
  arrive(250, 20);
  EXPECT_TRUE(testing::pumpUntil([&] { return atEnd(); }));
}

// The delegate paints the glyph, so there is no widget to click: its rectangle is worked out from
// the row's and the click goes to the viewport.
TEST_F(LiveLogViewerTest, TheGlyphOpensTheDetailsSheet) {
  arrive(0, 3);
  const QRect icon = viewer.delegate().iconRect(rowRect(1));
  testing::click(viewer.list()->viewport(), Qt::LeftButton, {}, icon.center());
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.detailsSheet() && viewer.detailsSheet()->isOpen(); }));
  QStringList lines;
  for (auto* label : viewer.detailsSheet()->findChildren<QLabel*>()) lines.append(label->text());
  EXPECT_TRUE(lines.contains("Log Details"));
  EXPECT_TRUE(lines.contains("<b>severity: </b>info"));
  EXPECT_TRUE(lines.contains("<b>n: </b>1"));
  // There must be one timestamp line, but its value is left unchecked.
  EXPECT_TRUE(lines.filter("<b>timestamp: </b>").size() == 1);
  EXPECT_EQ(viewer.detailsSheet()->width(), 500);
}

TEST_F(LiveLogViewerTest, SelectsAcrossRowsAndCopiesTheirText) {
  arrive(0, 5);
  // The offset moves the points past the icon column, as a press on the glyph would open the sheet
  // instead of starting a selection.
  const QPoint textAt(LogLineDelegate::kIconWidth + 40, 0);
  testing::drag(viewer.list()->viewport(), rowRect(1).topLeft() + textAt + QPoint(0, 4), nullptr,
                rowRect(3).topLeft() + textAt + QPoint(0, 4));
  testing::pressKey(viewer.list(), Qt::Key_C, Qt::ControlModifier);
  // The drag starts and ends inside the rows, yet the copy holds the full bodies of rows 1 to 3,
  // joined by line breaks without one at the end.
  EXPECT_EQ(QApplication::clipboard()->text(), "line 1\nline 2\nline 3");
}

TEST_F(LiveLogViewerTest, MutedLinesTellOfUnreadableEventsAndAnEndedStream) {
  // resourceLogs is a number here where a list belongs. The event gives no row, is counted as
  // unreadable, and does not stop the one after it.
  log.append(std::make_shared<RoomLogEvent>("otel.log", Json{{"resourceLogs", 3}}));
  log.append(logsEvent(0, 1));
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.list()->model()->rowCount() == 1; }));
  EXPECT_TRUE(viewer.unreadableLine()->isVisible());
  EXPECT_EQ(viewer.unreadableLine()->text(), "1 event could not be read");
  EXPECT_FALSE(viewer.streamEndedLine()->isVisible());
  // The reason is put behind a fixed prefix. The line stays hidden until the stream has ended.
  log.setStreamEnded(QStringLiteral("room connection is disconnected"));
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.streamEndedLine()->isVisible(); }));
  EXPECT_EQ(viewer.streamEndedLine()->text(), "log stream ended: room connection is disconnected");
}

TEST_F(LiveLogViewerTest, TheFilterAndSearchChooseTheRows) {
  // Rows 0 to 2 get severity 13 and rows 3 and 4 get 17. The error level keeps the second group,
  // which leaves 2 rows.
  log.append(logsEvent(0, 3, 13));
  log.append(logsEvent(3, 2, 17));
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.list()->model()->rowCount() == 5; }));
  viewer.setLevel(LogLevelFilter::error);
  EXPECT_EQ(viewer.list()->model()->rowCount(), 2);
  viewer.setLevel(LogLevelFilter::all);
  viewer.setSearch(" LINE 4 ");
  EXPECT_EQ(viewer.list()->model()->rowCount(), 1);
  EXPECT_EQ(viewer.list()->model()->index(0, 0).data().toString(), "line 4");
}

// The lookup starts at a widget and goes outwards: child finds the scope that inner was given to,
// while a widget outside it gets null rather than a default.
TEST(RoomDeveloperLogsScopeTest, ViewsFindTheNearestScope) {
  RoomEventLog log;
  RoomDeveloperLogsListener listener(log);
  auto* inner = new QWidget;
  auto* child = new QWidget(inner);
  RoomDeveloperLogsScope scope(log, listener, inner);
  EXPECT_EQ(RoomDeveloperLogsScope::maybeOf(child), &scope);
  EXPECT_EQ(&RoomDeveloperLogsScope::maybeOf(child)->events(), &log);
  QWidget outside;
  EXPECT_EQ(RoomDeveloperLogsScope::maybeOf(&outside), nullptr);
}

}  // namespace
}  // namespace tandrel::devtools
