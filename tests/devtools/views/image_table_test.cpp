// The image table and its details sheet against the test containers
// toolkit's seven images over real sockets, on the fake clock, with clicks
// and keys through the window.

#include "devtools/views/image_table.h"

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/toast.h"
#include "devtools/image_rows.h"
#include "devtools/views/developer_table.h"
#include "devtools/views/image_details_sheet.h"
#include "devtools/views/terminal_launch_dialog.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel/services/exec_session.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using namespace std::chrono_literals;
using testing::HostedTool;
using testing::HostedToolCall;
using testing::pumpUntil;

// The text of a toast is its first label that is not empty, and a toast without such a label adds
// nothing. The texts keep the host's order, and the tests read back() for the latest one, which
// needs at least one toast to be there.
std::vector<QString> imageToasts(QWidget* view) {
  std::vector<QString> out;
  for (auto* toast : studio::ToastHost::of(view)->toasts()) {
    for (auto* label : toast->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) {
        out.push_back(label->text());
        break;
      }
    }
  }
  return out;
}

// The search starts from root's window, not from root, so a button anywhere in that window can
// match. The text must be equal, hidden buttons are passed over, and the first hit wins. Without
// one the result is null.
QPushButton* visibleButton(QWidget* root, const QString& text) {
  for (auto* button : root->window()->findChildren<QPushButton*>()) {
    if (button->isVisible() && button->text() == text) return button;
  }
  return nullptr;
}

// Gives one entry per recorded call of the tool, in the order of the record. A call whose input is
// not JSON, or lacks the key, still adds an empty string, so the size equals the number of calls.
// The record outlives a replaced tool: the delete test swaps delete_image halfway and still finds
// seven calls.
std::vector<std::string> imageArguments(const testing::RoomToolHost& host, const std::string& tool, const char* key) {
  std::vector<std::string> out;
  for (const auto& call : host.callsOf("containers", tool)) {
    const auto* content = contentAs<JsonContent>(call->input());
    out.push_back(content ? content->json().value(key, "") : std::string());
  }
  return out;
}

// The constructor sets up the toolkit and starts the client, but the table comes later, from
// showTable(), so a test can still change the toolkit before the first read. Until then table is
// null and the helpers below that go through it must not be called.
class ImageTableTest : public testing::RoomClientFixture {
protected:
  ImageTableTest() {
    // The images are in place before the client starts, so no read can see a toolkit without them.
    containers.useSampleImages();
    containers.pullDelay = 0ms;
    startClient();
    window.resize(1000, 800);
  }

  // Builds the table as a child of the window, which owns it, and returns once the first list has
  // arrived. The table's run callback stores each session with its container id in runs, where the
  // Run test looks for it.
  ImageTable& showTable() {
    table = new ImageTable(
        *client,
        [this](std::shared_ptr<ExecSession> session, const std::string& containerId) {
          runs.emplace_back(std::move(session), containerId);
        },
        &window);
    // No layout holds the table, so it is given the window's size by hand. Clicks go through the
    // window and need the rows to lie inside it.
    table->resize(window.size());
    window.show();
    (void)testing::windowOf(&window);
    // table() stays null until a list has been read. The queued work after it lets the new rows
    // take their places before a test clicks on them.
    EXPECT_TRUE(pumpUntil([&] { return table->table() != nullptr; }));
    testing::runQueued();
    return *table;
  }

  // The index into images() is also the row in the table, which cell() relies on. An image without
  // a reference is found by its id, since that is what displayImageRef() gives for it. An unlisted
  // reference gives -1.
  [[nodiscard]] int rowOf(const QString& reference) const {
    for (std::size_t i = 0; i < table->images().size(); ++i) {
      if (displayImageRef(table->images()[i]) == reference) return int(i);
    }
    return -1;
  }

  // The row is looked up anew at every call, because a list read or a delete can move rows or
  // rebuild their controls. A -1 from rowOf() is passed on unchecked, so the reference must be
  // listed.
  [[nodiscard]] QWidget* cell(const QString& reference, int column) const {
    return table->table()->control(rowOf(reference), column);
  }

  // Buttons are told apart by object name, compared with the tooltip argument. A column's control
  // can be the button itself or a container around several, so both are tried, in the run column
  // first. Null means that the row has no such button, which is how the first test checks that a
  // private image cannot be run.
  [[nodiscard]] QPushButton* rowButton(const QString& reference, const QString& tooltip) const {
    for (int column : {ImageTable::kRunColumn, ImageTable::kActionsColumn}) {
      auto* found = cell(reference, column);
      if (!found) continue;
      // The cast is unchecked: it holds as long as a control carrying one of these names is a
      // QPushButton.
      if (found->objectName() == tooltip) return static_cast<QPushButton*>(found);
      for (auto* button : found->findChildren<QPushButton*>()) {
        if (button->objectName() == tooltip) return button;
      }
    }
    return nullptr;
  }

  // The row must be listed and have a control in its checkbox column, since the cell is used
  // without a null check.
  [[nodiscard]] QCheckBox* rowBox(const QString& reference) const {
    return cell(reference, ImageTable::kCheckboxColumn)->findChild<QCheckBox*>();
  }

  // Moves the fake clock by one second and waits for the list read this sets off. The count is
  // taken before the clock moves, otherwise a read that starts at once would be missed.
  void tick() {
    const auto lists = host.callsOf("containers", "list_images").size();
    clock.advance(1s);
    ASSERT_TRUE(pumpUntil([&] { return host.callsOf("containers", "list_images").size() > lists; }));
    // The wait above ends when the call reaches the host, not when its answer is in the table, so
    // the reply gets a moment to arrive. Tests still wait for the row count they expect.
    testing::pumpFor(30ms);
  }

  // The confirming button of the open question, once it shows.
  QPushButton* questionButton(const QString& text) {
    QPushButton* found = nullptr;
    EXPECT_TRUE(pumpUntil([&] {
      for (auto* dialog : studio::findDescendants<studio::Dialog>(&window)) {
        // Closed dialogs can still be in the widget tree, and their buttons must not be taken for
        // those of the open question. Searching in dialogs alone also keeps the rows' own Delete
        // buttons out.
        if (!dialog->isOpen()) continue;
        for (auto* button : dialog->findChildren<QPushButton*>()) {
          if (button->text() == text && button->isVisible()) found = button;
        }
      }
      return found != nullptr;
    }));
    testing::pumpFor(250ms);  // the dialog's entrance
    return found;
  }

  // Members are destroyed from the last to the first, so the window takes the table down with it
  // before the toolkit goes, and before the client and host of the base class.
  testing::TestContainersToolkit containers{host};
  QWidget window;
  ImageTable* table = nullptr;
  std::vector<std::pair<std::shared_ptr<ExecSession>, std::string>> runs;
};

// These are references as displayImageRef() writes them, and they serve as row keys in the
// helpers. In the toolkit's list kCli is images[0], kPython images[1] and kNotebook images[2].
const QString kCli = QStringLiteral("registry.tandrel.dev/tandrel/cli:1.4.2");
const QString kNotebook = QStringLiteral("localhost:5000/team/notebook:dev");
const QString kScratch = QStringLiteral("localhost:5000/team/scratch:grace");
const QString kPython = QStringLiteral("python:3.12-slim");

// Follows the difference between selection(), which holds ids whether listed or not, and
// selectedImages(), which holds the listed images among them. The label and the select-all box go
// by the second.
TEST_F(ImageTableTest, RowsAndTheSelectionCountOnlyListedImages) {
  showTable();
  std::vector<QString> shown;
  for (const auto& image : table->images()) shown.push_back(displayImageRef(image));
  // The image at index 4 has no reference to show, so its row carries the bare id.
  const QString bare = QString::fromStdString(containers.images[4]["id"].get<std::string>());
  // The table puts the rows in its own order: kCli is first in the toolkit's list but fifth here.
  EXPECT_EQ(shown, (std::vector<QString>{kNotebook, kScratch, "node:20-alpine", kPython, kCli, bare, "ubuntu:24.04"}));
  // Private: the notebook was started by this participant, the scratch
  // image by another one of the same name.
  EXPECT_NE(rowButton(kNotebook, QStringLiteral("Run")), nullptr);
  EXPECT_EQ(rowButton(kScratch, QStringLiteral("Run")), nullptr);
  EXPECT_NE(rowButton(bare, QStringLiteral("Run")), nullptr);
  EXPECT_FALSE(table->selectionLabel()->isVisible());

  testing::click(rowBox(kCli));
  testing::click(rowBox(kPython));
  // The label is hidden while nothing is selected, so its appearance shows that the clicks have
  // been taken in.
  ASSERT_TRUE(pumpUntil([&] { return table->selectionLabel()->isVisible(); }));
  EXPECT_EQ(table->selectionLabel()->text(), QStringLiteral("2 images selected"));
  EXPECT_FALSE(table->selectAllBox()->isChecked());

  // Python leaves the room's list: its id stays selected but no longer counts.
  Json kept = Json::array();
  // The list is filtered by id into a new array and then assigned, so the toolkit's images are not
  // changed while they are being walked.
  for (const auto& image : containers.images) {
    if (image["id"] != containers.images[1]["id"]) kept.push_back(image);
  }
  containers.images = kept;
  tick();
  ASSERT_TRUE(pumpUntil([&] { return table->images().size() == 6; }));
  // Two ids are selected but one of them has no row any more, so the label counts 1 and uses the
  // singular.
  EXPECT_EQ(table->selectionLabel()->text(), QStringLiteral("1 image selected"));
  EXPECT_EQ(table->selection().size(), 2u);
  EXPECT_EQ(table->selectedImages().size(), 1u);

  // With one of six rows selected, the click selects the other five rather than clearing. The
  // selection then holds seven ids: the six listed ones and Python's, so clearing the listed six
  // leaves 1.
  testing::click(table->selectAllBox());
  ASSERT_TRUE(pumpUntil([&] { return table->selectedImages().size() == 6; }));
  EXPECT_TRUE(table->selectAllBox()->isChecked());
  EXPECT_EQ(table->selectionLabel()->text(), QStringLiteral("6 images selected"));
  testing::click(table->selectAllBox());
  ASSERT_TRUE(pumpUntil([&] { return table->selectedImages().empty(); }));
  // Only the listed ids are cleared.
  EXPECT_EQ(table->selection().size(), 1u);
  EXPECT_FALSE(table->selectionLabel()->isVisible());
}

// The run has three stages: the question before anything is sent, the table while the first delete
// hangs, and the outcome once six succeed and one fails. The tool is swapped between stages, so
// the order of the addTool calls matters.
TEST_F(ImageTableTest, DeletingSevenAsksFirstAndGoesByImageId) {
  showTable();
  testing::click(table->selectAllBox());
  ASSERT_TRUE(pumpUntil([&] { return table->deleteSelectedButton()->isVisible(); }));
  testing::click(table->deleteSelectedButton());
  auto* confirm = questionButton(QStringLiteral("Delete all"));
  ASSERT_NE(confirm, nullptr);
  auto* dialog = studio::Dialog::of(confirm);
  QStringList texts;
  for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Delete images?")));
  // The question names the first five images in table order and counts the rest: 7 - 5 = 2.
  EXPECT_TRUE(texts.contains(kNotebook + "\n" + kScratch + "\nnode:20-alpine\n" + kPython + "\n" + kCli +
                             "\n...and 2 more"))
      << texts.join(" | ").toStdString();

  std::vector<HostedToolCall*> held;
  HostedTool slow;
  // Returning nullopt leaves the call open. Its pointer is kept so that the test can answer it
  // later, which freezes the table in the middle of deleting.
  slow.onCall = [&](HostedToolCall& call) -> std::optional<ContentPtr> {
    held.push_back(&call);
    return std::nullopt;
  };
  // Adding a tool under an existing name replaces it. This must happen before the confirming
  // click, or the toolkit's own tool would take the first delete.
  host.addTool("containers", "delete_image", slow);
  testing::click(confirm);
  ASSERT_TRUE(pumpUntil([&] { return held.size() == 1; }));
  // While deleting, one image at a time, nothing else can start.
  EXPECT_TRUE(table->isDeleting());
  EXPECT_EQ(table->deleteSelectedButton()->text(), QStringLiteral("Deleting..."));
  EXPECT_FALSE(table->deleteSelectedButton()->isEnabled());
  EXPECT_FALSE(table->selectAllBox()->isEnabled());
  EXPECT_FALSE(rowButton(kCli, QStringLiteral("Delete"))->isEnabled());
  EXPECT_FALSE(rowBox(kCli)->isEnabled());
  // Time passes with the first call unanswered and still no second one comes, which shows that the
  // deletes go out one after another and not together.
  testing::pumpFor(50ms);
  EXPECT_EQ(held.size(), 1u);

  // The toolkit answers the rest.
  testing::TestContainersToolkit* toolkit = &containers;
  HostedTool answering;
  // Answers at once, with an error for the ids in deleteFailures. The argument named "image" holds
  // the image id, so that is the key looked up.
  answering.onCall = [toolkit, &held](HostedToolCall& call) -> std::optional<ContentPtr> {
    held.push_back(&call);
    const std::string image = contentAs<JsonContent>(call.input())->json().value("image", "");
    if (toolkit->deleteFailures.contains(image)) return std::make_shared<ErrorContent>(toolkit->deleteFailures[image]);
    return std::make_shared<EmptyContent>();
  };
  // The swap comes before the held call is answered. That answer sends the table on to its next
  // delete, which would hang forever in the slow tool.
  host.addTool("containers", "delete_image", answering);
  held[0]->respond(EmptyContent());
  ASSERT_TRUE(pumpUntil([&] { return !table->isDeleting(); }));
  testing::runQueued();  // the rebuilt rows show
  std::vector<std::string> ids;
  // The answering tool does not take images out of the toolkit's list, so all seven ids are still
  // there to compare with. It also means that the single row left at the end comes from the
  // table's own record of what was deleted.
  for (const auto& image : containers.images) ids.push_back(image["id"].get<std::string>());
  std::vector<std::string> sent = imageArguments(host, "delete_image", "image");
  // Both lists are sorted because the table deletes in its own order. Equal lists then mean that
  // each id was sent exactly once.
  std::sort(sent.begin(), sent.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(sent, ids);
  ASSERT_FALSE(imageToasts(&window).empty());
  // The six successes and the failure share one toast, with the tool's error text at its end.
  EXPECT_EQ(imageToasts(&window).back(),
            QStringLiteral("Deleted 6 images; failed to delete 1: image is in use by container c8f1a2b3c4d5"));
  // The one that failed stays listed and selected.
  ASSERT_EQ(table->images().size(), 1u);
  EXPECT_EQ(displayImageRef(table->images()[0]), QStringLiteral("ubuntu:24.04"));
  EXPECT_EQ(table->selectionLabel()->text(), QStringLiteral("1 image selected"));
  EXPECT_TRUE(rowBox("ubuntu:24.04")->isChecked());

  // One more, from its row: "Delete image?" and the toast names it.
  host.addTool("containers", "delete_image", HostedTool::replying(std::make_shared<EmptyContent>()));
  testing::click(rowButton("ubuntu:24.04", QStringLiteral("Delete")));
  // A single image gets a button named "Delete", not "Delete all". The row's button has the same
  // name but is not inside a dialog, so questionButton() passes it over.
  auto* one = questionButton(QStringLiteral("Delete"));
  ASSERT_NE(one, nullptr);
  testing::click(one);
  ASSERT_TRUE(pumpUntil([&] { return imageToasts(&window).back() == QStringLiteral("Deleted image ubuntu:24.04"); }));
  // With the last image gone a label takes the place of the rows. It is looked up from the window
  // by object name.
  ASSERT_TRUE(pumpUntil([&] { return window.findChild<QLabel*>(QStringLiteral("NoImagesFound")) != nullptr; }));
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("NoImagesFound"))->text(), QStringLiteral("No images found"));
}

// Starting takes two steps, a container from the image and then a session in it, and the callback
// runs after both. The second half lets the first step fail and checks that the callback is not
// called.
TEST_F(ImageTableTest, RunStartsAContainerFromTheDigestAndHandsTheSessionOn) {
  containers.shell = true;
  showTable();
  testing::click(rowButton(kPython, QStringLiteral("Run")));
  TerminalLaunchDialog* launch = nullptr;
  // The dialog is assigned inside the condition, so the pointer is set when the wait ends.
  ASSERT_TRUE(pumpUntil([&] { return (launch = studio::findDescendant<TerminalLaunchDialog>(&window)) != nullptr; }));
  EXPECT_EQ(launch->commandField()->text(), QStringLiteral("/bin/bash -il"));
  EXPECT_EQ(launch->roomMountCount(), 0u);
  testing::pumpFor(250ms);
  testing::click(visibleButton(launch, QStringLiteral("Send")));
  ASSERT_TRUE(pumpUntil([&] { return runs.size() == 1; }));
  const Json run = containers.lastArguments("run");
  // The tag gives way to the image id: "python:3.12-slim" is sent as "python@" and the id, so the
  // container comes from the very image in the row even if the tag has moved.
  EXPECT_EQ(run["image"], "python@" + containers.images[1]["id"].get<std::string>());
  // The container itself only sleeps, which keeps it alive, while the command from the dialog goes
  // to the session, as the checks below show.
  EXPECT_EQ(run["command"], "sleep infinity");
  EXPECT_EQ(run["writable_root_fs"], true);
  EXPECT_EQ(runs[0].second, "container-1");
  EXPECT_EQ(runs[0].first->containerId(), "container-1");
  EXPECT_EQ(runs[0].first->command(), "/bin/bash -il");
  EXPECT_TRUE(runs[0].first->tty());
  ASSERT_TRUE(pumpUntil([&] { return !imageToasts(&window).empty(); }));
  EXPECT_EQ(imageToasts(&window).back(), QStringLiteral("Starting container"));

  // The service refuses: the toast says so and nothing runs.
  host.addTool("containers", "run",
               HostedTool::replying(std::make_shared<ErrorContent>("image is private to another participant")));
  // The rows may be rebuilt by a refresh after the first start, so the next button is fetched once
  // the table has settled.
  ASSERT_TRUE(pumpUntil([&] { return !table->isRefreshing() && table->table() != nullptr; }));
  testing::click(rowButton(kNotebook, QStringLiteral("Run")));
  ASSERT_TRUE(pumpUntil([&] { return (launch = studio::findDescendant<TerminalLaunchDialog>(&window)) != nullptr; }));
  testing::pumpFor(250ms);
  testing::click(visibleButton(launch, QStringLiteral("Send")));
  ASSERT_TRUE(pumpUntil([&] {
    return imageToasts(&window).back() == QStringLiteral("Unable to start container: image is private to another participant");
  }));
  // Only the tag after the last slash is cut, so the colon before the registry's port stays:
  // "localhost:5000/team/notebook:dev" becomes "localhost:5000/team/notebook@" and the id.
  EXPECT_EQ(containers.lastArguments("run")["image"],
            "localhost:5000/team/notebook@" + containers.images[2]["id"].get<std::string>());
  EXPECT_EQ(runs.size(), 1u);
}

// Three inspections run in turn: one with every section, one with few, and one the client cannot
// read. Each sheet must be gone before the next opens, or detailsSheet() would return the old one.
TEST_F(ImageTableTest, DetailsShowTheInspectionOrWhyNot) {
  showTable();
  testing::click(rowButton(kCli, QStringLiteral("Inspect")));
  studio::Dialog* sheet = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (sheet = table->detailsSheet()) != nullptr; }));
  auto* details = studio::findDescendant<ImageDetailsSheet>(sheet);
  ASSERT_NE(details, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return details->isLoaded(); }));
  // The inspection asks by image id, not by the reference in the row.
  EXPECT_EQ(imageArguments(host, "inspect_image", "image_id").back(), containers.images[0]["id"].get<std::string>());
  QStringList texts;
  for (auto* label : details->content()->findChildren<QLabel*>()) texts << label->text();
  for (const QString& expected :
       {QStringLiteral("Target Media Type:"), QStringLiteral("application/vnd.oci.image.index.v1+json"),
        QStringLiteral("Labels"), QStringLiteral("tandrel cli"), QStringLiteral("Manifests"),
        QStringLiteral("linux/arm64/v8"), QStringLiteral("Layers"), QStringLiteral("10.0 MB"), QStringLiteral("900 B"),
        QStringLiteral("1.0 KB")}) {
    EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
  }
  sheet->dismiss();
  ASSERT_TRUE(pumpUntil([&] {
    // Qt holds back deferred deletes while events are pumped from the same loop level, so they are
    // sent by hand. Without this the dismissed sheet could stay alive until the wait runs out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return table->detailsSheet() == nullptr;
  }));

  // Without labels or manifests: the info table and "No descriptors".
  testing::pumpFor(300ms);
  testing::click(rowButton("ubuntu:24.04", QStringLiteral("Inspect")));
  ASSERT_TRUE(pumpUntil([&] { return (sheet = table->detailsSheet()) != nullptr; }));
  details = studio::findDescendant<ImageDetailsSheet>(sheet);
  ASSERT_TRUE(pumpUntil([&] { return details->isLoaded(); }));
  // Absence is checked by object name: the label must be there, and the two tables must not have
  // been built at all, not merely be hidden.
  EXPECT_NE(details->content()->findChild<QLabel*>(QStringLiteral("NoDescriptors")), nullptr);
  EXPECT_EQ(details->content()->findChild<QWidget*>(QStringLiteral("ImageKeyValueTable")), nullptr);
  EXPECT_EQ(details->content()->findChild<QWidget*>(QStringLiteral("ImageManifestTable")), nullptr);
  sheet->dismiss();
  ASSERT_TRUE(pumpUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return table->detailsSheet() == nullptr;
  }));

  // An inspection without "target": the client's error in the sheet.
  const QString bare = QString::fromStdString(containers.images[4]["id"].get<std::string>());
  // inspect() is called directly and the sheet is there as soon as it returns, so no wait is
  // needed before looking for its content.
  table->inspect(table->images()[std::size_t(rowOf(bare))]);
  details = studio::findDescendant<ImageDetailsSheet>(table->detailsSheet());
  ASSERT_TRUE(pumpUntil([&] { return details->errorLabel()->isVisible(); }));
  // The fixed start and the missing key are checked, while the client's wording between them is
  // left open.
  EXPECT_TRUE(details->errorLabel()->text().startsWith(QStringLiteral("Unable to load image details: ")));
  EXPECT_TRUE(details->errorLabel()->text().contains(QStringLiteral("target")));
}

// The tool keeps its calls open, so the test decides when each read ends. A failed refresh keeps
// the rows, whereas a failed first load has no rows to keep and shows its error.
TEST_F(ImageTableTest, ATickIsSkippedWhileTheLastReadRunsAndAFailedOneKeepsTheList) {
  showTable();
  std::vector<HostedToolCall*> pending;
  HostedTool slow;
  slow.onCall = [&](HostedToolCall& call) -> std::optional<ContentPtr> {
    pending.push_back(&call);
    return std::nullopt;
  };
  host.addTool("containers", "list_images", slow);
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return pending.size() == 1; }));
  // Five more seconds go by while the first read is open. If ticks were queued or sent regardless,
  // pending would grow past 1.
  for (int i = 0; i < 5; ++i) clock.advance(1s);
  testing::pumpFor(100ms);
  EXPECT_EQ(pending.size(), 1u);
  pending[0]->respond(ErrorContent("the image store is busy"));
  testing::pumpFor(50ms);
  // The error changes nothing in view: seven rows remain and no message shows.
  EXPECT_EQ(table->images().size(), 7u);
  EXPECT_FALSE(table->messageLabel()->isVisible());
  // The failed read has ended, so this tick may start a new one. Its answer of a single image
  // proves that refreshing goes on after an error.
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return pending.size() == 2; }));
  pending[1]->respond(JsonContent(Json{{"images", Json::array({containers.images[6]})}}));
  ASSERT_TRUE(pumpUntil([&] { return table->images().size() == 1; }));

  // A first load that fails shows it; the next good tick replaces it.
  host.addTool("containers", "list_images", HostedTool::replying(std::make_shared<ErrorContent>("no image store")));
  // reload() starts over as a first load, which is why the same kind of failure now reaches the
  // message label.
  table->reload();
  ASSERT_TRUE(pumpUntil([&] { return table->messageLabel()->isVisible(); }));
  EXPECT_EQ(table->messageLabel()->text(), QStringLiteral("Error: no image store"));
  // The images are read when the call comes, not when the tool is added, so the answer follows the
  // toolkit's current list.
  host.addTool("containers", "list_images", HostedTool::answering([&](HostedToolCall&) {
                 return std::make_shared<JsonContent>(Json{{"images", containers.images}});
               }));
  clock.advance(1s);
  // table() is checked first because it can be null while the message stands in place of the rows.
  ASSERT_TRUE(pumpUntil([&] { return table->table() != nullptr && table->images().size() == 7; }));
}

}  // namespace
}  // namespace tandrel::devtools
