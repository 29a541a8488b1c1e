// The memory viewer: the store list in each state, create, the namespace
// switch, the row menu's inspect, optimise and drop with their toasts, and
// the store tabs it opens.

#include "tandrel_studio/rooms/memory/views/memory_viewer.h"

#include "components/ui/form.h"
#include "components/ui/page_views.h"
#include "memory_views_fixture.h"
#include "tandrel_studio/rooms/memory/views/memory_detail_viewer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>

namespace tandrel::studio {
namespace {

using Segments = std::vector<std::string>;

class MemoryViewerTest : public MemoryViewsFixture {
protected:
  // Calling this again replaces the viewer, but the server's call counts and the open documents
  // carry on from the one before.
  MemoryViewer& open(MemoryNamespace namespacePath = std::nullopt) {
    return show(new MemoryViewer(*client, documents, std::move(namespacePath)));
  }
  [[nodiscard]] MemoryViewer& viewer() { return *static_cast<MemoryViewer*>(view_.data()); }
  // Waits until the list has settled after `loads` loads.
  [[nodiscard]] bool settled(std::size_t loads) {
    // The count covers the whole test, not one viewer, so callers pass a running total: a fourth
    // viewer waits for 4. The loading check is needed too, since a call can be counted before its
    // reply is in.
    return testing::pumpUntil(
        [&] { return callsOf("list") >= loads && !viewer().memoriesResource().isLoading(); });
  }
  // Returns the store names in the order of the buttons. An empty result can mean no stores, but
  // also a list that is loading or has failed, so callers wait with settled() first.
  [[nodiscard]] std::vector<std::string> rows() {
    std::vector<std::string> names;
    if (!viewer().memoriesResource().isReady()) return names;
    for (auto* button : findDescendants<QAbstractButton>(viewer().listView())) {
      // Row buttons are not QPushButtons, so this test leaves out the push buttons that sit in the
      // list beside them.
      if (!dynamic_cast<QPushButton*>(button)) names.push_back(button->text().toStdString());
    }
    return names;
  }
  // Returns right after "Create" is pressed, without waiting for the dialog or the call. Callers
  // wait for what they expect: a reload of the list or a toast.
  void create(const QString& name, bool overwrite = false) {
    testing::click(viewer().newButton());
    auto* dialog = dialogNamed("NewMemoryDialog");
    ASSERT_TRUE(dialog);
    testing::type(findDescendant<TextFormField>(dialog)->lineEdit(), name);
    // The box starts unticked, so a single click turns overwriting on.
    if (overwrite) {
      auto* box = findDescendant<QCheckBox>(dialog);
      testing::click(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));  // on its indicator
    }
    pressIn(dialog, "Create");
  }
  // The dialog opens with the current namespace filled in, so the text is replaced, not added to.
  // The new list may still be loading on return; callers follow with settled().
  void switchTo(const QString& typed) {
    testing::click(viewer().changeButton());
    auto* dialog = dialogNamed("SwitchMemoryNamespaceDialog");
    ASSERT_TRUE(dialog);
    auto* edit = findDescendant<TextFormField>(dialog)->lineEdit();
    replaceText(edit, typed);
    testing::pressKey(edit, Qt::Key_Return);
    ASSERT_TRUE(dialogClosed());
  }
};

TEST_F(MemoryViewerTest, ListsStoresInEachState) {
  // Stored two namespaces deep, so it must be absent from the default list and appear only when
  // that exact namespace is opened.
  memory.store("standups", {"team", "alpha"});
  open();
  // Checked before any events are pumped, while the first load cannot have finished.
  EXPECT_TRUE(dynamic_cast<CenteredProgress*>(viewer().listView()));
  EXPECT_EQ(viewer().namespaceLabel()->text(), "default namespace");
  ASSERT_TRUE(settled(1));
  EXPECT_EQ(rows(), (std::vector<std::string>{"notes", "research"}));
  EXPECT_EQ(memory.lastArguments("list").dump(), R"({"namespace":null})");

  open(Segments{"team", "alpha"});
  EXPECT_EQ(viewer().namespaceLabel()->text(), "namespace: team/alpha");
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(rows(), std::vector<std::string>{"standups"});

  open(Segments{"nobody"});
  ASSERT_TRUE(settled(3));
  auto* empty = dynamic_cast<CenteredText*>(viewer().listView());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text(), "No memories");

  // A failed listing shows only its alert.
  memory.answers["list"] = std::make_shared<ErrorContent>("memory service unavailable");
  open();
  ASSERT_TRUE(settled(4));
  auto* alert = dynamic_cast<Alert*>(viewer().listView());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Unable to load memories");
  EXPECT_EQ(alert->text(), "memory service unavailable");
  EXPECT_EQ(alert->variant(), Alert::Variant::destructive);
  // Nothing can be created or switched from a failed list, because the toolbar is hidden with it.
  EXPECT_FALSE(viewer().toolbar()->isVisible());
}

TEST_F(MemoryViewerTest, CreateSendsTheTrimmedNameAndRefreshes) {
  open();
  ASSERT_TRUE(settled(1));
  // A blank name keeps the dialog open; cancelling sends nothing.
  testing::click(viewer().newButton());
  auto* dialog = dialogNamed("NewMemoryDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(shows(dialog, "Create a new memory in this namespace"));
  testing::type(findDescendant<TextFormField>(dialog)->lineEdit(), "   ");
  pressIn(dialog, "Create");
  // Gives a wrongly queued close the chance to happen, so that an open dialog afterwards means
  // something.
  testing::runQueued();
  EXPECT_TRUE(dialog->isOpen());
  pressIn(dialog, "Cancel");
  ASSERT_TRUE(dialogClosed());

  create("  plans ");
  ASSERT_TRUE(dialogClosed());
  // The second load is the reload after the create; it is what brings "plans" into the rows,
  // between the two older names.
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(memory.lastArguments("create").dump(),
            R"({"name":"plans","namespace":null,"overwrite":false,"ignore_exists":false})");
  EXPECT_EQ(rows(), (std::vector<std::string>{"notes", "plans", "research"}));

  // A store that exists fails as a toast; the list stays as it was.
  create("notes");
  ASSERT_TRUE(toastShown("Create memory failed: memory already exists: notes"));
  // Only a successful create reloads the list, so the count stays at 2 after the failure.
  EXPECT_EQ(callsOf("list"), 2u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"notes", "plans", "research"}));
  create("notes", /*overwrite=*/true);
  ASSERT_TRUE(settled(3));
  EXPECT_EQ(memory.lastArguments("create")["overwrite"], true);
}

TEST_F(MemoryViewerTest, SwitchingTheNamespaceKeepsOnlyNonEmptySegments) {
  memory.store("standups", {"team", "alpha"});
  open();
  ASSERT_TRUE(settled(1));
  // The first input splits at "/" into empty parts, "team" and "alpha", and the empty parts are
  // dropped. Outer spaces go, yet "a /b" keeps the space in "a ", so single segments are not
  // trimmed. When nothing is left, null is sent and not an empty list.
  const struct {
    const char* typed;
    const char* label;
    const char* sent;
  } cases[] = {
      {" /team//alpha/ ", "namespace: team/alpha", R"({"namespace":["team","alpha"]})"},
      {"/", "default namespace", R"({"namespace":null})"},
      {"a /b", "namespace: a /b", R"({"namespace":["a ","b"]})"},
      {"", "default namespace", R"({"namespace":null})"},
  };
  // Starts at 1 for the load on opening. Every switch adds one, so after the four cases and the
  // switch below it the total is 6.
  std::size_t loads = 1;
  for (const auto& c : cases) {
    switchTo(c.typed);
    ASSERT_TRUE(settled(++loads)) << c.typed;
    EXPECT_EQ(viewer().namespaceLabel()->text(), c.label) << c.typed;
    EXPECT_EQ(memory.lastArguments("list").dump(), c.sent) << c.typed;
  }
  // The dialog opens on the current namespace.
  switchTo("team/alpha");
  ASSERT_TRUE(settled(++loads));
  EXPECT_EQ(rows(), std::vector<std::string>{"standups"});
  testing::click(viewer().changeButton());
  auto* dialog = dialogNamed("SwitchMemoryNamespaceDialog");
  ASSERT_TRUE(dialog);
  // The segments are joined again with "/", in the form the dialog accepts.
  EXPECT_EQ(findDescendant<TextFormField>(dialog)->lineEdit()->text(), "team/alpha");
  pressIn(dialog, "Cancel");
  ASSERT_TRUE(dialogClosed());
  // Cancelling leaves the namespace alone and loads nothing.
  EXPECT_EQ(callsOf("list"), loads);
}

TEST_F(MemoryViewerTest, RowMenuInspectsOptimizesAndDrops) {
  open();
  ASSERT_TRUE(settled(1));
  choose(viewer().rowMenuOf("notes"), "Inspect");
  auto* details = dialogNamed("MemoryDetailsDialog");
  ASSERT_TRUE(details);
  EXPECT_TRUE(shows(details, "Memory Details"));
  auto* text = details->findChild<QLabel*>("MemoryDetailsText");
  ASSERT_TRUE(text);
  // Only the beginning is compared: the name, the null namespace and the path, in this order and
  // indented by two spaces.
  EXPECT_TRUE(text->text().startsWith("{\n  \"name\": \"notes\",\n  \"namespace\": null,\n  \"path\": \"/memory/notes\""))
      << text->text().toStdString();
  pressIn(details, "Close");
  ASSERT_TRUE(dialogClosed());

  choose(viewer().rowMenuOf("notes"), "Optimize");
  ASSERT_TRUE(testing::pumpUntil([&] { return callsOf("optimize") == 1; }));
  // The menu entry asks for both compacting and cleanup without offering a choice.
  EXPECT_EQ(memory.lastArguments("optimize").dump(),
            R"({"name":"notes","namespace":null,"compact":true,"cleanup":true})");

  // Cancel and Escape send nothing; "Drop" drops and refreshes.
  choose(viewer().rowMenuOf("research"), "Drop");
  auto* confirm = dialogNamed("DropMemoryConfirmation");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(shows(confirm, "Drop memory research?"));
  EXPECT_TRUE(shows(confirm, "This action cannot be undone."));
  pressIn(confirm, "Cancel");
  ASSERT_TRUE(dialogClosed());
  choose(viewer().rowMenuOf("research"), "Drop");
  ASSERT_TRUE(dialogNamed("DropMemoryConfirmation"));
  testing::pressKey(shell_test::openDialog(&window), Qt::Key_Escape);
  ASSERT_TRUE(dialogClosed());
  // A request sent by mistake would still be queued here, so the queue runs before the count is
  // compared with 0.
  testing::runQueued();
  EXPECT_EQ(callsOf("drop"), 0u);
  choose(viewer().rowMenuOf("research"), "Drop");
  pressIn(dialogNamed("DropMemoryConfirmation"), "Drop");
  // A drop that succeeds reloads the list. This is the second load, so neither Inspect nor
  // Optimize has caused one.
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(memory.lastArguments("drop").dump(), R"({"name":"research","namespace":null,"ignore_missing":false})");
  EXPECT_EQ(rows(), std::vector<std::string>{"notes"});
  // settled() accepts any count from 2 upwards; this makes sure there was no extra load.
  EXPECT_EQ(callsOf("list"), 2u);
}

TEST_F(MemoryViewerTest, RowActionFailuresAreToasts) {
  open();
  ASSERT_TRUE(settled(1));
  // The errors are set after the list has loaded, and "list" has none, so the rows stay there to
  // be acted on.
  memory.answers["inspect"] = std::make_shared<ErrorContent>("inspect timed out");
  memory.answers["optimize"] = std::make_shared<ErrorContent>("store is busy");
  memory.answers["drop"] = std::make_shared<ErrorContent>("permission denied");
  const struct {
    const char* entry;
    const char* toast;
  } cases[] = {
      {"Inspect", "Inspect memory failed: inspect timed out"},
      {"Optimize", "Optimize memory failed: store is busy"},
      {"Drop", "Drop memory failed: permission denied"},
  };
  for (const auto& c : cases) {
    choose(viewer().rowMenuOf("notes"), c.entry);
    // Drop is the only entry that asks first, so its call is not sent until the confirmation is
    // pressed.
    if (std::string(c.entry) == "Drop") pressIn(dialogNamed("DropMemoryConfirmation"), "Drop");
    EXPECT_TRUE(toastShown(c.toast)) << c.entry;
  }
  // A failed action reloads nothing, not even a failed drop.
  EXPECT_EQ(callsOf("list"), 1u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"notes", "research"}));
  // A failed inspect must not leave an empty details dialog open over the window.
  EXPECT_EQ(shell_test::openDialog(&window), nullptr);
}

TEST_F(MemoryViewerTest, StoresOpenInTabsOfTheirOwn) {
  memory.store("notes", {"team"});
  memory.store("a/b", {"ns"});
  memory.store("b", {"ns", "a"});
  open();
  ASSERT_TRUE(settled(1));
  testing::click(viewer().rowOf("notes"));
  const auto first = documents.activeDocument();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind(), "memory");
  EXPECT_EQ(first->path(), ".memory/notes.memory");
  testing::click(viewer().rowOf("research"));
  testing::click(viewer().rowOf("notes"));
  // The second click on "notes" must activate the very same document object, not an equal one.
  // Three clicks therefore give two documents.
  EXPECT_EQ(documents.activeDocument(), first);
  EXPECT_EQ(documents.length(), 2u);

  // The same name in another namespace is another tab, working on its own store.
  switchTo("team");
  ASSERT_TRUE(settled(2));
  testing::click(viewer().rowOf("notes"));
  EXPECT_EQ(documents.activeDocument()->path(), "team/notes.memory");
  EXPECT_EQ(documents.length(), 3u);
  // Built without a parent, so no other widget owns it and the test deletes it below. This shows
  // which store the tab would work on without having to display the tab.
  QPointer<QWidget> detail = documents.activeDocument()->builder()(nullptr);
  auto* detailViewer = dynamic_cast<MemoryDetailViewer*>(detail.data());
  ASSERT_TRUE(detailViewer);
  EXPECT_EQ(detailViewer->state().namespacePath(), MemoryNamespace(Segments{"team"}));
  delete detail;

  // Store "a/b" of ns and store "b" of ns/a no longer share a tab.
  switchTo("ns");
  ASSERT_TRUE(settled(3));
  testing::click(viewer().rowOf("a/b"));
  // The slash inside the store's name is written as %2F, while slashes between segments stay as
  // they are. Without that, both stores would have the path ns/a/b.memory.
  EXPECT_EQ(documents.activeDocument()->path(), "ns/a%2Fb.memory");
  switchTo("ns/a");
  ASSERT_TRUE(settled(4));
  testing::click(viewer().rowOf("b"));
  EXPECT_EQ(documents.activeDocument()->path(), "ns/a/b.memory");
  // The five are "notes" and "research" of the default namespace, "notes" of team, and the two
  // stores under ns.
  EXPECT_EQ(documents.length(), 5u);
}

}  // namespace
}  // namespace tandrel::studio
