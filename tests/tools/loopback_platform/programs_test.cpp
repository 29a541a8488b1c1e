// The two programs: loopback_platform (addresses, the profiles file, its
// ends) and the browser stand-in loopback_browser.

#include "platform_test_support.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

namespace tandrel::testing {
namespace {

// Runs the platform program and gathers what it prints. The output grows only while the event loop
// runs, so line() and ended() pump it while they wait. QProcess kills a child that is still
// running when it is destroyed, so a test that stops early leaves no program behind.
struct PlatformRun {
  QProcess process;
  QByteArray output;

  void start(const QStringList& arguments, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child takes the given directory for its user's home, which keeps the tests away from the
    // real one.
    env.insert("HOME", home);
    process.setProcessEnvironment(env);
    // Connected before the start, so that no output goes unnoticed.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [this] { output += process.readAllStandardOutput(); });
    process.start(TANDREL_LOOPBACK_PLATFORM, arguments);
  }
  // The value of the "<key>: " line once it was printed.
  QString line(const QByteArray& key) {
    // Waits for "ready" and not for the key itself, because the last line received may still be
    // incomplete. An early exit ends the wait too, and a key that was not printed gives an empty
    // string.
    pumpUntil([&] { return output.contains("\nready\n") || process.state() == QProcess::NotRunning; }, 60s);
    for (const QByteArray& l : output.split('\n')) {
      if (l.startsWith(key + ": ")) return QString::fromUtf8(l.mid(key.size() + 2));
    }
    return {};
  }
  bool ended(std::chrono::milliseconds timeout = 60s) {
    return pumpUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
  }
};

TEST(LoopbackProgramTest, PrintsItsAddressesWritesTheProfilesAndStopsOnASignal) {
  TempDir dir;
  PlatformRun run;
  // The two directories differ on purpose: the program refuses to write profiles when --home is
  // its own HOME, as a later test shows.
  run.start({"--home", QString::fromStdString(dir.file("home"))}, QString::fromStdString(dir.file("own")));
  const QString api = run.line("account server");
  ASSERT_TRUE(api.startsWith("http://127.0.0.1:")) << run.output.toStdString();
  EXPECT_EQ(run.line("rooms"), QString(api).replace("http://", "ws://") + "/rooms/");

  QFile file(QString::fromStdString(dir.file("home/.tandrel/settings.json")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Masks out all but the read bits of group and others, and expects neither to be set.
  EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
  const Json settings = Json::parse(file.readAll().toStdString());
  const std::string active = settings["active_user_id"].get<std::string>();
  EXPECT_EQ(settings["users"][active]["api_url"], api.toStdString());
  EXPECT_EQ(exchange("GET", QUrl(api + "/config")).status, 200);

  ::kill(run.process.processId(), SIGTERM);
  ASSERT_TRUE(run.ended());
  // The signal has to go through the event loop to a normal exit; a program killed by SIGTERM
  // would not print its last line.
  EXPECT_EQ(run.process.exitCode(), 0);
  EXPECT_TRUE(run.output.contains("stopping: signal"));
}

TEST(LoopbackProgramTest, StopsAtItsTimeLimit) {
  TempDir dir;
  PlatformRun run;
  // Half a second also shows that fractions are accepted.
  run.start({"--time-limit", "0.5"}, QString::fromStdString(dir.path()));
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.process.exitCode(), 0);
  EXPECT_TRUE(run.output.contains("stopping: time limit"));
}

TEST(LoopbackProgramTest, NeverWritesIntoTheRunningUsersHomeNorTakesBadOptions) {
  TempDir dir;
  PlatformRun own;
  // --home and HOME are the same directory here, so writing the profiles fails and the program
  // ends with 1. Bad options end with 2, which keeps the two cases apart.
  own.start({"--home", QString::fromStdString(dir.path())}, QString::fromStdString(dir.path()));
  ASSERT_TRUE(own.ended());
  EXPECT_EQ(own.process.exitCode(), 1);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file(".tandrel/settings.json"))));

  // In turn: no number, a negative duration, a zero limit and an argument that belongs to no
  // option.
  for (const QStringList& arguments : {QStringList{"--refuse-token", "many"}, QStringList{"--slow", "-1"},
                                       QStringList{"--time-limit", "0"}, QStringList{"stray"}}) {
    PlatformRun bad;
    bad.start(arguments, QString::fromStdString(dir.path()));
    ASSERT_TRUE(bad.ended());
    EXPECT_EQ(bad.process.exitCode(), 2) << arguments.join(' ').toStdString();
  }
}

// An application that writes the address it is started with into a file.
QString recordingApplication(const TempDir& dir, const std::string& out) {
  const QString path = QString::fromStdString(dir.file("app.sh"));
  QFile script(path);
  EXPECT_TRUE(script.open(QIODevice::WriteOnly));
  // printf adds no newline, so the file holds exactly the address. The output path stands in
  // single quotes and must not contain one itself.
  script.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + out + "'\n").c_str());
  // Closing flushes the script and frees it for execution; Linux can refuse to run a file that is
  // still open for writing.
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

// Pumps events instead of blocking in waitForFinished, so that a platform object living in the
// test's own process can go on answering while the browser runs.
int runBrowser(const QString& app, const QUrl& url) {
  QProcess browser;
  browser.start(TANDREL_LOOPBACK_BROWSER, {"--app", app, url.toString(QUrl::FullyEncoded)});
  EXPECT_TRUE(pumpUntil([&] { return browser.state() == QProcess::NotRunning; }, 60s));
  return browser.exitCode();
}

TEST(LoopbackBrowserTest, FollowsTheSignInToTheCallbackAndHandsItToTheApplication) {
  loopback::LoopbackPlatform platform;
  TempDir dir;
  const std::string out = dir.file("callback.txt");
  const QString app = recordingApplication(dir, out);
  QUrl url(platform.apiUrl() + "/oauth/authorize");
  // The state holds an escaped "=", so the check for "abc=" below shows that it survives the
  // redirect and the hand-over without being lost or escaped twice.
  url.setQuery("state=abc%3D&client_id=studio&response_type=code&redirect_uri=tandrel-studio%3A%2Ftauth%2Fcallback"
               "&code_challenge=" + QString::fromStdString(challengeFor(kTestVerifier)));
  EXPECT_EQ(runBrowser(app, url), 0);
  QFile file(QString::fromStdString(out));
  // Opened as soon as the browser has ended, so this relies on the application having written its
  // file by then.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QUrl callback = QUrl::fromEncoded(file.readAll());
  EXPECT_EQ(callback.scheme(), "tandrel-studio");
  EXPECT_EQ(callback.path(), "/tauth/callback");
  EXPECT_EQ(QUrlQuery(callback).queryItemValue("state", QUrl::FullyDecoded), "abc=");
  // The code the application got is one the platform exchanges.
  const std::string code = QUrlQuery(callback).queryItemValue("code").toStdString();
  EXPECT_EQ(token(platform, codeGrant(code)).status, 200);

  // Without this the file of the first run would still be there, and the last check could not tell
  // whether the application was started again.
  QFile::remove(QString::fromStdString(out));
  // A redirect address that is not the application's callback gets no redirect, so the browser has
  // nothing to hand over and ends with 1.
  url.setQuery("state=x&client_id=studio&response_type=code&redirect_uri=https%3A%2F%2Felsewhere.example");
  EXPECT_EQ(runBrowser(app, url), 1) << "a page without a redirect ends the browser";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
}

}  // namespace
}  // namespace tandrel::testing
