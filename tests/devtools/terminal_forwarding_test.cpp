// The resize forwarder on the fake clock, and the launch dialog's options
// built from its rows.

#include "devtools/terminal_launch_options.h"
#include "devtools/terminal_resize_forwarder.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using namespace std::chrono_literals;

TEST(ResizeForwarder, SendsTheLastSizeOfEachWindowOnceAndNothingUnchanged) {
  async::FakeClock clock;
  // Put in place before the forwarder is made, so that its timer runs on the fake clock.
  async::ScopedClock scoped(clock);
  std::vector<std::pair<int, int>> sent;
  std::vector<std::int64_t> at;
  ResizeForwarder forwarder([&](int width, int height) {
    sent.emplace_back(width, height);
    // Milliseconds since the start: a new FakeClock still reads the time at which clock began.
    at.push_back((clock.now().micros() - async::FakeClock().now().micros()) / 1000);
  });
  forwarder.queue(100, 30);
  clock.advance(5ms);
  // Replaces the waiting size but does not restart the window, which opened with the first queue
  // call: 120 by 40 goes out at 16 ms, not at 21.
  forwarder.queue(120, 40);
  clock.advance(10ms);
  EXPECT_TRUE(sent.empty());
  clock.advance(1ms);
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{120, 40}}));
  EXPECT_EQ(at, (std::vector<std::int64_t>{16}));
  // Away and back within one window: the size sent last, so nothing.
  forwarder.queue(90, 20);
  forwarder.queue(120, 40);
  clock.advance(20ms);
  EXPECT_EQ(sent.size(), 1u);
  forwarder.queue(80, 24);
  clock.advance(16ms);
  EXPECT_EQ(sent.back(), (std::pair<int, int>(80, 24)));
  // Destroyed with a window open: nothing goes out.
  {
    // Its window is still open when the block ends; the advance below passes the 16 ms at which
    // the callback would otherwise run.
    ResizeForwarder gone([&](int, int) { ADD_FAILURE() << "sent after it went"; });
    gone.queue(1, 1);
  }
  clock.advance(20ms);
}

// expected holds either the options or the error text, and two variants compare equal only if both
// hold the same kind.
struct LaunchCase {
  const char* name;
  QString command;
  std::vector<EditableRoomMount> room;
  std::vector<EditableImageMount> images;
  std::variant<TerminalLaunchOptions, QString> expected;
};

RoomStorageMountSpec roomMount(std::string path, std::optional<std::string> subpath, bool readOnly) {
  RoomStorageMountSpec mount;
  mount.path = std::move(path);
  mount.subpath = std::move(subpath);
  mount.readOnly = readOnly;
  return mount;
}

TEST(TerminalLaunchOptions, RowsBecomeMountsOrTheFirstRowsError) {
  // The mounts as they must come out, without the blanks around the rows' texts. An empty subpath
  // in a row becomes nullopt, not an empty string.
  ContainerMountSpec both;
  both.room = std::vector{roomMount("/data", std::nullopt, false), roomMount("/docs", "team/docs", true)};
  both.images = std::vector{ImageStorageMountSpec{"tools:1", "/opt/tools", std::nullopt, true}};
  ContainerMountSpec imagesOnly;
  imagesOnly.images = std::vector{ImageStorageMountSpec{"models", "/models", std::nullopt, false}};
  const QString roomError = QString::fromLatin1(kRoomMountPathRequired);
  const QString imageError = QString::fromLatin1(kImageMountIncomplete);
  // A row that is blank after trimming is skipped, and if no row is left the mounts are nullopt. A
  // half-filled row is an error, and the room rows are judged before the image rows. The command
  // is not trimmed: three blanks stay three blanks.
  const std::vector<LaunchCase> cases = {
      {"no rows", "bash -l", {}, {}, TerminalLaunchOptions{"bash -l", std::nullopt}},
      {"blank rows are skipped", "bash", {{"  ", " ", false}}, {{"", "  ", true}}, TerminalLaunchOptions{"bash", std::nullopt}},
      {"the command as typed", "   ", {}, {}, TerminalLaunchOptions{"   ", std::nullopt}},
      {"both lists, trimmed",
       "sh",
       {{" /data ", "", false}, {"/docs", " team/docs ", true}},
       {{" tools:1", "/opt/tools ", true}},
       TerminalLaunchOptions{"sh", both}},
      {"images only", "sh", {}, {{"models", "/models", false}}, TerminalLaunchOptions{"sh", imagesOnly}},
      {"a subpath without a path", "sh", {{"", "team", false}}, {}, roomError},
      {"an image without a path", "sh", {}, {{"tools:1", " ", true}}, imageError},
      {"a path without an image", "sh", {}, {{"", "/opt", true}}, imageError},
      {"the room error comes first", "sh", {{"", "x", false}}, {{"x", "", true}}, roomError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildTerminalLaunchOptions(c.command, c.room, c.images), c.expected);
  }
}

}  // namespace
}  // namespace tandrel::devtools
