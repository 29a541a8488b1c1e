// The container terminal against the test containers toolkit's scripted
// shell over real sockets, with keys, drags and the wheel through the
// window: replay then live output, typed bytes reaching the container,
// resizes once per window, selection and copy, scroll-back, and the ends
// of a session.

#include "devtools/views/container_terminal.h"

#include "devtools/views/terminal_view.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel/services/containers_client.h"
#include "tandrel/services/exec_session.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;
using testing::waitFor;
using testing::HostedTool;

// Each test drives one widget from both ends: keys and mouse events go in through the window, and
// the checks read either the emulated screen or the chunks the host recorded for the exec call.
// Time-based behaviour moves only when a test advances the clock, while socket traffic is awaited
// with pumpUntil.
class ContainerTerminalTest : public testing::RoomClientFixture {
protected:
  // The toolkit member is built before this body runs, so it is already attached to the host when
  // the client starts.
  ContainerTerminalTest() {
    containers.shell = true;
    startClient();
  }

  // Waiting for the first output chunk proves that the exec call has reached the host, which
  // typedBytes and sentSizes rely on. The check is an EXPECT because ASSERT macros cannot be used
  // in a function that returns a value.
  std::shared_ptr<ExecSession> startShell() {
    auto session = client->containers().exec("bash -l", "c1", true);
    EXPECT_TRUE(pumpUntil([&] { return !session->outputChunks().empty(); }));
    return session;
  }

  // The session is shared, so a test can keep its own handle, or show the same session in a second
  // terminal.
  std::unique_ptr<ContainerTerminal> show(std::shared_ptr<ExecSession> session) {
    auto terminal = std::make_unique<ContainerTerminal>(std::move(session));
    terminal->resize(900, 500);
    terminal->show();
    (void)testing::windowOf(terminal.get());
    return terminal;
  }

  // The bytes of every standard-input chunk the room received.
  QByteArray typedBytes() const {
    QByteArray out;
    // Reads the latest exec call only, and at least one must exist, since back() on an empty list
    // is undefined. Bytes count from the start of that call, including those sent through
    // session->write rather than the keyboard.
    for (const auto& chunk : host.callsOf("containers", "exec").back()->requestChunks()) {
      const auto* binary = contentAs<BinaryContent>(chunk);
      if (binary && binary->headers().value("kind", "") == "input" && binary->headers().value("channel", 0) == 1) {
        out += binary->data();
      }
    }
    return out;
  }

  // Sizes travel on channel 4 of the same request stream, in sending order. Width and height are
  // read without defaults, so a chunk on that channel must carry both.
  std::vector<std::pair<int, int>> sentSizes() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& chunk : host.callsOf("containers", "exec").back()->requestChunks()) {
      const auto* binary = contentAs<BinaryContent>(chunk);
      if (binary && binary->headers().value("channel", 0) == 4) {
        out.emplace_back(binary->headers()["width"].get<int>(), binary->headers()["height"].get<int>());
      }
    }
    return out;
  }

  testing::TestContainersToolkit containers{host};
};

TEST_F(ContainerTerminalTest, ReplaysTheKeptOutputThenFollowsWhatIsTyped) {
  auto session = startShell();
  // Output before the view: shown first, once.
  waitFor(session->write("ls --color\r"));
  // The listing has to be held by the session before the view exists; otherwise it could arrive
  // live and the replay would go untested. Chunks are searched one by one, so the name must lie
  // whole within one of them.
  ASSERT_TRUE(pumpUntil([&] {
    const auto& kept = session->outputChunks();
    return std::any_of(kept.begin(), kept.end(), [](const QByteArray& chunk) { return chunk.contains("entrypoint"); });
  }));
  auto terminal = show(session);
  auto& screen = terminal->terminal();
  EXPECT_TRUE(screen.screenText().contains(QStringLiteral("caf\u00e9.txt")));
  // A count of exactly one catches output that is both replayed and delivered again as live data.
  EXPECT_EQ(screen.screenText().count(QStringLiteral("entrypoint.sh")), 1) << screen.screenText().toStdString();

  auto* view = terminal->view();
  testing::click(view);
  EXPECT_TRUE(view->hasFocus());
  testing::type(view, QStringLiteral("progress"));
  testing::pressKey(view, Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return screen.screenText().contains(QStringLiteral("Done")); }));
  EXPECT_TRUE(screen.screenText().contains(QStringLiteral("] 100%")));
  // A progress line redrawn in place leaves just its last state; steps stacked on separate lines
  // would still show this one.
  EXPECT_FALSE(screen.screenText().contains(QStringLiteral("] 90%")));
  testing::pressKey(view, Qt::Key_C, Qt::ControlModifier);
  testing::pressKey(view, Qt::Key_Up);
  ASSERT_TRUE(pumpUntil([&] { return typedBytes().endsWith("\x03\x1b[A"); }));
  // Control+C arrives as byte 0x03 and the Up key as ESC [ A. The leading "ls --color" was written
  // before the view was made, but belongs to the same call.
  EXPECT_EQ(typedBytes(), QByteArray("ls --color\rprogress\r\x03\x1b[A"));

  // The size that fits went out once, after its window.
  const QSize fit = view->fittingSize();
  // However long the pumping above took, no size may leave until the clock moves.
  EXPECT_TRUE(sentSizes().empty());
  clock.advance(16ms);
  ASSERT_TRUE(pumpUntil([&] { return !sentSizes().empty(); }));
  EXPECT_EQ(sentSizes(), (std::vector<std::pair<int, int>>{{fit.width(), fit.height()}}));
  terminal->resize(700, 400);
  terminal->resize(640, 380);
  // Delivers the pending resize work before the clock moves, so both resizes fall into one 16 ms
  // window. They add one message, not two: the total goes from 1 to 2, and the last entry is the
  // final size.
  testing::runQueued();
  clock.advance(16ms);
  ASSERT_TRUE(pumpUntil([&] { return sentSizes().size() == 2; }));
  EXPECT_EQ(sentSizes().back(), (std::pair<int, int>(view->fittingSize().width(), view->fittingSize().height())));
}

TEST_F(ContainerTerminalTest, SelectingWithTheMouseCopiesAndTheWheelScrollsBack) {
  auto session = startShell();
  auto terminal = show(session);
  auto* view = terminal->view();
  testing::click(view);
  for (int i = 0; i < 12; ++i) {
    testing::type(view, QStringLiteral("ls"));
    testing::pressKey(view, Qt::Key_Return);
  }
  auto& screen = terminal->terminal();
  // The wheel steps below need lines above the screen to scroll into.
  ASSERT_TRUE(pumpUntil([&] { return screen.scrollbackSize() > 10; }));
  testing::runQueued();

  // The first word of the row holding the listing's second line.
  int row = 0;
  while (row < screen.rows() && !screen.lineText(row).startsWith(QStringLiteral("shared"))) ++row;
  // The search stops at rows() when no line matches, and that row would give meaningless cell
  // positions.
  ASSERT_LT(row, screen.rows());
  const QPoint from = view->cellPosition(row, 0) + QPoint(2, view->lineHeight() / 2);
  // "shared" fills columns 0 to 5, so the drag ends one pixel into column 6, just past the last
  // letter, without taking that cell in.
  const QPoint to = view->cellPosition(row, 6) + QPoint(1, view->lineHeight() / 2);
  testing::drag(view->viewport(), from, view->viewport(), to);
  EXPECT_EQ(view->selectedText(), QStringLiteral("shared"));
  testing::pressKey(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("shared"));
  EXPECT_FALSE(typedBytes().contains('\x03'));  // copying is no interrupt

  auto* window = testing::windowOf(view);
  testing::wheelAt(window, testing::windowPosition(view->viewport()), QPoint(0, 120));
  EXPECT_EQ(view->scrollOffset(), TandrelTerminalView::kWheelLines);
  // One wheel notch is 120 units. Two notches down from an offset of kWheelLines would reach
  // -kWheelLines, so the offset must stop at 0; the hundred notches up that follow must likewise
  // stop at the scrollback size.
  testing::wheelAt(window, testing::windowPosition(view->viewport()), QPoint(0, -240));
  EXPECT_EQ(view->scrollOffset(), 0);
  testing::wheelAt(window, testing::windowPosition(view->viewport()), QPoint(0, 120 * 100));
  EXPECT_EQ(view->scrollOffset(), screen.scrollbackSize());
  // Typing goes back to the live screen.
  testing::type(view, QStringLiteral("x"));
  EXPECT_EQ(view->scrollOffset(), 0);
}

TEST_F(ContainerTerminalTest, AnExitKeepsTheScreenAndAFailureShowsTheSessionEnded) {
  auto session = startShell();
  auto terminal = show(session);
  testing::click(terminal->view());
  testing::type(terminal->view(), QStringLiteral("exit 3"));
  testing::pressKey(terminal->view(), Qt::Key_Return);
  EXPECT_EQ(waitFor(session->exitCode()), 3);
  // The exit code and the widget's ended state are awaited separately, as the widget may learn of
  // the end later than the future resolves.
  ASSERT_TRUE(pumpUntil([&] { return terminal->hasEnded(); }));
  EXPECT_TRUE(terminal->view()->isVisible());
  EXPECT_TRUE(terminal->terminal().screenText().contains(QStringLiteral("exit 3")));
  // Keys after the end are refused quietly.
  testing::type(terminal->view(), QStringLiteral("more"));
  testing::runQueued();

  // A session that fails at once.
  host.addTool("containers", "exec", HostedTool::replying(std::make_shared<ErrorContent>("no such container")));
  auto failed = client->containers().exec("bash", "gone", true);
  auto ended = show(failed);
  ASSERT_TRUE(pumpUntil([&] { return ended->hasEnded(); }));
  EXPECT_TRUE(ended->endedPanel()->isVisible());
  EXPECT_FALSE(ended->view()->isVisible());
  EXPECT_EQ(ended->errorText(), QStringLiteral("no such container"));
  // A view made after the failure shows it too.
  auto later = show(failed);
  // The failure has already happened by now, so this terminal must take it from the session's
  // state rather than wait for a new event.
  ASSERT_TRUE(pumpUntil([&] { return later->hasEnded(); }));
  EXPECT_EQ(later->errorText(), QStringLiteral("no such container"));
}

TEST_F(ContainerTerminalTest, TheFullScreenFrameAndItsExit) {
  auto session = startShell();
  auto terminal = show(session);
  testing::click(terminal->view());
  testing::type(terminal->view(), QStringLiteral("top"));
  testing::pressKey(terminal->view(), Qt::Key_Return);
  auto& screen = terminal->terminal();
  ASSERT_TRUE(pumpUntil([&] { return screen.isAlternateScreen(); }));
  // The switch to the alternate screen and the frame's text can arrive in different chunks, so
  // each gets its own wait.
  ASSERT_TRUE(pumpUntil([&] { return screen.screenText().contains(QStringLiteral("[q to quit]")); }));
  EXPECT_FALSE(screen.cursorVisible());
  // No Return follows: the single key must reach the program by itself.
  testing::type(terminal->view(), QStringLiteral("q"));
  ASSERT_TRUE(pumpUntil([&] { return !screen.isAlternateScreen(); }));
  EXPECT_FALSE(screen.screenText().contains(QStringLiteral("[q to quit]")));
  // Leaving the alternate screen brings back the earlier contents, including the typed command.
  EXPECT_TRUE(screen.screenText().contains(QStringLiteral("top")));
}

}  // namespace
}  // namespace tandrel::devtools
