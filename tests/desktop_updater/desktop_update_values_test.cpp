/*
 * Checks the plain values around desktop updates, without a running controller. Settings become a
 * config, which decides whether checks are possible and what the native side is sent. The answer
 * of that side becomes an update info, and its status text selects the controller's status. State
 * copies and the menu wording are then derived from those values, so a change in the status list
 * reaches several tests here.
 */
#include "desktop_updater/desktop_update_config.h"
#include "desktop_updater/desktop_update_controller.h"
#include "desktop_updater/desktop_update_menu_copy.h"
#include "desktop_updater/desktop_update_platform.h"
#include "desktop_updater/desktop_update_state.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using Status = DesktopUpdateStatus;

TEST(DesktopUpdateConfigTest, SettingsAreTrimmedAndBlankOnesSwitchOff) {
  // Each setting has blanks around it, the feed even a line break, as values from a build script
  // or environment may have.
  auto config = DesktopUpdateConfig::fromSettings("  beta ", " https://example.test/appcast.xml\n", " ");
  EXPECT_EQ(config.channel, "beta");
  ASSERT_TRUE(config.updateUrl);
  EXPECT_EQ(config.updateUrl->toString(), "https://example.test/appcast.xml");
  EXPECT_FALSE(config.debugReadyVersion);
  EXPECT_EQ(config.pollInterval, std::chrono::hours(8));
  EXPECT_EQ(config.toMethodChannelValue(),
            Json({{"updateUrl", "https://example.test/appcast.xml"}, {"channel", "beta"}}));

  auto blank = DesktopUpdateConfig::fromSettings("", "  ", "");
  EXPECT_FALSE(blank.channel);
  EXPECT_FALSE(blank.updateUrl);
  // Missing settings are sent as explicit nulls, so the receiver finds both keys in either case.
  EXPECT_EQ(blank.toMethodChannelValue(), Json({{"updateUrl", nullptr}, {"channel", nullptr}}));

  // The compiled-in defaults: the "com" channel, a feed, no simulation.
  auto built = DesktopUpdateConfig::fromEnvironment();
  EXPECT_EQ(built.channel, "com");
  EXPECT_TRUE(built.updateUrl);
  EXPECT_FALSE(built.debugReadyVersion);
}

TEST(DesktopUpdateConfigTest, OnlyASupportedPlatformWithAFeedOrADebugVersionChecks) {
  const auto feed = DesktopUpdateConfig::fromSettings("com", "https://example.test/a.xml", "");
  const auto debug = DesktopUpdateConfig::fromSettings("com", "", "9.9.9");
  const auto neither = DesktopUpdateConfig::fromSettings("com", "", "");
  // This desktop has no updater.
  EXPECT_FALSE(isDesktopUpdatePlatformSupported());
  EXPECT_FALSE(feed.canCheckForUpdates());
  ScopedDesktopUpdatePlatformSupport supported(true);
  // The override lifts the platform condition, so the remaining results depend on the config
  // alone: a feed or a debug version is enough, and neither is not.
  EXPECT_TRUE(feed.canCheckForUpdates());
  EXPECT_TRUE(debug.canCheckForUpdates());
  EXPECT_FALSE(neither.canCheckForUpdates());
}

TEST(DesktopUpdateInfoTest, ValuesArriveInTheirTextForm) {
  auto info = DesktopUpdateInfo::fromMethodChannelValue(
      Json{{"version", 2}, {"releaseName", nullptr}, {"releaseNotes", "https://example.test/notes"}, {"extra", true}});
  // The number 2 arrives as the text "2", so a sender's loose typing does not fail the update.
  EXPECT_EQ(info.version, "2");
  EXPECT_FALSE(info.releaseName);
  EXPECT_EQ(info.releaseNotes, "https://example.test/notes");
  // A key with no field of its own is still kept in the raw map.
  EXPECT_EQ(info.raw["extra"], true);
  EXPECT_EQ(DesktopUpdateInfo::fromMethodChannelValue(Json::object()).version, "");

  struct Case {
    Json status;
    Status expected;
  };
  // Matching is exact: "Available" with a capital is not "available" and falls to readyToRestart,
  // as does an unknown or missing status.
  for (const auto& c : std::vector<Case>{{"available", Status::updateAvailable},
                                         {"required", Status::updateRequired},
                                         {"Available", Status::readyToRestart},
                                         {"downloaded", Status::readyToRestart},
                                         {nullptr, Status::readyToRestart}}) {
    Json map = {{"version", "2.0"}};
    // A null in the table means that the key is left out of the map, not that it is sent as null.
    if (!c.status.is_null()) map["status"] = c.status;
    EXPECT_EQ(statusForUpdate(DesktopUpdateInfo::fromMethodChannelValue(map)), c.expected) << c.status;
  }
}

TEST(DesktopUpdateStateTest, CopyWithTellsALeftOutFieldFromACleared) {
  DesktopUpdateState state;
  state.status = Status::updateAvailable;
  state.config.channel = "com";
  state.update = DesktopUpdateInfo{"2.0"};
  state.error = std::make_exception_ptr(StateError("old"));

  // Fields not named in the braces keep their value, so changing the status alone leaves the
  // update and the error in place.
  auto kept = state.copyWith({.status = Status::checking});
  EXPECT_EQ(kept.status, Status::checking);
  EXPECT_TRUE(kept.update);
  EXPECT_TRUE(kept.error);
  EXPECT_EQ(kept.config.channel, "com");

  // An empty field would be ambiguous between "leave it" and "remove it", so removal has its own
  // marker.
  auto cleared = state.copyWith({.update = kClearField, .error = kClearField});
  EXPECT_EQ(cleared.status, Status::updateAvailable);
  EXPECT_FALSE(cleared.update);
  EXPECT_FALSE(cleared.error);

  // A null exception pointer also removes the error. The new version is trimmed on reading: " 2.1
  // " gives "2.1".
  auto replaced = state.copyWith({.update = DesktopUpdateInfo{" 2.1 "}, .error = std::exception_ptr()});
  EXPECT_EQ(replaced.newVersion(), "2.1");
  EXPECT_FALSE(replaced.error);
  // The copies above left the source state as it was.
  EXPECT_EQ(state.errorText(), "old");
}

TEST(DesktopUpdateStateTest, StatusNamesAndGroups) {
  EXPECT_EQ(toString(Status::upToDate), "DesktopUpdateStatus.upToDate");
  EXPECT_EQ(desktopUpdateStatusName(Status::readyToRestart), "readyToRestart");
  int busy = 0;
  int pending = 0;
  // Walks the whole enum, which relies on `failed` being its last value and on the values running
  // from 0 without gaps. A status added after it would not be counted.
  for (int i = 0; i <= int(Status::failed); ++i) {
    // Each bool adds 0 or 1, so the sums count the statuses in each group.
    busy += isBusy(Status(i));
    pending += isPendingUpdate(Status(i));
  }
  EXPECT_EQ(busy, 3);
  EXPECT_EQ(pending, 3);
  EXPECT_TRUE(isBusy(Status::downloading));
  EXPECT_TRUE(isPendingUpdate(Status::updateRequired));
}

TEST(DesktopUpdateMenuCopyTest, TitlesAndDescriptionsByStatus) {
  struct Case {
    Status status;
    const char* version;
    const char* title;
    const char* description;
  };
  // The version matters only where an update can be installed: downloading carries "2.0" but shows
  // the general text. A version is trimmed, and a blank one reads like no update at all.
  for (const auto& c : std::vector<Case>{
           {Status::checking, nullptr, "Checking for updates", "Look for a newer desktop app"},
           {Status::downloading, "2.0", "Checking for updates", "Look for a newer desktop app"},
           {Status::restarting, nullptr, "Checking for updates", "Look for a newer desktop app"},
           {Status::readyToRestart, " 2.0 ", "Restart to update", "Studio 2.0 is ready"},
           {Status::readyToRestart, " ", "Restart to update", "A desktop update is ready"},
           {Status::updateAvailable, "2.0", "Install update", "Studio 2.0 is ready"},
           {Status::updateRequired, nullptr, "Install update", "A desktop update is ready"},
           {Status::upToDate, nullptr, "Check for updates", "Studio is up to date"},
           {Status::failed, nullptr, "Check for updates", "Last update check failed"},
           {Status::idle, nullptr, "Check for updates", "Look for a newer desktop app"},
           {Status::unsupported, nullptr, "Check for updates", "Look for a newer desktop app"},
       }) {
    DesktopUpdateState state;
    state.status = c.status;
    // A null version leaves the state without an update, while " " makes an update whose version
    // is blank; the table needs both.
    if (c.version) state.update = DesktopUpdateInfo{c.version};
    auto copy = desktopUpdateMenuCopy(state);
    EXPECT_EQ(copy.title, c.title) << toString(c.status);
    EXPECT_EQ(copy.description, c.description) << toString(c.status);
  }
}

}  // namespace
}  // namespace tandrel::studio
