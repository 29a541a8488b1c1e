/*
 * Runs the code preview against a fake room: files are put into `storage`, a preview opens them
 * through the room client, and tests type, save and switch sources while checking the editor, the
 * save bar, dialogs, toasts and recorded uploads. Addresses sent to the launcher land in
 * `launched` instead of being opened. Most work is asynchronous, so tests pump events until a
 * condition holds, and read a state right after an action only where it must change at once. The
 * controller test also advances the clock to fire pending notifications. One table checks the byte
 * formatter by itself.
 */
#include "components/file_preview/code_preview.h"

#include "components/file_preview/code_preview_controller.h"
#include "components/file_preview/format_bytes.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/toast.h"
#include "engine/method_channel.h"
#include "support/fake_app_context.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/room_client_fixture.h"

#include <Qsci/qsciscintilla.h>

#include "support/window_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;
using testing::StoredFile;
using testing::waitFor;

// A window that records the keys that reach it past its children.
class KeyWindow final : public QWidget {
public:
  std::vector<int> keys;

protected:
  // Qt hands a key event that a child ignores on to its parent, so a key recorded here is one the
  // preview didn't use.
  void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class CodePreviewTest : public testing::RoomClientFixture {
protected:
  CodePreviewTest() {
    window.resize(900, 600);
    window.show();
    // Answers every launcher call with true and keeps its address, in call order.
    engine::MethodChannel("tandrel/url_launcher", context.platform())
        .setMethodCallHandler([this](const engine::MethodCall& call) {
          launched.push_back(call.arguments.at("url").get<std::string>());
          return async::Future<Json>::value(true);
        });
  }
  // Deletes the preview while its window, client and app context still exist, then runs the
  // microtasks it left behind. The pointer isn't reset by tests that delete the preview
  // themselves, so such a test must open another before it ends, or this would delete it twice.
  ~CodePreviewTest() override {
    delete preview;
    async::drainMicrotasks();
  }

  // Waits until loading has ended, which includes ending in an error: the tests for missing files
  // and failed requests come through here too. It doesn't delete an earlier preview.
  CodePreview& open(CodePreviewSource source, CodePreview::Options options = {.showSaveBar = true}) {
    preview = new CodePreview(std::move(source), options, &window);
    preview->setGeometry(0, 0, 900, 600);
    preview->show();
    EXPECT_TRUE(pumpUntil([&] { return preview->isLoaded(); }));
    return *preview;
  }
  // Starts the client on first use only, so a test can open several previews over the same one.
  CodePreview& openFromRoom(const std::string& path) {
    if (!client) startClient();
    return open({client.get(), QString::fromStdString(path)});
  }

  // Types at the start of the editor.
  void type(const QString& text = "x") {
    QsciScintilla* control = preview->editor()->control();
    testing::type(control, text);
  }
  // Presses the dialog's button with this text.
  void answer(const QString& text) {
    // The dialog may appear only after a round trip to the room, so this waits for it. A failed
    // assertion ends just this method, and the calling test carries on.
    ASSERT_TRUE(pumpUntil([&] { return openDialog() != nullptr; }));
    for (auto* button : findDescendants<QPushButton>(openDialog())) {
      if (button->text() == text) {
        button->click();
        return;
      }
    }
    FAIL() << "no button " << text.toStdString();
  }
  // Skips dialogs that exist but aren't open, and returns null when none is.
  [[nodiscard]] Dialog* openDialog() const {
    for (auto* dialog : findDescendants<Dialog>(&window)) {
      if (dialog->isOpen()) return dialog;
    }
    return nullptr;
  }
  [[nodiscard]] QString variantOf(QWidget* button) const { return button->property("variant").toString(); }

  KeyWindow window;
  testing::FakeAppContext context;
  // Declared after the context it binds, so the binding ends before the context is destroyed.
  engine::ScopedAppBinding binding{context};
  testing::TestStorageToolkit storage{host};
  std::vector<std::string> launched;
  // A child of `window`. Deleting it by hand takes it off the window's list of children, so the
  // window won't destroy it again.
  CodePreview* preview = nullptr;
};

// 1536 / 1024 is 1.5 and keeps its decimal; 10240 / 1024 is 10 and drops it. With no unit after
// terabytes, 2^51 bytes read as 2048 TB.
TEST(FormatBytes, UsesOneDecimalBelowTenAndStopsAtTerabytes) {
  const std::vector<std::pair<std::int64_t, const char*>> cases{
      {0, "0 B"},          {999, "999 B"},           {1023, "1023 B"},     {1024, "1.0 KB"},
      {1536, "1.5 KB"},    {10240, "10 KB"},         {1048577, "1.0 MB"},  {15728640, "15 MB"},
      {1LL << 40, "1.0 TB"}, {(1LL << 40) * 2048, "2048 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatBytes(bytes), text) << bytes;
}

// The limit is inclusive: 1048576 bytes open in the editor, and one byte more brings the card.
TEST_F(CodePreviewTest, LoadsRoomFilesUpToOneMebibyteAndShowsACardAbove) {
  storage.files["edge.txt"] = StoredFile{QByteArray(1048576, 'a'), "text/plain"};
  storage.files["big.log"] = StoredFile{QByteArray(1048577, 'b'), "text/plain"};
  storage.files["unsized.txt"] = StoredFile{QByteArray(1048600, 'c'), "text/plain", std::nullopt, false};

  openFromRoom("edge.txt");
  ASSERT_TRUE(preview->editor());
  EXPECT_EQ(preview->editorController()->text().size(), 1048576);
  delete preview;

  openFromRoom("missing.txt");  // the room has no such file
  EXPECT_TRUE(preview->loadError());
  delete preview;

  // The earlier previews in this test have already used the storage, so the count is compared with
  // its value here instead of with zero.
  const std::size_t downloadsBefore = storage.downloads().size();
  openFromRoom("big.log");
  EXPECT_EQ(storage.downloads().size(), downloadsBefore);  // never downloaded
  EXPECT_FALSE(preview->saveBar());
  auto* card = findDescendant<LargeCodeFilePreview>(preview);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->name(), "big.log");
  EXPECT_EQ(card->description(), "This file is 1.0 MB, which is too large to preview.");
  card->downloadButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !launched.empty(); }));
  EXPECT_EQ(launched.front(), "https://storage.test/big.log");
  delete preview;

  // A stat that tells no size: the file is downloaded whole.
  openFromRoom("unsized.txt");
  ASSERT_TRUE(preview->loadedText());
  // This is 24 bytes over the limit and still loads: the limit applies to the size the stat tells,
  // not to what arrives.
  EXPECT_EQ(preview->loadedText()->size(), 1048600);
}

TEST_F(CodePreviewTest, TheCardOpensOnlyWebAddresses) {
  // 2 << 20 is 2097152 bytes, enough to get the card instead of the editor.
  storage.files["big.bin"] = StoredFile{QByteArray(2 << 20, 'x'), "application/octet-stream"};
  storage.downloadUrl = [](const std::string&) { return std::string("file:///etc/passwd"); };
  openFromRoom("big.bin");
  auto* card = findDescendant<LargeCodeFilePreview>(preview);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->description(), "This file is 2.0 MB, which is too large to preview.");
  card->downloadButton()->click();
  // A web address sent next makes the round trip the first one would have.
  storage.downloadUrl = {};
  delete preview;
  openFromRoom("big.bin");
  findDescendant<LargeCodeFilePreview>(preview)->downloadButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !launched.empty(); }));
  // Compares the whole list, so a file: address passed to the launcher earlier would show up as an
  // extra entry.
  EXPECT_EQ(launched, std::vector<std::string>{"https://storage.test/big.bin"});
}

TEST_F(CodePreviewTest, TakesItsTextFromTheSourceGiven) {
  testing::TestAccountServer http;
  http.answer("GET", "/code.py", testing::HttpAnswer::text(200, "print('hi')\n"));
  // The literal is split because \xfe would otherwise take the b as one more hex digit. Neither
  // byte can occur in UTF-8, and each becomes one replacement character.
  http.answer("GET", "/broken.txt", testing::HttpAnswer::text(200, QByteArray("a\xff\xfe" "b")));
  http.answer("GET", "/gone.txt", testing::HttpAnswer::text(404, "no"));
  storage.files["notes.md"] = StoredFile{"# from the room", "text/markdown"};
  // Must come before the table, which copies client.get() into the room case while it is built.
  startClient();
  const QUrl base(http.baseUrl());

  struct Case {
    const char* name;
    CodePreviewSource source;
    std::optional<QString> text;
    std::optional<QString> error;
  };
  const std::vector<Case> cases{
      {"given text", {nullptr, "file.json", std::nullopt, QString("{\"a\": 1}")}, "{\"a\": 1}", {}},
      {"url", {nullptr, "code.py", base.resolved(QUrl("/code.py")), {}}, "print('hi')\n", {}},
      {"room before url", {client.get(), "notes.md", base.resolved(QUrl("/code.py")), {}}, "# from the room", {}},
      {"broken UTF-8", {nullptr, "b.txt", base.resolved(QUrl("/broken.txt")), {}}, QString("a\uFFFD\uFFFDb"), {}},
      {"HTTP failure", {nullptr, "g.txt", base.resolved(QUrl("/gone.txt")), {}}, {}, "Failed to load file (404)"},
      {"no source", {nullptr, "x.txt", {}, {}}, {}, "CodePreview requires room, text, or url."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.source);
    // Compared as an optional: a failed source must leave no text at all, not an empty one.
    EXPECT_EQ(preview->loadedText(), c.text);
    if (c.error) {
      auto* shown = findDescendant<CenteredText>(preview);
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->text(), "Unable to load file: " + *c.error);
      EXPECT_FALSE(preview->saveButton()->isEnabled());
    } else {
      EXPECT_FALSE(preview->loadError());
    }
    delete preview;
  }
  // The three are code.py, broken.txt and gone.txt. The case with both a room and a URL adds none,
  // which shows that the room wins.
  EXPECT_EQ(http.requests().size(), 3u);  // the room's file and the given text fetched nothing over HTTP

  // The path names the highlighting, also for a given text.
  open({nullptr, "file.json", std::nullopt, QString("{}")}, {.readOnly = true});
  EXPECT_EQ(preview->editor()->mode(), (HighlightMode{"json"}));
  EXPECT_FALSE(preview->saveBar());
}

TEST_F(CodePreviewTest, SavesEditsBackToTheRoom) {
  storage.files["src/main.cpp"] = StoredFile{"int main() {}\n", "text/x-c++"};
  openFromRoom("src/main.cpp");
  QPushButton* save = preview->saveButton();
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(variantOf(save), "secondary");

  type("é");
  EXPECT_TRUE(preview->isDirty());
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(variantOf(save), "destructive");
  // Undoing the edit leaves the preview dirty.
  preview->editor()->control()->undo();
  // Dirty records that an edit was made, not that the text differs from what was loaded.
  EXPECT_TRUE(preview->isDirty());
  // The undo took the letter out again, so it's typed once more to give the save a changed text.
  type("é");

  save->click();
  // Checked before events are pumped: the click itself must start the saving state, which swaps
  // the button for the indicator.
  EXPECT_TRUE(preview->isSaving());
  EXPECT_FALSE(save->isVisible());
  EXPECT_TRUE(preview->savingIndicator()->isVisible());
  ASSERT_TRUE(pumpUntil([&] { return !preview->isSaving(); }));
  EXPECT_FALSE(preview->isDirty());
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(variantOf(save), "secondary");
  ASSERT_EQ(storage.uploads().size(), 1u);
  // The fallback is false, so an upload that leaves the flag out fails this check.
  EXPECT_EQ(storage.uploads()[0].start.value("overwrite", false), true);
  // The file is written back as UTF-8, where é takes two bytes.
  EXPECT_EQ(storage.files["src/main.cpp"].data, QString("é" "int main() {}\n").toUtf8());
}

TEST_F(CodePreviewTest, AFailedSaveKeepsTheEditsAndSaysWhy) {
  storage.files["a.py"] = StoredFile{"x = 1\n", "text/x-python"};
  // Only the upload tool is replaced by one that answers with an error, so opening the file still
  // works and the failure comes at the save.
  host.removeTool("storage", "upload");
  host.addTool("storage", "upload", testing::HostedTool::replying(std::make_shared<ErrorContent>("disk is full")));
  openFromRoom("a.py");
  type();
  // Taken before the save, to show that a failure neither reverts nor reloads the editor's text.
  const QString edited = preview->editorController()->text();
  preview->saveButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !preview->isSaving(); }));

  EXPECT_TRUE(preview->isDirty());
  EXPECT_EQ(preview->editorController()->text(), edited);
  EXPECT_TRUE(preview->saveButton()->isEnabled());
  ASSERT_TRUE(preview->saveError());
  EXPECT_TRUE(preview->saveError()->contains("disk is full"));
  EXPECT_TRUE(preview->saveErrorLabel()->text().startsWith("Save failed: "));
  const auto toasts = ToastHost::of(preview)->toasts();
  ASSERT_EQ(toasts.size(), 1u);
  const auto texts = findDescendants<QLabel>(toasts.front());
  // Looks for the toast's title by exact match; the label in the preview has the reason after the
  // same words.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](QLabel* l) { return l->text() == "Save failed"; }));
}

TEST_F(CodePreviewTest, AsksBeforeOverwritingAFileChangedInTheRoom) {
  storage.files["doc.md"] = StoredFile{"one", "text/markdown"};
  openFromRoom("doc.md");
  type();
  // Someone else saves the file meanwhile.
  storage.files["doc.md"].updatedAt = "2030-01-01T00:00:00Z";

  // The future is kept because the save can't finish until the dialog is answered: answer() has to
  // come before waitFor().
  auto saving = preview->save();
  answer("Cancel");
  // Cancelling also completes the save; it just uploads nothing and leaves the edits dirty.
  waitFor(saving);
  EXPECT_TRUE(storage.uploads().empty());
  EXPECT_TRUE(preview->isDirty());

  saving = preview->save();
  answer("Overwrite");
  waitFor(saving);
  ASSERT_EQ(storage.uploads().size(), 1u);
  EXPECT_FALSE(preview->isDirty());

  // The version just saved is the one the next save compares with.
  type();
  // No dialog is answered here. If the preview still compared with the version it first loaded, it
  // would ask again and this wait wouldn't end well.
  waitFor(preview->save());
  EXPECT_EQ(storage.uploads().size(), 2u);
}

TEST_F(CodePreviewTest, AsksBeforeDroppingEditsForAnotherFile) {
  storage.files["one.txt"] = StoredFile{"first", "text/plain"};
  storage.files["two.txt"] = StoredFile{"second", "text/plain"};
  openFromRoom("one.txt");
  std::vector<QString> kept;
  // The callback gets the source that was turned down, two.txt, while source() stays at one.txt.
  preview->setOnKeptEditing([&](const CodePreviewSource& refused) { kept.push_back(refused.path); });

  type();
  preview->setSource({client.get(), "two.txt"});
  answer("Keep editing");
  ASSERT_TRUE(pumpUntil([&] { return !kept.empty(); }));
  EXPECT_EQ(kept, std::vector<QString>{"two.txt"});
  EXPECT_EQ(preview->source().path, "one.txt");
  EXPECT_TRUE(preview->isDirty());
  // The x typed before the question is still in front of "first", so the text wasn't reloaded.
  EXPECT_EQ(preview->editorController()->text(), "xfirst");

  preview->setSource({client.get(), "two.txt"});
  answer("Discard");
  ASSERT_TRUE(pumpUntil([&] { return preview->loadedText() == QString("second"); }));
  EXPECT_FALSE(preview->isDirty());

  // Without edits, a new source loads at once.
  preview->setSource({client.get(), "one.txt"});
  EXPECT_FALSE(openDialog());
  ASSERT_TRUE(pumpUntil([&] { return preview->loadedText() == QString("first"); }));
}

TEST_F(CodePreviewTest, TheSaveKeySavesOnlyADirtyPreview) {
  storage.files["k.txt"] = StoredFile{"k", "text/plain"};
  openFromRoom("k.txt");
  QsciScintilla* control = preview->editor()->control();
  control->setFocus();
  const auto pressSave = [&] { testing::pressKey(control, Qt::Key_Save); };
  pressSave();
  // A clean preview leaves the key unused, and it reaches the window.
  EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_Save});  // passed on
  testing::pressKey(control, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(preview->isSaving());

  type();
  pressSave();
  EXPECT_TRUE(preview->isSaving());
  // Still the one press from before: with edits to save, the preview takes the key itself.
  EXPECT_EQ(std::count(window.keys.begin(), window.keys.end(), Qt::Key_Save), 1);
  ASSERT_TRUE(pumpUntil([&] { return !preview->isSaving(); }));
  EXPECT_EQ(storage.uploads().size(), 1u);
  // Control+S does the same as the Save key.
  type();
  testing::pressKey(control, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(preview->isSaving());
  ASSERT_TRUE(pumpUntil([&] { return !preview->isSaving(); }));
  EXPECT_EQ(storage.uploads().size(), 2u);
}

TEST_F(CodePreviewTest, TheControllerFollowsThePreviewOncePerTurn) {
  storage.files["c.txt"] = StoredFile{"c", "text/plain"};
  startClient();
  // Both controllers are locals and die before the fixture deletes the preview. By the end of the
  // test the first has been detached and the second disposed.
  CodePreviewController controller;
  int notified = 0;
  const auto subscription = controller.addListener([&] { ++notified; });
  open({client.get(), "c.txt"}, {.controller = &controller});
  // Advancing by zero fires the timers already due, so notifications caused by opening the file
  // are out before the count starts.
  clock.advance(async::Duration(0));
  notified = 0;

  // Dirty, then saving: two syncs in one turn, one notification after it.
  type();
  // Typing and saving both change the controller's copies, but no time passes between them, so the
  // single pending timer covers both.
  auto saving = controller.save();
  EXPECT_EQ(notified, 0);
  clock.advance(async::Duration(0));
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(controller.isDirty());
  EXPECT_TRUE(controller.isSaving());
  waitFor(saving);
  clock.advance(async::Duration(0));
  EXPECT_FALSE(controller.isDirty());
  EXPECT_FALSE(controller.isSaving());
  EXPECT_EQ(storage.uploads().size(), 1u);

  // Detaching resets the copies.
  type();
  CodePreviewController other;
  // Handing the preview to another controller detaches the first, and the new one takes over the
  // current dirty state at once.
  preview->setController(&other);
  EXPECT_FALSE(controller.isDirty());
  EXPECT_TRUE(other.isDirty());
  EXPECT_EQ(controller.attached(), nullptr);

  // A controller disposed before its timer fires never notifies.
  int otherNotified = 0;
  // No time has passed since `other` was attached, so its notification is still pending when this
  // listener is added.
  const auto otherSubscription = other.addListener([&] { ++otherNotified; });
  other.dispose();
  clock.advance(async::Duration(0));
  EXPECT_EQ(otherNotified, 0);
  waitFor(other.save());  // nothing attached: done at once
}

}  // namespace
}  // namespace tandrel::studio
