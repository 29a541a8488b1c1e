// The thread frame: the viewport over a scripted thread (or none), the
// input frame with a stand-in composer and its tool area, and the usage
// line with its tooltip open.

#include "scene_support.h"

#include "components/chat/composer/chat_thread_input_frame.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/chat/feed/thread_row_source.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/thread/chat_thread_processing_status_row.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/chat/thread/usage_footer_tooltip.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "gallery_page.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// A short scripted thread, newest first: the user's question, the agent's
// answers, one long message.
class ScriptedThread final : public ThreadRowSource {
public:
  // `agent` decides the side: true for the agent's wide bubble, false for a person's at the end of
  // the row.
  struct Line {
    bool agent;
    QString text;
  };
  explicit ScriptedThread(std::vector<Line> lines) : lines_(std::move(lines)) {}
  [[nodiscard]] int rowCount() const override { return int(lines_.size()); }
  // Keys follow the index, "m0" being the newest line. That is enough because the list never
  // changes; inserting a line would shift the keys of all lines after it.
  [[nodiscard]] QString rowKey(int index) const override { return QStringLiteral("m%1").arg(index); }
  // A constant revision tells the viewport that no row has changed since it was made, which is why
  // updateRow can be empty.
  [[nodiscard]] std::uint64_t rowRevision(int) const override { return 1; }
  // The row is a child of the given parent, and the bubble a child of the row, so Qt's ownership
  // frees them. The index must be below rowCount; it isn't checked.
  [[nodiscard]] QWidget* createRow(int index, QWidget* parent) override {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    auto* bubble = new QLabel(row);
    bubble->setWordWrap(true);
    // Keeps QLabel from guessing at rich text, so a line with markup characters appears as
    // written.
    bubble->setTextFormat(Qt::PlainText);
    bubble->setText(lines_[index].text);
    bubble->setProperty("role", "card");
    bubble->setAttribute(Qt::WA_StyledBackground);
    bubble->setContentsMargins(12, 8, 12, 8);
    bubble->setMaximumWidth(620);
    // The agent's bubble takes the stretch and fills the row, up to its maximum of 620.
    if (lines_[index].agent) {
      layout->addWidget(bubble, 1);
      return row;
    }
    // A person's message: at the end, as wide as its text (up to the limit).
    const int textWidth = bubble->fontMetrics().horizontalAdvance(lines_[index].text) + 26;
    // A wrapping label would otherwise accept a much narrower width. The 26 added to the text
    // covers the two side margins of 12 and 2 to spare. A text 150 wide gives a minimum of 176;
    // one of 500 would give 526 and is held at 420, where it wraps.
    bubble->setMinimumWidth(std::min(textWidth, 420));
    layout->addStretch(1);
    layout->addWidget(bubble);
    return row;
  }
  void updateRow(QWidget*, int) override {}

private:
  std::vector<Line> lines_;
};

struct FrameScene {
  ChatThreadViewportBody* body = nullptr;
  UsageFooterTooltip* usage = nullptr;
};

// Stacks the viewport, the optional status row, the input frame and the usage line from top to
// bottom. Only the viewport has a stretch, so it takes the height that the others leave.
QWidget* frameScene(QWidget* window, std::shared_ptr<ThreadRowSource> rows, bool working) {
  auto* root = new QWidget(window);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The viewport gets a raw pointer to the rows; the connection below is what owns them. While
  // working, a spacer of 20 keeps room at the bottom, and it takes one second on the clock to
  // reach its height.
  auto* body = new ChatThreadViewportBody(
      {.rows = rows.get(), .bottomSpacerHeight = working ? 20.0 : 0.0,
       .bottomSpacerKey = "chat-thread-status-bottom-spacer", .bottomSpacerDuration = 1s,
       .bottomSpacerCurve = emphasizedEasingCurve()},
      root);
  body->setObjectName("scene-body");
  // The rows' source lives as long as the body.
  QObject::connect(body, &QObject::destroyed, [rows] {});
  layout->addWidget(body, 1);
  if (working) {
    auto* status = new ChatThreadProcessingStatusRow(
        {.text = "Running the tests", .startedAt = secondsAgo(42), .hasStopAction = true, .stopVisible = true,
         .stopEnabled = true},
        [] {}, root);
    auto* column = new QHBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    // The status row has a stretch of 100 against 1 on either side, so it takes nearly all the
    // width until it meets this maximum. What is left over then goes to both sides equally and
    // centres it.
    status->setMaximumWidth(kThreadColumnWidth - 32);
    column->addWidget(status, 100);
    column->addStretch(1);
    layout->addLayout(column);
  }
  // Only looks like a composer; the scenes here are about the frame around it.
  auto* composer = standInComposer(
      root, studio::glyphButton(studio::icons::kPlus, 16, "icon-sm", "Attach", QColor(studio::colors::kMuted)));
  layout->addWidget(new ChatThreadInputFrame(composer, /*tightBottom=*/true, root));
  auto* label = new QLabel("context 12.4K/200K");
  studio::setTextStyle(label, "caption");
  auto* tooltip = new QLabel("12,400 of 200,000 tokens in the context window");
  auto* usage = new UsageFooterTooltip(label, tooltip, root);
  // The "usage-tooltip" scene finds its hover target by this name.
  usage->setObjectName("scene-usage");
  auto* usageRow = new QHBoxLayout();
  usageRow->setContentsMargins(20, 0, 20, 6);
  // Pushes the usage line to the right edge.
  usageRow->addStretch(1);
  usageRow->addWidget(usage);
  layout->addLayout(usageRow);
  return root;
}

// Read it from the last entry upwards to follow the conversation: the question about the layout is
// the oldest, the passing tests the newest. Turns alternate between agent and person, so both
// kinds of bubble appear.
std::shared_ptr<ThreadRowSource> scriptedThread() {
  return std::make_shared<ScriptedThread>(std::vector<ScriptedThread::Line>{
      {true, "All 212 tests pass. The two failures came from the clock: the counters now take their time from it, "
             "so the fake clock drives every roll."},
      {false, "Run the tests again, please."},
      {true, "Done: the status row keeps its digits in cells of one width, so nothing jitters while they roll."},
      {false, "Why did the row jump sideways while the seconds rolled?"},
      {true, "I looked at the frame and the viewport. The list is reversed: offset 0 is the newest message, so new "
             "messages appear at the bottom without moving what you are reading."},
      {false, "Show me how the thread frame is laid out."},
  });
}

// A source with no rows. With a count of 0 there is no valid index, so the null row and empty key
// are only there to satisfy the interface.
class NoRows final : public ThreadRowSource {
public:
  [[nodiscard]] int rowCount() const override { return 0; }
  [[nodiscard]] QString rowKey(int) const override { return {}; }
  [[nodiscard]] std::uint64_t rowRevision(int) const override { return 0; }
  [[nodiscard]] QWidget* createRow(int, QWidget*) override { return nullptr; }
  void updateRow(QWidget*, int) override {}
};

void registerFrameScenes(gallery::GalleryPage& page) {
  sceneClock();
  // Has no second step, as there are no rows and no spacer animation to wait for.
  page.addView("empty", [](QWidget* window) { return frameScene(window, std::make_shared<NoRows>(), false); });
  // Moves the clock by 1200 ms, past the spacer's one second, so that the picture is taken with
  // the spacer at its full height.
  page.addView("thread-working", [](QWidget* window) { return frameScene(window, scriptedThread(), true); },
               [](QWidget*) { sceneClock().advance(1200ms); });
  page.addView("usage-tooltip", [](QWidget* window) { return frameScene(window, scriptedThread(), false); },
               [](QWidget* view) {
                 // Must be found, as it is used without a check; frameScene sets the name in all
                 // of its variants.
                 auto* usage = view->findChild<QWidget*>("scene-usage");
                 const QPointF inside(5, 5);
                 QEnterEvent enter(inside, inside, usage->mapToGlobal(inside));
                 // Delivered synchronously, so the stack-allocated event is still valid while the
                 // tooltip widget handles it.
                 QApplication::sendEvent(usage, &enter);
               });
}

STUDIO_GALLERY_PAGE("frame", registerFrameScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
