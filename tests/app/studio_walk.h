#pragma once

// The walks of the end-to-end tests: a walk is a list of steps, each acting
// through the session and waiting until its screen shows what it is about;
// after each step the walk takes the screenshot under the step's name and
// checks it (not blank, no alert it did not expect, no error toast, no
// uncaught error in the program's log). Each test file starts its own walks.

#include "studio_session.h"
#include "tools/loopback_platform/loopback_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tandrel::testing {

struct Walk {
  loopback::LoopbackPlatform& platform;
  StudioSession& session;

  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }
  [[nodiscard]] const std::string& operations() const { return platform.data().projects.at(1).id; }
  [[nodiscard]] std::string userLine() const {
    const auto& user = platform.data().user;
    return user.displayName() + " <" + user.email + ">";
  }
};

struct Step {
  std::string name;
  std::function<void(Walk&)> run;
  // The alert text the step's screen shows on purpose (empty: no alert).
  std::string expectedAlert = {};
};

inline std::string screenshotFolder() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return std::string(TANDREL_SCREENSHOT_DIR) + "/" + name;
}

// The screenshot of a step's screen under `name`, checked as every walk's
// are: not blank, no alert but the one expected, no error toast, no uncaught
// error in the program's log.
inline QImage checkedScreenshot(StudioSession& session, const std::string& name, const std::string& expectedAlert = {}) {
  const QImage picture = session.screenshot(name);
  EXPECT_FALSE(isBlank(picture)) << name << ": the screenshot is empty or of one colour";
  const Json state = session.state();
  const Json& alerts = state["alerts"];
  if (expectedAlert.empty()) {
    EXPECT_TRUE(alerts.empty()) << name << ": an alert is shown: " << alerts.dump();
  } else {
    EXPECT_EQ(alerts.size(), 1u) << name << ": " << state.dump(2);
    if (alerts.size() == 1) {
      EXPECT_NE(alerts[0]["text"].get<std::string>().find(expectedAlert), std::string::npos) << alerts.dump();
    }
  }
  for (const Json& toast : state["toasts"]) {
    EXPECT_NE(toast["variant"], "destructive") << name << ": an error toast is shown: " << toast.dump();
  }
  EXPECT_EQ(session.log().find("Uncaught error"), std::string::npos) << name << ":\n" << session.log();
  return picture;
}

inline void checkScreen(Walk& walk, std::size_t index, const Step& step) {
  const std::string name = (index < 9 ? "0" : "") + std::to_string(index + 1) + "-" + step.name;
  (void)checkedScreenshot(walk.session, name, step.expectedAlert);
}

// Clicks the button (or the list row) of that text once it shows: a list
// that reloads makes its rows again.
inline void pressWhenShown(StudioSession& session, const std::string& text) {
  session.waitFor([&](const Json& s) { return StudioSession::hasButton(s, text) || StudioSession::shows(s, text); },
                  "\"" + text + "\"");
  session.click(text);
}

inline void runWalk(Walk& walk, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + steps[i].name);
    steps[i].run(walk);
    checkScreen(walk, i, steps[i]);
    if (::testing::Test::HasFailure()) return;
  }
}

inline bool showsPage(const Json& state, const std::string& page) { return state["placeholder"] == Json(page); }

// Steps shared by the walks.
// The project page's room list: its filter field is there once the page
// has the project and its tab.
inline bool showsRoomList(const Json& state, const std::string& projectId) {
  const std::string location = state["location"].is_string() ? state["location"].get<std::string>() : "";
  return location.rfind("/projects/" + projectId, 0) == 0 && StudioSession::shows(state, "Filter rooms");
}

// The landing: "/" goes on to the first project the platform lists.
inline void waitForSignedInHome(Walk& w) {
  w.session.waitFor([&](const Json& s) { return showsRoomList(s, w.research()); },
                    "the landing on the first project's rooms");
}

}  // namespace tandrel::testing
