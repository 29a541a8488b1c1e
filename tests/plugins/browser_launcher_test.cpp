// Web addresses go to the browsers that "BROWSER" names, as separate
// arguments and never through a shell.

#include "plugin_channel.h"
#include "plugins/browser_launcher.h"
#include "plugins/url_launcher_plugin.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tandrel::plugins {
namespace {

using testing::TempDir;

// Sets "BROWSER" for one test and puts the old value back.
class ScopedBrowserVariable final {
public:
  // The initializers run before the body, so the old state is recorded before the variable is
  // overwritten.
  explicit ScopedBrowserVariable(const QString& value)
      : had_(qEnvironmentVariableIsSet("BROWSER")), old_(qgetenv("BROWSER")) {
    qputenv("BROWSER", value.toLocal8Bit());
  }
  ~ScopedBrowserVariable() {
    // qgetenv gives an empty array both for an unset and for an empty variable. The flag keeps the
    // two apart, so a variable that was not set is removed again rather than left empty.
    if (had_) {
      qputenv("BROWSER", old_);
    } else {
      qunsetenv("BROWSER");
    }
  }

private:
  bool had_;
  QByteArray old_;
};

// A browser that writes the arguments it was given into `out`, one a line.
QString recordingBrowser(const TempDir& dir, const std::string& out) {
  const QString path = QString::fromStdString(dir.file("browser.sh"));
  QFile script(path);
  EXPECT_TRUE(script.open(QIODevice::WriteOnly));
  // The script writes to a ".part" file and renames it when done. A test that polls for the final
  // name therefore cannot read a half-written list.
  script.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".part'\nmv '" + out +
                ".part' '" + out + "'\n")
                   .c_str());
  // Closing flushes the script to disk, and it must come before the launch because Linux refuses
  // to execute a file that is still open for writing.
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

// Waits until the browser script has renamed its output into place, then returns one entry per
// argument. Empty pieces are dropped, which removes the one after the last newline but would also
// hide an empty argument.
QStringList waitForLines(const std::string& file) {
  EXPECT_TRUE(testing::pumpUntil([&] { return QFile::exists(QString::fromStdString(file)); }));
  QFile f(QString::fromStdString(file));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST(BrowserLauncherTest, ReadsTheCommandsOfTheBrowserVariable) {
  const QUrl url("https://accounts.example/oauth/authorize?a=1&b=x%20y");
  const QString address = url.toString(QUrl::FullyEncoded);
  struct Case {
    QString variable;
    std::vector<BrowserCommand> expected;
  };
  // A colon separates commands, and empty entries between colons are skipped. "%s" becomes the
  // address, which is appended when no "%s" is given, and "%%" becomes a plain percent sign: "echo
  // 100%% %s" runs echo with "100%" and the address. Quotes keep a path with a space together, and
  // a blank variable gives no command.
  const std::vector<Case> cases = {
      {"firefox", {{"firefox", {address}}}},
      {"my-browser --new-window %s", {{"my-browser", {"--new-window", address}}}},
      {"first %s:second", {{"first", {address}}, {"second", {address}}}},
      {"::lynx::", {{"lynx", {address}}}},
      {"echo 100%% %s", {{"echo", {"100%", address}}}},
      {"\"/opt/my browser/run\" --url=%s", {{"/opt/my browser/run", {"--url=" + address}}}},
      {"  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(browserCommands(c.variable, url), c.expected) << c.variable.toStdString();
}

TEST(BrowserLauncherTest, StartsTheFirstBrowserThatRunsWithTheAddressAsOneArgument) {
  TempDir dir;
  const std::string out = dir.file("opened.txt");
  const QString browser = recordingBrowser(dir, out);
  ScopedBrowserVariable variable("/no/such/browser:" + browser + " --flag %s");
  // Characters a shell would act on stay inside the one argument.
  const QUrl url("http://127.0.0.1:9/authorize?state=a;touch%20x&b=$(id)");
  // The first command names a program that does not exist, so success here means the launcher went
  // on to the second.
  ASSERT_TRUE(openInBrowser(url));
  EXPECT_EQ(waitForLines(out), QStringList({"--flag", url.toString(QUrl::FullyEncoded)}));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("x"))));
}

TEST(BrowserLauncherTest, TheUrlLauncherOpensWebAddressesInTheNamedBrowser) {
  TempDir dir;
  const std::string out = dir.file("opened.txt");
  // The variable holds only the script's path, without "%s", so the recorded output is the address
  // alone.
  ScopedBrowserVariable variable(recordingBrowser(dir, out));
  testing::PluginChannel channel("tandrel/url_launcher");
  UrlLauncherPlugin plugin(channel.platform());
  EXPECT_EQ(channel.call("launch", {{"url", "https://docs.example/start"}}), true);
  EXPECT_EQ(waitForLines(out), QStringList({"https://docs.example/start"}));
}

TEST(BrowserLauncherTest, ReportsAFailureWhenNoNamedBrowserStarts) {
  // Neither program exists, so the launcher tries both forms, with and without "%s", and runs out
  // of commands.
  ScopedBrowserVariable variable("/no/such/browser:/nor/this/one %s");
  EXPECT_FALSE(openInBrowser(QUrl("https://example.com/")));
}

}  // namespace
}  // namespace tandrel::plugins
