#pragma once

// The real Tandrel_Studio program run against a loopback platform, for the
// end-to-end tests: a fresh home, temporary and runtime folders, the
// offscreen platform, the browser stand-in as "BROWSER", and App's test
// driver (app/test_driver/studio_test_driver.h) on a local socket.
//
// Requests go to the driver and wait for its answer; `waitFor` polls what
// the window shows until a condition holds (real time, generous bounds: the
// program runs under the sanitizers). Everything the program writes to
// stderr is kept (`log`).

#include "core/json.h"
#include "support/test_support.h"
#include "tools/loopback_platform/loopback_platform.h"

#include <QByteArray>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QRect>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tandrel::testing {

class StudioSession final {
public:
  // Screenshots go into `screenshotFolder` (emptied first).
  StudioSession(loopback::LoopbackPlatform& platform, std::string screenshotFolder);
  ~StudioSession();
  StudioSession(const StudioSession&) = delete;
  StudioSession& operator=(const StudioSession&) = delete;

  // Writes the shared profiles file, starts the program and waits for its
  // driver. After `quit`, starts it again in the same home.
  void start();

  [[nodiscard]] Json state();
  // The state once `until` holds; fails the test (and throws) when it does
  // not within `timeout`.
  Json waitFor(const std::function<bool(const Json& state)>& until, const std::string& what,
               std::chrono::milliseconds timeout = std::chrono::seconds(90));
  void go(const std::string& path);
  // Clicks the shown button of that text through the window, as a pointer does.
  void click(const std::string& buttonText);
  // Presses one key with its modifiers ("Escape", "Ctrl+S") in the window.
  void key(const std::string& keys);
  // Types the text into the widget that has the focus.
  void type(const std::string& text);
  // Where the first shown label of that text lies in the window (and so in
  // its screenshots).
  QRect rectOf(const std::string& text);
  // Saves the window as "<folder>/<name>.png" and returns the picture.
  QImage screenshot(const std::string& name);
  // Closes the window and returns the program's exit code.
  int quit();

  [[nodiscard]] std::string log() const { return log_.toStdString(); }
  [[nodiscard]] const std::string& home() const { return home_; }
  [[nodiscard]] const std::string& screenshotFolder() const { return screenshots_; }

  // Whether any shown text contains `part`.
  [[nodiscard]] static bool shows(const Json& state, const std::string& part);
  [[nodiscard]] static bool hasButton(const Json& state, const std::string& text);

private:
  Json request(Json message);

  loopback::LoopbackPlatform& platform_;
  TempDir dir_;
  std::string home_;
  std::string screenshots_;
  QLocalServer driverServer_;
  QPointer<QLocalSocket> driver_;
  QByteArray driverInput_;
  std::map<std::int64_t, Json> answers_;
  std::int64_t nextId_ = 1;
  QProcess program_;
  QByteArray log_;
};

// True when the picture is missing, empty, or of one colour throughout.
[[nodiscard]] bool isBlank(const QImage& picture);

}  // namespace tandrel::testing
