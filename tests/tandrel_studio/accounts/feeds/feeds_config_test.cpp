/*
 * Drives the feeds page, its dialogs and the subscriptions sheet as a user would, with a scripted
 * server and file picker behind them. A test sets the server's answers, opens the page, then
 * clicks and types, and compares the recorded requests with the JSON it expects. An answer has to
 * be in place before the press that causes its request; setting another for the same path lets a
 * dialog be refused first and succeed on the next press. Results arrive through the event loop, so
 * checks wait for a dialog, an alert or a request count.
 */
#include "tandrel_studio/accounts/resource_forms_test_support.h"

#include "components/ui/searchable_select.h"
#include "engine/method_channel.h"
#include "tandrel_studio/accounts/feeds/feed_import_dialog.h"
#include "tandrel_studio/accounts/feeds/feed_subscriptions_config.h"
#include "tandrel_studio/accounts/feeds/feeds_config.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace tandrel::studio {

// Declared outside the unnamed namespace on purpose: inside it, this would name a different
// function local to this file, and the link would fail.
void registerFeedRoutes(RouteRegistry& registry);

namespace {

using namespace accounts_test;

// The ids p1, r1 and f1 in these paths match those the JSON builders and tests use. A row must
// carry the id f1 for its menu actions to reach the batch and subscription paths.
const QByteArray kFeedsPath = "/accounts/projects/p1/feeds";
const QByteArray kRoomFeedsPath = "/accounts/projects/p1/rooms/r1/feeds";
const QByteArray kBatchPath = "/accounts/projects/p1/feeds/f1/messages/batch";
const QByteArray kSubscriptionsPath = "/accounts/projects/p1/feeds/f1/subscriptions";

// Keys in extra are merged last and win over the basic ones. Without extra the feed has no
// visibility, paused or schema key, which is how the tests reach the page's defaults.
Json feedJson(const std::string& id, const std::string& name, Json extra = Json::object()) {
  Json feed = {{"id", id}, {"project_id", "p1"}, {"name", name}, {"created_at", "2026-01-02T03:04:05Z"}};
  feed.update(extra);
  return feed;
}

// Without a format the key is left out altogether rather than set to null; the list then shows
// "default".
Json subscriptionJson(const std::string& id, const std::string& room, const std::string& path,
                      std::optional<std::string> format = std::nullopt) {
  Json subscription = {{"id", id},     {"feed_id", "f1"},     {"project_id", "p1"},
                       {"room", room}, {"path", path},        {"created_at", "2026-01-02T03:04:05Z"}};
  if (format) subscription["filename_datetime_format"] = *format;
  return subscription;
}

// Adds a scripted file picker and a temporary directory to the shared form fixture. A test writes
// files into dir, queues their names in picked, and afterwards reads from picks what the picker
// was asked.
class FeedsConfigTest : public ResourceFormsFixture {
protected:
  FeedsConfigTest() {
    // The open panel: each pick answers the next file's path (none: cancelled).
    engine::MethodChannel(QString::fromLatin1(kFileSelectorChannel), platform())
        .setMethodCallHandler([this](const engine::MethodCall& call) {
          // Recorded before the queue is looked at, so a cancelled pick counts as well.
          picks.push_back(call.arguments);
          if (picked.empty()) return async::Future<Json>::value(nullptr);
          const QString name = picked.front();
          picked.erase(picked.begin());
          return async::Future<Json>::value(Json::array({dir.filePath(name).toStdString()}));
        });
  }

  // Both listing paths get the same page, so the rows can't tell which one was asked; use
  // listings() with a path for that. Calling it again replaces the earlier answers. The wait uses
  // EXPECT because ASSERT can't return from a function that has a result.
  FeedsConfig* open(std::vector<Json> feeds, std::optional<QString> room = std::nullopt) {
    const Json page = {{"feeds", feeds}, {"total", feeds.size()}};
    server.answer("GET", kFeedsPath, HttpAnswer::json(200, page));
    server.answer("GET", kRoomFeedsPath, HttpAnswer::json(200, page));
    server.answer("GET", kUserGrantsPath, HttpAnswer::json(200, roomGrantsOn({"r", "s"})));
    auto* view = show<FeedsConfig>([this, room] { return new FeedsConfig(client(), "p1", room); });
    EXPECT_TRUE(testing::pumpUntil([&] { return view->page()->state().listing().isReady(); }));
    return view;
  }
  // Counts the requests made so far, not the rows. Opening a project page makes one, so 2 means
  // that it reloaded once.
  std::size_t listings(const QByteArray& path = kFeedsPath) const { return requestsTo("GET", path).size(); }
  // The file is closed when this returns, so its bytes are on disk before a dialog opens it. A
  // failed ASSERT leaves only this helper, not the calling test.
  void write(const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Numbers start at 1, so the first n of a batch shows its place in the file: with batches of
  // 100, the second begins at 101.
  static QByteArray lines(int count, const char* end = "\n") {
    QByteArray text;
    for (int i = 1; i <= count; ++i) text += "{\"n\":" + QByteArray::number(i) + "}" + end;
    return text;
  }
  // Gives null when the menu entry or the dialog doesn't appear, so callers assert the result
  // before using it.
  Dialog* openImport(FeedsConfig* view) {
    if (!pressRowMenu(view->page()->list(), 0, 4, "Import JSONL")) return nullptr;
    return waitForDialog("ImportFeedMessagesDialog");
  }

  QTemporaryDir dir;
  // Names relative to dir, taken from the front, one for each opening of the picker.
  std::vector<QString> picked;
  std::vector<Json> picks;
};

TEST_F(FeedsConfigTest, TheProjectPageListsAndCreatesAPrivateFeedByDefault) {
  auto* view = open({feedJson("f1", "orders", {{"visibility", "public"}, {"paused", true}}), feedJson("f2", "bare")});
  auto* list = view->page()->list();
  EXPECT_EQ(columnTexts(list, 0), (QStringList{"orders", "bare"}));
  EXPECT_EQ(columnTexts(list, 1), (QStringList{"public", "private"})) << "no visibility reads as private";
  EXPECT_EQ(columnTexts(list, 2), (QStringList{"yes", "no"}));
  EXPECT_EQ(list->table()->columnWidths().at(0), 240);
  EXPECT_EQ(list->filterField()->placeholderText(), "Filter feeds");

  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewFeedDialog");
  ASSERT_TRUE(dialog);
  Form* form = openForm(dialog);
  EXPECT_EQ(dynamic_cast<SelectFormField*>(form->field("visibility"))->select()->value(), "private");
  EXPECT_TRUE(labelWithText(dialog, "Only project developers can read it or manage subscriptions."));
  EXPECT_TRUE(labelWithText(dialog, "Annotations (JSON object)"));
  EXPECT_TRUE(labelWithText(dialog, "Message Schema (JSON, optional)"));
  // The name is still empty, so the form stops here and no request goes out.
  ASSERT_TRUE(press(dialog, "Create"));
  testing::runQueued();
  EXPECT_EQ(form->field("name")->error(), "required");
  testing::type(input(form, "name"), " events ");
  retype(textArea(form, "messageSchema"), "{broken");
  ASSERT_TRUE(press(dialog, "Create"));
  testing::runQueued();
  EXPECT_TRUE(form->field("messageSchema")->error().startsWith("FormatException: ")) << "the reader's format error";
  // Emptied text passes validation and is sent as a null schema, as the body below shows.
  retype(textArea(form, "messageSchema"), "");
  server.answer("POST", kFeedsPath, HttpAnswer::json(200, {{"feed", feedJson("f3", " events ")}}));
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(waitUntilClosed("NewFeedDialog"));
  // Being the first POST recorded, this also proves that the two presses refused by validation
  // sent nothing. The spaces around the name are kept.
  EXPECT_EQ(requestsTo("POST", kFeedsPath).at(0).jsonBody(),
            Json::parse(R"({"name":" events ","description":"","visibility":"private","paused":false,
                            "annotations":{},"message_schema":null})"));
  // One listing from opening the page and one after the creation.
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2; }));
}

TEST_F(FeedsConfigTest, AnEditSendsNoVisibilityAndARefusalStaysInTheForm) {
  auto* view = open({feedJson("f1", "orders", {{"visibility", "project"}, {"message_schema", {{"type", "object"}}}})});
  ASSERT_TRUE(pressRowMenu(view->page()->list(), 0, 4, "Edit"));
  Dialog* dialog = waitForDialog("EditFeedDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Update orders. Visibility cannot be changed after creation."));
  EXPECT_TRUE(labelWithText(dialog, "project"));
  Form* form = openForm(dialog);
  // Visibility appears only as a label in this dialog; there is no field that could put it in the
  // request.
  EXPECT_FALSE(form->field("visibility"));
  EXPECT_EQ(textArea(form, "messageSchema")->toPlainText(), "{\n  \"type\": \"object\"\n}");
  // The schema field accepts any JSON value, not just an object, and the array must reach the
  // server as an array.
  retype(textArea(form, "messageSchema"), "[1]");
  QCheckBox* paused = dynamic_cast<CheckboxFormField*>(form->field("paused"))->checkBox();
  testing::click(reveal(paused), Qt::LeftButton, {}, QPoint(7, paused->height() / 2));
  const QByteArray path = kFeedsPath + "/f1";
  server.answer("PUT", path, HttpAnswer::text(403, "not a developer"));
  ASSERT_TRUE(press(dialog, "Save"));
  EXPECT_EQ(alertText(dialog), "Unable to save feed: HttpException: Failed to update feed. Status code: 403, body: not a developer");
  // The refused save leaves the edited text in place, so the next press can send it without
  // retyping.
  EXPECT_EQ(textArea(form, "messageSchema")->toPlainText(), "[1]");
  server.answer("PUT", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("EditFeedDialog"));
  // Index 1 is the second PUT, after the refused one. The whole body is compared, so an added
  // visibility key would fail; paused is true through the click above.
  EXPECT_EQ(requestsTo("PUT", path).at(1).jsonBody(),
            Json::parse(R"({"name":"orders","description":"","paused":true,"annotations":{},"message_schema":[1]})"));
}

TEST_F(FeedsConfigTest, SendMessageTakesAnyJsonAndShowsARefusal) {
  auto* view = open({feedJson("f1", "orders")});
  ASSERT_TRUE(pressRowMenu(view->page()->list(), 0, 4, "Send Message"));
  Dialog* dialog = waitForDialog("SendFeedMessageDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Send Message to orders"));
  Form* form = openForm(dialog);
  EXPECT_EQ(textArea(form, "message")->toPlainText(), "{\n  \"event\": \"hello\"\n}");
  retype(textArea(form, "message"), "{\"a\":");
  ASSERT_TRUE(press(dialog, "Publish"));
  testing::runQueued();
  EXPECT_TRUE(form->field("message")->error().startsWith("FormatException: "));
  const QByteArray path = kFeedsPath + "/f1/messages";
  server.answer("POST", path, HttpAnswer::text(409, "feed is paused"));
  // A top-level array is published as one message, not split into its elements.
  retype(textArea(form, "message"), "[1, 2]");
  ASSERT_TRUE(press(dialog, "Publish"));
  EXPECT_EQ(alertText(dialog),
            "Unable to publish message: HttpException: Failed to publish feed message. Status code: 409, body: feed is paused");
  server.answer("POST", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Publish"));
  ASSERT_TRUE(waitUntilClosed("SendFeedMessageDialog"));
  EXPECT_EQ(requestsTo("POST", path).at(1).jsonBody(), Json::array({1, 2}));
  // Lets queued work run first; a reload posted when the dialog closed would otherwise be missed
  // by the count.
  testing::runQueued();
  EXPECT_EQ(listings(), 1u) << "publishing does not reload";
}

TEST_F(FeedsConfigTest, AnImportPublishesInOrderAndResumesAfterARejectedBatch) {
  auto* view = open({feedJson("f1", "orders")});
  // 250 lines make batches of 100, 100 and 50. The CRLF ends also take the reader's line splitting
  // through a whole import.
  write("orders.jsonl", lines(250, "\r\n"));
  std::vector<std::size_t> received;
  QStringList progress;
  Dialog* dialog = nullptr;
  int rejections = 1;
  // Returning nullopt declines a request, so the listing keeps its own answer. The lambda holds
  // references to the locals above, and dialog is still null until the import opens.
  server.setResponder([&](const HttpRequest& request) -> std::optional<HttpAnswer> {
    if (request.path() != kBatchPath) return std::nullopt;
    // The label is read while the request is being answered, so its text must be updated before
    // the batch is sent, not after.
    auto* line = dialog ? dialog->findChild<QLabel*>(QStringLiteral("ImportProgress")) : nullptr;
    progress << (line && line->isVisible() ? line->text() : QString());
    const Json batch = request.jsonBody();
    // Refuses the second batch once. The first request finds received empty and is accepted; the
    // second finds size 1 and one rejection left, and gets 503; the retry finds none left and is
    // accepted. A refused batch is not added to received.
    if (received.size() == 1 && rejections-- > 0) return HttpAnswer::text(503, "busy");
    received.push_back(batch.size());
    // The size already includes this batch: the first must start at 1, the second at 101, the
    // third at 201.
    EXPECT_EQ(batch.front()["n"], 1 + 100 * int(received.size() - 1)) << "batches in file order";
    return HttpAnswer::json(200, Json::object());
  });
  dialog = openImport(view);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Pick a JSONL file and publish each line as one feed message."));
  picked = {"orders.jsonl"};
  ASSERT_TRUE(press(dialog, "Choose File"));
  // The count covers accepted batches only: one batch of 100 was taken before the second failed.
  EXPECT_EQ(alertText(dialog),
            "Unable to import JSONL: Published 100 of 250 messages; batch 2 failed: HttpException: Failed to publish "
            "feed messages. Status code: 503, body: busy");
  EXPECT_EQ(picks.at(0)["acceptedTypeGroups"][0]["extensions"], Json::array({"jsonl"}));
  EXPECT_EQ(received, std::vector<std::size_t>{100});
  EXPECT_TRUE(labelWithText(dialog, "Selected: orders.jsonl"));
  ASSERT_TRUE(press(dialog, "Resume from batch 2"));
  ASSERT_TRUE(waitUntilClosed("ImportFeedMessagesDialog"));
  EXPECT_EQ(received, (std::vector<std::size_t>{100, 100, 50})) << "only the batches not yet accepted";
  // Batch 2 appears twice because it was sent twice: refused, then resumed. That makes four
  // requests for three batches.
  EXPECT_EQ(progress, (QStringList{"batch 1 of 3", "batch 2 of 3", "batch 2 of 3", "batch 3 of 3"}));
  EXPECT_EQ(requestsTo("POST", kBatchPath).size(), 4u);
  EXPECT_EQ(picks.size(), 1u) << "resuming asks for no file";
}

TEST_F(FeedsConfigTest, AnImportThatCannotBeReadPublishesNothing) {
  auto* view = open({feedJson("f1", "orders")});
  write("empty.jsonl", "");
  write("blank.jsonl", "\n  \r\n");
  write("bad.jsonl", "{\"n\":1}\n{\"n\":\n{\"n\":3}\n");
  // A lone Latin-1 byte follows the quote and three letters, hence offset 4 in the expected
  // message.
  write("latin.jsonl", "\"caf\xe9\"\n");
  Dialog* dialog = openImport(view);
  ASSERT_TRUE(dialog);
  // The queue is empty, so this pick is cancelled.
  ASSERT_TRUE(press(dialog, "Choose File"));
  testing::runQueued();
  EXPECT_TRUE(buttonWithText(dialog, "Choose File")->isEnabled()) << "nothing picked: nothing happens";
  const struct {
    const char* file;
    const char* failure;
  } cases[] = {
      {"empty.jsonl", "Unable to import JSONL: FormatException: The JSONL file is empty"},
      {"blank.jsonl", "Unable to import JSONL: FormatException: The JSONL file is empty"},
      {"latin.jsonl", "Unable to import JSONL: FormatException: Invalid UTF-8 byte sequence (at offset 4)"},
      {"bad.jsonl", "Unable to import JSONL: FormatException: [json.exception.parse_error"},
      {"missing.jsonl", "Unable to import JSONL: FormatException: Unable to read file bytes"},
  };
  // All cases run in the same dialog, so each failure must leave it ready for another pick. Only
  // the start of the alert is compared, because the message for bad.jsonl goes on with the
  // parser's own details.
  for (const auto& c : cases) {
    picked = {c.file};
    ASSERT_TRUE(press(dialog, "Choose File"));
    ASSERT_TRUE(testing::pumpUntil([&] { return findDescendant<FormFailureAlert>(dialog)->text().startsWith(c.failure); }))
        << c.file << ": " << findDescendant<FormFailureAlert>(dialog)->text().toStdString();
    EXPECT_TRUE(buttonWithText(dialog, "Choose File")->isEnabled());
  }
  // The first line of bad.jsonl is valid, yet it isn't published either: the whole file must parse
  // before the first batch goes out.
  EXPECT_TRUE(requestsTo("POST", kBatchPath).empty());

  // A file above 50 MB is read only after a yes.
  {
    QFile large(dir.filePath("large.jsonl"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // Resizing gives the length without writing any content. The size is one byte over the limit,
    // counted in decimal megabytes, so 50,000,001 bytes is still shown as 50.0 MB.
    ASSERT_TRUE(large.resize(50LL * 1000 * 1000 + 1));
  }
  picked = {"large.jsonl"};
  ASSERT_TRUE(press(dialog, "Choose File"));
  Dialog* question = waitForDialog("LargeJsonlQuestion");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "large.jsonl is 50.0 MB. The whole file is read into memory before it is "
                                      "published. Read it?"));
  ASSERT_TRUE(press(question, "Cancel"));
  ASSERT_TRUE(waitUntilClosed("LargeJsonlQuestion"));
  // Gives a read that started despite the Cancel a chance to show itself before the checks.
  testing::runQueued();
  EXPECT_TRUE(buttonWithText(dialog, "Choose File")->isEnabled());
  EXPECT_FALSE(labelWithText(dialog, "Selected: large.jsonl")) << "nothing was read";
  EXPECT_TRUE(requestsTo("POST", kBatchPath).empty());
}

TEST_F(FeedsConfigTest, TheSubscriptionsSheetOfARoomListsOnlyThatRoomAndSavesInIt) {
  auto* view = open({feedJson("f1", "orders")}, QStringLiteral("r1"));
  EXPECT_EQ(listings(kRoomFeedsPath), 1u);
  // The server returns subscriptions of several rooms and the sheet does the filtering. R1 differs
  // from r1 only in case and must be dropped like r2, which leaves s1 and s4.
  server.answer("GET", kSubscriptionsPath,
                HttpAnswer::json(200, {{"subscriptions",
                                        {subscriptionJson("s1", "r1", "/inbox"), subscriptionJson("s2", "R1", "/other"),
                                         subscriptionJson("s3", "r2", "/x"), subscriptionJson("s4", "r1", "/dated", "YYYY/MM")}}}));
  testing::click(view->page()->list()->table()->cellView(0, 0));
  Dialog* sheet = waitForDialog("FeedSubscriptionsSheet");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(labelWithText(sheet, "orders subscriptions"));
  EXPECT_TRUE(labelWithText(sheet, "Manage storage subscriptions for f1."));
  auto* subscriptions = findDescendant<FeedSubscriptionsConfig>(sheet);
  ASSERT_TRUE(testing::pumpUntil([&] { return subscriptions->page()->state().listing().isReady(); }));
  auto* list = subscriptions->page()->list();
  EXPECT_EQ(columnTexts(list, 0), (QStringList{"/inbox", "/dated"})) << "exactly its room; no Room column";
  EXPECT_EQ(columnTexts(list, 1), (QStringList{"default", "YYYY/MM"}));

  testing::click(subscriptions->newButton());
  Dialog* dialog = waitForDialog("NewFeedSubscriptionDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Deliver orders into room storage."));
  // A sheet opened for a room fixes the room in the form, so it is shown by name and not chosen.
  ASSERT_EQ(roomField(dialog)->phase(), RoomSelectFormField::Phase::fixed);
  EXPECT_EQ(findDescendant<RoomNameDisplay>(dialog)->name(), "r1");
  Form* form = openForm(dialog);
  EXPECT_EQ(input(form, "filenameDatetimeFormat")->placeholderText(), "YYYY-MM-DDThh_mm_ssZ");
  EXPECT_TRUE(textArea(form, "annotations")->placeholderText().isEmpty());
  EXPECT_TRUE(labelWithText(dialog, "Annotations (JSON object)"));
  retype(input(form, "path"), " /feeds/orders ");
  retype(input(form, "filenameDatetimeFormat"), "   ");
  server.answer("POST", kSubscriptionsPath, HttpAnswer::json(200, {{"subscription", subscriptionJson("s5", "r1", " /feeds/orders ")}}));
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(waitUntilClosed("NewFeedSubscriptionDialog"));
  // The path keeps its outer spaces, while the blank format leaves its key out of the body.
  EXPECT_EQ(requestsTo("POST", kSubscriptionsPath).at(0).jsonBody(),
            Json::parse(R"({"room":"r1","path":" /feeds/orders ","annotations":{}})")) << "no format when blank";

  // The listing answer was not changed after the creation, so the reloaded list still has /inbox,
  // s1, in row 0.
  testing::click(list->table()->cellView(0, 0));
  dialog = waitForDialog("EditFeedSubscriptionDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Update storage delivery for orders."));
  EXPECT_TRUE(labelWithText(dialog, "/inbox"));
  form = openForm(dialog);
  // The path is shown as a label only, so an edit can't move a subscription.
  EXPECT_FALSE(form->field("path"));
  const QByteArray path = kSubscriptionsPath + "/s1";
  server.answer("PUT", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("EditFeedSubscriptionDialog"));
  EXPECT_EQ(requestsTo("PUT", path).at(0).jsonBody()["filename_datetime_format"], "") << "blank on edit: the empty text";
  EXPECT_FALSE(requestsTo("PUT", path).at(0).jsonBody().contains("room"));
  // The save reloads the list, whose new rows replace the old ones and their menus.
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return listings(kSubscriptionsPath) == 3 && subscriptions->page()->state().listing().isReady(); }));

  // The listing count of 3 awaited above is made up of opening the sheet, the creation and the
  // save.
  ASSERT_TRUE(pressRowMenu(subscriptions->page()->list(), 0, 3, "Delete"));
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "Remove storage delivery for /inbox."));
  server.answer("DELETE", path, HttpAnswer::text(500, "storage offline"));
  ASSERT_TRUE(press(question, "Delete"));
  // The alert carries just the response body, without the exception name and status code seen in
  // the feed dialogs.
  EXPECT_EQ(alertText(question), "Unable to delete subscription: storage offline");
  EXPECT_TRUE(question->isOpen());
}

TEST_F(FeedsConfigTest, TheProjectWideSheetShowsRoomsAndARoomSheetSaysItsEmptyText) {
  auto* view = open({feedJson("f1", "orders")});
  server.answer("GET", kSubscriptionsPath,
                HttpAnswer::json(200, {{"subscriptions", {subscriptionJson("s1", "r1", "/inbox"), subscriptionJson("s2", "r2", "/x")}}}));
  ASSERT_TRUE(pressRowMenu(view->page()->list(), 0, 4, "Subscriptions"));
  Dialog* sheet = waitForDialog("FeedSubscriptionsSheet");
  auto* subscriptions = findDescendant<FeedSubscriptionsConfig>(sheet);
  ASSERT_TRUE(testing::pumpUntil([&] { return subscriptions->page()->state().listing().isReady(); }));
  // Without a room the first column is the room and no row is filtered out; in a room's sheet that
  // column holds the path.
  EXPECT_EQ(columnTexts(subscriptions->page()->list(), 0), (QStringList{"r1", "r2"}));
  // Taken before the sheet closes, so the wait below counts only the reload that closing causes.
  const std::size_t before = listings();
  testing::pressKey(subscriptions->newButton(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntilClosed("FeedSubscriptionsSheet"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == before + 1; })) << "the page reloads after the sheet";

  // This second call replaces both listing answers with an empty page, so the room view has no
  // rows to show.
  auto* room = open({}, QStringLiteral("r1"));
  EXPECT_TRUE(labelWithText(room, "No feeds in this room found"));
}

TEST_F(FeedsConfigTest, TheTabAndBothRoomSheetsBuildThePage) {
  RouteRegistry registry;
  registerFeedRoutes(registry);
  // Its address is lent to both views. As it is declared before the widgets, it is destroyed after
  // them.
  Tandrel lent = client();
  NeighbourViewArguments tab(std::vector<std::pair<QString, QString>>{{"project", "p1"}});
  tab.lend("client", &lent);
  std::unique_ptr<QWidget> project(NeighbourViews::build("FeedsConfig", tab));
  ASSERT_TRUE(dynamic_cast<FeedsConfig*>(project.get()));
  EXPECT_FALSE(dynamic_cast<FeedsConfig*>(project.get())->roomName());
  // The tab lends a mutable pointer as "client", the room sheet a const one as "account"; the same
  // builder must accept both.
  const Tandrel* account = &lent;
  NeighbourViewArguments room(std::vector<std::pair<QString, QString>>{{"project", "p1"}, {"room", "r1"}});
  room.lend("account", account);
  std::unique_ptr<QWidget> sheet(NeighbourViews::build("FeedsConfig", room));
  ASSERT_TRUE(dynamic_cast<FeedsConfig*>(sheet.get()));
  // The room argument alone decides the scope: absent above, it left roomName() empty.
  EXPECT_EQ(dynamic_cast<FeedsConfig*>(sheet.get())->roomName(), std::optional<QString>("r1"));
  // Views are built through static calls that take no registry, so what was registered would
  // otherwise still be there for later tests.
  NeighbourViews::clear();
}

}  // namespace
}  // namespace tandrel::studio
