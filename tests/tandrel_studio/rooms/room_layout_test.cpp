/*
 * Checks how a room's panels divide its space and how the controller's switches decide which
 * panels are there. The layout tests pass panels or pixel heights in and compare the fractions
 * that come out. The controller tests change switches, then look at the flags, the listener's
 * count or the panels that RoomPanels::of() derives from them. The controller needs a RoomClient,
 * so these tests share one that they never start.
 */
#include "tandrel_studio/rooms/room_layout.h"

#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/controller/room_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel::studio {
namespace {

struct SizesCase {
  const char* name;
  RoomPanels panels;
  double files, documents, main, console;
};

TEST(RoomLayout, SharesFollowThePanelsShown) {
  // The shares shown side by side are scaled to add up to 1: starting from 0.2 and 0.6, files get
  // 0.2 / 0.8 = 0.25 and documents 0.75. A panel shown alone gets 1. When neither of a pair is
  // shown, both keep their starting shares.
  const SizesCase cases[] = {
      {"everything", {true, true, true}, 0.25, 0.75, 0.8, 0.2},
      {"no documents pane", {true, false, true}, 1, 0, 0.8, 0.2},
      {"no left column", {false, true, true}, 0, 1, 0.8, 0.2},
      {"no console", {true, true, false}, 0.25, 0.75, 1, 0},
      {"console only", {false, false, true}, 0.2, 0.6, 0, 1},
      {"nothing: the shares stay", {false, false, false}, 0.2, 0.6, 0.8, 0.2},
  };
  for (const auto& c : cases) {
    // A new layout each time, so the shares of one case do not feed into the next.
    RoomLayout layout;
    layout.computeSizes(c.panels);
    EXPECT_DOUBLE_EQ(layout.filesFraction, c.files) << c.name;
    EXPECT_DOUBLE_EQ(layout.documentsFraction, c.documents) << c.name;
    EXPECT_DOUBLE_EQ(layout.mainFraction, c.main) << c.name;
    EXPECT_DOUBLE_EQ(layout.consoleFraction, c.console) << c.name;
  }
}

TEST(RoomLayout, TheConsoleShare) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // The share is height over available height, at most 0.8. With no requested height, 80 pixels
  // are used: 80 / 800 is 0.1, and 80 / 90 would be about 0.89, so it is capped. A height that is
  // zero or not finite gives the last argument, 0.2.
  const std::tuple<const char*, std::optional<double>, bool, double, double> cases[] = {
      {"default 80 of 800", std::nullopt, true, 800, 0.1},
      {"expanded 300 of 1000", 300.0, true, 1000, 0.3},
      {"expanded in a 375 high window: capped", 300.0, true, 375, 0.8},
      {"under 100 pixels: capped", std::nullopt, true, 90, 0.8},
      {"no main area: all of it", 300.0, false, 1000, 1},
      {"height not a number: the fallback", std::nullopt, true, nan, 0.2},
      {"infinite height: the fallback", std::nullopt, true, infinity, 0.2},
      {"no height: the fallback", std::nullopt, true, 0, 0.2},
  };
  for (const auto& [name, requested, mainArea, available, share] : cases) {
    EXPECT_DOUBLE_EQ(developerConsolePanelSize(requested, mainArea, available, 0.2), share) << name;
  }
}

TEST(RoomLayout, AConsoleSwitchedOffForgetsItsExpandedHeight) {
  RoomLayout layout;
  layout.consoleHeight = RoomLayout::kConsoleExpandedHeight;
  layout.computeSizes({true, true, true});
  EXPECT_EQ(layout.consoleHeight, RoomLayout::kConsoleExpandedHeight);
  // Hiding the console drops the stored height, so showing it again starts from 80 / 800 = 0.1.
  layout.computeSizes({true, true, false});
  layout.computeSizes({true, true, true});
  EXPECT_DOUBLE_EQ(layout.consoleDefaultSize(true, 800), 0.1) << "back at 80 pixels";
}

// Static, so the client outlives every controller that refers to it.
RoomClient& unconnectedRoom() {
  static RoomClient room(WebSocketClientProtocol::createFactory(QUrl("ws://127.0.0.1:1/rooms/x"), "t"));
  return room;
}

TEST(RoomController, NotifiesOnlyOnAChange) {
  RoomController controller(unconnectedRoom());
  int notified = 0;
  const auto counting = controller.addListener([&] { ++notified; });
  // Both calls set the value the controller already starts with, so the listener must stay silent.
  controller.setShowFilePane(true);
  controller.setShowHiddenFiles(false);
  EXPECT_EQ(notified, 0);
  controller.setShowDebugPane(false);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(controller.showDebugPane());
}

TEST(RoomController, BrowserTurnsBothColumnsTogether) {
  struct Case {
    bool files, participants;
    bool afterFiles, afterParticipants;
  };
  // If either column is shown, the toggle hides both; only when both are hidden does it show both.
  const Case cases[] = {
      {true, true, false, false},
      {false, true, false, false},  // only messaging shown: the whole column goes
      {true, false, false, false},
      {false, false, true, true},
  };
  for (const auto& c : cases) {
    RoomController controller(unconnectedRoom());
    controller.setShowFilePane(c.files);
    controller.setShowParticipants(c.participants);
    controller.toggleBrowser();
    EXPECT_EQ(controller.showFilePane(), c.afterFiles);
    EXPECT_EQ(controller.showParticipants(), c.afterParticipants);
    EXPECT_EQ(controller.browserShown(), c.afterFiles || c.afterParticipants);
  }
}

TEST(RoomPanels, DocumentsPaneStaysWhileADocumentIsActive) {
  RoomController controller(unconnectedRoom());
  controller.setShowPreviewPane(false);
  EXPECT_FALSE(RoomPanels::of(controller, false).documents);
  EXPECT_TRUE(RoomPanels::of(controller, true).documents);
  // The file pane starts shown, so the toggle hides the left column. With no documents pane
  // either, no main area remains.
  controller.toggleBrowser();
  EXPECT_FALSE(RoomPanels::of(controller, false).mainArea());
}

}  // namespace
}  // namespace tandrel::studio
