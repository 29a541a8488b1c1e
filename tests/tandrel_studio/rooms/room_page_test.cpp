// The room page against the loopback platform: connecting through the
// provisioning card to the workspace, a room that does not exist and
// "Create Room", a project out of credits, "Reconnect" with a fresh token,
// and "Shutdown" in its order and when the termination fails.

#include "room_page_fixture.h"

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "tandrel_studio/rooms/room_screens.h"

namespace tandrel::testing {
namespace {

TEST_F(RoomPageTest, ConnectsThroughTheProvisioningCardToTheWorkspace) {
  // Provisioning is stretched to 1.5 seconds so that the card stays up long enough for the polling
  // below to see its lines change.
  platform.setProvisioning(1500ms);
  open(roomPath("lobby"));
  QStringList lines;
  const bool ready = pumpUntil(
      [&] {
        // The card is sampled at each poll, and a line is kept only when it differs from the last
        // one kept. Samples of "Starting the room" twice and then "Almost ready" leave two
        // entries, not three.
        if (auto* card = studio::findDescendant<studio::ProvisioningCard>(window.get()); card && card->isVisible()) {
          if (lines.isEmpty() || lines.last() != card->lastLine()) lines << card->lastLine();
        }
        // The workspace ends the wait, so the lines are collected over the whole time the card is
        // up.
        return workspace() != nullptr;
      },
      20s);
  ASSERT_TRUE(ready);
  EXPECT_TRUE(lines.contains("Starting the room")) << lines.join(" | ").toStdString();
  EXPECT_TRUE(lines.contains("Almost ready")) << lines.join(" | ").toStdString();
  EXPECT_EQ(connectRequests(), 1);
  EXPECT_EQ(page()->jwt().has_value(), true);
}

TEST_F(RoomPageTest, ARoomThatDoesNotExistOffersToCreateIt) {
  open(roomPath("brand-new"));
  ASSERT_TRUE(pumpUntil([&] { return button("Create Room") != nullptr; }));
  EXPECT_TRUE(shows("Would you like to create the room?"));
  click(button("Create Room"));
  ASSERT_TRUE(waitForWorkspace()) << "the created room opens";
  EXPECT_EQ(requestsTo("/rooms"), 1) << "one creation";
  // One connect request found no room and offered to create it; the other followed the creation.
  EXPECT_EQ(connectRequests(), 2);
}

TEST_F(RoomPageTest, AFailedCreationKeepsTheCard) {
  open(roomPath("brand-new"));
  ASSERT_TRUE(pumpUntil([&] { return button("Create Room") != nullptr; }));
  // Set only after the page has settled on the offer, so that the single failure falls on the
  // creation and not on the connect request before it.
  platform.failRequests(1);
  click(button("Create Room"));
  // The platform records the request before the page has dealt with the answer, so the count alone
  // would be too early. The page must also have left its creating state.
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("/rooms") == 1 && !page()->creatingRoom(); }));
  // An alert that should not appear cannot be waited for, so the page gets 200 ms in which a late
  // one would show.
  pumpUntil([] { return false; }, 200ms);
  ASSERT_NE(button("Create Room"), nullptr);
  EXPECT_TRUE(button("Create Room")->isEnabled());
  EXPECT_TRUE(studio::findDescendants<studio::Alert>(window.get()).isEmpty()) << "the failure is not shown";
}

TEST_F(RoomPageTest, AFailedConnectionRequestShowsItsText) {
  // Queued before open(), so the failures meet the page's very first requests.
  platform.failRequests(3);
  open(roomPath("lobby"));
  ASSERT_TRUE(pumpUntil([&] { return !studio::findDescendants<studio::Alert>(window.get()).isEmpty(); }));
  const auto* alert = studio::findDescendants<studio::Alert>(window.get()).front();
  EXPECT_EQ(alert->variant(), studio::Alert::Variant::destructive);
  EXPECT_TRUE(alert->text().contains("Failed to connect room. Status code: 500")) << alert->text().toStdString();
}

TEST_F(RoomPageTest, ARoomNameThatCannotBeAnAddressConnectsNowhere) {
  // "%01" decodes to a control character. The page has to refuse such a name by itself, as the
  // count below shows that no connect request went out.
  open(roomPath("a%01b"));
  ASSERT_TRUE(pumpUntil([&] { return !studio::findDescendants<studio::Alert>(window.get()).isEmpty(); }));
  EXPECT_EQ(connectRequests(), 0);
}

TEST_F(RoomPageTest, AProjectOutOfCreditsStillOpensOnceATokenArrives) {
  platform.setProjectEnabled(project(), false);
  open(roomPath("lobby"));
  ASSERT_TRUE(waitForWorkspace());
}

TEST_F(RoomPageTest, AnotherPOfTheSameRoomKeepsThePageAndItsConnection) {
  open(roomPath("lobby"));
  ASSERT_TRUE(waitForWorkspace());
  // Kept to compare addresses later: the same object means the router passed the new location to
  // the existing page instead of building another.
  auto* first = page();
  // The path holds "&", a space and "#", which would split the query or start a fragment if they
  // were not encoded. The document's path below must come back unchanged.
  router->go(studio::roomLocationForPath(QString::fromStdString(project()), "lobby", "notes/a&b #1.md"));
  ASSERT_TRUE(pumpUntil([&] { return page()->documents().activeDocument() != nullptr; }));
  EXPECT_EQ(page(), first);
  EXPECT_EQ(page()->documents().activeDocument()->path(), "notes/a&b #1.md");
  EXPECT_EQ(connectRequests(), 1);
}

TEST_F(RoomPageTest, AnAgentDisplayingADocumentOpensItThroughTheAddress) {
  open(roomPath("lobby"));
  ASSERT_TRUE(waitForWorkspace());
  workspace()->displayDocument("reports/q3 50%.md");
  ASSERT_TRUE(pumpUntil([&] { return page()->documents().activeDocument() != nullptr; }));
  EXPECT_EQ(page()->documents().activeDocument()->path(), "reports/q3 50%.md");
  // The path is encoded as a single query value: "/" becomes "%2F", the space "%20" and "%" itself
  // "%25", so "reports/q3 50%.md" reads "reports%2Fq3%2050%25.md".
  EXPECT_EQ(router->location().toString(QUrl::FullyEncoded).toStdString(),
            roomPath("lobby").toStdString() + "?p=reports%2Fq3%2050%25.md");
}

// Ends the session from the room menu's "Shutdown" and answers the
// confirmation with `answer`.
void shutDown(RoomPageTest& test, studio::RoomPage* page, const QString& answer) {
  // Calls the page directly instead of clicking through the menu, so only the confirmation is
  // answered with the mouse.
  page->shutdownRoom(page->workspace()->room());
  QPushButton* choice = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    // The search starts at the top-level window and passes over dialogs that are not open, since
    // one answered earlier may still exist. Looking inside dialogs also keeps a button of the same
    // text elsewhere from being taken for the answer.
    for (auto* dialog : studio::findDescendants<studio::Dialog>(test.window.get()->window())) {
      if (!dialog->isOpen()) continue;
      for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == answer && button->isVisible()) choice = button;
      }
    }
    return choice != nullptr;
  }));
  click(choice);
}

TEST_F(RoomPageTest, ShutdownTerminatesThenEndsTheConnectionAndReconnectAsksForAFreshToken) {
  open(roomPath("lobby"));
  ASSERT_TRUE(waitForWorkspace());
  // The baseline for the check after "Reconnect", which expects exactly one more.
  const int connects = connectRequests();
  shutDown(*this, page(), "Cancel");
  // Leaves time for a termination request to go out, so that the zero below means something.
  pumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(requestsTo("/terminate"), 0) << "Cancel leaves the connection alone";
  ASSERT_NE(workspace(), nullptr);

  shutDown(*this, page(), "Shutdown");
  // The button appears only after the termination and the end of the connection, so the checks
  // that follow need no waiting of their own.
  ASSERT_TRUE(pumpUntil([&] { return button("Reconnect") != nullptr; }));
  EXPECT_EQ(requestsTo("/terminate"), 1);
  EXPECT_TRUE(shows("The room ended"));
  EXPECT_TRUE(toastTexts().contains("Room shutdown requested")) << toastTexts().join('|').toStdString();

  click(button("Reconnect"));
  ASSERT_TRUE(waitForWorkspace());
  EXPECT_EQ(connectRequests(), connects + 1) << "a fresh token for the new connection";
  EXPECT_EQ(page()->reconnectCount(), 1);
}

TEST_F(RoomPageTest, AFailedTerminationLeavesTheConnectionAsItWas) {
  open(roomPath("lobby"));
  ASSERT_TRUE(waitForWorkspace());
  // The client's address is kept to show afterwards that the same connection is still in use, not
  // a new one that looks alike.
  auto* client = &workspace()->room();
  // Set once the workspace is up, so the failure is left for the termination request.
  platform.failRequests(1);
  shutDown(*this, page(), "Shutdown");
  ASSERT_TRUE(pumpUntil([&] { return !toastTexts().isEmpty(); }));
  const QStringList toasts = toastTexts();
  // toastTexts() lists every label of every toast, so a size of one means a single message with a
  // single label.
  ASSERT_EQ(toasts.size(), 1) << toasts.join('|').toStdString();
  EXPECT_TRUE(toasts.front().startsWith("Unable to shut down room: ")) << toasts.front().toStdString();
  EXPECT_TRUE(toasts.front().contains("Failed to terminate session. Status code: 500")) << toasts.front().toStdString();
  ASSERT_NE(workspace(), nullptr);
  EXPECT_EQ(&workspace()->room(), client);
  EXPECT_FALSE(client->isDisposed());
}

}  // namespace
}  // namespace tandrel::testing
