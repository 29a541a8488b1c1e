// Thread images without widgets: the type table and its clipboard items,
// image paths, dimensions and status texts, `data:` URLs and `dataset://`
// addresses, generated images read from the test room's dataset toolkit,
// the storage image cache (eviction, shared downloads counted at the test
// storage toolkit, synchronous hits), web addresses fetched from a real
// loopback HTTP server, and the gallery list of a thread document.

#include "arrow/type_syntax.h"
#include "conversation/chat_room_fixture.h"
#include "conversation/media/thread_image_cache.h"
#include "conversation/media/thread_image_gallery_list.h"
#include "conversation/media/thread_image_loaders.h"
#include "conversation/media/thread_image_network.h"
#include "conversation/media/thread_image_record.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/test_support.h"
#include "tandrel/datasets/datasets_client.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::waitFor;

// Each row goes through three lookups that must agree: the file extension, the clipboard item and
// the SVG check. The padded, mixed-case " Image/JPEG " row shows that a type is trimmed and
// lowercased before it is matched. Aliases collapse to one spelling, so image/jpg is copied as
// image/jpeg and public.svg-image as image/svg+xml.
TEST(ThreadImageRules, TypeTableAndClipboardItems) {
  struct Case {
    const char* type;
    const char* extension;
    ThreadImageClipboardItem item;
    bool svg;
  };
  const Case cases[] = {
      {"image/jpeg", "jpg", {"image/jpeg", "image.jpg", true}, false},
      {" Image/JPEG ", "jpg", {"image/jpeg", "image.jpg", true}, false},
      {"image/jpg", "jpg", {"image/jpeg", "image.jpg", true}, false},
      {"image/gif", "gif", {"image/gif", "image.gif", true}, false},
      {"image/webp", "webp", {"image/webp", "image.webp", true}, false},
      {"image/svg+xml", "svg", {"image/svg+xml", "image.svg", false}, true},
      {"image/svg", "svg", {"image/svg+xml", "image.svg", false}, true},
      {"public.svg-image", "svg", {"image/svg+xml", "image.svg", false}, true},
      {"image/tiff", "tiff", {"image/tiff", "image.tiff", true}, false},
      {"image/tif", "tiff", {"image/tiff", "image.tiff", true}, false},
      {"image/bmp", "bmp", {"image/bmp", "image.bmp", true}, false},
      {"image/heic", "heic", {"image/heic", "image.heic", true}, false},
      {"image/heif", "heif", {"image/heif", "image.heif", true}, false},
      {"image/x-icon", "ico", {"image/x-icon", "image.ico", true}, false},
      {"image/vnd.microsoft.icon", "ico", {"image/x-icon", "image.ico", true}, false},
      {"image/png", "png", {"image/png", "image.png", true}, false},
      // Without a row: the bytes under the type itself, named as a PNG.
      {"image/avif", "png", {"image/avif", "image.png", false}, false},
      {"", "png", {"", "image.png", false}, false},
  };
  for (const auto& c : cases) {
    // The rows share the same three checks, so the trace is what tells which type failed.
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ImageMime::defaultExtension(c.type), c.extension);
    EXPECT_EQ(threadImageClipboardItem(c.type), c.item);
    EXPECT_EQ(ImageMime::isSvg(c.type), c.svg);
  }
}

TEST(ThreadImageRules, PathsDimensionsStatusesAndSaveNames) {
  // A path counts as an image when its last segment has a non-empty stem and a known extension in
  // either case. ".png" and "/.png" have no stem, "a." has no extension, and in "dir.png/file" the
  // dot belongs to the folder.
  const std::pair<const char*, bool> paths[] = {
      {"shots/a.PNG", true}, {"/a.jpeg", true},  {"a.heic", true}, {"a.txt", false},
      {".png", false},       {"/.png", false},   {"a.", false},    {"png", false},
      {"dir.png/file", false}, {"a.svg", true},
  };
  for (const auto& [path, image] : paths) EXPECT_EQ(isImageFilePath(path), image) << path;

  // Numbers and numeric strings are both accepted, and " 12.5 " is trimmed to 12.5. Zero and
  // negatives are refused because a size must be positive. "NaN" is refused although common number
  // parsers accept it, and true is not read as 1.
  const std::pair<Json, std::optional<double>> dimensions[] = {
      {640, 640.0}, {"480", 480.0}, {" 12.5 ", 12.5}, {0, std::nullopt}, {-3, std::nullopt},
      {"abc", std::nullopt}, {"NaN", std::nullopt}, {true, std::nullopt}, {Json(), std::nullopt},
  };
  for (const auto& [value, expected] : dimensions) EXPECT_EQ(parsePositiveDimension(&value), expected) << value.dump();
  // A null pointer, as for an attribute that is absent, gives the same empty result as the JSON
  // null in the table above.
  EXPECT_EQ(parsePositiveDimension(nullptr), std::nullopt);

  struct Status {
    const char* status;
    const char* detail;
    const char* text;
  };
  // The status is matched trimmed and without regard to case, then picks a default text. A detail
  // replaces that default while the image is pending or after it failed: "queued" with "step 2 of
  // 4" shows the step. For a completed image the detail is dropped, because what needs explaining
  // is that the picture cannot be found.
  const Status statuses[] = {
      {"Running", "", "Generating image"},   {" queued ", "step 2 of 4", "step 2 of 4"},
      {"CANCELLED", "", "Image failed"},     {"failed", "quota reached", "quota reached"},
      {"completed", "ignored", "Image unavailable"}, {"", "", "Image unavailable"},
  };
  for (const auto& s : statuses) EXPECT_EQ(missingImageText(s.status, s.detail), s.text) << s.status;

  // The extension for the type is added when the last segment lacks one, so "shot.final" stays as
  // it is even though "final" is no image extension. A path ending in a slash, or an empty one,
  // gets the name "image" first. The unlisted image/avif falls back to png, which turns " photo "
  // into "photo.png".
  const std::tuple<const char*, const char*, const char*> names[] = {
      {"renders/photo", "image/png", "renders/photo.png"},
      {"renders/", "image/png", "renders/image.png"},
      {"", "image/jpeg", "image.jpg"},
      {"a.b/shot.final", "image/png", "a.b/shot.final"},
      {" photo ", "image/avif", "photo.png"},
  };
  for (const auto& [path, type, expected] : names) EXPECT_EQ(ensureFileNameExtension(path, type), expected) << path;
}

TEST(ThreadImageRules, DataUrls) {
  struct Case {
    const char* url;
    const char* fallback;
    std::optional<QByteArray> bytes;
    const char* type;
  };
  // The base64 marker may follow other parameters and be in any case, while the declared type
  // keeps its spelling, as in "Image/PNG". Without a declared type the trimmed fallback is used,
  // then image/png. In the unencoded form a plus stays a plus and %C3%A9 becomes two bytes. An
  // empty payload, a missing comma, a malformed escape or bytes that are not UTF-8, such as %ff,
  // give no record, and the scheme must be lowercase.
  const Case cases[] = {
      {"data:image/gif;base64,R0lG", "", QByteArray("GIF"), "image/gif"},
      {"  data:Image/PNG;charset=x;BASE64,aGk=  ", "", QByteArray("hi"), "Image/PNG"},
      {"data:;base64,aGk=", " image/webp ", QByteArray("hi"), "image/webp"},
      {"data:,hello%20world", "", QByteArray("hello world"), "image/png"},
      {"data:text/plain,a+b%C3%A9", "", QByteArray("a+b\xc3\xa9"), "text/plain"},
      {"data:image/png;base64,", "", std::nullopt, ""},
      {"data:image/png;base64,   ", "", std::nullopt, ""},
      {"data:image/png;base64", "", std::nullopt, ""},
      {"data:image/png;base64,@@@", "", std::nullopt, ""},
      {"data:,bad%zzescape", "", std::nullopt, ""},
      {"data:,bad%ff", "", std::nullopt, ""},
      {"DATA:,x", "", std::nullopt, ""},
      {"https://example.com/a.png", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto record = threadImageRecordFromDataUri(c.url, c.fallback);
    // Presence is compared first because the checks below dereference both optionals. Rows that
    // expect no record end at the continue.
    ASSERT_EQ(record.has_value(), c.bytes.has_value());
    if (!record) continue;
    EXPECT_EQ(record->bytes, *c.bytes);
    EXPECT_EQ(record->mimeType, c.type);
  }
}

TEST(ThreadImageRules, DatasetAddresses) {
  using Parsed = std::optional<ThreadImageDatasetAddress>;
  const auto parse = [](const char* address) { return parseThreadImageDatasetAddress(address); };
  // A failed ASSERT_TRUE returns from this lambda alone, which guards the dereferences below it
  // while letting the test go on to the next address.
  const auto expect = [](const Parsed& parsed, const std::string& table, std::vector<std::string> ns,
                         const std::string& id) {
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->table, table);
    EXPECT_EQ(parsed->namespacePath, ns);
    EXPECT_EQ(parsed->id, id);
  };
  // The last path segment is the table and those before it form the namespace, with empty segments
  // from doubled or trailing slashes skipped. The id is percent-decoded before trimming, so
  // "%20x%20" becomes " x " and then "x".
  expect(parse("dataset://renders?id=r1"), "renders", {}, "r1");
  expect(parse(" dataset://a/b/c?id=%20x%20 "), "c", {"a", "b"}, "x");
  expect(parse("dataset://research/media//renders/?id=r1"), "renders", {"research", "media"}, "r1");
  // An address needs the exact scheme, a table and an id that is not blank after decoding. The
  // parameter name is case-sensitive, so "ID=1" counts as no id.
  for (const char* bad : {"dataset://renders", "dataset://renders?id=%20", "dataset:///?id=r1", "datasets://t?id=1",
                          "https://t?id=1", "dataset://t?ID=1"}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
}

// A room whose dataset toolkit holds small tables, each row having distinct bytes so that a lookup
// reading the wrong row or table shows up in the result.
class ThreadImageRoom : public testing::ChatRoomFixture {
protected:
  void SetUp() override {
    ChatRoomFixture::SetUp();
    const ArrowSchema schema({ArrowField("id", parseArrowDataType("utf8")),
                              ArrowField("data", parseArrowDataType("binary")),
                              ArrowField("mime_type", parseArrowDataType("utf8"))});
    // The blank mime_type forces the lookup to use its fallback. The last id contains both kinds
    // of quote, so a filter that pasted it in without proper escaping would break or match
    // something else.
    datasets.putTable("images", schema,
                      {{"g1", ArrowBuffer::copyOf(std::string_view("generated")), "image/webp"},
                       {"blank-type", ArrowBuffer::copyOf(std::string_view("untyped")), " "},
                       {"say \"it's\"", ArrowBuffer::copyOf(std::string_view("quoted")), "image/gif"}});
    // This table and the next share the name "renders" and the id "r1" and differ in namespace and
    // bytes. A lookup that lost the namespace would return "default" where "nested" is expected.
    datasets.putTable("renders", schema, {{"r1", ArrowBuffer::copyOf(std::string_view("nested")), "image/jpeg"}},
                      {"research", "media"});
    datasets.putTable("renders", schema, {{"r1", ArrowBuffer::copyOf(std::string_view("default")), ""}});
    // Here the data column is text instead of binary, for the case where a row is found but its
    // data is not bytes.
    datasets.putTable("textual",
                      ArrowSchema({ArrowField("id", parseArrowDataType("utf8")),
                                   ArrowField("data", parseArrowDataType("utf8")),
                                   ArrowField("mime_type", parseArrowDataType("utf8"))}),
                      {{"t1", "not bytes", "image/png"}});
    startClient();
  }
  // Members are built after the base class and destroyed before it, so the toolkit can take the
  // fixture's host here and be ready when SetUp adds tables.
  testing::TestDatasetToolkit datasets{host};
};

TEST_F(ThreadImageRoom, GeneratedImagesAndDatasetAddressesReadTheirRows) {
  struct Case {
    const char* what;
    // The load is kept as a function so that it starts when the loop reaches its row, under that
    // row's trace, and not while the table is being built.
    std::function<async::Future<ThreadImageLookupResult>()> load;
    std::optional<QByteArray> bytes;
    const char* type;
  };
  RoomClient* room = client.get();
  // The type stored in the row wins over the one passed in: g1 is asked for as image/png and comes
  // back as image/webp. If the row's type is blank the trimmed argument is used, and if that is
  // blank too, image/png.
  const Case cases[] = {
      {"generated", [=] { return loadGeneratedThreadImageRecord(room, "image/png", " g1 "); }, "generated",
       "image/webp"},
      {"blank type", [=] { return loadGeneratedThreadImageRecord(room, " image/tiff ", "blank-type"); }, "untyped",
       "image/tiff"},
      {"blank type, no fallback", [=] { return loadGeneratedThreadImageRecord(room, "", "blank-type"); }, "untyped",
       "image/png"},
      {"id with quotes stays one value", [=] { return loadGeneratedThreadImageRecord(room, "", "say \"it's\""); },
       "quoted", "image/gif"},
      {"no such row", [=] { return loadGeneratedThreadImageRecord(room, "", "g2"); }, std::nullopt, ""},
      {"blank id", [=] { return loadGeneratedThreadImageRecord(room, "", "  "); }, std::nullopt, ""},
      {"default namespace",
       [=] { return loadGeneratedThreadImageRecordFromUri(room, "image/bmp", "dataset://renders?id=r1"); }, "default",
       "image/bmp"},
      {"nested namespace",
       [=] { return loadGeneratedThreadImageRecordFromUri(room, "", "dataset://research/media/renders?id=r1"); },
       "nested", "image/jpeg"},
      {"missing table", [=] { return loadGeneratedThreadImageRecordFromUri(room, "", "dataset://nothing?id=r1"); },
       std::nullopt, ""},
      {"data not bytes", [=] { return loadGeneratedThreadImageRecordFromUri(room, "", "dataset://textual?id=t1"); },
       std::nullopt, ""},
      {"data URL first", [=] { return loadGeneratedThreadImageRecordFromUri(room, "", "data:image/gif;base64,R0lG"); },
       "GIF", "image/gif"},
      {"no room: data URLs only",
       [] { return loadGeneratedThreadImageRecordFromUri(nullptr, "", "dataset://renders?id=r1"); }, std::nullopt,
       ""},
      {"no room, data URL", [] { return loadGeneratedThreadImageRecordFromUri(nullptr, "", "data:,x"); }, "x",
       "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A missing row, a missing table and unusable data all complete with an empty result. A lookup
    // that failed with an exception instead would break this test.
    const auto record = waitFor(c.load());
    ASSERT_EQ(record.has_value(), c.bytes.has_value());
    if (!record) continue;
    EXPECT_EQ(record->bytes, *c.bytes);
    EXPECT_EQ(record->mimeType, c.type);
  }
}

TEST_F(ThreadImageRoom, TheCacheKeepsAtMost64MiBLeastRecentlyUsedFirstOut) {
  constexpr std::int64_t kMiB = std::int64_t(1) << 20;
  const auto record = [](std::int64_t size) { return ThreadImageRecord{QByteArray(qsizetype(size), 'x'), "image/png"}; };
  ThreadImageCache cache(client.get());
  // 40 MiB and 30 MiB make 70, over the cap of 64, so adding the second image drops the first and
  // leaves 30.
  cache.cache("big", record(40 * kMiB));
  cache.cache("next", record(30 * kMiB));
  EXPECT_EQ(cache.paths(), QStringList{"next"});
  EXPECT_EQ(cache.totalBytes(), 30 * kMiB);

  cache.clear();
  cache.cache("a", record(20 * kMiB));
  cache.cache("b", record(20 * kMiB));
  // This read counts as a use and moves "a" behind "b" in the eviction order. Adding 30 MiB to the
  // 40 held then makes 70, so "b" is dropped and 50 remain. Without the read, "a" would have gone.
  EXPECT_TRUE(cache.readCached("a"));
  cache.cache("c", record(30 * kMiB));
  EXPECT_EQ(cache.paths(), (QStringList{"a", "c"}));
  EXPECT_EQ(cache.totalBytes(), 50 * kMiB);

  // Caching a path again replaces it; one image over the cap is never kept.
  cache.cache("a", record(1 * kMiB));
  // The old 20 MiB of "a" are subtracted before the new 1 MiB is added: 30 + 1 = 31. Replacing
  // also makes "a" the most recent, hence the order "c", "a" below.
  EXPECT_EQ(cache.totalBytes(), 31 * kMiB);
  // An image larger than the whole cap is turned away without evicting anything, since emptying
  // the cache could not make room for it.
  cache.cache("huge", record(65 * kMiB));
  EXPECT_FALSE(cache.readCached("huge"));
  EXPECT_EQ(cache.paths(), (QStringList{"c", "a"}));
  // The peak covers the moments during an insert too. Room has to be made before the new image is
  // counted, or the first pair above would have left a peak of 70 MiB.
  EXPECT_LE(cache.peakBytes(), ThreadImageCache::kMaxBytes);
}

TEST_F(ThreadImageRoom, LoadsOfOnePathShareOneDownloadAndHitsAreSynchronous) {
  storage.files["shots/a.png"] = {QByteArray("png bytes"), " image/png ", std::nullopt, true};
  storage.files["shots/untyped.png"] = {QByteArray("raw"), "", std::nullopt, true};
  ThreadImageCache cache(client.get());
  // Both loads are issued before anything is waited for, so the second finds the first still
  // running and joins it. Waiting in between would test a cache hit instead.
  auto first = cache.load("shots/a.png");
  auto second = cache.load("shots/a.png");
  EXPECT_TRUE(cache.isLoading("shots/a.png"));
  EXPECT_EQ(waitFor(first).bytes, "png bytes");
  EXPECT_EQ(waitFor(second).mimeType, "image/png");
  EXPECT_EQ(storage.downloads().size(), 1u);
  EXPECT_FALSE(cache.isLoading("shots/a.png"));

  // A hit is a completed future: the view shows it in its first frame.
  auto hit = cache.load("shots/a.png");
  // An assertion, because reading the value of an unfinished future below would make no sense.
  ASSERT_TRUE(hit.isDone());
  EXPECT_EQ(hit.get().bytes, "png bytes");
  EXPECT_EQ(storage.downloads().size(), 1u);
  EXPECT_EQ(waitFor(cache.load("shots/untyped.png")).mimeType, "image/png");

  // A failed download leaves nothing behind: the next view tries again.
  auto missing = cache.load("shots/missing.png");
  EXPECT_THROW((void)waitFor(missing), std::exception);
  EXPECT_FALSE(cache.isLoading("shots/missing.png"));
  EXPECT_FALSE(cache.readCached("shots/missing.png"));
  // The count is taken after the first failure, so exactly one more download shows that the second
  // load went back to storage and did not replay a remembered error.
  const auto downloads = storage.downloads().size();
  EXPECT_THROW((void)waitFor(cache.load("shots/missing.png")), std::exception);
  EXPECT_EQ(storage.downloads().size(), downloads + 1);
}

TEST(ThreadNetworkImages, OnlyHttpsOrLoopbackHttpIsFetched) {
  const std::pair<const char*, bool> urls[] = {
      {"https://example.com/a.png", true}, {"http://127.0.0.1:8080/a.png", true}, {"http://localhost/a.png", true},
      {"http://[::1]/a.png", true},        {"http://example.com/a.png", false},   {"ftp://example.com/a.png", false},
      {"file:///etc/passwd", false},       {"https:///a.png", false},
  };
  for (const auto& [url, fetched] : urls) EXPECT_EQ(isFetchableNetworkImageUrl(QUrl(url)), fetched) << url;

  testing::TestAccountServer http;
  http.answer("GET", "/ok.png", testing::HttpAnswer::text(200, "picture", "image/png; charset=binary"));
  // The header says text/plain while the expected type is image/svg+xml, so the declared type
  // alone cannot decide the result. For ok.png the header's type is used, without its charset
  // parameter.
  http.answer("GET", "/drawing.svg", testing::HttpAnswer::text(200, "<svg/>", "text/plain"));
  http.answer("GET", "/gone.png", testing::HttpAnswer::text(404, "no"));
  auto moved = testing::HttpAnswer::empty(302);
  moved.headers.push_back({"Location", "http://example.com/ok.png"});
  http.answer("GET", "/moved.png", moved);
  const QString base = http.baseUrl();
  // The user and password are put into the address on purpose: the fetch must still succeed, and
  // the header check below proves they were not turned into an Authorization header. That check
  // has to follow this fetch directly, since it looks at the server's last request.
  const QString withUser = QString(base).replace("http://", "http://user:secret@");
  const auto ok = waitFor(fetchThreadNetworkImage(QUrl(withUser + "/ok.png")));
  EXPECT_EQ(ok.bytes, "picture");
  EXPECT_EQ(ok.mimeType, "image/png");
  // No credentials or cookies go out.
  for (const auto& [name, value] : http.lastRequest().headers) {
    EXPECT_NE(name.toLower(), "authorization");
    EXPECT_NE(name.toLower(), "cookie");
  }
  EXPECT_EQ(waitFor(fetchThreadNetworkImage(QUrl(base + "/drawing.svg"))).mimeType, "image/svg+xml");
  EXPECT_THROW((void)waitFor(fetchThreadNetworkImage(QUrl(base + "/gone.png"))), std::exception);
  // A loopback address follows no redirect (an https one only to https).
  EXPECT_THROW((void)waitFor(fetchThreadNetworkImage(QUrl(base + "/moved.png"))), std::exception);
  // The address rule from the table also holds inside the fetch itself, so a caller that skips the
  // check still gets a failure.
  EXPECT_THROW((void)waitFor(fetchThreadNetworkImage(QUrl("http://example.com/a.png"))), std::exception);
}

// Uses the plain chat room without the dataset tables, since collecting the list reads the thread
// document and loads no image.
class ThreadGalleryList : public testing::ChatRoomFixture {};

TEST_F(ThreadGalleryList, CollectsStorageAndGeneratedImagesInDocumentOrder) {
  startClient();
  auto document = openThread("g.thread", {"Ann"});
  auto list = document->root()->getElementsByTagName("messages").front();
  auto first = list->createChildElement("message", Json{{"text", "one"}});
  // The leading slash is deliberate: the collected path comes out as "shots/a.png", the same as
  // that of the file in the second message.
  auto storageImage = first->createChildElement("file", Json{{"path", "/shots/a.png"}});
  first->createChildElement("file", Json{{"path", "notes.txt"}});
  auto generated = first->createChildElement(
      "image", Json{{"id", " g1 "}, {"mime_type", "image/webp"}, {"status", " done "}, {"status_detail", " ok "}});
  first->createChildElement("image", Json{{"status", "running"}});  // no id, no path: not listed
  // With both an id and a path, the path wins: the entry is listed as a storage image and its
  // imageId is left empty.
  auto both = first->createChildElement("image", Json{{"id", "g2"}, {"path", "b.JPG"}});
  auto second = list->createChildElement("message", Json{{"text", "two"}});
  auto again = second->createChildElement("file", Json{{"path", "shots/a.png"}});
  roundTrip();

  const auto images = collectThreadImages(testing::ChatRoomFixture::messagesOf(*document));
  // Four of the six children are listed, as notes.txt is no image and the running image has
  // nothing to load. The assertion protects the indexing below.
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[0], (ChatThreadFeedImage{QString::fromStdString(*storageImage->id()), "", QString("shots/a.png"),
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // The id, status and detail were written with spaces around them and are expected trimmed.
  EXPECT_EQ(images[1], (ChatThreadFeedImage{QString::fromStdString(*generated->id()), "g1", std::nullopt, std::nullopt,
                                            QString("image/webp"), QString("done"), QString("ok")}));
  EXPECT_EQ(images[2].path, QString("b.JPG"));
  EXPECT_EQ(images[2].imageId, "");
  EXPECT_EQ(images[2].itemId, QString::fromStdString(*both->id()));
  // The repeated path keeps an entry of its own, in document order, and is not merged with the
  // first.
  EXPECT_EQ(images[3].itemId, QString::fromStdString(*again->id()));
  // Two children of one path: a tap on either opens the first.
  EXPECT_EQ(galleryIndexOfPath(images, "shots/a.png"), 0);
  EXPECT_EQ(galleryIndexOfItem(images, QString::fromStdString(*generated->id())), 1);
  EXPECT_EQ(galleryIndexOfItem(images, "nothing"), std::nullopt);
}

}  // namespace
}  // namespace tandrel::chat
