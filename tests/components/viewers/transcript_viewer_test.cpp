/*
 * Covers the transcript viewer from its text helpers up to a page fed by the room. The helpers
 * turn seconds into durations and timecodes and a segment's attributes into a speaker. The viewer
 * combines them into a header, one view per segment and a button that lists the speakers. It
 * follows document changes live and keeps the views of untouched segments, so several tests
 * compare view pointers before and after an edit.
 */
#include "components/viewers/transcript_viewer.h"

#include "components/ui/coordinated_context_menu.h"
#include "components/ui/popover.h"
#include "components/viewers/transcript_summary.h"
#include "support/viewer_documents.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel/documents/sync_client.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::addElements;
using testing::pumpUntil;
using testing::waitFor;

// Durations leave out seconds once a full minute is reached, and leave out zero minutes: 187 gives
// "3 mins" and 3630 gives "1 hr". Timecodes keep all three parts: 4365 is 3600 + 12 * 60 + 45, so
// "01:12:45". Negative input counts as 0, and hours run on past a day, as 374400 / 3600 = 104
// shows.
TEST(TranscriptTextsTest, DurationsAndTimecodes) {
  const struct {
    qint64 seconds;
    const char* duration;
    const char* timecode;
  } cases[] = {
      {-5, "0 secs", "00:00:00"},       {0, "0 secs", "00:00:00"},
      {1, "1 sec", "00:00:01"},         {45, "45 secs", "00:00:45"},
      {59, "59 secs", "00:00:59"},      {60, "1 min", "00:01:00"},
      {187, "3 mins", "00:03:07"},      {3599, "59 mins", "00:59:59"},
      {3600, "1 hr", "01:00:00"},       {3630, "1 hr", "01:00:30"},
      {3900, "1 hr 5 mins", "01:05:00"}, {7260, "2 hrs 1 min", "02:01:00"},
      {4365, "1 hr 12 mins", "01:12:45"}, {7200, "2 hrs", "02:00:00"},
      {374400, "104 hrs", "104:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTranscriptDuration(c.seconds), c.duration) << c.seconds;
    EXPECT_EQ(formatTranscriptTimecode(c.seconds), c.timecode) << c.seconds;
  }
  const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7, 33), Qt::LocalTime);
  EXPECT_EQ(formatTranscriptHeaderDate(afternoon), "March 5, 2024");
  // The header uses a one-letter suffix and no leading zero on the hour; midnight's hour reads 12,
  // as the 00:05 case shows.
  EXPECT_EQ(formatTranscriptHeaderTime(afternoon), "2:07p");
  EXPECT_EQ(formatTranscriptHeaderTime(QDateTime(QDate(2024, 3, 5), QTime(11, 30), Qt::LocalTime)), "11:30a");
  EXPECT_EQ(formatTranscriptHeaderTime(QDateTime(QDate(2024, 3, 5), QTime(0, 5), Qt::LocalTime)), "12:05a");
}

TEST(TranscriptTextsTest, SpeakersAndInitials) {
  testing::ScopedDocumentRuntime runtime;
  auto document = testing::openViewerDocument();
  const struct {
    const char* attributes;  // JSON of the segment
    const char* name;        // nullptr: no speaker
    const char* initials;
    bool agent;
  } cases[] = {
      {R"({"participant_name": "jane.doe@example.com"})", "jane.doe@example.com", "JD", false},
      {R"({"participant_name": "  bob@example.com  ", "participant_role": "user"})", "bob@example.com", "B", false},
      {R"({"participant_name": "a-b_c d@x.io"})", "a-b_c d@x.io", "AB", false},
      {R"({"participant_name": "@team"})", "@team", "U", false},
      {R"({"participant_name": "--@x.io"})", "--@x.io", "U", false},
      {R"({"participant_name": "ops@x.io", "participant_role": "  ASSISTANT "})", "ops@x.io", "O", true},
      {R"({"participant_name": "ops@x.io", "participant_role": "Agent"})", "ops@x.io", "O", true},
      {R"({"participant_name": "scribe", "participant_role": "user"})", "scribe", "S", true},
      {R"({"participant_name": "élan"})", "élan", "É", true},
      {R"({"participant_name": "   "})", nullptr, "", false},
      {R"({})", nullptr, "", false},
  };
  for (const auto& c : cases) {
    // Each case adds a segment of its own to the shared document, so no attributes carry over from
    // the case before.
    const auto segment = addElements(document->root(), Json::array({{{"segment", Json::parse(c.attributes)}}}))[0];
    const auto speaker = transcriptParticipant(*segment);
    if (c.name == nullptr) {
      EXPECT_FALSE(speaker.has_value()) << c.attributes;
      continue;
    }
    ASSERT_TRUE(speaker.has_value()) << c.attributes;
    EXPECT_EQ(speaker->name, QString::fromUtf8(c.name));
    EXPECT_EQ(speaker->initials, QString::fromUtf8(c.initials)) << c.attributes;
    EXPECT_EQ(speaker->agent, c.agent) << c.attributes;
  }
}

// `window` is declared after the document and the runtime, so it is destroyed first and takes its
// child viewer along while both still exist.
class TranscriptViewerTest : public ::testing::Test {
protected:
  TranscriptViewerTest() {
    document = testing::openViewerDocument();
    window.resize(800, 600);
    window.show();
  }
  TranscriptViewer& open() {
    viewer = new TranscriptViewer(document, &window);
    viewer->setGeometry(window.rect());
    viewer->show();
    return *viewer;
  }
  VornElementPtr addSegment(const char* json) {
    return addElements(document->root(), Json::array({{{"segment", Json::parse(json)}}}))[0];
  }

  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document;
  QWidget window;
  TranscriptViewer* viewer = nullptr;
};

TEST_F(TranscriptViewerTest, HeaderAndOffsetsFollowTheDocumentLive) {
  addElements(document->root(), Json::parse(R"([{"heading": {"text": "not a segment"}}])"));
  open();
  // Other elements do not count as content: with only a heading in the document, the page is still
  // empty.
  EXPECT_TRUE(viewer->showsEmptyState());

  addSegment(R"({"time": "2024-03-05T14:07:00", "participant_name": "ana@example.com", "text": "Hello"})");
  ASSERT_FALSE(viewer->showsEmptyState());
  EXPECT_EQ(viewer->headerDate(), "March 5, 2024");
  EXPECT_EQ(viewer->headerLine(), "Transcript 2:07p - 0 secs");

  // Out of order: the start is the first time in the document.
  addSegment(R"({"time": "2024-03-05T14:19:05", "participant_name": "scribe", "text": "Later"})");
  auto* early = addSegment(R"({"time": "2024-03-05T14:00:00", "participant_name": " ana@example.com "})").get();
  addSegment(R"({"time": "not a time", "text": "untimed"})");
  EXPECT_EQ(viewer->headerLine(), "Transcript 2:07p - 0 secs");  // end is the last parsed time: 14:00
  const auto views = viewer->segmentViews();
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[0]->timecode(), "00:00:00");
  // 14:19:05 less the start of 14:07:00 is 12:05. The third segment, at 14:00:00, lies before the
  // start and is held at zero instead of going negative.
  EXPECT_EQ(views[1]->timecode(), "00:12:05");
  EXPECT_EQ(views[2]->timecode(), "00:00:00");
  EXPECT_EQ(views[2]->segment().get(), early);
  // A time that cannot be parsed leaves the timecode blank, but the segment still gets its view
  // and its place.
  EXPECT_EQ(views[3]->timecode(), "");
  EXPECT_EQ(views[0]->speakerText(), "ana@example.com:");
  // Without a speaker only the colon remains.
  EXPECT_EQ(views[3]->speakerText(), ":");
  EXPECT_EQ(views[0]->text(), "Hello");
  EXPECT_EQ(views[2]->text(), "");

  // An attribute change rebuilds that segment, and the views of the others stay.
  views[1]->segment()->setAttribute("text", "Edited");
  // Read right after the change without pumping events, so the viewer has to update within
  // setAttribute. The view is looked up again by index, which holds whether or not the rebuild
  // kept the object.
  EXPECT_EQ(viewer->segmentViews()[1]->text(), "Edited");
  EXPECT_EQ(viewer->segmentViews()[0], views[0]);
  // Two speakers: names that differ only by spaces around them are one.
  ASSERT_TRUE(viewer->participantsButton());
  EXPECT_EQ(viewer->participantsButton()->face()->findChildren<TranscriptAvatar*>().size(), 2);
}

TEST_F(TranscriptViewerTest, WithoutTimesTheHeaderReadsOnlyTranscript) {
  addSegment(R"({"participant_name": "scribe", "text": "a"})");
  // A time of only spaces is treated like a missing one: it gives neither a start for the header
  // nor a timecode.
  addSegment(R"({"time": " ", "participant_name": "scribe", "text": "b"})");
  open();
  EXPECT_EQ(viewer->headerDate(), "");
  EXPECT_EQ(viewer->headerLine(), "Transcript");
  for (auto* view : viewer->segmentViews()) EXPECT_EQ(view->timecode(), "");
}

TEST_F(TranscriptViewerTest, SpeakersButtonShowsAvatarsUpToThreeAndOpensTheList) {
  for (const char* name : {"a@x.io", "b@x.io", "scribe"}) {
    addSegment(QStringLiteral(R"({"participant_name": "%1"})").arg(name).toUtf8().constData());
  }
  open();
  auto* button = viewer->participantsButton();
  ASSERT_TRUE(button);
  // Two steps of 24 for the first two avatars and a full 32 for the last make 80, at a height of
  // 32.
  EXPECT_EQ(button->face()->size(), QSize(24 * 2 + 32, 32));
  EXPECT_EQ(button->face()->findChildren<TranscriptAvatar*>().size(), 3);
  EXPECT_EQ(static_cast<QPushButton*>(button->face())->text(), "");
  // The estimate grows by 40 for each speaker on top of a fixed 53, so three speakers give 173.
  EXPECT_EQ(button->menu()->params().estimatedMenuHeight, 40 * 3 + 53);
  EXPECT_EQ(button->menu()->params().constraints.minWidth, 320);

  testing::click(button->face());
  ASSERT_TRUE(button->menuController().isOpen());
  // The controller is open as soon as the click returns, but the popover may appear only later,
  // and its items can be searched only once it exists.
  ASSERT_TRUE(pumpUntil([&] { return button->menu()->popover() && button->menu()->popover()->isVisible(); }));
  QPushButton* second = nullptr;
  for (auto* item : button->menu()->popover()->findChildren<QPushButton*>()) {
    // Items are told apart by the speaker their avatar carries, which does not depend on their
    // order or wording.
    if (auto* avatar = item->findChild<TranscriptAvatar*>(); avatar && avatar->participant().name == "b@x.io") {
      second = item;
    }
  }
  ASSERT_TRUE(second);
  second->click();
  EXPECT_FALSE(button->menuController().isOpen());

  addSegment(R"({"participant_name": "d@x.io"})");
  // Asked for again, since the change in speakers may have replaced the button and left the
  // earlier pointer stale.
  auto* four = viewer->participantsButton();
  ASSERT_TRUE(four);
  // Above three speakers a count replaces the avatars, and it is the total: four speakers read
  // "+4", not "+1".
  EXPECT_EQ(static_cast<QPushButton*>(four->face())->text(), "+4");
}

// The page follows what the room sends: an opened document over the room's
// sync stream, then payloads pushed by the room.
class TranscriptFromTheRoomTest : public testing::RoomClientFixture {
protected:
  testing::ScopedDocumentRuntime runtime;
  testing::TestSyncToolkit sync{host};
};

TEST_F(TranscriptFromTheRoomTest, RoomPayloadsRebuildThePage) {
  using testing::TestDocumentRuntime;
  // The "$id" given here is the handle that later deltas use: "s1" is the target of the attribute
  // change below.
  const auto segment = [](const char* id, const char* time, const char* text) {
    return TestDocumentRuntime::elementNode(
        "segment", {{"$id", id}, {"time", time}, {"participant_name", "ana@example.com"}, {"text", text}});
  };
  // Set before the client starts, so the first segment is part of what opening the document
  // delivers and not a later push.
  sync.setDocument("talks/a.transcript", testing::viewerTestSchema().toJson(),
                   {TestDocumentRuntime::payloadOf({TestDocumentRuntime::insertDelta(
                       std::nullopt, 0, Json::array({segment("s1", "2024-03-05T14:07:00", "Hello")}))})});
  auto& room = startClient();
  auto document = waitFor(room.sync().open("talks/a.transcript", testing::viewerTestSchema()));
  QWidget window;
  window.resize(800, 600);
  // The viewer belongs to `window`, which is declared after `document` and so is destroyed before
  // it.
  auto* viewer = new TranscriptViewer(document, &window);
  viewer->resize(window.size());
  window.show();
  ASSERT_TRUE(pumpUntil([&] { return viewer->segmentViews().size() == 1; }));
  auto* first = viewer->segmentViews()[0];

  sync.push("talks/a.transcript",
            TestDocumentRuntime::payloadOf({TestDocumentRuntime::attributeDelta(
                "s1", Json::array({Json{{"name", "text"}, {"value", "Hello, everyone"}}}))}));
  // Read through the pointer taken before the push: the new text must appear in the same view, not
  // in a replacement.
  ASSERT_TRUE(pumpUntil([&] { return first->text() == "Hello, everyone"; }));

  // Index 1 puts "s2" behind "s1", so a new last time, 14:19, lies 12 minutes after the start;
  // both the timecode and the header duration follow from it.
  sync.push("talks/a.transcript",
            TestDocumentRuntime::payloadOf({TestDocumentRuntime::insertDelta(
                std::nullopt, 1, Json::array({segment("s2", "2024-03-05T14:19:00", "Bye")}))}));
  ASSERT_TRUE(pumpUntil([&] { return viewer->segmentViews().size() == 2; }));
  EXPECT_EQ(viewer->segmentViews()[0], first);
  EXPECT_EQ(viewer->segmentViews()[1]->timecode(), "00:12:00");
  EXPECT_EQ(viewer->headerLine(), "Transcript 2:07p - 12 mins");
}

}  // namespace
}  // namespace tandrel::studio
