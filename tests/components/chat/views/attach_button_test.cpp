// The attach button: its entries per condition, picks answered through the
// file picker plugin's channel with files made here, uploads arriving at the
// test room's storage, inline data URLs with their MIME checks and the
// refusal toast, and the room's storage browser.

#include "components/chat/composer/chat_thread_attach_button.h"

#include "components/storage/file_browser.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/popover.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/toast.h"
#include "conversation/attachments/file_attachment.h"
#include "conversation/attachments/inline_attachments.h"
#include "conversation/chat_room_fixture.h"
#include "core/text_codec.h"
#include "engine/method_channel.h"
#include "engine/platform_exception.h"
#include "support/fake_app_context.h"
#include "support/window_input.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <deque>

namespace tandrel::chat {
namespace {

using Strings = std::vector<std::string>;
using testing::pumpUntil;
using testing::waitFor;

const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000");
const QByteArray kPdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";

// Keeps the order of the menu, so comparing the result with a list checks the order of the entries
// as well as their wording.
Strings labels(const studio::MenuItems& items) {
  Strings out;
  for (const auto& item : items) out.push_back(item.label.toStdString());
  return out;
}

// Each test scripts the picker by filling `answers`, runs a pick on the button from `make`, then
// reads `picks`, the toasts and the thread's uploads. The handler installed by the constructor
// links these: it takes from the front of `answers` and appends to `picks`, so index n of `picks`
// belongs to the nth call of the picker.
class AttachButtonTest : public testing::ChatRoomFixture {
protected:
  AttachButtonTest() {
    window.resize(800, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    // The plugin's end: each pick takes the next answer (a list of paths,
    // or nothing for a failing picker) and records its arguments.
    engine::MethodChannel(ChatThreadAttachButton::kFilePickerChannel, app.platform())
        .setMethodCallHandler([this](const engine::MethodCall& call) {
          // Recorded before the answer is looked at, so a failing pick has its entry too and the
          // indexes stay in step with the calls.
          picks.push_back(call.arguments);
          // An empty queue fails in the same way as a scripted nullopt, so a pick no test planned
          // for ends in an error instead of reading the front of an empty deque. Only a scripted
          // failure has something to pop.
          if (answers.empty() || !answers.front()) {
            if (!answers.empty()) answers.pop_front();
            return async::Future<Json>::failed(engine::PlatformException("failed", "no picker here"));
          }
          Json files = Json::array();
          for (const auto& name : *answers.front()) {
            const std::string path = dir.filePath(toQString(name)).toStdString();
            // The file need not exist: QFileInfo gives size 0 for a missing one, so a test can
            // hand the button a path that cannot be read, as it does with "missing.bin".
            files.push_back({{"path", path}, {"name", name}, {"size", QFileInfo(toQString(path)).size()}});
          }
          // Popped after the loop, because the loop reads the names through a reference into the
          // front element.
          answers.pop_front();
          return async::Future<Json>::value(files);
        });
    write("photo.png", kPng);
    write("report.pdf", kPdf);
    write("notes.txt", "some notes");
    // The name has no extension to take a type from. The tests expect it as
    // application/octet-stream when picked as a file and with the extension .JPG when picked as a
    // photo.
    write("blob", QByteArray::fromHex("00ff00fe01"));
  }
  // The body runs before the members are destroyed, so the button, the dialogs and the
  // continuations they leave in the microtask queue finish while the window and the app context
  // still exist.
  ~AttachButtonTest() override {
    // Deleting a child takes it off its parent's list, so the window does not delete it a second
    // time.
    delete button;
    for (auto* dialog : studio::findDescendants<studio::Dialog>(&window)) dialog->dismiss();
    async::drainMicrotasks();
  }

  // Returns void because ASSERT_TRUE needs a void function. A failed open ends this helper but not
  // the constructor or test that called it. The QFile is closed on leaving, which puts the bytes
  // on disk before a pick reads them.
  void write(const char* name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // Keeps one button at a time: a second call destroys the button of the first, and references
  // returned earlier must not be used after it.
  ChatThreadAttachButton& make(ChatThreadController& thread, ChatThreadAttachButton::Options options) {
    delete button;
    button = new ChatThreadAttachButton(thread, std::move(options), &window);
    button->show();
    return *button;
  }

  // Lists the label texts toast by toast, so one toast with a title and a message gives two
  // entries. With no toast host in the window the list is empty.
  [[nodiscard]] QStringList toastTexts() const {
    QStringList texts;
    if (auto* host = studio::ToastHost::of(const_cast<QWidget*>(static_cast<const QWidget*>(&window)))) {
      for (auto* toast : host->toasts()) {
        for (auto* label : toast->findChildren<QLabel*>()) texts << label->text();
      }
    }
    return texts;
  }

  [[nodiscard]] static Strings paths(ChatThreadController& thread) {
    Strings out;
    for (const auto& attachment : thread.attachmentUploads()) out.push_back(attachment->path());
    return out;
  }

  testing::FakeAppContext app;
  // Declared after `app`, which it refers to: members are destroyed in reverse order, so the
  // binding ends before the context does.
  engine::ScopedAppBinding binding{app};
  QTemporaryDir dir;
  QWidget window;
  // One element per pick: nullopt makes the picker fail, an empty list stands for a cancelled
  // pick, and names are looked up in `dir`.
  std::deque<std::optional<Strings>> answers;
  std::vector<Json> picks;
  ChatThreadAttachButton* button = nullptr;
};

TEST_F(AttachButtonTest, EntriesFollowTheRoomTheModelAndTheHost) {
  auto& room = startController();
  // A controller without a room, for the cases where attachments can go inline or nowhere.
  ChatThreadController roomless(nullptr);
  auto hostEntries = [](QWidget*, ChatThreadController&, studio::PopoverController& menu) {
    return studio::MenuItems{studio::MenuItem::action("Pick a prompt...", 0, [&menu] { menu.close(); })};
  };
  struct Case {
    const char* name;
    bool roomBacked;
    ChatThreadAttachButton::Options options;
    Strings entries;  // none: no button
  };
  const std::vector<Case> cases = {
      {"room", true, {.agentName = "agent", .supportsMcp = true},
       {"Upload a photo...", "Upload a file...", "Add from room...", "MCP"}},
      {"room, host entries, no agent name", true, {.agentName = " ", .supportsMcp = true, .menuItemsBuilder = hostEntries},
       {"Upload a photo...", "Upload a file...", "Add from room...", "Pick a prompt..."}},
      {"room, attachments not allowed", true, {.allowAttachments = false}, {}},
      {"inline, pdf only", false, {.supportsInlineAttachments = true, .acceptedMimeTypes = {"application/pdf"}},
       {"Upload a file..."}},
      {"inline, images", false, {.supportsInlineAttachments = true, .acceptedMimeTypes = {"application/pdf", "IMAGE/*"}},
       {"Upload a photo...", "Upload a file..."}},
      {"inline, anything", false, {.supportsInlineAttachments = true}, {"Upload a photo...", "Upload a file..."}},
      {"no room, not inline, MCP alone", false, {.agentName = "agent", .supportsMcp = true}, {}},
      {"no room, host entries", false, {.agentName = "agent", .supportsMcp = true, .menuItemsBuilder = hostEntries},
       {"Pick a prompt...", "MCP"}},
  };
  for (const auto& c : cases) {
    auto& attach = make(c.roomBacked ? room : roomless, c.options);
    EXPECT_EQ(attach.offersButton(), !c.entries.empty()) << c.name;
    if (c.entries.empty()) {
      EXPECT_EQ(attach.button(), nullptr) << c.name;
      // Without a button the widget still takes up its height.
      EXPECT_EQ(attach.height(), 22) << c.name;
      continue;
    }
    // An assertion, since the lines below use the menu and a missing button should end the test
    // here.
    ASSERT_NE(attach.button(), nullptr) << c.name;
    EXPECT_EQ(labels(attach.menuItems()), c.entries) << c.name;
    // The estimate is 40 per entry: four entries give 160, one gives 40.
    EXPECT_EQ(attach.menu()->params().estimatedMenuHeight, 40.0 * double(c.entries.size())) << c.name;
  }

  // The "MCP" entry switches the thread's toolkit and shows its check mark.
  auto& attach = make(room, {.agentName = "agent", .supportsMcp = true});
  tandrel::testing::click(attach.button());
  // The popover may not be there as soon as the click returns, and its entries can be searched
  // only once it exists.
  ASSERT_TRUE(pumpUntil([&] { return attach.menu()->popover() && attach.menu()->popover()->isVisible(); }));
  // "MCP" comes last in this menu, so the back of the list is its entry, still without a check
  // mark.
  EXPECT_NE(attach.menuItems().back().icon, studio::icons::kCheck);
  QPushButton* mcp = nullptr;
  for (auto* entry : attach.menu()->popover()->findChildren<QPushButton*>()) {
    if (entry->text() == "MCP") mcp = entry;
  }
  ASSERT_NE(mcp, nullptr);
  tandrel::testing::click(mcp);
  EXPECT_TRUE(room.isToolkitEnabled());
  EXPECT_EQ(attach.menuItems().back().icon, studio::icons::kCheck);
  EXPECT_FALSE(attach.menuController().isOpen());
}

TEST_F(AttachButtonTest, RoomBackedPicksUploadWhateverTheirType) {
  auto& thread = startController();
  // The accepted types name only PDF, yet a PNG and a text file go up: with a room behind the
  // thread that list does not limit the pick, even where inline attachments are supported.
  auto& attach = make(thread, {.supportsInlineAttachments = true, .acceptedMimeTypes = {"application/pdf"}});
  // A name the room's paths refuse is told and the rest of the pick goes on.
  write("back\\slash.txt", "refused");
  answers = {Strings{"photo.png", "missing.bin", "back\\slash.txt", "notes.txt"}};
  auto pick = attach.selectAttachment();
  waitFor(pick);
  EXPECT_EQ(picks.at(0), (Json{{"allowMultiple", true}, {"withData", false}}));
  // Four names give two uploads. "missing.bin" has no file behind it and is passed over without a
  // toast, while the refused name gets one.
  EXPECT_EQ(paths(thread), (Strings{"photo.png", "notes.txt"}));
  EXPECT_EQ(toastTexts(), (QStringList{"Upload failed",
                                       "Upload path must be a relative storage path of plain segments: it contains "
                                       "a backslash"}));
  // The end of the pick does not show that the bytes have arrived, so the storage is polled before
  // it is read; `at` would throw on a file not there yet.
  ASSERT_TRUE(pumpUntil([&] { return storage.files.size() == 2; }));
  EXPECT_EQ(storage.files.at("photo.png").data, kPng);
  EXPECT_EQ(storage.files.at("notes.txt").data, "some notes");

  // Photos get the batch's names with their own extensions.
  answers = {Strings{"report.pdf", "blob"}};
  auto photos = attach.selectPhoto();
  waitFor(photos);
  EXPECT_TRUE(picks.at(1).at("allowMultiple").get<bool>());
  EXPECT_TRUE(picks.at(1).at("allowedExtensions").is_array());
  const auto base = PhotoNamer::base();
  // Two files from the first pick and two photos make four.
  ASSERT_TRUE(pumpUntil([&] { return storage.files.size() == 4; }));
  EXPECT_EQ(storage.files.at(base + ".PDF").data, kPdf);
  // The second photo of the batch gets "_1" after the shared base, and .JPG because its name has
  // no extension.
  EXPECT_EQ(storage.files.at(base + "_1.JPG").data, QByteArray::fromHex("00ff00fe01"));
}

TEST_F(AttachButtonTest, InlinePicksBecomeDataUrlsTheModelAccepts) {
  ChatThreadController thread(nullptr);
  auto& attach = make(thread, {.supportsInlineAttachments = true, .acceptedMimeTypes = {"application/pdf"}});
  answers = {Strings{"photo.png", "report.pdf", "missing.bin"}};
  auto pick = attach.selectAttachment();
  waitFor(pick);
  // One of three is left: the PNG is not an accepted type, and the missing file cannot be read.
  ASSERT_EQ(thread.attachmentUploads().size(), 1u);
  const auto pdf = thread.attachmentUploads()[0];
  EXPECT_EQ(pdf->path(), "data:application/pdf;base64," + base64Encode(kPdf));
  EXPECT_EQ(pdf->mimeType(), "application/pdf");
  EXPECT_EQ(pdf->displayName(), "report.pdf");
  EXPECT_EQ(toastTexts(), (QStringList{"Attachment not supported",
                                       "photo.png uses image/png, which the selected model does not accept."}));

  // Without limits every type passes, the unknown one too; photos are named
  // and typed by their names and bytes.
  attach.setOptions({.supportsInlineAttachments = true});
  // Two answers for the two picks below, taken in order. The thread still holds the PDF from
  // above, so it ends with three attachments.
  answers = {Strings{"blob"}, Strings{"photo.png"}};
  auto any = attach.selectAttachment();
  waitFor(any);
  auto photo = attach.selectPhoto();
  waitFor(photo);
  const auto added = thread.attachmentUploads();
  ASSERT_EQ(added.size(), 3u);
  // The five bytes of "blob" in base64: 00 ff 00 gives "AP8A", and the remaining fe 01 gives
  // "/gE=" with one padding sign.
  EXPECT_EQ(added[1]->path(), "data:application/octet-stream;base64,AP8A/gE=");
  // The first photo of a batch carries no number, only the base and its own extension in capitals.
  EXPECT_EQ(added[2]->displayName(), PhotoNamer::base() + ".PNG");
  EXPECT_EQ(added[2]->mimeType(), "image/png");

  // A failing or cancelled picker adds nothing and raises nothing.
  answers = {std::nullopt};
  auto failed = attach.selectPhoto();
  // The future completes although the picker failed; the count below shows that nothing was added.
  waitFor(failed);
  answers = {Strings{}};
  auto cancelled = attach.selectAttachment();
  waitFor(cancelled);
  EXPECT_EQ(thread.attachmentUploads().size(), 3u);
}

TEST_F(AttachButtonTest, AddFromRoomAttachesTheBrowsersSelection) {
  storage.files["b.txt"] = {"bee"};
  storage.files["a.txt"] = {"ay"};
  storage.files["docs/c.txt"] = {"sea"};
  auto& thread = startController();
  auto& attach = make(thread, {});

  // Presses the rows named and then the dialog's button; the attachments.
  auto browse = [&](const QStringList& rows, const QString& buttonText) {
    // Completes only after the dialog has been answered, so it is awaited at the end, once the
    // button has been pressed.
    auto done = attach.browseFiles();
    studio::Dialog* dialog = nullptr;
    EXPECT_TRUE(pumpUntil([&] {
      for (auto* open : studio::findDescendants<studio::Dialog>(&window)) {
        // Takes only a dialog that is open, so one left from an earlier call and already closed is
        // not mistaken for the new one.
        if (open->isOpen()) dialog = open;
      }
      return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->findChild<QLabel*>()->text(), "Select files");
    auto* browser = studio::findDescendant<studio::FileBrowser>(dialog);
    EXPECT_TRUE(pumpUntil([&] { return browser->state() == studio::FileBrowser::State::listed; }));
    // The dialog fits itself to the listed rows when its layout request is
    // handled, a turn after the listing: aim at the rows once it has.
    tandrel::testing::runQueued();
    tandrel::testing::runQueued();
    for (const auto& name : rows) {
      auto* row = browser->rowOf(name.toStdString());
      EXPECT_NE(row, nullptr) << name.toStdString();
      // visualItemRect is in the viewport's coordinates, so the click goes to the viewport and not
      // to the list widget itself.
      tandrel::testing::click(browser->list()->viewport(), Qt::LeftButton, {}, browser->list()->visualItemRect(row).center());
      const auto& selection = browser->selection();
      // Checked after each click, so a failure names the row whose click did not take.
      EXPECT_TRUE(std::find(selection.begin(), selection.end(), name.toStdString()) != selection.end())
          << name.toStdString() << " not selected";
    }
    for (auto* action : dialog->findChildren<QPushButton*>()) {
      if (action->text() == buttonText) {
        tandrel::testing::click(action);
        // Stops at once, as the click can close the dialog whose buttons are being walked.
        break;
      }
    }
    waitFor(done);
    return paths(thread);
  };
  // The rows were selected, but Cancel discards them. `browse` returns everything attached to the
  // thread so far, so the order of these three calls matters: the first two must add nothing.
  EXPECT_EQ(browse({"b.txt", "a.txt"}, "Cancel"), Strings{});
  EXPECT_EQ(browse({}, "OK"), Strings{});
  // The attachments follow the order of the clicks, b before a, and not the order of the names.
  EXPECT_EQ(browse({"b.txt", "a.txt"}, "OK"), (Strings{"b.txt", "a.txt"}));
}

}  // namespace
}  // namespace tandrel::chat
