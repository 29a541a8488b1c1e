// `cmake --install` of the build tree gives the layout the engine expects,
// with the desktop entry that registers the sign-in's URL scheme.

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace tandrel::host {
namespace {

// The install step runs as a child process with a temporary directory as its prefix, and the paths
// checked below are resolved against that directory.
TEST(InstallLayoutTest, InstallsProgramAppAssetsAndDesktopEntry) {
  testing::TempDir prefix;
  QProcess install;
  install.start(TANDREL_CMAKE_COMMAND, {"--install", QString::fromStdString(testing::binaryDir()), "--prefix",
                                        QString::fromStdString(prefix.path())});
  // The limit is in milliseconds, so two minutes. A false result covers both a timeout and a
  // program that did not start, so the exit code is read only from a process that has ended.
  ASSERT_TRUE(install.waitForFinished(120'000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

  const QDir root(QString::fromStdString(prefix.path()));
  EXPECT_TRUE(QFileInfo(root.filePath("bin/Tandrel_Studio")).isExecutable());
  EXPECT_TRUE(QFileInfo::exists(root.filePath("lib/tandrel_studio/libApp.so")));
  EXPECT_TRUE(QFileInfo::exists(root.filePath("share/tandrel_studio/assets/images/tandrel_studio.svg")));
  EXPECT_TRUE(QFileInfo::exists(root.filePath("share/icons/hicolor/scalable/apps/tandrel-studio.svg")));

  QFile desktop(root.filePath("share/applications/tandrel-studio.desktop"));
  ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
  const QString entry = QString::fromUtf8(desktop.readAll());
  EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
  // The newline on both sides makes this match a whole line, so a longer scheme name or a second
  // type on the line would fail.
  EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/tandrel-studio;\n")) << entry.toStdString();
  EXPECT_TRUE(entry.contains("\nExec=\"" + root.filePath("bin/Tandrel_Studio") + "\" %u\n")) << entry.toStdString();
}

}  // namespace
}  // namespace tandrel::host
