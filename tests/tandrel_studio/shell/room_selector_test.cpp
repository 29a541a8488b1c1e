/*
 * Runs the room field of a form against a test account server, then checks the value helpers and
 * the searchable select without one. The field asks for the user's room grants, leaves its loading
 * phase as ready, empty or failed, and when ready puts the chosen room in the form under "room". A
 * fixed room skips the request. Server answers are set before a field is loaded, because the field
 * asks as soon as it is in use.
 */
#include "tandrel_studio/shell/room_selector.h"

#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

namespace tandrel::studio {
namespace {

using testing::HttpAnswer;
using testing::TestAccountServer;

// One record of the listing, with the room nested in the grant; only the id and the name differ
// between the tests' rooms.
Json grant(const std::string& id, const std::string& name) {
  return {{"room", {{"id", id}, {"name", name}, {"metadata", Json::object()}, {"annotations", Json::object()}}},
          {"user_id", "me-id"},
          {"permissions", Json::object()}};
}

class RoomSelectorTest : public ::testing::Test {
protected:
  RoomSelectFormField::Params params() {
    RoomSelectFormField::Params p{Tandrel(server_.baseUrl().toStdString(), "token-1"), "p1"};
    p.description = "A room to send messages to when they are received";
    p.emptyDescription = "Create or join a room before adding a mailbox.";
    return p;
  }
  // The total equals the number of grants, so the one page is the whole listing.
  void answerRooms(std::vector<Json> grants) {
    server_.answer("GET", "/accounts/projects/p1/room-grants/by-user/me",
                   HttpAnswer::json(200, {{"room_grants", grants}, {"total", grants.size()}}));
  }
  // Hands the field to the form, then runs the event loop until the answer has arrived. A second
  // call gives the form a new field. If loading never ends, the expectation fails and the field
  // comes back still loading.
  RoomSelectFormField* loaded(RoomSelectFormField::Params p) {
    auto* field = new RoomSelectFormField(std::move(p));
    form_.setContent(field);
    EXPECT_TRUE(testing::pumpUntil([&] { return field->phase() != RoomSelectFormField::Phase::loading; }));
    return field;
  }

  // Declared before the form, so the server outlives the form and the fields in it.
  TestAccountServer server_;
  Form form_;
};

TEST_F(RoomSelectorTest, ListsTheUsersRoomsOnceAndSearchesThemIgnoringCase) {
  answerRooms({grant("r1", "main"), grant("r2", "design-review"), grant("r3", "Design notes")});
  auto p = params();
  p.initialRoomName = "design-review";
  auto* field = loaded(p);
  ASSERT_EQ(field->phase(), RoomSelectFormField::Phase::ready);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.lastRequest().target,
            "/accounts/projects/p1/room-grants/by-user/me?limit=1000&offset=0&order_by=room_name");
  EXPECT_EQ(server_.lastRequest().header("Authorization"), "Bearer token-1");

  // The form holds a whole room record, so both the name and the id can be read from it.
  EXPECT_EQ(roomNameFromSelection(form_.value()["room"]), "design-review");
  EXPECT_EQ(form_.value()["room"]["id"], "r2");

  auto* select = field->select();
  select->popoverController().open();
  // The search text is trimmed and its case ignored: "des" finds "design-review" and "Design
  // notes" but not "main".
  select->searchField()->setText("  DES ");
  std::vector<QString> shown;
  for (const auto& option : select->visibleOptions()) shown.push_back(option.label);
  EXPECT_EQ(shown, (std::vector<QString>{"design-review", "Design notes"}));
  select->searchField()->clear();
  EXPECT_EQ(select->visibleOptions().size(), 3u);
  EXPECT_EQ(select->searchField()->placeholderText(), "Search rooms");
}

TEST_F(RoomSelectorTest, AnUnknownInitialNameSelectsTheFirstRoomAndNoChoiceFailsValidation) {
  answerRooms({grant("r1", "main"), grant("r2", "ops")});
  auto p = params();
  // No room has this name, so the field falls back to the first of the listing.
  p.initialRoomName = "gone";
  auto* field = loaded(p);
  EXPECT_EQ(roomNameFromSelection(form_.value()["room"]), "main");
  EXPECT_TRUE(form_.validate());
  field->field()->setValue(nullptr);
  EXPECT_FALSE(form_.validate());
  EXPECT_EQ(field->field()->error(), "Room is required");
  // A bare name is accepted as a value too; requiredName reads records and texts alike.
  field->field()->setValue("ops");
  EXPECT_EQ(RoomFieldValue::requiredName(form_.value()["room"]), "ops");
}

TEST_F(RoomSelectorTest, AFailedListingOrNoRoomsShowAnAlertAndLeaveNoValue) {
  server_.answer("GET", "/accounts/projects/p1/room-grants/by-user/me", HttpAnswer::text(500, "down"));
  auto* failed = loaded(params());
  EXPECT_EQ(failed->phase(), RoomSelectFormField::Phase::failed);
  EXPECT_EQ(failed->noticeText(),
            "Unable to load rooms: HttpException: Failed to list room grants by user. Status code: 500, body: down");
  // A failed field adds no key at all, not even one with a null value.
  EXPECT_FALSE(form_.value().contains("room"));

  // Replaces the failing answer for the same path, so the next field gets an empty listing.
  answerRooms({});
  auto* empty = loaded(params());
  EXPECT_EQ(empty->phase(), RoomSelectFormField::Phase::empty);
  EXPECT_EQ(empty->noticeText(), "No rooms available");
}

TEST_F(RoomSelectorTest, AFixedRoomIsShownReadOnlyWithoutARequest) {
  auto p = params();
  p.fixedRoomName = "support";
  RoomSelectFormField field(p);
  // The phase is already fixed after the constructor; no event loop has to run.
  EXPECT_EQ(field.phase(), RoomSelectFormField::Phase::fixed);
  auto* display = findDescendant<RoomNameDisplay>(&field);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->name(), "support");
  // A field made after it asks for the rooms; that request is the only one.
  answerRooms({});
  loaded(params());
  // loaded() runs the event loop, so a late request of the fixed field would have been counted
  // here too.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path(), "/accounts/projects/p1/room-grants/by-user/me");
}

TEST(RoomFieldValueTest, NamesComeFromRecordsOrTrimmedTexts) {
  EXPECT_EQ(roomNameFromSelection(Room{"ops", "r1"}.toJson()), "ops");
  EXPECT_EQ(roomNameFromSelection("  ops \n"), "ops");
  EXPECT_EQ(roomNameFromSelection(nullptr), "");
  EXPECT_EQ(roomNameFromSelection(42), "");
  // Null and blank texts fail with the same message. FAIL covers the path where nothing is thrown.
  for (const Json& missing : {Json(nullptr), Json("   ")}) {
    try {
      (void)RoomFieldValue::requiredName(missing);
      FAIL();
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Room name is required.");
    }
  }
}

TEST(SearchableRoomSelectTest, ReportsTheChosenRoomAndStartsAfreshWithANewSelection) {
  // A Room takes its name first and its id second.
  std::vector<Room> rooms = {{"main", "r1"}, {"ops", "r2"}};
  std::vector<std::string> chosen;
  SearchableRoomSelect select(rooms, rooms[0], [&](const Room& room) { chosen.push_back(room.name); });
  // The select's values are positions in the list of rooms, as text: the first room is "0".
  EXPECT_EQ(select.select()->value(), "0");
  select.select()->popoverController().open();
  select.select()->searchField()->setText("op");
  // The search leaves one row, so "ops" is at 0 in the shown list although it is at 1 in the
  // rooms; the report must still name the right room.
  emit select.select()->list()->itemClicked(select.select()->list()->item(0));
  EXPECT_EQ(chosen, std::vector<std::string>{"ops"});
  // Giving rooms again takes the new selection and closes the drop-down that was open.
  select.setRooms(rooms, rooms[1]);
  EXPECT_EQ(select.select()->value(), "1");
  EXPECT_FALSE(select.select()->popoverController().isOpen());
}

}  // namespace
}  // namespace tandrel::studio
