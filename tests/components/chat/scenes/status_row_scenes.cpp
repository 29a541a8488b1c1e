// The processing status row in each of its states, and a counter caught in
// the middle of a roll.

#include "scene_support.h"

#include "components/chat/kit/chat_layout.h"
#include "components/chat/kit/processing_sweep.h"
#include "components/chat/thread/chat_thread_processing_status_row.h"
#include "components/chat/thread/status_counters.h"
#include "components/ui/studio_theme.h"
#include "gallery_page.h"

#include <QVBoxLayout>

namespace tandrel::chat::scenes {
namespace {

using Row = ChatThreadProcessingStatusRow;
using namespace std::chrono_literals;

// The stop callback is empty, so the button shows its state but pressing it changes nothing. The
// inputs are moved into the row, which is why every scene passes a fresh value.
QWidget* rowScene(QWidget* window, const QString& caption, Row::Inputs inputs) {
  QVBoxLayout* layout = nullptr;
  auto* panel = scenePanel(window, &layout);
  layout->addWidget(sceneCaption(caption, panel));
  auto* row = new Row(std::move(inputs), [] {}, panel);
  row->setObjectName(QStringLiteral("scene-row"));
  layout->addWidget(row);
  // The stretch takes the spare height, which keeps the caption and the row at the top of the
  // panel.
  layout->addStretch(1);
  return panel;
}

void registerStatusRowScenes(gallery::GalleryPage& page) {
  // The fake clock has to be in place before a scene works out a start time or a row begins to
  // tick.
  sceneClock();
  // 41.5 s reads as 41, and a second later 42.5 s reads as 42. The half second keeps both readings
  // away from a whole-second edge, where a small shift would change the figure.
  page.addView("seconds-rolling", [](QWidget* window) {
    return rowScene(window, "Seconds: 41 rolling to 42",
                    {.text = "Running tests", .startedAt = secondsAgo(41.5), .stopVisible = true,
                     .stopEnabled = true});
  }, [](QWidget*) { sceneClock().advance(1080ms); });  // the tick to 42, then 80 ms into the roll
  // Two seconds outlast the byte counter's opening roll, so the full figure stands still. The
  // elapsed time moves from 12 to 14 s meanwhile.
  page.addView("bytes", [](QWidget* window) {
    return rowScene(window, "Bytes written by a tool call",
                    {.text = "Writing src/app/main.cpp", .startedAt = secondsAgo(12), .totalBytes = 1234567,
                     .stopVisible = true, .stopEnabled = true});
  }, [](QWidget*) { sceneClock().advance(2s); });
  page.addView("lines", [](QWidget* window) {
    return rowScene(window, "Lines added and removed",
                    {.text = "Applying patch", .startedAt = secondsAgo(3), .totalBytes = 5000,
                     .linesAdded = 1234, .linesRemoved = 56, .stopVisible = true, .stopEnabled = true});
  });
  // At 0.4 s not even one whole second has passed, which is why no elapsed figure is due.
  page.addView("stop-enabled", [](QWidget* window) {
    return rowScene(window, "Stop enabled (no figure yet)",
                    {.text = "Thinking", .startedAt = secondsAgo(0.4), .hasStopAction = true, .stopVisible = true,
                     .stopEnabled = true});
  });
  page.addView("cancelling", [](QWidget* window) {
    return rowScene(window, "Stop disabled while cancelling",
                    {.text = "Cancelling", .startedAt = secondsAgo(7), .stopVisible = true,
                     .stopEnabled = false});
  });
  // The text holds a line break as well as being too long for the row, so both cases meet in one
  // picture.
  page.addView("busy-without-stop", [](QWidget* window) {
    return rowScene(window, "Busy, a status without a mode: the spinner alone; a long text is cut",
                    {.text = "Reading every file of the repository to find where the thread frame\nis "
                                   "built, then reading them again, and again, until the row runs out of room "
                                   "for all of this text",
                     .startedAt = secondsAgo(75)});
  });
  // The counters are built with their old values and get the new ones in the step after, because a
  // roll needs a value to start from.
  page.addView("mid-roll", [](QWidget* window) {
    QVBoxLayout* layout = nullptr;
    auto* panel = scenePanel(window, &layout);
    QFont large = statusTextFont(panel);
    large.setPixelSize(28);
    layout->addWidget(sceneCaption("Counters caught mid-roll: 17 → 45, 99 → 100, 9,999 → 12,345", panel));
    auto* row = new QHBoxLayout();
    row->setSpacing(32);
    auto* tens = new StatusSignedCounter(17, "+", large, QColor::fromRgba(0xFF4CAF50), panel);
    // The step below finds the counters by these names, so a name has to change in both places.
    tens->setObjectName("first");
    auto* digits = new StatusSecondCounter(99, large, panel);
    digits->setObjectName("second");
    auto* bytes = new StatusByteCounter(9999, large, panel);
    bytes->setObjectName("third");
    // The casts give the braced list a single element type; three different pointer types would
    // not compile.
    for (QWidget* counter : {static_cast<QWidget*>(tens), static_cast<QWidget*>(digits), static_cast<QWidget*>(bytes)})
      row->addWidget(counter);
    row->addStretch(1);
    layout->addLayout(row);
    QFont hint = statusTextFont(panel);
    layout->addWidget(new ProcessingStatusText(
        "Messages will be processed shortly. Press Esc to interrupt and send now.", hint,
        QColor(studio::colors::kMuted), panel));
    layout->addStretch(1);
    return panel;
  }, [](QWidget* view) {
    sceneClock().advance(1s);  // the byte counter's first roll from 100 is over
    // The cast is unchecked and relies on the three names belonging to counters.
    auto counter = [view](const char* name) { return static_cast<StatusValueCounter*>(view->findChild<QWidget*>(name)); };
    // The three changes differ in kind: 17 to 45 keeps its two digits, 99 to 100 gains one, and
    // 9,999 to 12,345 gains one in front of the separator.
    counter("first")->setValue(45);
    counter("second")->setValue(100);
    counter("third")->setValue(12345);
    // This short step must follow the new values: it is what carries the rolls part of the way.
    sceneClock().advance(90ms);
  });
}

STUDIO_GALLERY_PAGE("status-row", registerStatusRowScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
