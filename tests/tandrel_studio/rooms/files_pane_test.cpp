// The room's left column on the room page against the loopback platform:
// how a storage path opens, the tree of the seeded room, the chat paths of
// hostile participant names, and the messaging pane with the room's agent
// (chat tab, a thread started in it and chosen from its list, unread badges,
// reasoning toasts and screens taken from agents only, and messaging kept
// when the pane goes).

#include "room_page_fixture.h"

#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/chat/thread/chat_bot_view.h"
#include "components/chat/thread/chat_thread.h"
#include "components/chat/thread/chat_thread_list_view.h"
#include "components/chat/thread/multi_thread_view.h"
#include "components/chat/thread/new_chat_thread.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/threads/chat_thread_controller.h"
#include "support/peers/test_messaging_toolkit.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents_pane.h"
#include "tandrel_studio/rooms/files_pane.h"
#include "tandrel_studio/rooms/room_neighbour_views.h"
#include "tandrel_studio/rooms/messaging/chat_thread_paths.h"
#include "tandrel_studio/rooms/messaging/messaging_chats.h"
#include "tandrel_studio/rooms/messaging/messaging_pane.h"
#include "tandrel_studio/rooms/storage_path_opening.h"
#include "tools/loopback_platform/loopback_agent.h"
#include "tools/loopback_platform/loopback_room.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QUrlQuery>

namespace tandrel::testing {
namespace {

using studio::DocumentsController;

// The path decides both the tab and whether the address follows it. Tables, namespaces and
// memories open under their own tab paths and leave the address alone, while plain files keep
// their path and are followed. "x/y/.catalog.lance" becomes ".datasets-browser/x/y", and
// "sales/orders.lance" becomes ".datasets/main/sales/orders.lance".
TEST(StoragePathOpening, EachKindOfPathOpensItsTab) {
  // This is already a tab path, and it has to open as itself. Read as ordinary folders,
  // ".datasets/dev/sales" would be taken for the namespace and the branch would be lost.
  const QString branchTable = studio::tableDocumentKey("dev", std::vector<std::string>{"sales"}, "orders", 12);
  const struct {
    QString path;
    const char* kind;
    QString tabPath;
    bool followsRoute;
  } cases[] = {
      {"x/y/.catalog.lance", "tables", studio::datasetNamespaceDocumentPath(std::vector<std::string>{"x", "y"}), false},
      {".catalog.lance", "tables", studio::datasetNamespaceDocumentPath({}), false},
      {"sales/orders.lance", "table",
       studio::tableDocumentKey(std::nullopt, std::vector<std::string>{"sales"}, "orders", std::nullopt), false},
      {branchTable, "table", branchTable, false},
      {".memory", "memories", ".memory", false},
      {"team/notes.memory", "memory", "team/notes.memory", false},
      {"ns/a%2Fb.memory", "memory", "ns/a%2Fb.memory", false},
      {"%2Ememory/.memory", "memories", "%2Ememory/.memory", false},
      {"docs/plan.document", ".document", "docs/plan.document", true},
      {".env", "", ".env", true},
  };
  for (const auto& c : cases) {
    // A new controller for each case, so that the length of 1 below proves the second opening
    // reused the tab.
    DocumentsController documents;
    const auto first = studio::openStoragePath(documents, nullptr, c.path);
    const auto again = studio::openStoragePath(documents, nullptr, c.path);
    ASSERT_TRUE(first.document) << c.path.toStdString();
    EXPECT_EQ(first.document->kind(), c.kind) << c.path.toStdString();
    EXPECT_EQ(first.document->path(), c.tabPath) << c.path.toStdString();
    EXPECT_EQ(first.followsRoute, c.followsRoute) << c.path.toStdString();
    EXPECT_EQ(documents.length(), 1u) << c.path.toStdString();
    EXPECT_EQ(again.document, first.document) << c.path.toStdString();
    EXPECT_EQ(documents.activeDocument(), first.document) << c.path.toStdString();
  }
  // Confirms that the unchanged path still carries its branch and version, 12 here.
  const auto route = studio::parseTableDocumentRoute(branchTable);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->branch, "dev");
  EXPECT_EQ(route->version, 12);
}

// A label becomes a path segment after encoding, so "50%" gives "50%25". Labels with a slash, a
// backslash or a line break, and the label "..", are not used at all: the participant id takes
// their place, itself encoded, so "id/1" gives "id%2F1".
TEST(ChatThreadPaths, NamesBecomeOneEncodedSegment) {
  const struct {
    const char* label;
    const char* segment;
  } cases[] = {
      {"Assistant", "Assistant"},
      {"Ada Lovelace", "Ada%20Lovelace"},
      {"../../x", "id%2F1"},
      {"a/b", "id%2F1"},
      {"a\\b", "id%2F1"},
      {"..", "id%2F1"},
      {"line\nbreak", "id%2F1"},
      {"50%", "50%25"},
      {"#?&", "%23%3F%26"},
  };
  for (const auto& c : cases) EXPECT_EQ(studio::threadPathSegment(c.label, "id/1"), c.segment) << c.label;
  // The id's slash is escaped, so the tab path keeps a single segment after ".studio-chat".
  EXPECT_EQ(studio::chatTabPath("agent/one two"), ".studio-chat/agent%2Fone%20two.chatbot");
  EXPECT_EQ(studio::chatTabPath("a"), ".studio-chat/a.chatbot");
  // The spaces around the path are deliberate: the descriptor's path is trimmed before it is used.
  const chat::ChatAgentConversationDescriptor withPath{chat::ChatAgentConversationKind::chat,
                                                       chat::ChatThreadDisplayMode::singleThread, std::nullopt,
                                                       std::nullopt, std::string("  chats/main.thread ")};
  EXPECT_EQ(studio::singleChatThreadPath(withPath, "A", ".threads/f.thread"), "chats/main.thread");
  // A descriptor without a path and a missing descriptor both lead to the fallback path.
  EXPECT_EQ(studio::singleChatThreadPath(chat::kVoiceOnlyConversationDescriptor, "A", ".threads/f.thread"),
            ".threads/f.thread");
  EXPECT_EQ(studio::singleChatThreadPath(std::nullopt, "A", ".threads/f.thread"), ".threads/f.thread");
}

// Opens the lobby of the loopback platform and gives the tests short ways to its parts. Widgets
// are looked up again on each call instead of being kept, so a test can go on after the interface
// has replaced some of them.
class FilesPaneTest : public RoomPageTest {
public:
  void SetUp() override {
    studio::registerRoomNeighbourViews();
    open(roomPath("lobby"));
    ASSERT_TRUE(waitForWorkspace());
    // The entries are unset until the root listing has arrived. Waiting here lets the tests read
    // the rows at once.
    ASSERT_TRUE(pumpUntil([&] { return pane() && pane()->fileList()->entries().has_value(); }));
  }
  [[nodiscard]] studio::FilesPane* pane() const {
    return workspace() ? studio::findDescendant<studio::FilesPane>(workspace()) : nullptr;
  }
  // Needs an existing pane, which SetUp has waited for.
  [[nodiscard]] studio::MessagingPane* messaging() const { return pane()->messagingPane(); }
  [[nodiscard]] loopback::LoopbackRoom& room() const { return *platform.room(project(), "lobby"); }
  // Skips closed connections and returns the last open one. One has to be open, as the pointer is
  // dereferenced without a check.
  [[nodiscard]] RoomServerConnection& connection() const {
    RoomServerConnection* open = nullptr;
    for (auto* candidate : room().server().connections()) {
      if (candidate->isOpen()) open = candidate;
    }
    return *open;
  }
  // The fatal checks in this helper leave the helper, not the calling test, so callers wait for
  // the effect of the click themselves.
  void clickRow(studio::FileList& list, const QString& name) {
    // Delivers pending layout requests now, so that new rows get their geometry before the click
    // is aimed at one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* row = list.rowOf(name);
    ASSERT_TRUE(row) << name.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return row->isVisible() && row->width() > 0; }));
    click(row);
  }
  // Keeps an address without "p" apart from one whose "p" is empty. The value is fully decoded and
  // can be compared with plain paths.
  [[nodiscard]] std::optional<QString> addressP() const {
    const QUrlQuery query(QUrl(router->location()).query());
    return query.hasQueryItem("p") ? std::optional<QString>(query.queryItemValue("p", QUrl::FullyDecoded))
                                   : std::nullopt;
  }
  [[nodiscard]] QString activePath() const {
    const auto& active = page()->documents().activeDocument();
    return active ? active->path() : QString("none");
  }
  // Press and release are sent separately. The release goes to the pane rather than the entry, so
  // it does not depend on the entry still being there after the press.
  void pressEntry(const std::string& id) {
    ASSERT_TRUE(pumpUntil([&] { return messaging()->entryOf(id) && messaging()->entryOf(id)->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    pressAt(windowOf(messaging()->entryOf(id)), windowPosition(messaging()->entryOf(id)));
    releaseAt(windowOf(messaging()), windowPosition(messaging()));
  }
  // Builds real PNG bytes, so the receiving side has something to decode; the size is what later
  // tells one frame from another.
  static QByteArray png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }
};

// Follows one path from row to address: a click opens the tab, the tab's path appears in "p", and
// the row is drawn as the current one. Opening a nested file also moves the pane's current folder.
TEST_F(FilesPaneTest, TheSeededTreeOpensFilesAndTheirFolders) {
  auto& list = *pane()->fileList();
  std::vector<std::string> names;
  for (const auto& row : list.visibleEntries()) names.push_back(row.synthetic ? "(datasets)" : row.entry.name);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "(datasets)");  // the root namespace has the sample table
  EXPECT_NE(std::find(names.begin(), names.end(), "docs"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "README.md"), names.end());

  clickRow(list, "README.md");
  ASSERT_TRUE(pumpUntil([&] { return addressP() == std::optional<QString>("README.md"); }));
  EXPECT_EQ(activePath(), "README.md");
  EXPECT_EQ(list.rowOf("README.md")->property("variant").toString(), "secondary");

  clickRow(list, "docs");
  // The nested list appears after the folder is expanded, and its entries arrive later still, so
  // both are awaited before a row in it is clicked.
  ASSERT_TRUE(pumpUntil([&] { return list.nestedListOf("docs") && list.nestedListOf("docs")->entries(); }));
  clickRow(*list.nestedListOf("docs"), "plan.document");
  ASSERT_TRUE(pumpUntil([&] { return addressP() == std::optional<QString>("docs/plan.document"); }));
  EXPECT_EQ(page()->documents().activeDocument()->kind(), ".document");
  EXPECT_EQ(pane()->currentFolder(), "docs");

  // At the root this name opens the browser of the root namespace, a tab of kind "tables".
  clickRow(list, ".catalog.lance");
  ASSERT_TRUE(pumpUntil([&] { return page()->documents().activeDocument()->kind() == "tables"; }));
  // Table tabs leave the address as it was.
  EXPECT_EQ(addressP(), std::optional<QString>("docs/plan.document"));

  // Hidden folders: the bar's target returns to the root when they go off.
  auto& controller = workspace()->controller();
  controller.setShowHiddenFiles(true);
  // Calls the handler directly, with no row involved; the current folder still follows the file's
  // folder.
  pane()->onFileOpen(".threads/x.thread");
  EXPECT_EQ(pane()->currentFolder(), ".threads");
  controller.setShowHiddenFiles(false);
  EXPECT_EQ(pane()->currentFolder(), "");
}

// Follows one chat tab through its life: unread messages before it opens, opening, a second press,
// the pane hidden and shown again, and selection from the tab strip. The tab object, its
// controller and the room's messaging must stay the same throughout.
TEST_F(FilesPaneTest, TheAgentsChatTabIsOpenedReusedAndKept) {
  const std::string agent = loopback::LoopbackAgent::kParticipantId;
  ASSERT_TRUE(pumpUntil([&] { return messaging()->entryOf(agent) != nullptr; }));
  const auto ids = messaging()->entryIds();
  // Two entries are expected, the user's own first, marked " (me)", and the agent's.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(messaging()->labelOf(ids[0]).endsWith(" (me)"), true);
  EXPECT_EQ(messaging()->labelOf(agent), "Assistant");

  // Unread "chat" messages of an agent that is not selected.
  TestMessagingToolkit::pushRoomMessage(connection(), agent, "chat", {{"text", "one"}});
  TestMessagingToolkit::pushRoomMessage(connection(), agent, "chat", {{"text", "two"}});
  ASSERT_TRUE(pumpUntil([&] { return messaging()->unreadCount(agent) == 2; }));

  // Starts from a file tab so that the address has a "p". Opening the chat must then remove it,
  // which would prove nothing had it been absent from the start.
  router->go(roomPath("lobby") + "?p=README.md");
  ASSERT_TRUE(pumpUntil([&] { return activePath() == "README.md"; }));
  pressEntry(agent);
  const QString tabPath = studio::chatTabPath(agent);
  ASSERT_TRUE(pumpUntil([&] { return activePath() == tabPath; }));
  const auto tab = page()->documents().activeDocument();
  EXPECT_EQ(tab->kind(), "chatbot");
  EXPECT_EQ(tab->label(), "Assistant");
  EXPECT_FALSE(tab->syncRoute());
  // The link from the tab back to its participant, which the last step of this test relies on.
  EXPECT_EQ(tab->participantId(), QString::fromStdString(agent));
  ASSERT_TRUE(pumpUntil([&] { return !addressP(); }));
  EXPECT_EQ(messaging()->unreadCount(agent), 0);
  EXPECT_EQ(messaging()->selectedParticipantId(), agent);
  TestMessagingToolkit::pushRoomMessage(connection(), agent, "chat", {{"text", "three"}});
  // A condition that stays false runs the event loop for the full time. An absent change cannot be
  // waited for, so the message gets 200 ms to arrive before the count is checked.
  pumpUntil([&] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(messaging()->unreadCount(agent), 0);

  // Keeps the address for comparison: a later lookup for this agent has to return this same
  // controller, not a new one.
  auto* controller = &pane()->chats().controllerFor(agent);
  pressEntry(agent);
  pumpUntil([&] { return false; }, std::chrono::milliseconds(100));
  // README.md and the chat. A second press on the entry must not add a third tab.
  EXPECT_EQ(page()->documents().length(), 2u);
  EXPECT_EQ(&pane()->chats().controllerFor(agent), controller);
  // The tab's content can be built later than the tab itself, so it is awaited before its type is
  // checked.
  ASSERT_TRUE(pumpUntil([&] { return workspace()->documentsPane()->contentOf(tab) != nullptr; }));
  EXPECT_TRUE(dynamic_cast<chat::ChatBotView*>(workspace()->documentsPane()->contentOf(tab)));

  // "Browser" off and on: the pane goes and comes back; the chat tab keeps
  // its controller and the room its messaging.
  auto& roomController = workspace()->controller();
  roomController.toggleBrowser();
  ASSERT_TRUE(pumpUntil([&] { return !messaging()->isVisible(); }));
  roomController.toggleBrowser();
  ASSERT_TRUE(pumpUntil([&] { return messaging()->isVisible(); }));
  EXPECT_TRUE(workspace()->room().messaging().isEnabled());
  // Asks the server side, which would have seen the call had hiding the pane switched messaging
  // off.
  EXPECT_EQ(room().messaging().disableCalls(), 0u);
  EXPECT_EQ(&pane()->chats().controllerFor(agent), controller);
  EXPECT_FALSE(controller->isDisposed());
  EXPECT_NE(messaging()->entryOf(agent), nullptr);

  // Choosing the tab in the strip selects its participant again.
  page()->documents().setActiveDocument(page()->documents().find("README.md"));
  // Clears the selection by hand, so the final check can be met by nothing but the tab change that
  // follows.
  messaging()->select(nullptr);
  page()->documents().setActiveDocument(tab);
  EXPECT_EQ(messaging()->selectedParticipantId(), agent);
}

// The thread a chat view's area shows now, if it shows one.
std::optional<std::string> filesPaneShownThreadPath(chat::ChatBotView& view) {
  // Parts of the view may not exist yet while it is being built, so each step allows for null. The
  // area and the thread inside it must both be visible; a hidden thread view counts as no thread
  // shown.
  auto* area = view.multiThreadView() ? view.multiThreadView()->newThread() : nullptr;
  if (!area || !area->isVisible() || !area->threadView() || !area->threadView()->isVisible()) return std::nullopt;
  return area->params().threadPath;
}

// Starts a thread by typing, leaves it with "New thread" and returns through its row. The selected
// path is kept both in the view's parameters and in the pane's chats, and the list rows show it,
// so these places are checked to agree after the thread starts.
TEST_F(FilesPaneTest, AThreadStartedInTheAgentsChatIsShownAndChosenFromItsList) {
  const std::string agent = loopback::LoopbackAgent::kParticipantId;
  room().agent()->pace = std::chrono::milliseconds(1);
  pressEntry(agent);
  const QString tabPath = studio::chatTabPath(agent);
  ASSERT_TRUE(pumpUntil([&] { return activePath() == tabPath; }));
  const auto tab = page()->documents().activeDocument();
  chat::ChatBotView* view = nullptr;
  // The active tab is known before its view and the thread list are ready, so the view is fetched
  // afresh on each poll.
  ASSERT_TRUE(pumpUntil([&] {
    view = dynamic_cast<chat::ChatBotView*>(workspace()->documentsPane()->contentOf(tab));
    return view && view->threadList() && view->threadList()->newThreadRow();
  }));
  // The composer may be deleted while events are pumped; a QPointer then turns null instead of
  // dangling.
  QPointer<chat::ChatThreadInput> composer;
  ASSERT_TRUE(pumpUntil([&] {
    auto* area = view->multiThreadView() ? view->multiThreadView()->newThread() : nullptr;
    composer = area ? area->composer() : nullptr;
    // Waits for an enabled field, because a disabled one would not take the typed keys.
    return composer && composer->isVisible() && composer->field()->isEnabled();
  }));
  click(composer->field());
  type(composer->field(), QStringLiteral("What is in this room?"));
  pressKey(composer->field(), Qt::Key_Return);

  // The started thread is the chat's selection, and its thread is shown.
  const auto& threads = room().agent()->roomAgent().agent().threads;
  ASSERT_TRUE(pumpUntil([&] { return threads.size() == 1; }));
  // The path comes from the agent's record, not from a literal, because the test does not choose
  // it.
  const std::string threadPath = threads[0].value("path", "");
  ASSERT_TRUE(pumpUntil([&] { return filesPaneShownThreadPath(*view) == threadPath; }));
  EXPECT_EQ(view->params().selectedThreadPath, threadPath);
  EXPECT_EQ(pane()->chats().selectedThreadPaths().at(agent), threadPath);
  ASSERT_TRUE(pumpUntil([&] {
    const auto rows = view->threadList()->threadRows();
    // Selection has to move, not spread: the thread's row is selected and the "New thread" row no
    // longer is.
    return rows.size() == 1 && rows[0]->isSelected() && !view->threadList()->newThreadRow()->isSelected();
  }));

  // "New thread" brings a fresh composer back; the thread's row shows the
  // thread again.
  click(view->threadList()->newThreadRow());
  ASSERT_TRUE(pumpUntil([&] {
    return !view->params().selectedThreadPath && view->multiThreadView() && view->multiThreadView()->newThread() &&
           view->multiThreadView()->newThread()->isVisible();
  }));
  // The count is 1 after this click, so starting the first thread by sending a message did not add
  // to it.
  EXPECT_EQ(pane()->chats().newThreadCounts().at(agent), 1);
  EXPECT_EQ(filesPaneShownThreadPath(*view), std::nullopt);
  // Makes sure the row is there before it is indexed.
  ASSERT_TRUE(pumpUntil([&] { return view->threadList()->threadRows().size() == 1; }));
  click(view->threadList()->threadRows()[0]);
  ASSERT_TRUE(pumpUntil([&] {
    return view->params().selectedThreadPath == threadPath && filesPaneShownThreadPath(*view) == threadPath;
  }));
  // The whole exchange took place in one tab; switching threads opened no other.
  EXPECT_EQ(page()->documents().activeDocument(), tab);
}

// Sends matching messages from a person and from the agent and checks that just the agent's have
// an effect. Refused messages go first and the accepted one last, so once the accepted one shows,
// the others have had their turn.
TEST_F(FilesPaneTest, ReasoningToastsAndScreensComeFromAgentsOnly) {
  const std::string agent = loopback::LoopbackAgent::kParticipantId;
  ASSERT_TRUE(pumpUntil([&] { return messaging()->entryOf(agent) != nullptr; }));
  // Adds a second participant in the role "user", who will send the messages to be ignored.
  room().messaging().pushParticipantEnabled(connection(), {"person-1", "user", {{"name", "Bea"}}});
  ASSERT_TRUE(pumpUntil([&] { return messaging()->entryOf("person-1") != nullptr; }));
  EXPECT_EQ(messaging()->labelOf("person-1"), "Bea");

  const Json summary = {{"type", "response.reasoning_summary_part.done"}, {"part", {{"text", "Looking at files"}}}};
  TestMessagingToolkit::pushRoomMessage(connection(), "person-1", "llm.event", summary);
  // An agent's summary part without text must not raise a toast either.
  TestMessagingToolkit::pushRoomMessage(connection(), agent, "llm.event",
                                        {{"type", "response.reasoning_summary_part.done"}, {"part", Json::object()}});
  TestMessagingToolkit::pushRoomMessage(connection(), agent, "llm.event", summary);
  ASSERT_TRUE(pumpUntil([&] { return toastTexts().contains("Looking at files"); }));
  // One toast, though the same summary was sent twice: the person's copy was dropped.
  EXPECT_EQ(toastTexts().count("Looking at files"), 1);
  EXPECT_TRUE(toastTexts().contains("Assistant"));

  // Screens: a person's is dropped, the agent's opens the tab, bytes that
  // are no image keep the last one.
  auto& chats = pane()->chats();
  // The two images differ in size. One decoded frame measuring 64 by 32 therefore shows that the
  // person's 8 by 8 image was not taken.
  TestMessagingToolkit::pushRoomMessage(connection(), "person-1", "computer_screen", Json::object(),
                                        png({8, 8}, Qt::red));
  TestMessagingToolkit::pushRoomMessage(connection(), agent, "computer_screen", Json::object(),
                                        png({64, 32}, Qt::blue));
  ASSERT_TRUE(pumpUntil([&] { return chats.computerScreen().decodedFrames() == 1; }));
  EXPECT_EQ(activePath(), "Computer");
  EXPECT_EQ(chats.computerScreen().image().size(), QSize(64, 32));
  page()->documents().setActiveDocument(page()->documents().find("Computer"));
  // Moves away from the screen tab, so that a later frame bringing it forward again would be
  // noticed.
  router->go(roomPath("lobby") + "?p=README.md");
  ASSERT_TRUE(pumpUntil([&] { return activePath() == "README.md"; }));
  TestMessagingToolkit::pushRoomMessage(connection(), agent, "computer_screen", Json::object(), "not an image");
  TestMessagingToolkit::pushRoomMessage(connection(), agent, "computer_screen", Json::object());
  // Nothing is expected to change, so the test waits a fixed time for both messages, one with
  // unusable bytes and one with none.
  pumpUntil([&] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(chats.computerScreen().image().size(), QSize(64, 32));
  EXPECT_EQ(activePath(), "README.md");  // later frames leave the active tab alone
  // The screen tab and README.md; the later frames added no further tab.
  EXPECT_EQ(page()->documents().length(), 2u);
}

}  // namespace
}  // namespace tandrel::testing
