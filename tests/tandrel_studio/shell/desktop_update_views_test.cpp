/*
 * Checks how the state of a desktop update turns into words and widgets. The pure text functions
 * are tested with hand-made states. The dialog and the banners run on a real controller over a
 * fake platform: a test starts a check, answers it through the platform and reads what the view
 * then shows. Time that the controller waits for comes from a fake clock, while slides either run
 * in the real event loop or are ended by finishAnimations().
 */
#include "tandrel_studio/shell/desktop_update_check_dialog.h"
#include "tandrel_studio/shell/desktop_update_restart_banner.h"
#include "tandrel_studio/shell/studio_desktop_update_banner.h"

#include "async/clock.h"
#include "shell_test_support.h"
#include "support/fake_update_platform.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace tandrel::studio {
namespace {

using Status = DesktopUpdateStatus;
using shell_test::buttonWithText;
using shell_test::openDialog;

// The update info exists only if at least one of the three values is given. An empty version is
// therefore not the same as none: it yields an update whose version is blank, and the texts have
// to cope with both.
DesktopUpdateState stateWith(Status status, std::optional<std::string> version = std::nullopt,
                             std::optional<std::string> releaseName = std::nullopt,
                             std::optional<std::string> notes = std::nullopt) {
  DesktopUpdateState state;
  state.status = status;
  if (version || releaseName || notes) {
    DesktopUpdateInfo info;
    info.version = version.value_or("");
    info.releaseName = releaseName;
    info.releaseNotes = notes;
    state.update = info;
  }
  return state;
}

// An unfinished check and a running download both read as checking, whatever else the state says.
// Versions are trimmed, so " 2.0 " gives "Tandrel Studio 2.0", and a blank one gives "A newer
// version of Tandrel Studio". When up to date, the current version is named only if it is known.
TEST(DesktopUpdateDialogCopyTest, TitlesDescriptionsAndButtonsByState) {
  const QString app = "Tandrel Studio";
  struct Case {
    DesktopUpdateState state;
    bool finished;
    std::optional<QString> current;
    const char* title;
    const char* description;
    std::vector<QString> buttons;
  };
  auto failed = stateWith(Status::failed);
  // The message of the stored exception becomes the dialog's description; a failure without one
  // falls back to "Try again later."
  failed.error = std::make_exception_ptr(StateError("feed unreachable"));
  const std::vector<Case> cases = {
      {stateWith(Status::upToDate), false, std::nullopt, "Checking for updates...",
       "Looking for a newer version of Tandrel Studio.", {"Checking..."}},
      {stateWith(Status::downloading, "2.0"), true, std::nullopt, "Checking for updates...",
       "Looking for a newer version of Tandrel Studio.", {"Checking..."}},
      {stateWith(Status::readyToRestart, " 2.0 "), true, std::nullopt, "Update ready",
       "Tandrel Studio 2.0 is ready to install.", {"Later", "Restart now"}},
      {stateWith(Status::updateRequired, ""), true, std::nullopt, "Update required",
       "A newer version of Tandrel Studio is ready to install.", {"Later", "Install update"}},
      {stateWith(Status::updateAvailable, "2.1"), true, std::nullopt, "Update available",
       "Tandrel Studio 2.1 is ready to install.", {"Later", "Install update"}},
      {failed, true, std::nullopt, "Unable to check for updates", "feed unreachable", {"OK"}},
      {stateWith(Status::failed), true, std::nullopt, "Unable to check for updates", "Try again later.", {"OK"}},
      {stateWith(Status::unsupported), true, std::nullopt, "Updates are unavailable",
       "Tandrel Studio updates are only available in the macOS and Windows desktop apps.", {"OK"}},
      {stateWith(Status::disabled), true, std::nullopt, "Update checks are off",
       "Tandrel Studio was not built with an update feed for this platform.", {"OK"}},
      {stateWith(Status::idle), true, std::nullopt, "You're up to date!",
       "Tandrel Studio is currently the newest version available.", {"OK"}},
      {stateWith(Status::upToDate), true, QString("1.4.0"), "You're up to date!",
       "Tandrel Studio 1.4.0 is currently the newest version available.", {"OK"}},
  };
  for (const auto& c : cases) {
    const auto copy = desktopUpdateDialogCopy(c.state, c.finished, app, c.current);
    // The description is printed with a failure because it tells which case broke.
    EXPECT_EQ(copy.title, c.title) << c.description;
    EXPECT_EQ(copy.description, c.description);
    std::vector<QString> labels;
    for (const auto& b : copy.buttons) labels.push_back(b.label);
    EXPECT_EQ(labels, c.buttons) << c.description;
    EXPECT_EQ(copy.alert, c.state.status == Status::failed);
  }
}

// The order of the members matters. The fake clock must exist before the scope that installs it,
// and the platform before the controller that is built on it. The window is declared last and so
// is destroyed first, with any dialog still below it.
class DesktopUpdateViewsTest : public ::testing::Test {
protected:
  DesktopUpdateViewsTest() {
    window_.resize(900, 600);
    window_.show();
  }
  // Starts a check and then answers it, in that order, since the platform needs an open check to
  // answer. The new state is in place on return, and calling it again stands for a later check
  // with another result. The future is ignored because the tests look at the state instead.
  void found(const Json& result) {
    controller_->checkAndDownloadInBackground().ignore();
    platform_->answerCheck(result);
  }

  async::FakeClock clock_;
  async::ScopedClock scopedClock_{clock_};
  ScopedDesktopUpdatePlatformSupport supported_{true};
  std::shared_ptr<tandrel::testing::FakeUpdatePlatform> platform_ =
      std::make_shared<tandrel::testing::FakeUpdatePlatform>();
  std::shared_ptr<DesktopUpdateController> controller_ = std::make_shared<DesktopUpdateController>(
      DesktopUpdateConfig::fromSettings("com", "https://example.test/a.xml", ""), platform_);
  QWidget window_;
};

TEST_F(DesktopUpdateViewsTest, TheDialogChecksWhenQuietAndShowsTheOutcome) {
  auto closed = showDesktopUpdateCheckDialog(&window_, controller_);
  auto* dialog = openDialog(&window_);
  ASSERT_TRUE(dialog);
  // No update was pending, so opening the dialog started the check by itself.
  EXPECT_EQ(platform_->checkCalls(), 1u);
  // The first label found in the dialog is its title.
  EXPECT_EQ(dialog->findChild<QLabel*>()->text(), "Checking for updates...");
  auto* checking = buttonWithText(dialog, "Checking...");
  ASSERT_TRUE(checking);
  // The only button while checking is a disabled one that shows the progress.
  EXPECT_FALSE(checking->isEnabled());

  platform_->failCheck(std::make_exception_ptr(StateError("feed unreachable")));
  // The dialog takes up the failed check only when events have been processed.
  QApplication::processEvents();
  EXPECT_EQ(dialog->findChild<QLabel*>()->text(), "Unable to check for updates");
  EXPECT_EQ(dialog->property("variant").toString(), "alert");
  buttonWithText(dialog, "OK")->click();
  // The future completes when the dialog has closed, not when the check ends.
  tandrel::testing::waitFor(closed);
  EXPECT_FALSE(openDialog(&window_));
}

TEST_F(DesktopUpdateViewsTest, APendingUpdateIsOfferedAtOnceAndInstallClosesFirst) {
  // This check is the one counted below; opening the dialog must not add a second.
  found({{"version", "2.0"}, {"status", "available"}});
  auto closed = showDesktopUpdateCheckDialog(&window_, controller_);
  auto* dialog = openDialog(&window_);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(platform_->checkCalls(), 1u);  // no new check
  EXPECT_EQ(dialog->findChild<QLabel*>()->text(), "Update available");
  ASSERT_TRUE(buttonWithText(dialog, "Later"));
  buttonWithText(dialog, "Install update")->click();
  // Read right after the click, with no events run between: the dialog is already closed and the
  // platform has its one restart request.
  EXPECT_FALSE(dialog->isOpen());
  EXPECT_EQ(controller_->state().status, Status::restarting);
  EXPECT_EQ(platform_->restarts.size(), 1u);
  tandrel::testing::waitFor(closed);
}

TEST(DesktopUpdateBannerTextTest, KeysTitlesLabelsAndNotes) {
  // The key is the status, a dash and the trimmed version. A blank version gives way to the
  // trimmed release name, and with neither the status stands alone without a dash.
  EXPECT_EQ(desktopUpdateKey(stateWith(Status::readyToRestart, " 2.0 ")), "readyToRestart-2.0");
  EXPECT_EQ(desktopUpdateKey(stateWith(Status::readyToRestart, "", " Spring ")), "readyToRestart-Spring");
  EXPECT_EQ(desktopUpdateKey(stateWith(Status::readyToRestart)), "readyToRestart");

  const std::optional<QString> app = QString("Tandrel Studio");
  EXPECT_EQ(desktopUpdateBannerTitle(stateWith(Status::updateRequired), std::nullopt), "Update is required");
  EXPECT_EQ(desktopUpdateBannerTitle(stateWith(Status::updateRequired), app), "Tandrel Studio update is required");
  EXPECT_EQ(desktopUpdateBannerTitle(stateWith(Status::updateAvailable), std::nullopt), "Update is available");
  EXPECT_EQ(desktopUpdateBannerTitle(stateWith(Status::readyToRestart, "2.0"), std::nullopt), "Update 2.0 is ready");
  EXPECT_EQ(desktopUpdateBannerTitle(stateWith(Status::readyToRestart, "2.0"), app), "Tandrel Studio 2.0 is ready");
  // A release name is used as the whole title, without the app's name around it, but only when the
  // version is blank.
  EXPECT_EQ(desktopUpdateBannerTitle(stateWith(Status::readyToRestart, "", " Spring "), app), "Spring");
  EXPECT_EQ(desktopUpdateBannerTitle(stateWith(Status::readyToRestart), app), "Tandrel Studio update is ready");
  EXPECT_EQ(desktopUpdateBannerSubtitle(stateWith(Status::readyToRestart), std::nullopt),
            "The update will finish installing when the app restarts.");
  EXPECT_EQ(desktopUpdateBannerSubtitle(stateWith(Status::readyToRestart), app),
            "The update will finish installing when Tandrel Studio restarts.");
  EXPECT_EQ(desktopUpdateBannerSubtitle(stateWith(Status::updateRequired), app),
            "Install the required update to continue on the latest version.");

  // The flag picks the short label for a narrow bar, and each status has its own pair.
  EXPECT_EQ(desktopUpdateActionLabel(Status::readyToRestart, true), "Restart");
  EXPECT_EQ(desktopUpdateActionLabel(Status::readyToRestart, false), "Restart now");
  EXPECT_EQ(desktopUpdateActionLabel(Status::updateRequired, true), "Update");
  EXPECT_EQ(desktopUpdateActionLabel(Status::updateRequired, false), "Update now");
  EXPECT_EQ(desktopUpdateActionLabel(Status::updateAvailable, true), "Install");
  EXPECT_EQ(desktopUpdateActionLabel(Status::updateAvailable, false), "Install update");

  // Only http and https addresses count as a link, after trimming. Plain text, blanks and other
  // schemes such as file or javascript give no address, and the bar then has nothing to open.
  for (const auto& [notes, link] : std::vector<std::pair<std::string, bool>>{{"https://example.test/notes", true},
                                                                             {" http://example.test/n ", true},
                                                                             {"notes.txt", false},
                                                                             {"ftp://example.test/n", false},
                                                                             {"file:///etc/passwd", false},
                                                                             {"javascript:alert(1)", false},
                                                                             {"  ", false}}) {
    EXPECT_EQ(desktopUpdateReleaseNotesUri(stateWith(Status::updateAvailable, "2", std::nullopt, notes)).has_value(),
              link)
        << notes;
  }
}

// The widths stand on both sides of each limit. From 420 the notes button appears, from 640 the
// labels are the long ones, and from 720 the bar grows from 52 to 64 pixels to hold a subtitle.
TEST_F(DesktopUpdateViewsTest, TheBarChangesWithTheWidth) {
  // The release notes must be a link here, or no width would show a notes button.
  found({{"version", "2.0"}, {"status", "available"}, {"releaseNotes", "https://example.test/notes"}});
  StudioDesktopUpdateBanner studio(controller_);
  studio.show();
  auto* banner = studio.banner();
  struct Band {
    int width;
    int height;
    const char* notes;  // none: no notes button
    const char* action;
    bool subtitle;
  };
  for (const auto& band : std::vector<Band>{{400, 52, nullptr, "Install", false},
                                            {419, 52, nullptr, "Install", false},
                                            {420, 52, "Notes", "Install", false},
                                            {639, 52, "Notes", "Install", false},
                                            {640, 52, "What's new", "Install update", false},
                                            {719, 52, "What's new", "Install update", false},
                                            {720, 64, "What's new", "Install update", true},
                                            {1280, 64, "What's new", "Install update", true}}) {
    studio.resize(band.width, 80);
    QApplication::processEvents();
    // Ends the slide at once, so that the height is compared at its final value and not on the way
    // there.
    banner->finishAnimations();
    ASSERT_TRUE(banner->bar()) << band.width;
    auto* bar = banner->bar();
    EXPECT_EQ(banner->targetHeight(), band.height) << band.width;
    EXPECT_EQ(banner->height(), band.height) << band.width;
    EXPECT_EQ(bar->width(), band.width);
    EXPECT_EQ(bar->title(), "Update is available");
    if (band.notes) {
      ASSERT_TRUE(bar->notesButton()) << band.width;
      EXPECT_EQ(bar->notesButton()->text(), band.notes);
    } else {
      EXPECT_FALSE(bar->notesButton()) << band.width;
    }
    EXPECT_EQ(bar->actionButton()->text(), band.action);
    // The icon goes with the long label: the short "Install" has none.
    EXPECT_EQ(bar->actionButton()->icon().isNull(), QString(band.action) == "Install") << band.width;
    // At 719 the bar already has the long labels but still no subtitle, so the two limits are
    // separate.
    EXPECT_EQ(bar->subtitle().isEmpty(), !band.subtitle) << band.width;
  }
  controller_->dispose();
}

TEST_F(DesktopUpdateViewsTest, ADismissedBarStaysAwayForItsUpdateOnly) {
  found({{"version", "2.0"}, {"status", "available"}});
  DesktopUpdateRestartBanner banner(controller_);
  banner.resize(800, 64);
  banner.show();
  EXPECT_TRUE(banner.isBarVisible());
  // Closing remembers the key of the update shown. The bar counts as hidden at once, though its
  // widget stays until the slide out is over.
  banner.bar()->closeButton()->click();
  EXPECT_FALSE(banner.isBarVisible());
  EXPECT_EQ(banner.dismissedKey(), "updateAvailable-2.0");
  banner.finishAnimations();
  EXPECT_EQ(banner.height(), 0);
  // Once the slide has ended the bar itself is gone, so bar() must be checked before use.
  EXPECT_FALSE(banner.bar());

  // The same version gives the same key, "updateAvailable-2.0", and the bar stays away. Version
  // 2.1 gives a new key, which the remembered one does not match.
  found({{"version", "2.0"}, {"status", "available"}});
  EXPECT_FALSE(banner.isBarVisible());
  found({{"version", "2.1"}, {"status", "available"}});
  EXPECT_TRUE(banner.isBarVisible());

  // The restart hides the bar; the restore 3 s later brings it back.
  banner.bar()->actionButton()->click();
  EXPECT_EQ(controller_->state().status, Status::restarting);
  // The bar hides because of the restarting status and not through a dismissal, so the same update
  // can show again afterwards.
  EXPECT_FALSE(banner.isBarVisible());
  platform_->answerRestart();
  // The three seconds pass on the fake clock, without real waiting.
  clock_.advance(std::chrono::seconds(3));
  EXPECT_TRUE(banner.isBarVisible());
  controller_->dispose();
}

TEST_F(DesktopUpdateViewsTest, TheBarSlidesInAndThePagesMakeRoomForIt) {
  DesktopUpdateRestartBanner banner(controller_);
  // The banner starts with no height, and with no update it takes no room from the page below.
  banner.resize(800, 0);
  banner.show();
  EXPECT_EQ(banner.height(), 0);
  found({{"version", "2.0"}, {"status", "available"}});
  // A QPointer turns null when its widget is deleted, which lets the end of the test see that the
  // bar has really gone.
  QPointer<DesktopUpdateRestartBar> bar = banner.bar();
  ASSERT_TRUE(bar);
  // The slide has only begun when the update arrives; the height and the progress reach their ends
  // in the event loop.
  EXPECT_LT(bar->progress(), 1);
  ASSERT_TRUE(tandrel::testing::pumpUntil([&] { return banner.height() == 64 && bar->progress() == 1; }));
  EXPECT_EQ(bar->y(), 0);
  banner.dismiss();
  // Both must hold: the room is given back and the bar is deleted.
  ASSERT_TRUE(tandrel::testing::pumpUntil([&] { return banner.height() == 0 && !bar; }));
  controller_->dispose();
}

TEST_F(DesktopUpdateViewsTest, ANamelessUpdateIsKeyedByItsStatusAlone) {
  // An answer without version or status counts as ready to restart, as the title and the key below
  // show.
  found(Json::object());
  DesktopUpdateRestartBanner banner(controller_);
  banner.resize(800, 64);
  banner.show();
  EXPECT_EQ(banner.bar()->title(), "Update is ready");
  banner.dismiss();
  EXPECT_EQ(banner.dismissedKey(), "readyToRestart");
  // This answer carries release notes, but they are no part of the key. It is again
  // "readyToRestart", so the earlier dismissal still applies and the bar stays hidden.
  found({{"releaseNotes", "https://example.test/n"}});
  EXPECT_FALSE(banner.isBarVisible());
  controller_->dispose();
}

}  // namespace
}  // namespace tandrel::studio
