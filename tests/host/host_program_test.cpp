// Tandrel_Studio run as a program, in a copy of the install layout whose App
// is the probe (probe_app/): what App finds in the running process, and how
// the program ends.

#include "core/json.h"
#include "interface_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace tandrel::host {
namespace {

using testing::TempDir;

// What one run of the program left behind. The report stays null when the probe wrote none, which
// the tests tell apart with is_object.
struct ProgramRun {
  int exitCode = -1;
  QProcess::ExitStatus exitStatus = QProcess::CrashExit;
  QString errors;
  Json report;
};

// Each test gets a fresh folder holding its own install tree and home. Runs within one test share
// them, so what the first run saves is there for the second.
class HostProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    const QDir root(QString::fromStdString(dir_.path()));
    for (const char* folder : {"bin", "lib/tandrel_studio", "share/tandrel_studio/assets", "home", "tmp"}) {
      ASSERT_TRUE(root.mkpath(folder));
    }
    // Program and library keep the places they have relative to each other in an installation,
    // with the probe under the name of the real App library.
    ASSERT_TRUE(QFile::copy(TANDREL_STUDIO_EXECUTABLE, root.filePath("bin/Tandrel_Studio")));
    ASSERT_TRUE(QFile::copy(TANDREL_PROBE_APP, root.filePath("lib/tandrel_studio/libApp.so")));
  }

  // Runs the program to its end and collects its status, error output and report. A given frame,
  // as "x,y,width,height", is passed on for the probe to leave the window with.
  ProgramRun run(const QString& frameToLeave = {}) {
    const QDir root(QString::fromStdString(dir_.path()));
    const QString report = root.filePath("report.json");
    // Without this, a second run that failed to write its report would be judged by the first
    // one's.
    QFile::remove(report);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Home, settings, data and temporary files all point into the test's folder, so a run neither
    // reads nor changes those of the user running the tests.
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_CONFIG_HOME", root.filePath("home/.config"));
    env.insert("XDG_DATA_HOME", root.filePath("home/.local/share"));
    env.insert("TMPDIR", root.filePath("tmp"));
    env.insert("TANDREL_PROBE_REPORT", report);
    if (!frameToLeave.isEmpty()) env.insert("TANDREL_PROBE_FRAME", frameToLeave);

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(root.filePath("bin/Tandrel_Studio"), {});
    ProgramRun result;
    // Also false when the program could not be started. After a kill the second wait is needed for
    // the process to be gone before its exit status is read.
    if (!program.waitForFinished(120'000)) {
      program.kill();
      program.waitForFinished();
      // Records the failure without returning, so the error output gathered so far still reaches
      // the caller's messages.
      ADD_FAILURE() << "Tandrel_Studio did not end";
    }
    result.exitCode = program.exitCode();
    result.exitStatus = program.exitStatus();
    result.errors = QString::fromLocal8Bit(program.readAllStandardError());
    QFile file(report);
    if (file.open(QIODevice::ReadOnly)) result.report = json::parse(file.readAll().toStdString());
    return result;
  }

  TempDir dir_;
};

TEST_F(HostProgramTest, RunsAppAndEndsWithStatusZeroWhenTheWindowCloses) {
  // The local variable hides the method of the same name, hence this->.
  const ProgramRun run = this->run();
  EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  // Stops the test here if there is no report, since everything below looks into it.
  ASSERT_TRUE(run.report.is_object()) << "App's entry did not run: " << run.errors.toStdString();

  // The desktop places a new window; its size is the interface file's.
  const QRect loaded = testing::interfaceFileFrame();
  // The frame is x, y, width and height; only the last two are compared.
  EXPECT_EQ(run.report["frame"][2], loaded.width());
  EXPECT_EQ(run.report["frame"][3], loaded.height());
  const Json& audio = run.report["audio"];
  EXPECT_EQ(audio["missing"], Json::array()) << "every audio function is found by name";
  EXPECT_EQ(audio["init"], 0) << "no audio device: the silent sink";
  EXPECT_EQ(audio["read"], 0);
  EXPECT_EQ(audio["frames"], 100);
  EXPECT_EQ(run.report["updater"], Json({{"error", "unsupported"}}));
  EXPECT_EQ(run.report["packageInfo"]["appName"], "Tandrel Studio");
  EXPECT_EQ(run.report["packageInfo"]["version"], TANDREL_STUDIO_VERSION);
  // What App's views complete as they go is carried through after the loop
  // has ended, so App's tasks finish rather than stay behind at exit.
  EXPECT_EQ(run.report.value("teardown", ""), "finished") << run.errors.toStdString();
}

TEST_F(HostProgramTest, WakesWithTheFrameItWasClosedWith) {
  const ProgramRun first = run("150,120,1000,700");
  // Checked before the second run, so a first run that failed is not mistaken for a frame that was
  // not restored.
  ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
  // No frame is asked for this time: position and size can only come from what the first run saved
  // under the shared home.
  const ProgramRun second = run();
  ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
  EXPECT_EQ(second.report["frame"], Json::array({150, 120, 1000, 700}));
}

}  // namespace
}  // namespace tandrel::host
