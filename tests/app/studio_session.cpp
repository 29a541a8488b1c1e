/*
 * Runs the studio program as a child process and drives it with JSON messages, one per line, over
 * a local socket on which the test listens and the program connects. `start` must have succeeded
 * before any other request; `state`, `waitFor`, the input calls and `screenshot` then all pass
 * through `request`. The socket and output handlers fill `answers_` and `log_` while Qt events are
 * processed, so waiting is done by pumping events until a condition holds. A failed wait or an
 * error answer both records a test failure and throws, which ends the step that asked.
 */
#include "studio_session.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tandrel::testing {

namespace {

// Bounds both the wait for the driver to connect and the wait for each single answer.
constexpr auto kAnswerTimeout = std::chrono::seconds(60);

// An existing folder is accepted. Empty `permissions` leave the mode the system gives a new
// folder.
void makeFolder(const std::string& path, QFile::Permissions permissions = {}) {
  if (!QDir().mkpath(QString::fromStdString(path))) throw std::runtime_error("cannot create " + path);
  if (permissions) QFile::setPermissions(QString::fromStdString(path), permissions);
}

}  // namespace

bool isBlank(const QImage& picture) {
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return true;
  // In ARGB32 each pixel is one 32-bit `QRgb`, which is what lets the loop read a scan line as a
  // plain array. Alpha is part of the comparison.
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] != first) return false;
    }
  }
  return true;
}

// `home_` is built from `dir_`, so `dir_` has to stay declared before it. `platform_` is only a
// reference: the platform must outlive the session.
StudioSession::StudioSession(loopback::LoopbackPlatform& platform, std::string screenshotFolder)
    : platform_(platform), home_(dir_.file("home")), screenshots_(std::move(screenshotFolder)) {
  QDir(QString::fromStdString(screenshots_)).removeRecursively();
  makeFolder(screenshots_);
  makeFolder(home_);
  makeFolder(dir_.file("tmp"));
  // The XDG rules want the runtime folder open to its owner alone, hence mode 0700.
  makeFolder(dir_.file("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QObject::connect(&program_, &QProcess::readyReadStandardError, &program_,
                   [this] { log_ += program_.readAllStandardError(); });
  QObject::connect(&program_, &QProcess::readyReadStandardOutput, &program_,
                   [this] { log_ += program_.readAllStandardOutput(); });
  QObject::connect(&driverServer_, &QLocalServer::newConnection, &driverServer_, [this] {
    QLocalSocket* socket = driverServer_.nextPendingConnection();
    // One driver at a time: while `driver_` is set, a further connection is left unused.
    if (!socket || driver_) return;
    driver_ = socket;
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this] {
      driverInput_ += driver_->readAll();
      qsizetype end;
      // A read may end in the middle of a line or hold several. From `{"id":1}\n{"id"` the loop
      // takes the first answer and leaves `{"id"` in the buffer until the rest arrives.
      while ((end = driverInput_.indexOf('\n')) >= 0) {
        const QByteArray line = driverInput_.left(end);
        driverInput_.remove(0, end + 1);
        // With exceptions turned off, bad JSON gives a discarded value, which is no object and so
        // is skipped by the next check.
        Json answer = Json::parse(line.begin(), line.end(), nullptr, false);
        if (!answer.is_object()) continue;
        const auto id = answer.find("id");
        if (id == answer.end() || !id->is_number_integer()) continue;
        // Copied out before the move, because `id` points into `answer`.
        const std::int64_t key = id->get<std::int64_t>();
        answers_[key] = std::move(answer);
      }
    });
  });
}

StudioSession::~StudioSession() {
  if (program_.state() != QProcess::NotRunning) {
    // `quit` throws when its request fails, and an exception leaving a destructor would end the
    // whole test program.
    try {
      (void)quit();
    } catch (const std::exception&) {
    }
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(10'000);
    }
  }
}

void StudioSession::start() {
  // A restart keeps the home (and what the last run stored in it) and
  // waits for the new run's driver.
  if (driver_) {
    driver_->deleteLater();
    // Cleared at once, since `deleteLater` acts only later: the connection handler and the wait
    // below both take a set `driver_` for a live connection.
    driver_ = nullptr;
  }
  // Half a line left by the last run would otherwise be glued to the new run's first answer.
  driverInput_.clear();
  // Not listening yet means this is the first start, so the test must come before `listen` below.
  // A restart skips both and keeps the profiles as the last run left them.
  if (!driverServer_.isListening()) platform_.writeSharedProfiles(home_);
  const QString socketPath = QString::fromStdString(dir_.file("driver.sock"));
  if (!driverServer_.isListening() && !driverServer_.listen(socketPath)) {
    throw std::runtime_error("driver socket: " + socketPath.toStdString());
  }

  const QString bin = QString::fromStdString(TANDREL_STUDIO_BIN_DIR);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", QString::fromStdString(home_));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(home_ + "/.config"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(home_ + "/.local/share"));
  env.insert("XDG_CACHE_HOME", QString::fromStdString(home_ + "/.cache"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_.file("runtime")));
  // The sign-in hand-over's socket lives in the temporary folder: this run's
  // own, whatever else runs on the machine.
  env.insert("TMPDIR", QString::fromStdString(dir_.file("tmp")));
  env.insert("BROWSER", "\"" + bin + "/loopback_browser\" --app \"" + bin + "/Tandrel_Studio\" %s");
  env.insert("TANDREL_TEST_DRIVER", socketPath);
  // Without these the program has no way to find the desktop session of the machine running the
  // tests.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  program_.setProcessEnvironment(env);
  program_.start(bin + "/Tandrel_Studio", {});
  if (!program_.waitForStarted(30'000)) throw std::runtime_error("Tandrel_Studio did not start");
  // An early exit of the program ends the wait too, so `driver_` is checked again to tell a
  // connection from an exit.
  if (!pumpUntil([&] { return driver_ || program_.state() == QProcess::NotRunning; }, kAnswerTimeout) || !driver_) {
    ADD_FAILURE() << "the application's test driver did not connect; its log:\n" << log();
    throw std::runtime_error("no test driver");
  }
}

// Sends one message and waits for the answer with the same id. The first request gets id 1, the
// next 2, and ids go on counting across restarts, so an answer that comes after its request gave
// up is never taken for a later one.
Json StudioSession::request(Json message) {
  if (!driver_) throw std::runtime_error("the application is not connected");
  const std::int64_t id = nextId_++;
  message["id"] = id;
  // The newline ends the message; `dump()` without an indent puts none inside it, as line breaks
  // in strings are escaped.
  driver_->write(QByteArray::fromStdString(message.dump() + "\n"));
  driver_->flush();
  if (!pumpUntil([&] { return answers_.contains(id) || !driver_ || program_.state() == QProcess::NotRunning; },
                 kAnswerTimeout) ||
      !answers_.contains(id)) {
    ADD_FAILURE() << "no answer to " << message.dump() << "; the application's log:\n" << log();
    throw std::runtime_error("no answer from the application");
  }
  Json answer = answers_.at(id);
  answers_.erase(id);
  if (answer.contains("error")) {
    ADD_FAILURE() << message["op"] << ": " << answer["error"];
    throw std::runtime_error(answer["error"].dump());
  }
  return answer;
}

Json StudioSession::state() { return request({{"op", "state"}}); }

Json StudioSession::waitFor(const std::function<bool(const Json& state)>& until, const std::string& what,
                            std::chrono::milliseconds timeout) {
  Json last;
  // Each poll is a full `state` request, so a program that has ended makes this throw from
  // `request` before the timeout is reached. The 100 ms pause keeps the polling from flooding the
  // program.
  const bool held = pumpUntil(
      [&] {
        last = state();
        if (until(last)) return true;
        pumpFor(std::chrono::milliseconds(100));
        return false;
      },
      timeout);
  if (!held) {
    ADD_FAILURE() << "the window never showed " << what << "; it shows " << last.dump(2) << "\nthe log:\n" << log();
    throw std::runtime_error("waited in vain for " + what);
  }
  return last;
}

void StudioSession::go(const std::string& path) { (void)request({{"op", "go"}, {"path", path}}); }

void StudioSession::click(const std::string& buttonText) { (void)request({{"op", "click"}, {"text", buttonText}}); }

void StudioSession::key(const std::string& keys) { (void)request({{"op", "key"}, {"key", keys}}); }

void StudioSession::type(const std::string& text) { (void)request({{"op", "type"}, {"text", text}}); }

QRect StudioSession::rectOf(const std::string& text) {
  const Json answer = request({{"op", "rect"}, {"text", text}});
  const Json rect = answer.value("rect", Json::array());
  // The four numbers are x, y, width and height: [10, 20, 80, 16] is 80 wide and 16 high at (10,
  // 20). A missing or differently sized list gives a null rectangle.
  if (rect.size() != 4) return {};
  return QRect(rect[0].get<int>(), rect[1].get<int>(), rect[2].get<int>(), rect[3].get<int>());
}

QImage StudioSession::screenshot(const std::string& name) {
  const std::string file = screenshots_ + "/" + name + ".png";
  (void)request({{"op", "screenshot"}, {"file", file}});
  // The program writes the file and the test reads it back once the answer is in. A file that
  // cannot be loaded gives a null image, which `isBlank` reports as blank.
  return QImage(QString::fromStdString(file));
}

int StudioSession::quit() {
  // A program that has already ended is not asked again, so a second call returns the same exit
  // code.
  if (program_.state() == QProcess::NotRunning) return program_.exitCode();
  if (driver_) (void)request({{"op", "quit"}});
  if (!program_.waitForFinished(60'000)) {
    ADD_FAILURE() << "the application did not end when its window closed";
    program_.kill();
    program_.waitForFinished(10'000);
  }
  log_ += program_.readAllStandardError();
  // A crash, or the kill above, has no meaningful exit code and is reported as -1.
  if (program_.exitStatus() != QProcess::NormalExit) return -1;
  return program_.exitCode();
}

// Matches part of a text, with case counting. A state without "texts" counts as showing nothing.
bool StudioSession::shows(const Json& state, const std::string& part) {
  for (const Json& text : state.value("texts", Json::array())) {
    if (text.get<std::string>().find(part) != std::string::npos) return true;
  }
  return false;
}

bool StudioSession::hasButton(const Json& state, const std::string& text) {
  for (const Json& button : state.value("buttons", Json::array())) {
    // The whole label must be equal: "Save" does not match a "Save as" button, though `shows`
    // would find it in such a text.
    if (button == text) return true;
  }
  return false;
}

}  // namespace tandrel::testing
