/*
 * Drives the desktop update controller through checks, polling, restarts and disposal, and
 * compares its status after each step. A fake platform holds each check or restart open until the
 * test answers or fails it, and a fake clock moves the timers, so the order of events is exact and
 * no real time passes. The fixture also records the statuses that listeners hear, which shows
 * transitions that the final state would hide. Two tests outside the fixture cover the real method
 * channel and the lookup of a controller from a view.
 */
#include "desktop_updater/desktop_update_controller.h"

#include "async/clock.h"
#include "desktop_updater/desktop_update_controller_scope.h"
#include "desktop_updater/desktop_update_method_channel.h"
#include "engine/engine_messenger.h"
#include "plugins/desktop_updater_plugin.h"
#include "support/fake_update_platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QObject>

#include <vector>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;
using Status = DesktopUpdateStatus;
using testing::FakeUpdatePlatform;

DesktopUpdateConfig feedConfig() { return DesktopUpdateConfig::fromSettings("com", "https://example.test/a.xml", ""); }

// A controller over a scripted updater on a platform that has one, on the
// fake clock; `statuses` records every state the listeners heard of.
class DesktopUpdateControllerTest : public ::testing::Test {
protected:
  // Replaces the controller and its listener, so a reference from an earlier call dangles
  // afterwards. The platform's call counts and `statuses_` are kept, which lets a test make
  // several controllers and check their combined effect.
  DesktopUpdateController& make(DesktopUpdateConfig config = feedConfig()) {
    controller_ = std::make_unique<DesktopUpdateController>(std::move(config), platform_);
    listening_ = controller_->addListener([this] { statuses_.push_back(controller_->state().status); });
    return *controller_;
  }
  // Moves the clock and then runs the queued continuations, so that what a fired timer set off has
  // taken effect before the next expectation.
  void advance(async::Duration by) {
    clock_.advance(by);
    async::drainMicrotasks();
  }

  // Member order matters: destruction runs backwards, so the subscription and the controller go
  // while the platform, the support override and the clock they may use still exist.
  async::FakeClock clock_;
  async::ScopedClock scopedClock_{clock_};
  ScopedDesktopUpdatePlatformSupport supported_{true};
  std::shared_ptr<FakeUpdatePlatform> platform_ = std::make_shared<FakeUpdatePlatform>();
  std::unique_ptr<DesktopUpdateController> controller_;
  Subscription listening_;
  std::vector<Status> statuses_;
};

TEST_F(DesktopUpdateControllerTest, ChecksFirstThenPollsEveryEightHoursUntilAnUpdateWaits) {
  auto& c = make();
  c.startUpdateChecks();
  c.startPolling();  // a second call arms no second timer
  ASSERT_EQ(platform_->checkCalls(), 1u);
  EXPECT_EQ(c.state().status, Status::checking);
  EXPECT_EQ(platform_->lastArguments, Json({{"updateUrl", "https://example.test/a.xml"}, {"channel", "com"}}));
  // A null answer means that there is no newer version.
  platform_->answerCheck(nullptr);
  EXPECT_EQ(c.state().status, Status::upToDate);

  // Stopping one second short and then adding that second pins the interval at exactly eight
  // hours.
  advance(8h - 1s);
  EXPECT_EQ(platform_->checkCalls(), 1u);
  advance(1s);
  ASSERT_EQ(platform_->checkCalls(), 2u);
  platform_->answerCheck({{"version", "2.0"}, {"status", "available"}, {"releaseNotes", "https://example.test/n"}});
  EXPECT_EQ(c.state().status, Status::updateAvailable);
  EXPECT_EQ(c.state().update->version, "2.0");

  // A pending update stops the polling from asking.
  advance(16h);
  // Two further intervals have passed, yet the count is still 2.
  EXPECT_EQ(platform_->checkCalls(), 2u);
  // The list holds no entry for the skipped polls, so these did not even pass through checking.
  EXPECT_EQ(statuses_, (std::vector<Status>{Status::checking, Status::upToDate, Status::checking,
                                            Status::updateAvailable}));
}

TEST_F(DesktopUpdateControllerTest, StartingDoesNothingWithoutAnUpdaterAFeedOrAnInterval) {
  {
    // The override ends with this block, so the cases below run on a supported platform again.
    ScopedDesktopUpdatePlatformSupport noUpdater(false);
    auto& c = make();
    c.startUpdateChecks();
    EXPECT_FALSE(c.isPolling());
  }
  auto noInterval = feedConfig();
  // With a feed and an updater in place, the zero interval alone has to stop the start, including
  // the first check.
  noInterval.pollInterval = 0s;
  make(noInterval).startUpdateChecks();
  EXPECT_FALSE(controller_->isPolling());
  make(DesktopUpdateConfig::fromSettings("com", "", "")).startUpdateChecks();
  EXPECT_FALSE(controller_->isPolling());
  // A whole day would bring out a timer armed by mistake. The empty `statuses_` covers the three
  // controllers made here.
  advance(24h);
  EXPECT_EQ(platform_->checkCalls(), 0u);
  EXPECT_EQ(controller_->state().status, Status::idle);
  EXPECT_TRUE(statuses_.empty());
}

TEST_F(DesktopUpdateControllerTest, AForcedCheckReportsWhyItCannotRun) {
  {
    ScopedDesktopUpdatePlatformSupport noUpdater(false);
    auto& c = make();
    testing::waitFor(c.checkAndDownloadInBackground());
    EXPECT_EQ(c.state().status, Status::unsupported);
    // A debug version does not make up for a platform without an updater.
    auto& debug = make(DesktopUpdateConfig::fromSettings("com", "", "9.9.9"));
    testing::waitFor(debug.checkAndDownloadInBackground());
    EXPECT_EQ(debug.state().status, Status::unsupported);
  }
  // Here the platform is supported but there is nothing to check against, which is reported as
  // disabled, not unsupported.
  auto& c = make(DesktopUpdateConfig::fromSettings("com", "", ""));
  testing::waitFor(c.checkAndDownloadInBackground());
  EXPECT_EQ(c.state().status, Status::disabled);
  EXPECT_EQ(platform_->checkCalls(), 0u);
}

TEST_F(DesktopUpdateControllerTest, CallersShareTheRunningCheck) {
  auto& c = make();
  auto first = c.checkAndDownloadInBackground();
  // The second call joins the check in flight: the platform is asked once, and its one answer
  // completes both futures.
  auto second = c.checkAndDownloadInBackground();
  EXPECT_EQ(platform_->checkCalls(), 1u);
  EXPECT_FALSE(first.isDone());
  platform_->answerCheck({{"version", "2.0"}});
  EXPECT_TRUE(first.isDone());
  EXPECT_TRUE(second.isDone());
  // An answer without a status counts as an update that is already downloaded.
  EXPECT_EQ(c.state().status, Status::readyToRestart);
  // The next call starts a new check.
  c.checkAndDownloadInBackground().ignore();
  EXPECT_EQ(platform_->checkCalls(), 2u);
}

TEST_F(DesktopUpdateControllerTest, AFailureKeepsTheUpdateAndANullResultClearsIt) {
  auto& c = make();
  c.checkAndDownloadInBackground().ignore();
  // Gives the controller a known update, so that the failure below has something to keep.
  platform_->answerCheck({{"version", "2.0"}, {"status", "required"}});
  EXPECT_EQ(c.state().status, Status::updateRequired);

  auto failing = c.checkAndDownloadInBackground();
  platform_->failCheck(std::make_exception_ptr(StateError("feed unreachable")));
  EXPECT_FALSE(failing.hasError());  // a check never fails its callers
  EXPECT_EQ(c.state().status, Status::failed);
  EXPECT_EQ(c.state().errorText(), "feed unreachable");
  // A failed check says nothing about the update found earlier, so that one stays.
  EXPECT_EQ(c.state().update->version, "2.0");

  c.checkAndDownloadInBackground().ignore();
  EXPECT_EQ(c.state().status, Status::checking);
  // The old error goes as soon as a new check starts, before its answer is known.
  EXPECT_FALSE(c.state().error);
  platform_->answerCheck(nullptr);
  EXPECT_EQ(c.state().status, Status::upToDate);
  EXPECT_FALSE(c.state().update);
}

TEST_F(DesktopUpdateControllerTest, ARestartThatReturnsIsUndoneAfterThreeSeconds) {
  auto& c = make();
  // The first pass runs in the idle state. The check at its end, answered with null, brings the
  // controller to upToDate for the second pass, so both quiet states are shown to ignore a
  // restart.
  for (auto quiet : {Status::idle, Status::upToDate}) {
    EXPECT_EQ(c.state().status, quiet);
    c.restartToUpdate().ignore();
    EXPECT_TRUE(platform_->restarts.empty());
    c.checkAndDownloadInBackground().ignore();
    platform_->answerCheck(nullptr);
  }
  c.checkAndDownloadInBackground().ignore();
  platform_->answerCheck({{"version", "2.0"}});
  // Drops the statuses of the setup so that the final comparison sees the restart alone.
  statuses_.clear();

  auto restart = c.restartToUpdate();
  EXPECT_EQ(c.state().status, Status::restarting);
  c.restartToUpdate().ignore();  // restarting is not pending: nothing
  ASSERT_EQ(platform_->restarts.size(), 1u);
  // The platform call returns without an error although the app is still running. The future is
  // done at once, but the status waits for the timer.
  platform_->answerRestart();
  EXPECT_TRUE(restart.isDone());
  // One millisecond short of three seconds the status must still hold; the next millisecond undoes
  // it and the update is kept.
  advance(3s - 1ms);
  EXPECT_EQ(c.state().status, Status::restarting);
  advance(1ms);
  EXPECT_EQ(c.state().status, Status::readyToRestart);
  EXPECT_EQ(c.state().update->version, "2.0");
  EXPECT_EQ(statuses_, (std::vector<Status>{Status::restarting, Status::readyToRestart}));
}

TEST_F(DesktopUpdateControllerTest, ARefusedRestartRestoresThePendingStatusWithTheError) {
  auto& c = make();
  c.checkAndDownloadInBackground().ignore();
  platform_->answerCheck({{"version", "2.0"}, {"status", "available"}});
  c.restartToUpdate().ignore();
  // A refusal restores the status at once, without the three-second wait, and to updateAvailable
  // as it was before, not to readyToRestart.
  platform_->answerRestart(std::make_exception_ptr(StateError("relaunch refused")));
  EXPECT_EQ(c.state().status, Status::updateAvailable);
  EXPECT_EQ(c.state().errorText(), "relaunch refused");
  // Past the three seconds, no leftover timer may change the status again.
  advance(5s);
  EXPECT_EQ(c.state().status, Status::updateAvailable);
}

TEST_F(DesktopUpdateControllerTest, TheSimulatedCheckAndRestartNeverCallTheUpdater) {
  // A feed is set as well, so this also shows that the debug version takes precedence. Its
  // surrounding spaces are trimmed.
  auto& c = make(DesktopUpdateConfig::fromSettings("com", "https://example.test/a.xml", " 9.9.9 "));
  auto done = c.checkAndDownloadInBackground();
  EXPECT_EQ(c.state().status, Status::checking);
  // The simulated check spends 250 ms checking and 500 ms downloading, so it is ready 750 ms after
  // the call.
  advance(250ms);
  EXPECT_EQ(c.state().status, Status::downloading);
  advance(499ms);
  EXPECT_EQ(c.state().status, Status::downloading);
  advance(1ms);
  EXPECT_EQ(c.state().status, Status::readyToRestart);
  EXPECT_TRUE(done.isDone());
  EXPECT_EQ(c.state().update->version, "9.9.9");
  EXPECT_EQ(c.state().update->releaseName, "Debug update");
  EXPECT_FALSE(c.state().update->releaseNotes);

  c.restartToUpdate().ignore();
  EXPECT_EQ(c.state().status, Status::restarting);
  // The simulated restart ends as if the new version were running: up to date, with no update
  // left.
  advance(250ms);
  EXPECT_EQ(c.state().status, Status::upToDate);
  EXPECT_FALSE(c.state().update);
  EXPECT_EQ(platform_->checkCalls(), 0u);
  EXPECT_TRUE(platform_->restarts.empty());
}

TEST_F(DesktopUpdateControllerTest, ADisposedControllerDropsEveryLaterChange) {
  auto& c = make();
  c.startUpdateChecks();
  // Disposed while the first check is still open, so the answer below arrives too late and the
  // status stays at checking.
  c.dispose();
  EXPECT_FALSE(c.isPolling());
  platform_->answerCheck({{"version", "2.0"}});
  EXPECT_EQ(c.state().status, Status::checking);
  advance(24h);
  EXPECT_EQ(platform_->checkCalls(), 1u);
  // Only the change made before the disposal was heard.
  EXPECT_EQ(statuses_, std::vector<Status>{Status::checking});

  // A restore still waiting when the controller goes changes nothing.
  auto& next = make();
  next.checkAndDownloadInBackground().ignore();
  platform_->answerCheck({{"version", "2.0"}});
  next.restartToUpdate().ignore();
  platform_->answerRestart();
  next.dispose();
  // This is the moment at which the restore would have run; the status stays at restarting.
  advance(3s);
  EXPECT_EQ(next.state().status, Status::restarting);
}

TEST_F(DesktopUpdateControllerTest, AListenerThatThrowsDoesNotFailTheCheck) {
  auto& c = make();
  auto throwing = c.addListener([] { throw StateError("listener broke"); });
  // The listener's error has no caller to go to, so it is caught here as an uncaught one. The last
  // expectation shows that it was reported and not swallowed.
  async::UncaughtErrorCapture capture;
  auto check = c.checkAndDownloadInBackground();
  platform_->answerCheck(nullptr);
  EXPECT_FALSE(check.hasError());
  EXPECT_EQ(c.state().status, Status::upToDate);
  EXPECT_TRUE(capture.contains("listener broke"));
}

// The real channel to the native plugin of this desktop, which has no
// updater: its error becomes the failed status with its text.
TEST(DesktopUpdateMethodChannelTest, AChannelErrorIsAFailedCheckWithItsText) {
  ScopedDesktopUpdatePlatformSupport supported(true);
  engine::EngineMessenger messenger;
  auto platform = std::make_shared<MethodChannelDesktopUpdatePlatform>(
      engine::MethodChannel(kDesktopUpdaterChannel, messenger.appEnd()));
  // No plugin is attached to the messenger's platform end yet, so the call finds no handler. This
  // half has to come before the plugin is created.
  DesktopUpdateController missing(feedConfig(), platform);
  testing::waitFor(missing.checkAndDownloadInBackground());
  EXPECT_EQ(missing.state().status, Status::failed);
  EXPECT_EQ(missing.state().errorText(),
            "No implementation found for method checkAndDownloadUpdate on channel tandrel_desktop_updater");

  // From here the same channel reaches a plugin, which answers with an error of its own; the text
  // now carries its code, message and details.
  plugins::TandrelDesktopUpdaterPlugin plugin(messenger.platformEnd());
  DesktopUpdateController controller(feedConfig(), platform);
  testing::waitFor(controller.checkAndDownloadInBackground());
  EXPECT_EQ(controller.state().status, Status::failed);
  EXPECT_EQ(controller.state().errorText(),
            "PlatformException(unsupported, Desktop updates are not supported on this platform, null)");
}

TEST(DesktopUpdateControllerScopeTest, ViewsFindTheNearestScopeAboveThem) {
  // Parents are declared first so that the children are destroyed first; otherwise a parent would
  // delete a child that lives on the stack.
  QObject root;
  QObject page(&root);
  QObject view(&page);
  EXPECT_FALSE(DesktopUpdateControllerScope::maybeOf(&view));
  auto controller = std::make_shared<DesktopUpdateController>(feedConfig());
  // The scope is handed to its parent object, so the test does not delete it.
  new DesktopUpdateControllerScope(controller, &root);
  EXPECT_EQ(DesktopUpdateControllerScope::maybeOf(&view), controller);
  // The search begins at the object itself, not at its parent.
  EXPECT_EQ(DesktopUpdateControllerScope::maybeOf(&root), controller);
  auto inner = std::make_shared<DesktopUpdateController>(feedConfig());
  new DesktopUpdateControllerScope(inner, &page);
  // Both scopes are now above the view, and the one on the page is nearer than the one on the
  // root.
  EXPECT_EQ(DesktopUpdateControllerScope::maybeOf(&view), inner);
}

}  // namespace
}  // namespace tandrel::studio
