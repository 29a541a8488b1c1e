// The file picker and selector open window-modal panels without a nested
// event loop; the tests answer the panel as the user would.

#include "plugin_channel.h"
#include "plugins/file_picker_plugin.h"
#include "plugins/file_selector_plugin.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace tandrel::plugins {
namespace {

using testing::PluginChannel;

// Holds a directory with two small files and the widget that the panels open under. The tests
// share one order: start the call, find the panel, answer it, and only then wait for the result.
class FileDialogPluginsTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"a.txt", "b.png"}) {
      QFile file(QString::fromStdString(dir_.file(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("hello");
    }
    view_.resize(800, 600);
  }

  // The open panel, once it shows.
  QFileDialog* panel() {
    QFileDialog* found = nullptr;
    // The predicate stores what it finds, so a timeout leaves null and callers must check for it.
    testing::pumpUntil([&] { return (found = view_.findChild<QFileDialog*>()) != nullptr; });
    return found;
  }

  // Types a name into the panel's file name field, as the user would.
  static void type(QFileDialog* dialog, const char* name) {
    // This is the object name inside Qt's own widget dialog, so the lookup depends on the panel
    // not being a native one. A failed assertion returns from this helper only; the calling test
    // goes on.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->setText(name);
  }

  [[nodiscard]] QString file(const char* name) const { return QString::fromStdString(dir_.file(name)); }

  testing::TempDir dir_;
  QWidget view_;
};

TEST_F(FileDialogPluginsTest, PicksFilesWithTheirData) {
  PluginChannel channel("tandrel/file_picker");
  FilePickerPlugin plugin(channel.platform(), &view_);
  // The future stays pending while the panel is open. Waiting for it here would block the test
  // before it could answer the panel.
  auto result = channel.app().invokeMethod("pickFiles", {{"allowMultiple", false},
                                                         {"allowedExtensions", {"txt"}},
                                                         {"initialDirectory", dir_.path()},
                                                         {"withData", true}});
  QFileDialog* dialog = panel();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isModal());
  EXPECT_EQ(dialog->nameFilters(), QStringList({"Files (*.txt)"}));
  type(dialog, "a.txt");
  // QFileDialog makes accept() protected, while QDialog has it public. The cast only gets past the
  // access check; the call is virtual, so the file dialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept();
  const Json files = testing::waitFor(result);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["path"], dir_.file("a.txt"));
  EXPECT_EQ(files[0]["name"], "a.txt");
  // The fixture wrote "hello" into the file, hence 5 bytes.
  EXPECT_EQ(files[0]["size"], 5);
  EXPECT_EQ(files[0]["bytes"], Json::binary({'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(FileDialogPluginsTest, ACancelledPanelAnswersNull) {
  PluginChannel channel("tandrel/file_selector");
  FileSelectorPlugin plugin(channel.platform(), &view_);
  auto result = channel.app().invokeMethod(
      "openFile", {{"acceptedTypeGroups", {{{"label", "Images"}, {"extensions", {"png"}}, {"mimeTypes", {"image/jpeg"}}}}},
                   {"initialDirectory", dir_.path()}});
  QFileDialog* dialog = panel();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->nameFilters().size(), 1);
  // The "png" extension comes first, and the JPEG type is turned into file patterns after it. The
  // compared text stops before the closing bracket, so further JPEG suffixes may follow.
  EXPECT_TRUE(dialog->nameFilters()[0].startsWith("Images (*.png *.jpg")) << dialog->nameFilters()[0].toStdString();
  // Cancelling is an ordinary answer, so the call completes with null and not with an error.
  dialog->reject();
  EXPECT_EQ(testing::waitFor(result), nullptr);
}

TEST_F(FileDialogPluginsTest, SavesGivenBytesToTheChosenFile) {
  PluginChannel channel("tandrel/file_picker");
  FilePickerPlugin plugin(channel.platform(), &view_);
  auto result = channel.app().invokeMethod(
      "saveFile", {{"fileName", "report.tsv"}, {"initialDirectory", dir_.path()}, {"bytes", Json::binary({'a', '\t', 'b'})}});
  QFileDialog* dialog = panel();
  ASSERT_NE(dialog, nullptr);
  type(dialog, "report.tsv");
  static_cast<QDialog*>(dialog)->accept();
  // The file is read right after this answer, so the plugin must have finished writing before it
  // completes the call.
  EXPECT_EQ(testing::waitFor(result), dir_.file("report.tsv"));
  QFile saved(file("report.tsv"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("a\tb"));
}

}  // namespace
}  // namespace tandrel::plugins
