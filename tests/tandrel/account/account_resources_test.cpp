// Mailboxes, feeds with their subscriptions, and image repositories.

#include "account_fixture.h"

#include "core/json_list_reader.h"
#include "tandrel/account/account_json.h"

namespace tandrel::testing {
namespace {

using ResourcesTest = AccountClientTest;


// The address identifies a mailbox, so create sends it in the body, while update and delete put it
// in the path, where the @ becomes %40. An update body therefore has no address and cannot rename
// the mailbox.
TEST_F(ResourcesTest, Mailboxes) {
  // The total is appended to the records so that a page whose records are right but whose count is
  // lost still fails.
  const auto page = [](const MailboxesPage& p) { return dumpRecords(p.mailboxes) + " " + std::to_string(p.total); };
  const TextMap annotations{{"k", "v"}};
  // An empty filter is left out of the query instead of being sent as "filter=". In the first row
  // the mailbox without annotations gets an empty map, but its missing room_id stays missing, so a
  // reader can tell that the server sent none. An annotation must be text: the number 1 fails the
  // page rather than becoming "1". Empty annotations on create and update are still sent, as {}.
  checkRows({
      {"listMailboxesPage", [page](const Tandrel& c) { return c.listMailboxesPage("p", 10, 0, "in").then(page); },
       "GET", "/accounts/projects/p/mailboxes?count=10&offset=0&filter=in", "", kJson,
       {200, kJson, R"({"mailboxes":[{"address":"a@m","room":"lab","queue":"q","public":true},{"address":"b@m","room":"lab","room_id":"r","queue":"q","public":false,"annotations":{"k":"v"}}],"total":2})"},
       R"(ok: [{"address":"a@m","room":"lab","queue":"q","public":true,"annotations":{}},{"address":"b@m","room":"lab","room_id":"r","queue":"q","public":false,"annotations":{"k":"v"}}] 2)"},
      {"listMailboxesPage number annotation", [page](const Tandrel& c) { return c.listMailboxesPage("p", 10, 0, "").then(page); },
       "GET", "/accounts/projects/p/mailboxes?count=10&offset=0", "", kJson,
       {200, kJson, R"({"mailboxes":[{"address":"a@m","room":"lab","queue":"q","public":true,"annotations":{"k":1}}]})"}, "TypeError"},
      {"listMailboxesPage refused", [page](const Tandrel& c) { return c.listMailboxesPage("p", 10, 0, "").then(page); },
       "GET", "/accounts/projects/p/mailboxes?count=10&offset=0", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to list mailboxes. Status code: 500, body: x"},
      {"listRoomMailboxesPage", [page](const Tandrel& c) { return c.listRoomMailboxesPage("p", "lab", 10, 0, "").then(page); },
       "GET", "/accounts/projects/p/rooms/lab/mailboxes?count=10&offset=0", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list room mailboxes. Status code: 400, body: x"},
      {"createMailbox", [annotations](const Tandrel& c) { return c.createMailbox("p", "a@m", "lab", "q", true, annotations).then(done); },
       "POST", "/accounts/projects/p/mailboxes", R"({"address":"a@m","room":"lab","queue":"q","public":true,"annotations":{"k":"v"}})",
       kText, {201, kJson, "{}"}, "ok: done"},
      {"createMailbox taken", [](const Tandrel& c) { return c.createMailbox("p", "a@m", "lab", "q", false, {}).then(done); },
       "POST", "/accounts/projects/p/mailboxes", R"({"address":"a@m","room":"lab","queue":"q","public":false,"annotations":{}})",
       kText, {409, kJson, "taken"}, "Tandrel: Failed to create mailbox. Status code: 409, body: taken"},
      {"updateMailbox", [](const Tandrel& c) { return c.updateMailbox("p", "a@m", "lab", "q", false, {}).then(done); },
       "PUT", "/accounts/projects/p/mailboxes/a%40m", R"({"room":"lab","queue":"q","public":false,"annotations":{}})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to update mailbox. Status code: 400, body: x"},
      {"deleteMailbox", [](const Tandrel& c) { return c.deleteMailbox("p", "a@m").then(done); },
       "DELETE", "/accounts/projects/p/mailboxes/a%40m", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete mailbox. Status code: 400, body: x"},
  });
}

// Leaves out the optional fields on purpose, so that reading it exercises their defaults. The
// schema's keys are not in alphabetical order, which shows whether reading and writing keeps the
// server's order.
const std::string kFeed = R"({"id":"f","project_id":"p","created_at":"2025-01-01T00:00:00Z","name":"n","message_schema":{"type":"object","b":1,"a":2}})";
// Defaults filled in by reading: empty description, visibility "private", not paused and no
// annotations. The schema must come back with b still before a, since it is compared as text.
const std::string kFeedRead =
    R"({"id":"f","project_id":"p","created_at":"2025-01-01T00:00:00.000Z","name":"n","description":"","visibility":"private","paused":false,"annotations":{},"message_schema":{"type":"object","b":1,"a":2}})";
// Carries neither annotations nor a filename format. The first must read as an empty map; the
// second must stay absent when written out again.
const std::string kSubscription = R"({"id":"s","feed_id":"f","project_id":"p","room":"lab","path":"/in","created_at":"2025-01-01T00:00:00Z"})";
const std::string kSubscriptionRead =
    R"({"id":"s","feed_id":"f","project_id":"p","room":"lab","path":"/in","created_at":"2025-01-01T00:00:00.000Z","annotations":{}})";

// Created feeds and subscriptions are read from under a wrapper key, "feed" or "subscription". The
// row that answers with a bare feed expects a TypeError, so a client that accepted both shapes
// would fail.
TEST_F(ResourcesTest, Feeds) {
  const auto page = [](const FeedsPage& p) { return dumpRecords(p.feeds) + " " + std::to_string(p.total); };
  const auto feed = [](const Feed& f) { return f.toJson().dump(); };
  const auto subscription = [](const FeedSubscription& s) { return s.toJson().dump(); };
  // Passed to createFeed as its optional schema. The rows that pass nullopt instead expect an
  // explicit "message_schema":null in the body, not a missing key.
  const Json schema = Json::parse(R"({"type":"object"})");
  // The plain listFeeds asks for count=100 at offset 0 and returns that page, even where the total
  // says 500; a caller who needs more must use the paged call. A space in a query value becomes +,
  // unlike the %20 used in paths. A single message is sent as bare JSON, so a text keeps its
  // quotes, and a batch is an array. Leaving out the filename format drops the key on create, but
  // sends null on update.
  checkRows({
      {"listFeedsPage", [page](const Tandrel& c) { return c.listFeedsPage("p", 10, 0).then(page); },
       "GET", "/accounts/projects/p/feeds?count=10&offset=0", "", kJson, {200, kJson, R"({"feeds":[)" + kFeed + R"(],"total":1})"},
       "ok: [" + kFeedRead + "] 1"},
      {"listFeedsPage refused", [page](const Tandrel& c) { return c.listFeedsPage("p", 10, 0, "x y").then(page); },
       "GET", "/accounts/projects/p/feeds?count=10&offset=0&filter=x+y", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to list feeds. Status code: 500, body: x"},
      {"listRoomFeedsPage", [page](const Tandrel& c) { return c.listRoomFeedsPage("p", "lab", 10, 0, "").then(page); },
       "GET", "/accounts/projects/p/rooms/lab/feeds?count=10&offset=0", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list room feeds. Status code: 400, body: x"},
      {"listFeeds", [](const Tandrel& c) { return c.listFeeds("p").then(dumpRecords<Feed>); },
       "GET", "/accounts/projects/p/feeds?count=100&offset=0", "", kJson, {200, kJson, R"({"feeds":[)" + kFeed + R"(],"total":500})"},
       "ok: [" + kFeedRead + "]"},
      {"createFeed", [feed, schema](const Tandrel& c) { return c.createFeed("p", "n", "d", "public", false, {}, schema).then(feed); },
       "POST", "/accounts/projects/p/feeds",
       R"({"name":"n","description":"d","visibility":"public","paused":false,"annotations":{},"message_schema":{"type":"object"}})",
       kText, {200, kJson, R"({"feed":)" + kFeed + "}"}, "ok: " + kFeedRead},
      {"createFeed without schema", [feed](const Tandrel& c) { return c.createFeed("p", "n", "", "private", true, {}, std::nullopt).then(feed); },
       "POST", "/accounts/projects/p/feeds",
       R"({"name":"n","description":"","visibility":"private","paused":true,"annotations":{},"message_schema":null})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to create feed. Status code: 400, body: x"},
      {"createFeed answer without feed", [feed](const Tandrel& c) { return c.createFeed("p", "n", "", "private", true, {}, std::nullopt).then(feed); },
       "POST", "/accounts/projects/p/feeds",
       R"({"name":"n","description":"","visibility":"private","paused":true,"annotations":{},"message_schema":null})",
       kText, {200, kJson, kFeed}, "TypeError"},
      {"updateFeed never sends visibility", [](const Tandrel& c) { return c.updateFeed("p", "f", "n", "d", true, {}, std::nullopt).then(done); },
       "PUT", "/accounts/projects/p/feeds/f", R"({"name":"n","description":"d","paused":true,"annotations":{},"message_schema":null})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to update feed. Status code: 400, body: x"},
      {"deleteFeed", [](const Tandrel& c) { return c.deleteFeed("p", "f").then(done); },
       "DELETE", "/accounts/projects/p/feeds/f", "", kJson, {400, kJson, "x"}, "Tandrel: Failed to delete feed. Status code: 400, body: x"},
      {"publishFeedMessage", [](const Tandrel& c) { return c.publishFeedMessage("p", "f", Json{{"x", 1.5}}).then(done); },
       "POST", "/accounts/projects/p/feeds/f/messages", R"({"x":1.5})", kText, {202, kJson, ""}, "ok: done"},
      {"publishFeedMessage refused", [](const Tandrel& c) { return c.publishFeedMessage("p", "f", Json("text")).then(done); },
       "POST", "/accounts/projects/p/feeds/f/messages", R"("text")", kText, {400, kJson, "x"},
       "Tandrel: Failed to publish feed message. Status code: 400, body: x"},
      {"publishFeedBatch", [](const Tandrel& c) { return c.publishFeedBatch("p", "f", {Json(1), Json{{"a", nullptr}}}).then(done); },
       "POST", "/accounts/projects/p/feeds/f/messages/batch", R"([1,{"a":null}])", kText, {400, kJson, "x"},
       "Tandrel: Failed to publish feed messages. Status code: 400, body: x"},
      {"listFeedSubscriptions", [](const Tandrel& c) { return c.listFeedSubscriptions("p", "f").then(dumpRecords<FeedSubscription>); },
       "GET", "/accounts/projects/p/feeds/f/subscriptions", "", kJson,
       {200, kJson, R"({"subscriptions":[)" + kSubscription + ",2]}"}, "ok: [" + kSubscriptionRead + "]"},
      {"listFeedSubscriptions refused", [](const Tandrel& c) { return c.listFeedSubscriptions("p", "f").then(dumpRecords<FeedSubscription>); },
       "GET", "/accounts/projects/p/feeds/f/subscriptions", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list feed subscriptions. Status code: 400, body: x"},
      {"createFeedSubscription without format", [subscription](const Tandrel& c) { return c.createFeedSubscription("p", "f", "lab", "/in", {}).then(subscription); },
       "POST", "/accounts/projects/p/feeds/f/subscriptions", R"({"room":"lab","path":"/in","annotations":{}})", kText,
       {200, kJson, R"({"subscription":)" + kSubscription + "}"}, "ok: " + kSubscriptionRead},
      {"createFeedSubscription with format", [subscription](const Tandrel& c) { return c.createFeedSubscription("p", "f", "lab", "/in", {}, "%Y").then(subscription); },
       "POST", "/accounts/projects/p/feeds/f/subscriptions", R"({"room":"lab","path":"/in","annotations":{},"filename_datetime_format":"%Y"})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to create feed subscription. Status code: 400, body: x"},
      {"updateFeedSubscription always sends the format", [](const Tandrel& c) { return c.updateFeedSubscription("p", "f", "s", {}, std::nullopt).then(done); },
       "PUT", "/accounts/projects/p/feeds/f/subscriptions/s", R"({"annotations":{},"filename_datetime_format":null})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to update feed subscription. Status code: 400, body: x"},
      {"deleteFeedSubscription", [](const Tandrel& c) { return c.deleteFeedSubscription("p", "f", "s").then(done); },
       "DELETE", "/accounts/projects/p/feeds/f/subscriptions/s", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete feed subscription. Status code: 400, body: x"},
  });
}

// Repositories differ from feeds in two ways: create reads the repository from the answer itself,
// without a wrapper key, and some calls turn a 404 into NotFound. Those are the calls on images,
// manifests and tags; listing or deleting repositories reports a 404 as an ordinary failure with
// status and body.
TEST_F(ResourcesTest, Repositories) {
  const std::string repo = R"({"id":"r","project_id":"p","name":"img","created_at":"2025-01-01T00:00:00Z"})";
  // Reading adds the empty description and annotations that the answer lacks, and writes
  // created_at after them, whatever its place in the answer.
  const std::string repoRead = R"({"id":"r","project_id":"p","name":"img","description":"","annotations":{},"created_at":"2025-01-01T00:00:00.000Z"})";
  const auto repository = [](const ProjectRepository& r) { return r.toJson().dump(); };
  // The slash in "r/1" has to be %2F in the target, while the NotFound message names the id as the
  // caller gave it.
  const auto images = [](const Tandrel& c) { return c.listRepositoryImages("p", "r/1").then(dumpRecords<ProjectRepositoryImage>); };
  // Image reading forgives some fields: the number 2 among the tags is dropped, and an updated_at
  // of 5 or "later" is left out instead of failing the list. Digests and tags are encoded in
  // paths, so sha256:a becomes sha256%3Aa and "v 1" becomes v%201, but error texts show them
  // unencoded. The tags update carries its own JSON content type with a charset, where the other
  // calls with a JSON body in this test expect kText.
  checkRows({
      {"listRepositoriesPage", [](const Tandrel& c) {
         // The answer has no total, which reads as 0; the number follows the list directly, hence
         // the "]0" in the expected text.
         return c.listRepositoriesPage("p", 10, 0).then([](const TandrelRepositoriesPage& p) { return dumpRecords(p.repositories) + std::to_string(p.total); });
       },
       "GET", "/accounts/projects/p/repositories?count=10&offset=0", "", kJson, {200, kJson, R"({"repositories":[)" + repo + "]}"},
       "ok: [" + repoRead + "]0"},
      {"listRepositoriesPage refused", [](const Tandrel& c) {
         return c.listRepositoriesPage("p", 10, 0).then([](const TandrelRepositoriesPage&) { return done(); });
       },
       "GET", "/accounts/projects/p/repositories?count=10&offset=0", "", kJson, {404, kJson, "x"},
       "Tandrel: Failed to list repositories. Status code: 404, body: x"},
      {"createRepository", [repository](const Tandrel& c) { return c.createRepository("p", "img", "d", {{"k", "v"}}).then(repository); },
       "POST", "/accounts/projects/p/repositories", R"({"name":"img","description":"d","annotations":{"k":"v"}})", kText,
       {200, kJson, repo}, "ok: " + repoRead},
      {"createRepository refused", [repository](const Tandrel& c) { return c.createRepository("p", "img", "", {}).then(repository); },
       "POST", "/accounts/projects/p/repositories", R"({"name":"img","description":"","annotations":{}})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to create repository. Status code: 400, body: x"},
      {"updateRepository", [repository](const Tandrel& c) { return c.updateRepository("p", "r", "img", "", {}).then(repository); },
       "PUT", "/accounts/projects/p/repositories/r", R"({"name":"img","description":"","annotations":{}})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to update repository. Status code: 400, body: x"},
      {"deleteRepository", [](const Tandrel& c) { return c.deleteRepository("p", "r").then(done); },
       "DELETE", "/accounts/projects/p/repositories/r", "", kJson, {404, kJson, "x"},
       "Tandrel: Failed to delete repository. Status code: 404, body: x"},
      {"listRepositoryImages", images, "GET", "/accounts/projects/p/repositories/r%2F1/images", "", kJson,
       {200, kJson, R"({"images":[{"digest":"sha256:1","tags":["v1",2],"media_type":"m","manifest_size":10,"updated_at":"2025-01-01T00:00:00Z"},)"
                    R"({"digest":"sha256:2","updated_at":5},{"digest":"sha256:3","updated_at":"later"}]})"},
       R"(ok: [{"digest":"sha256:1","tags":["v1"],"media_type":"m","manifest_size":10,"updated_at":"2025-01-01T00:00:00.000Z"},)"
       R"({"digest":"sha256:2","tags":[]},{"digest":"sha256:3","tags":[]}])"},
      {"listRepositoryImages unknown repository", images, "GET", "/accounts/projects/p/repositories/r%2F1/images", "",
       kJson, {404, kJson, "x"}, "NotFound: Repository not found: r/1"},
      {"listRepositoryImages refused", images, "GET", "/accounts/projects/p/repositories/r%2F1/images", "", kJson,
       {500, kJson, "x"}, "Tandrel: Failed to list repository images. Status code: 500, body: x"},
      {"deleteRepositoryManifest", [](const Tandrel& c) { return c.deleteRepositoryManifest("p", "r", "sha256:a").then(done); },
       "DELETE", "/accounts/projects/p/repositories/r/manifests/sha256%3Aa", "", kJson, {404, kJson, "x"},
       "NotFound: Repository manifest not found: sha256:a"},
      {"deleteRepositoryManifest refused", [](const Tandrel& c) { return c.deleteRepositoryManifest("p", "r", "d").then(done); },
       "DELETE", "/accounts/projects/p/repositories/r/manifests/d", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete repository manifest. Status code: 400, body: x"},
      {"deleteRepositoryTag", [](const Tandrel& c) { return c.deleteRepositoryTag("p", "r", "v 1").then(done); },
       "DELETE", "/accounts/projects/p/repositories/r/tags/v%201", "", kJson, {404, kJson, "x"},
       "NotFound: Repository tag not found: v 1"},
      {"deleteRepositoryTag refused", [](const Tandrel& c) { return c.deleteRepositoryTag("p", "r", "v").then(done); },
       "DELETE", "/accounts/projects/p/repositories/r/tags/v", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete repository tag. Status code: 400, body: x"},
      {"updateRepositoryImageTags is labelled as JSON", [](const Tandrel& c) { return c.updateRepositoryImageTags("p", "r", "d", {"a", "b"}).then(done); },
       "PUT", "/accounts/projects/p/repositories/r/manifests/d/tags", R"({"tags":["a","b"]})",
       "application/json; charset=utf-8", {200, kJson, ""}, "ok: done"},
      {"updateRepositoryImageTags unknown", [](const Tandrel& c) { return c.updateRepositoryImageTags("p", "r", "d", {}).then(done); },
       "PUT", "/accounts/projects/p/repositories/r/manifests/d/tags", R"({"tags":[]})", "application/json; charset=utf-8",
       {404, kJson, "x"}, "NotFound: Repository manifest not found: d"},
      {"updateRepositoryImageTags refused", [](const Tandrel& c) { return c.updateRepositoryImageTags("p", "r", "d", {}).then(done); },
       "PUT", "/accounts/projects/p/repositories/r/manifests/d/tags", R"({"tags":[]})", "application/json; charset=utf-8",
       {400, kJson, "x"}, "Tandrel: Failed to update repository image tags. Status code: 400, body: x"},
  });
}

// The images are read field by field, never as a tree: every answer,
// however odd, must read as the parsed tree read through
// ProjectRepositoryImage::fromJson does, failures with the same texts.
std::string imagesFromTree(const std::string& body) {
  // Parsing, the record reader and the shape checks report trouble by throwing. Catching
  // everything here turns those errors into outcome texts that can be compared with the client's.
  try {
    std::vector<ProjectRepositoryImage> images;
    // Each item is converted while the text is still being parsed, so a bad image is reported
    // before a syntax error further on. The two checks after the parse are there only for what
    // they throw, and their results are discarded. They come last because a wrong shape around the
    // list may be reported only once the whole text has proved to be valid JSON.
    const Json answer = json::parseWithListItems(body, "images", [&images](Json&& image) {
      // Items that are not objects are skipped without looking inside: in [1, "x", null,
      // [{"digest": 5}], {"digest": "a"}] only the last one is read, and the wrong digest in the
      // nested list does no harm.
      if (image.is_object()) images.push_back(ProjectRepositoryImage::fromJson(image));
    });
    (void)account::expectObject(answer);
    (void)lenient::account::objectsUnder(answer, "images");
    // Wrapping the text in a finished future sends it through the same outcomeOf formatting as a
    // failure, which gives the "ok: " prefix the cases expect.
    return outcomeOf(async::Future<std::string>::value(dumpRecords(images)));
  } catch (...) {
    // current_exception keeps the thrown error's own type, so outcomeOf can name its kind; a copy
    // made from the message alone would lose that.
    return outcomeOf(async::Future<std::string>::failed(std::current_exception()));
  }
}

// Two checks guard the reader. Comparing with the tree catches any difference between the two ways
// of reading, and the written outcomes catch a change that alters both in the same way.
TEST_F(ResourcesTest, RepositoryImagesReadAsTheirTreeWould) {
  // An outcome comes in three forms: empty leaves the verdict to the tree, a bare kind such as
  // "FormatError" leaves the message open, and a text with a colon must match in full.
  struct ImagesCase {
    std::string body;
    std::string outcome;  // "" where only the tree's reading says
  };
  // This is the largest unsigned 64-bit value, 2^64 - 1. It is valid JSON but does not fit a
  // signed 64-bit size, whose limit is 9223372036854775807, so the reading must fail instead of
  // wrapping round to -1.
  const std::string big = "18446744073709551615";
  // When several fields are wrong, the error reported is the one fromJson meets first, not the one
  // that stands first in the text, so a field-by-field reader has to hold back its verdict until
  // the object ends. The same delay lets a later duplicate replace a bad value. The size limits of
  // a signed 64-bit integer are tried at both ends, and a time with an offset is turned into UTC:
  // midnight at +02:00 becomes 22:00 on the day before.
  const ImagesCase cases[] = {
      // Malformed texts and the wrong shapes around the list.
      {R"({"images": [{"digest": "a"}, )", "FormatError"},
      {R"({"images": [{"digest": "a", "tags": [}]})", "FormatError"},
      {R"({"images": []} x)", "FormatError"},
      {"", "FormatError"},
      {R"([{"images": [{"digest": "a"}]}])", "TypeError: type 'List' is not a subtype of type 'Map<String, dynamic>'"},
      {R"("images")", "TypeError: type 'String' is not a subtype of type 'Map<String, dynamic>'"},
      {"null", "TypeError: type 'null' is not a subtype of type 'Map<String, dynamic>'"},
      {R"({"images": "x"})", "TypeError: type 'String' is not a subtype of type 'List<dynamic>' for key 'images'"},
      {R"({"images": {"digest": "a"}})", "TypeError: type 'Map' is not a subtype of type 'List<dynamic>' for key 'images'"},
      {R"({"images": null})", "ok: []"},
      {R"({})", "ok: []"},
      {R"({"images": [1, "x", null, [{"digest": 5}], {"digest": "a"}]})", R"(ok: [{"digest":"a","tags":[]}])"},
      // A later list, or a later value of another kind, under the same name.
      {R"({"images": [{"digest": "a"}], "images": [{"digest": "b"}]})", ""},
      {R"({"images": [{"digest": "a"}], "images": 3})", ""},
      // Fields of the wrong kinds, in each place fromJson checks, and what
      // comes first when several are wrong.
      {R"({"images": [{"tags": []}]})", "TypeError: type 'null' is not a subtype of type 'String' for key 'digest'"},
      {R"({"images": [{"digest": null}]})", "TypeError"},
      {R"({"images": [{"digest": 5}]})", "TypeError: type 'int' is not a subtype of type 'String' for key 'digest'"},
      {R"({"images": [{"digest": ["a"]}]})", "TypeError: type 'List' is not a subtype of type 'String' for key 'digest'"},
      {R"({"images": [{"digest": "a", "tags": "v1"}]})", "TypeError: type 'String' is not a subtype of type 'List<dynamic>' for key 'tags'"},
      {R"({"images": [{"digest": "a", "tags": {"v": 1}}]})", "TypeError"},
      {R"({"images": [{"digest": "a", "media_type": 1.5}]})", "TypeError: type 'double' is not a subtype of type 'String' for key 'media_type'"},
      {R"({"images": [{"digest": "a", "manifest_size": 1.5}]})", "TypeError: type 'double' is not a subtype of type 'int' for key 'manifest_size'"},
      {R"({"images": [{"digest": "a", "manifest_size": "10"}]})", "TypeError"},
      {R"({"images": [{"digest": "a", "image_size": )" + big + "}]}", "Error: integer out of range for key 'image_size'"},
      {R"({"images": [{"digest": "a", "image_size": true, "manifest_size": false, "tags": 1, "media_type": 2}]})", ""},
      {R"({"images": [{"digest": "a", "image_size": 1.0}, {"digest": 2}]})", ""},
      // A bad image stops the reading before a malformed text after it.
      {R"({"images": [{"digest": 1}, {)", ""},
      // Repeated names: the last value counts, a bad one overridden reads.
      {R"({"images": [{"digest": 1, "digest": "a", "tags": 1, "tags": ["x"]}]})", R"(ok: [{"digest":"a","tags":["x"]}])"},
      {R"({"images": [{"digest": "a", "digest": 1}]})", "TypeError"},
      // Values read as they are: big and negative sizes, texts that are
      // not times, tags that are not texts, nested values skipped.
      {R"({"images": [{"digest": "a", "manifest_size": 9223372036854775807, "image_size": -9223372036854775808,
          "updated_at": "2025-13-01T00:00:00Z", "tags": ["v1", 2, ["v2"], {"t": "v3"}, null, "vé"],
          "extra": {"digest": 1, "tags": [[]]}, "media_type": null}]})", ""},
      {R"({"images": [{"digest": "sha256:a", "updated_at": "2025-01-01T00:00:00+02:00", "media_type": "m"}]})",
       R"(ok: [{"digest":"sha256:a","tags":[],"media_type":"m","updated_at":"2024-12-31T22:00:00.000Z"}])"},
  };
  for (const auto& c : cases) {
    const auto call = [](const Tandrel& t) {
      // Uses the same dumpRecords as the tree's side, so a difference in the texts can come only
      // from the reading.
      return t.listRepositoryImages("p", "r").then(dumpRecords<ProjectRepositoryImage>);
    };
    // The status is 200 for every case, which means that a failure here stems from the body and
    // not from the status check.
    const std::string outcome = run(call, {200, kJson, c.body});
    // Runs for every case, including those without a written outcome. The cases have no names, so
    // the body is printed to identify the one that failed.
    EXPECT_EQ(outcome, imagesFromTree(c.body)) << c.body;
    // Must stay after the comparison with the tree, or the cases with an empty outcome would check
    // nothing.
    if (c.outcome.empty()) continue;
    // A colon separates the kind from its message, and "ok: []" has one too, so successes take the
    // exact comparison below.
    if (c.outcome.find(':') == std::string::npos) {
      // One character more than the kind is compared, so that the colon must follow directly:
      // "TypeError" has 9 characters and the first 10 of the outcome must be "TypeError:". A
      // longer kind that merely starts the same way does not pass. An outcome shorter than that is
      // no danger, as substr then returns what there is and the comparison fails.
      EXPECT_EQ(outcome.substr(0, c.outcome.size() + 1), c.outcome + ":") << c.body;
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.body;
    }
  }
}

}  // namespace
}  // namespace tandrel::testing
