/*
 * Drives the dialogs that create a file, create a folder and rename an entry, through typed text
 * and button clicks in a real window. Creating a file or folder goes on to upload into the test
 * room's storage, where the tests check what arrived; renaming only returns a name. A new file
 * reports its path through a callback collected in `opened`, while the folder and rename dialogs
 * return futures that give no value on "Cancel". Since uploads finish asynchronously, tests wait
 * for a result before they look at storage.
 */
#include "components/viewers/storage_entry_dialogs.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;
using testing::StoredFile;
using testing::waitFor;

class StorageEntryDialogsTest : public testing::RoomClientFixture {
protected:
  StorageEntryDialogsTest() {
    window.resize(900, 600);
    window.show();
    startClient();
  }
  // This body runs before the members are destroyed, so dialogs close and their pending
  // continuations run while `window`, `storage` and `opened`, which the callbacks write to, still
  // exist.
  ~StorageEntryDialogsTest() override {
    for (auto* dialog : findDescendants<Dialog>(&window)) delete dialog;
    async::drainMicrotasks();
  }

  // The open dialogs, the newest last.
  [[nodiscard]] std::vector<Dialog*> openDialogs() const {
    std::vector<Dialog*> open;
    for (auto* dialog : findDescendants<Dialog>(&window)) {
      // A dialog that has closed may still be a child of the window for a while, so being found is
      // not enough to count as open.
      if (dialog->isOpen()) open.push_back(dialog);
    }
    return open;
  }
  [[nodiscard]] Dialog* topDialog() const {
    auto open = openDialogs();
    return open.empty() ? nullptr : open.back();
  }
  void press(Dialog* dialog, const QString& text) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its next
    // line.
    ASSERT_TRUE(dialog);
    for (auto* button : findDescendants<QPushButton>(dialog)) {
      if (button->text() == text) {
        button->click();
        return;
      }
    }
    FAIL() << "no button " << text.toStdString();
  }
  void type(Dialog* dialog, const QString& text) {
    auto* input = findDescendant<QLineEdit>(dialog);
    ASSERT_TRUE(input);
    // Typed, as the form judges edits only.
    input->selectAll();
    // Select all and Backspace empty the field first, so the helper replaces the text and can be
    // used repeatedly on one dialog.
    testing::pressKey(input, Qt::Key_Backspace);
    testing::type(input, text);
  }
  [[nodiscard]] QString fieldError(Dialog* dialog) const {
    auto* field = findDescendant<TextFormField>(dialog);
    // The text for a missing field differs from the empty string that means "no error", so a
    // dialog without a field cannot pass as valid.
    return field ? field->error() : QString("(no field)");
  }
  // Opens "New Text File" in `folder`, types `name` and presses "Create".
  Dialog* createFile(const QString& folder, const QString& name) {
    auto* dialog = NewDocumentDialog::show(&window, folder, [this](const QString& path) { opened.push_back(path); },
                                           *client);
    type(dialog, name);
    press(dialog, "Create");
    return dialog;
  }
  // Looks at the outcome of the newest upload only. `count` must be at least 1, since the size
  // check is what keeps back() from being called on an empty list.
  [[nodiscard]] bool uploadsSettled(std::size_t count) const {
    return storage.uploads().size() >= count &&
           (storage.uploads().back().stored || storage.uploads().back().refused.has_value());
  }

  QWidget window;
  testing::TestStorageToolkit storage{host};
  std::vector<QString> opened;
};

TEST_F(StorageEntryDialogsTest, ANameWithADotIsCreatedTrimmedAndOpened) {
  // A QPointer turns null if the dialog is deleted after it closes, which the last check accepts
  // as closed.
  QPointer<Dialog> dialog = createFile("docs", "  plan.document ");
  ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<QString>{"docs/plan.document"});
  ASSERT_EQ(storage.uploads().size(), 1u);
  const auto& upload = storage.uploads()[0];
  EXPECT_EQ(json::reqString(upload.start, "path"), "docs/plan.document");
  // The fallbacks here and in the next line are values the test rejects, so a key left out of the
  // start message fails instead of passing by default.
  EXPECT_EQ(upload.start.value("overwrite", true), false);
  EXPECT_EQ(upload.start.value("size", Json(-1)), Json(0));
  EXPECT_TRUE(upload.data.isEmpty());
  EXPECT_TRUE(storage.files.contains("docs/plan.document"));
  EXPECT_TRUE(!dialog || !dialog->isOpen());
}

// "notes" has no dot, so "Create" raises a second dialog over the first before anything is
// uploaded. The answer decides the stored name: "notes.txt", "notes", or nothing at all when the
// question is dismissed.
TEST_F(StorageEntryDialogsTest, ANameWithoutADotAsksForTheExtension) {
  const struct {
    const char* answer;  // nullptr: the question is dismissed
    const char* created;
  } cases[] = {{"Add .txt", "notes.txt"}, {"No extension", "notes"}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    opened.clear();
    // Uploads pile up over the cases, so the dismissed case compares with this count and not with
    // zero.
    const auto uploadsBefore = storage.uploads().size();
    auto* dialog = createFile("", "notes");
    ASSERT_TRUE(pumpUntil([&] { return openDialogs().size() == 2; }));
    auto* question = topDialog();
    bool describes = false;
    for (auto* label : findDescendants<QLabel>(question)) describes |= label->text() == "`notes` has no extension.";
    EXPECT_TRUE(describes);
    if (c.answer == nullptr) {
      question->dismiss();
      ASSERT_TRUE(pumpUntil([&] { return openDialogs().size() == 1; }));
      EXPECT_EQ(topDialog(), dialog);  // the first dialog stays open
      EXPECT_EQ(storage.uploads().size(), uploadsBefore);
      dialog->dismiss();
      continue;
    }
    press(question, c.answer);
    ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); })) << c.answer;
    EXPECT_EQ(opened, std::vector<QString>{c.created});
    EXPECT_TRUE(storage.files.contains(c.created));
    // Puts storage back as it was, so no case meets a file left by an earlier one.
    storage.files.erase(c.created);
  }
}

TEST_F(StorageEntryDialogsTest, InvalidNamesAreRefusedAndAFailedUploadKeepsTheDialogOpen) {
  auto* dialog = NewDocumentDialog::show(&window, "docs", [this](const QString& path) { opened.push_back(path); },
                                         *client);
  // Nothing is judged before the first press.
  EXPECT_EQ(fieldError(dialog), "");
  press(dialog, "Create");
  EXPECT_EQ(fieldError(dialog), "Name is required");
  // After the failed press each edit updates the error at once: " .. " is judged as "..", and
  // "ok.txt" clears the message without another press.
  for (const auto& [name, error] : std::vector<std::pair<QString, QString>>{
           {"a/b.txt", "Enter a name, not a path"}, {" .. ", "Enter a valid name"}, {"ok.txt", ""}}) {
    type(dialog, name);  // judged again on every change
    EXPECT_EQ(fieldError(dialog), error) << name.toStdString();
  }
  type(dialog, "a\\b.txt");
  press(dialog, "Create");
  // Lets work queued by the press run, so an upload started a moment late would show up in the
  // next check.
  async::drainMicrotasks();
  EXPECT_TRUE(storage.uploads().empty());

  // Put into storage behind the dialog's back: the name itself is valid, so the refusal comes from
  // the room and not from the form.
  storage.files["docs/taken.md"] = StoredFile{"x", "text/markdown"};
  type(dialog, "taken.md");
  press(dialog, "Create");
  ASSERT_TRUE(pumpUntil([&] { return uploadsSettled(1); }));
  auto* body = findDescendant<NewDocumentDialog>(dialog);
  ASSERT_TRUE(body);
  // The room settles the upload before the client has heard of it, so the form's message needs a
  // wait of its own.
  ASSERT_TRUE(pumpUntil([&] { return !body->nameForm()->failure().isEmpty(); }));
  EXPECT_EQ(body->nameForm()->failure(), "already exists: docs/taken.md");
  EXPECT_TRUE(dialog->isOpen());
  EXPECT_TRUE(opened.empty());
  // The refused upload has not replaced the content with its own empty data.
  EXPECT_EQ(storage.files["docs/taken.md"].data, "x");
}

// A folder is made by uploading a file inside it: parent "docs" and name "img" store
// "docs/img/.placeholder", and the future yields "docs/img". An empty parent adds no leading
// slash.
TEST_F(StorageEntryDialogsTest, NewFolderUploadsAPlaceholderAndReturnsItsPath) {
  const struct {
    const char* parent;
    const char* typed;
    const char* folder;
  } cases[] = {{"", " assets ", "assets"}, {"docs", "img", "docs/img"}};
  for (const auto& c : cases) {
    auto created = showCreateFolderDialog(*client, &window, c.parent);
    auto* dialog = topDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isBarrierDismissible());
    type(dialog, c.typed);
    press(dialog, "Create");
    const auto folder = waitFor(created);
    EXPECT_EQ(folder, std::optional<QString>(c.folder));
    EXPECT_TRUE(storage.files.contains(std::string(c.folder) + "/.placeholder")) << c.folder;
  }
  auto cancelled = showCreateFolderDialog(*client, &window, "docs");
  press(topDialog(), "Cancel");
  // Cancelling completes the future normally without a value, which sets it apart from a failed
  // upload, where the future fails.
  EXPECT_EQ(waitFor(cancelled), std::nullopt);

  // A failed upload is the caller's to handle.
  auto failing = showCreateFolderDialog(*client, &window, "docs");
  // The second case above already stored "docs/img/.placeholder", so the same name under the same
  // parent now collides.
  type(topDialog(), "img");
  press(topDialog(), "Create");
  EXPECT_EQ(testing::errorOf(failing), "already exists: docs/img/.placeholder");
}

// Renaming takes no client: the dialog only hands back a name, and the last check confirms that no
// upload was started by any of its three runs.
TEST_F(StorageEntryDialogsTest, RenameReturnsTheTrimmedNameWithoutTouchingStorage) {
  auto renamed = showRenamePathDialog(&window, "old.txt", false);
  auto* dialog = topDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(findDescendant<QLineEdit>(dialog)->text(), "old.txt");
  bool titled = false;
  for (auto* label : findDescendants<QLabel>(dialog)) titled |= label->text() == "Rename file";
  EXPECT_TRUE(titled);
  // Pressed without an edit, so the name the field was filled with counts as a valid answer and
  // comes back unchanged.
  press(dialog, "Rename");
  EXPECT_EQ(waitFor(renamed), std::optional<QString>("old.txt"));

  auto folder = showRenamePathDialog(&window, "src", true);
  type(topDialog(), " lib  ");
  press(topDialog(), "Rename");
  EXPECT_EQ(waitFor(folder), std::optional<QString>("lib"));

  auto invalid = showRenamePathDialog(&window, "src", true);
  type(topDialog(), "a/b");
  press(topDialog(), "Rename");
  // An invalid name leaves the dialog open and the future unanswered until "Cancel" ends it
  // without a value.
  EXPECT_TRUE(topDialog() && topDialog()->isOpen());
  EXPECT_EQ(fieldError(topDialog()), "Enter a name, not a path");
  press(topDialog(), "Cancel");
  EXPECT_EQ(waitFor(invalid), std::nullopt);
  EXPECT_TRUE(storage.uploads().empty());
}

}  // namespace
}  // namespace tandrel::studio
