// Thread image views: bounded decoding of every format made here with
// ImageMagick (and hostile files), the inline image view's states over the
// test room's dataset toolkit and a loopback web server, the feed's storage
// images (one download for two rows, cached pictures without a spinner),
// the gallery's pages, arrows and position, Back closing the gallery, the
// clipboard item, and saving into the test storage toolkit.

#include "arrow/type_syntax.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/feed/thread_storage_save_surface.h"
#include "components/chat/images/chat_thread_feed_images.h"
#include "components/chat/images/chat_thread_image_actions.h"
#include "components/chat/images/chat_thread_image_attachment.h"
#include "components/chat/images/chat_thread_image_decode.h"
#include "components/chat/images/chat_thread_image_gallery_page.h"
#include "components/chat/images/chat_thread_image_picture.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/storage/file_browser.h"
#include "components/ui/dialog.h"
#include "components/ui/local_history.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/chat_room_fixture.h"
#include "conversation/elements/thread_elements.h"
#include "conversation/media/thread_image_record.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/window_input.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tandrel::chat {
namespace {

using tandrel::testing::pumpUntil;
using tandrel::testing::waitFor;

// A picture in `format` made by ImageMagick, or empty when it cannot make one.
QByteArray magickImage(const QString& format, const QString& size = "64x48") {
  // One directory for all calls, removed when the program ends. A later call for the same format
  // overwrites the file, so the bytes are read back before returning.
  static QTemporaryDir dir;
  // ImageMagick picks the encoder from the extension, so the format's name is all it needs.
  const QString out = dir.filePath("fixture." + format);
  QProcess convert;
  convert.start("convert", {"-size", size, "gradient:red-blue", out});
  // A program that is missing, takes over a minute or cannot write the format ends in the same
  // empty result; the caller decides whether that is a failure.
  if (!convert.waitForFinished(60000) || convert.exitCode() != 0) return {};
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Plain red on 64 by 48, so a test can check both the picture's own size and a pixel's colour.
QByteArray svgImage() {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48"><rect width="64" height="48" fill="red"/></svg>)";
}

// A PNG whose header claims 60000 × 60000 pixels (a decompression bomb).
QByteArray claimedHugePng(QByteArray png) {
  // IHDR's width and height follow the signature and the chunk's length and type.
  const auto be32 = [](quint32 v) {
    // Big-endian, as PNG stores its numbers: the shifts run 24, 16, 8, 0, so 60000 becomes 00 00
    // ea 60.
    QByteArray out(4, 0);
    for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xff);
    return out;
  };
  // The signature takes 8 bytes, the length 4 and the type 4, which puts the two sizes at bytes 16
  // to 23.
  png.replace(16, 8, be32(60000) + be32(60000));
  // The chunk's CRC over type and data.
  quint32 crc = 0xffffffffu;
  // Covers the 4 type bytes from 12 and the 13 data bytes up to 28; the stored checksum begins at
  // 29.
  for (int i = 12; i < 29; ++i) {
    crc ^= quint8(png[i]);
    // The inner term is all ones when the lowest bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  // With a matching checksum the header is well formed, so a decoder has to turn the file down for
  // its size or its missing pixels and not for a broken chunk.
  png.replace(29, 4, be32(crc ^ 0xffffffffu));
  return png;
}

TEST(ThreadImageDecoding, EveryFormatAtTheBoxSizeAndNothingForBadInput) {
  struct Case {
    const char* format;
    const char* type;
  };
  const Case cases[] = {{"png", "image/png"},   {"jpg", "image/jpeg"}, {"webp", "image/webp"}, {"tiff", "image/tiff"},
                        {"gif", "image/gif"},   {"bmp", "image/bmp"},  {"heic", "image/heic"},
                        // A HEIF file declared as something else is still recognised.
                        {"heic", "image/png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " as " + c.type);
    const QByteArray bytes = magickImage(c.format, "640x480");
    // Only HEIC may be missing from the local ImageMagick. For the other formats an empty result
    // fails the test, so a broken setup does not pass unnoticed.
    if (bytes.isEmpty() && QString(c.format) == "heic") {
      GTEST_LOG_(INFO) << "no HEIC encoder: skipped";
      continue;
    }
    ASSERT_FALSE(bytes.isEmpty());
    const auto decoded = decodeThreadImage(bytes, c.type, QSize(100, 100), studio::BoxFit::contain);
    ASSERT_TRUE(decoded);
    // The picture's own size is still reported after the reduced decoding.
    EXPECT_EQ(decoded->ownSize, QSize(640, 480));
    // Decoded at the box's size, not the picture's.
    EXPECT_LE(decoded->image.width(), 100);
    // Containing 640x480 in a box of 100 gives 100x75; one pixel less is allowed for rounding.
    EXPECT_GE(decoded->image.width(), 99);
    const auto cover = decodeThreadImage(bytes, c.type, QSize(100, 100), studio::BoxFit::cover);
    ASSERT_TRUE(cover);
    // Covering the same box is led by the height instead: 100 high and about 133 wide.
    EXPECT_GE(cover->image.height(), 99);
  }

  const QByteArray png = magickImage("png");
  ASSERT_FALSE(png.isEmpty());
  const std::pair<const char*, QByteArray> bad[] = {
      {"truncated", png.left(png.size() / 2)},
      {"a bomb", claimedHugePng(png)},
      {"noise", QByteArray(4096, '\x5a')},
      {"empty", QByteArray()},
  };
  for (const auto& [what, bytes] : bad) {
    // No decoded image may come back, not even the upper half of the truncated file.
    EXPECT_FALSE(decodeThreadImage(bytes, "image/png", QSize(100, 100), studio::BoxFit::contain)) << what;
  }
  // Prepended with an explicit length because the four bytes begin with zeros, which would end a C
  // string at once. They declare a box of 0x18 = 24 bytes while only 12 are there.
  EXPECT_FALSE(decodeThreadImage(QByteArray("ftypheic") .prepend("\0\0\0\x18", 4), "image/heic", QSize(10, 10),
                                 studio::BoxFit::contain));
}

// A peer's picture reads nothing outside itself: a named pipe would block
// the event loop for ever.
TEST(ThreadImageDecoding, PicturesReadNothingOutsideThemselves) {
  QTemporaryDir dir;
  const QString pipe = dir.filePath("pipe");
  // Opening a pipe that has no writer blocks the reader, so a renderer that followed the link
  // would hang here instead of failing quietly.
  ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
  // Tries both spellings of the link, xlink:href to the pipe and plain href to standard input.
  const QByteArray svg = QString(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                                 R"(width="64" height="48"><rect width="64" height="48" fill="red"/>)"
                                 R"(<image width="10" height="10" xlink:href="%1"/><image href="/dev/stdin"/></svg>)")
                             .arg(pipe)
                             .toUtf8();
  QWidget window;
  window.resize(200, 200);
  window.show();
  auto* picture = new ThreadImagePicture({svg, "image/svg+xml"}, studio::BoxFit::contain, &window);
  picture->resize(64, 48);
  EXPECT_TRUE(picture->isSvg());
  // The pixel in the middle lies outside the 10 by 10 corner of the linked image, so red shows
  // that the picture itself is still drawn.
  EXPECT_EQ(picture->grab().toImage().pixelColor(32, 24), QColor(Qt::red));
  // Under a raster type, too.
  const auto decoded = decodeThreadImage(svg, "image/png", QSize(64, 48), studio::BoxFit::contain);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->image.pixelColor(32, 24), QColor(Qt::red));
}

TEST(ThreadImageDecoding, PicturesDrawVectorsAndGiveUpOnWhatDoesNotDecode) {
  QWidget window;
  window.resize(400, 400);
  window.show();
  bool unavailable = false;
  auto* svg = new ThreadImagePicture({svgImage(), "image/svg+xml"}, studio::BoxFit::contain, &window);
  svg->resize(200, 150);
  EXPECT_TRUE(svg->isSvg());
  // The size is the one the file declares, not the 200 by 150 of the widget.
  EXPECT_EQ(svg->pictureSize(), QSize(64, 48));
  // A huge declared size is drawn into the box all the same.
  auto* huge = new ThreadImagePicture(
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000000" height="100000000"><rect width="100%" height="100%" fill="red"/></svg>)",
       "image/svg+xml"},
      studio::BoxFit::contain, &window);
  huge->resize(100, 100);
  EXPECT_TRUE(huge->isSvg());
  EXPECT_EQ(huge->grab().size(), QSize(100, 100));
  auto* broken = new ThreadImagePicture({"<svg", "image/svg+xml"}, studio::BoxFit::contain, &window);
  // The picture has already failed in its constructor, before a callback could be set, so the
  // notice must come later through the event loop; the wait below relies on that.
  broken->setOnUnavailable([&] { unavailable = true; });
  EXPECT_TRUE(broken->isUnavailable());
  ASSERT_TRUE(pumpUntil([&] { return unavailable; }));

  auto* raster = new ThreadImagePicture({magickImage("jpg", "4000x3000"), "image/jpeg"}, studio::BoxFit::cover, &window);
  raster->resize(313, 313);
  // Decodes on request, so the result can be read without waiting for a paint.
  raster->decodeForBox();
  // Held at the box's size times the pixel ratio.
  const int side = int(313 * raster->devicePixelRatioF());
  EXPECT_LE(raster->decoded().height(), side + 1);
  // Only the held pixels are reduced; the reported size stays that of the file.
  EXPECT_EQ(raster->pictureSize(), QSize(4000, 3000));
}

// Gives the tests a room whose dataset table "images" has a real picture under "g1" and
// undecodable bytes under "junk". Ids outside the table, such as "g9", stand for images without a
// row. Tests put their files into storage first and then call startClient().
class ThreadImageViews : public tandrel::testing::ChatRoomFixture {
protected:
  void SetUp() override {
    ChatRoomFixture::SetUp();
    const ArrowSchema schema({ArrowField("id", parseArrowDataType("utf8")),
                              ArrowField("data", parseArrowDataType("binary")),
                              ArrowField("mime_type", parseArrowDataType("utf8"))});
    // Made before the table below, which copies these bytes into its row.
    png = magickImage("png");
    datasets.putTable("images", schema,
                      {{"g1", ArrowBuffer::copyOf(std::string_view(png.constData(), png.size())), "image/png"},
                       {"junk", ArrowBuffer::copyOf(std::string_view("not a picture")), "image/png"}});
    window.resize(1000, 700);
    window.show();
    QApplication::setActiveWindow(&window);
  }
  void TearDown() override {
    // Open dialogs are children of the window, so they are dismissed first; draining the
    // microtasks then lets whatever waits on their closing run while the fixture still exists.
    for (auto* dialog : studio::findDescendants<studio::Dialog>(&window)) dialog->dismiss();
    async::drainMicrotasks();
  }
  // The view belongs to the window, so a test that makes several deletes each one before the next.
  ChatThreadImageAttachment* attachment(ChatThreadImageAttachment::Params params) {
    auto* view = new ChatThreadImageAttachment(std::move(params), &window);
    view->show();
    return view;
  }
  // Waits until the view settled on what it shows; raster pictures decode
  // when first drawn.
  static void settle(ChatThreadImageAttachment* view) {
    (void)pumpUntil([&] { return view->shown() != ChatThreadImageAttachment::Shown::placeholder || !view->text().isEmpty(); },
                    std::chrono::seconds(5));
    // Grabbing draws the picture and so forces its decoding. Bytes that do not decode come to
    // light only here, and the drain lets the view swap the picture for its card before the test
    // looks.
    if (view->picture()) (void)view->picture()->grab();
    async::drainMicrotasks();
  }
  [[nodiscard]] QString dataUrl(const QByteArray& bytes, const char* type) const {
    return QString("data:%1;base64,%2").arg(type, QString::fromLatin1(bytes.toBase64()));
  }

  tandrel::testing::TestDatasetToolkit datasets{host};
  QByteArray png;
  QWidget window;
};

TEST_F(ThreadImageViews, AnImageShowsItsStatusAPlaceholderACardOrThePicture) {
  startClient();
  tandrel::testing::TestAccountServer http;
  // One address that answers with the picture and one that answers 404, so that web pictures need
  // nothing beyond the local machine.
  http.answer("GET", "/ok.png", tandrel::testing::HttpAnswer::text(200, png, "image/png"));
  http.answer("GET", "/gone.png", tandrel::testing::HttpAnswer::text(404, "no"));
  using Shown = ChatThreadImageAttachment::Shown;
  struct Case {
    const char* what;
    ChatThreadImageAttachment::Params params;
    Shown shown;
    QString text;
    QStringList menu;
  };
  RoomClient* room = client.get();
  const QString web = http.baseUrl();
  // Save As needs a room to save into; the data URL shown without a room is therefore expected to
  // offer Copy alone.
  const QStringList both{"Save As...", "Copy"};
  // The cases show which rule wins. The status is trimmed and compared without regard to case, as
  // " running " and "CANCELLED" show. A detail, when there is one, replaces the standard text. A
  // missing row is still "generating" while the status says so, failed when it was cancelled, and
  // unavailable once it is done.
  const std::vector<Case> cases = {
      {"nothing to load, generating", {.status = " running "}, Shown::placeholder, "Generating image", {}},
      {"nothing to load", {}, Shown::placeholder, "Loading image", {}},
      {"nothing to load, a detail", {.status = "queued", .detail = " step 2 "}, Shown::placeholder, "step 2", {}},
      {"nothing to load, failed", {.status = "failed"}, Shown::card, "Image failed", {}},
      {"nothing to load, failed with detail", {.status = "failed", .detail = "quota"}, Shown::card, "quota", {}},
      {"generated", {.client = room, .imageId = "g1"}, Shown::picture, "", both},
      {"no row, generating", {.client = room, .imageId = "g9", .status = "Running"}, Shown::placeholder,
       "Generating image", {}},
      {"no row, cancelled", {.client = room, .imageId = "g9", .status = "CANCELLED"}, Shown::card, "Image failed", {}},
      {"no row", {.client = room, .imageId = "g9", .status = "done"}, Shown::card, "Image unavailable", {}},
      {"no room", {.imageId = "g1"}, Shown::card, "Image unavailable", {}},
      {"bytes that do not decode", {.client = room, .imageId = "junk"}, Shown::card, "Image unavailable", {}},
      {"a data URL without a room", {.url = dataUrl(png, "image/png"), .clipCorners = true}, Shown::picture, "",
       {"Copy"}},
      {"a web picture", {.client = room, .url = web + "/ok.png"}, Shown::picture, "", {}},
      {"a web picture that fails", {.client = room, .url = web + "/gone.png"}, Shown::card, "Image unavailable", {}},
      {"plain http elsewhere", {.client = room, .url = "http://example.com/a.png"}, Shown::card, "Image unavailable",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* view = attachment(c.params);
    // Without this the expectations would meet the first placeholder of the images that need
    // loading.
    settle(view);
    EXPECT_EQ(view->shown(), c.shown);
    EXPECT_EQ(view->text(), c.text);
    EXPECT_EQ(view->menuLabels(), c.menu);
    delete view;
  }

  // The narrow layout has no menu.
  window.resize(560, 700);
  // Built after the window became narrow, so the view is in that layout from its start. The
  // picture is the one that had both menu entries above.
  auto* narrow = attachment({.client = room, .imageId = "g1"});
  settle(narrow);
  EXPECT_EQ(narrow->shown(), Shown::picture);
  EXPECT_TRUE(narrow->menuLabels().isEmpty());
}

TEST(ThreadImageSizes, DisplaySizeKeepsTheShapeWithinTheBox) {
  // The longer side is held to 312.5: 640x480 becomes 312.5 by 480 * 312.5 / 640 = 234.375. A
  // smaller picture is not enlarged. When either side is missing, zero or negative, the shape is
  // unknown and the full square is used.
  const std::tuple<std::optional<double>, std::optional<double>, QSizeF> cases[] = {
      {640, 480, {312.5, 234.375}}, {100, 50, {100, 50}}, {480, 640, {234.375, 312.5}},
      {0, 480, {312.5, 312.5}},     {std::nullopt, 50, {312.5, 312.5}}, {-1, -1, {312.5, 312.5}},
  };
  for (const auto& [width, height, size] : cases) {
    EXPECT_EQ(ChatThreadImageAttachment::displaySize(width, height), size);
  }
}

TEST(ThreadImageClipboard, BytesGoUnderTheTypeWithAPictureForRasterTypes) {
  const QByteArray png = magickImage("png");
  struct Case {
    ThreadImageRecord record;
    const char* format;
    bool picture;
  };
  // The type is trimmed, put in lower case and, for "image/jpg", turned into "image/jpeg" before
  // it names the clipboard format. SVG and AVIF go on as bytes only.
  const Case cases[] = {
      {{png, " Image/PNG "}, "image/png", true},
      {{magickImage("jpg"), "image/jpg"}, "image/jpeg", true},
      {{svgImage(), "image/svg+xml"}, "image/svg+xml", false},
      {{"avif bytes", "image/avif"}, "image/avif", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    copyImageRecord(c.record);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The bytes must come back exactly as stored, not encoded again from a decoded picture.
    EXPECT_EQ(data->data(c.format), c.record.bytes);
    EXPECT_EQ(data->hasImage(), c.picture);
  }
}

// Adds a thread document and a feed on top of the room. A test fills storage, calls openRoom(),
// adds its messages and round-trips them, and only then calls showFeed(), which reads the messages
// from the document at that moment.
class ThreadImageFeed : public ThreadImageViews {
protected:
  void TearDown() override {
    // The feed points at the scroll controller and the scheduler, which are destroyed before the
    // base class's window, so it must go here with its host. Deleting null is fine for a test that
    // never showed a feed.
    delete host_;
    ThreadImageViews::TearDown();
  }
  void openRoom() {
    startClient();
    document = openThread("t.thread", {"Ann", "Bob"});
    list = document->root()->getElementsByTagName("messages").front();
  }
  ChatThreadMessages* showFeed() {
    host_ = new QWidget(&window);
    // Sits on the feed's host, so the feed can register the open gallery with it and Back has an
    // entry to close.
    history = new studio::LocalHistory(host_);
    host_->setGeometry(window.rect());
    ChatThreadMessages::Params p;
    p.room = client.get();
    p.path = "t.thread";
    p.scrollController = &scroll;
    p.messages = threadEntryElements(*document->root());
    p.frames = &frames;
    auto* feed = new ChatThreadMessages(std::move(p), host_);
    feed->setGeometry(host_->rect());
    host_->show();
    // Makes the row widgets now; viewOf() needs them to exist.
    feed->body()->relayout();
    return feed;
  }
  // Rows are keyed by the element's id, so the element must have one, and its row must be in view.
  static ChatThreadMessageView* viewOf(ChatThreadMessages* feed, const VornElementPtr& element) {
    return ChatThreadMessages::messageViewOf(feed->rowWidget(QString::fromStdString(*element->id())));
  }

  async::FrameScheduler frames;
  Subscription surface = frames.attachSurface([] {});
  ThreadScrollController scroll;
  VornDocumentPtr document;
  VornElementPtr list;
  QWidget* host_ = nullptr;
  studio::LocalHistory* history = nullptr;
};

TEST_F(ThreadImageFeed, TwoRowsOfOnePathDownloadOnceAndCachedPicturesShowAtOnce) {
  storage.files["shots/a.png"] = {png, "image/png"};
  openRoom();
  auto message = list->createChildElement("message", Json{{"author_name", "Bob"}, {"role", "user"}, {"text", "x"}});
  message->createChildElement("file", Json{{"path", "shots/a.png"}});
  // The same file written with a leading slash: both spellings have to end at one cache entry.
  message->createChildElement("file", Json{{"path", "/shots/a.png"}});
  roundTrip();
  auto* feed = showFeed();
  const auto& attachments = viewOf(feed, message)->attachments();
  ASSERT_EQ(attachments.size(), 2u);
  auto* first = dynamic_cast<ThreadImageLookup*>(attachments[0]);
  auto* second = dynamic_cast<ThreadImageLookup*>(attachments[1]);
  ASSERT_TRUE(first && second);
  // Checked before any event runs, so the first row really starts without a cached picture.
  EXPECT_TRUE(first->isLoading());
  ASSERT_TRUE(pumpUntil([&] { return !first->isLoading() && !second->isLoading(); }));
  // Two rows are done after a single download, so the second shared the request of the first.
  EXPECT_EQ(storage.downloads().size(), 1u);
  // The attachment row holds the box and the attachment's reactions row.
  auto* box = studio::findDescendant<ChatThreadFileImage>(first->content());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->shown(), ChatThreadFileImage::Shown::picture);
  EXPECT_TRUE(box->opensGallery());
  EXPECT_EQ(box->menuLabels(), (QStringList{"Open", "Copy", "Download"}));

  // A view made later (a row scrolled back into sight) has its picture in
  // its first frame.
  std::unique_ptr<ThreadImageLookup> again(feed->images().buildStorageImage("shots/a.png", {}));
  EXPECT_FALSE(again->isLoading());
  EXPECT_EQ(dynamic_cast<ChatThreadFileImage*>(again->content())->shown(), ChatThreadFileImage::Shown::picture);
  // The later view was served from memory, so the count has not moved.
  EXPECT_EQ(storage.downloads().size(), 1u);

  // A failed download shows the image icon and is tried again by a later view.
  std::unique_ptr<ThreadImageLookup> missing(feed->images().buildStorageImage("shots/none.png", {}));
  ASSERT_TRUE(pumpUntil([&] { return !missing->isLoading(); }));
  EXPECT_EQ(dynamic_cast<ChatThreadFileImage*>(missing->content())->shown(), ChatThreadFileImage::Shown::icon);
  std::unique_ptr<ThreadImageLookup> retry(feed->images().buildStorageImage("shots/none.png", {}));
  // Failures are not remembered: the new view starts loading again instead of showing the icon at
  // once.
  EXPECT_TRUE(retry->isLoading());
}

TEST_F(ThreadImageFeed, BackClosesTheGalleryAndKeepsThePage) {
  storage.files["shots/a.png"] = {png, "image/png"};
  openRoom();
  auto message = list->createChildElement("message", Json{{"author_name", "Bob"}, {"role", "user"}, {"text", "x"}});
  message->createChildElement("file", Json{{"path", "shots/a.png"}});
  auto generated = message->createChildElement("image", Json{{"id", "g1"}, {"mime_type", "image/png"}});
  // An image that has a status but no id yet: it gets a row but cannot be tapped, and it is left
  // out of the gallery.
  auto unlisted = message->createChildElement("image", Json{{"status", "running"}});
  roundTrip();
  auto* feed = showFeed();
  const auto& attachments = viewOf(feed, message)->attachments();
  ASSERT_EQ(attachments.size(), 3u);
  auto* inline_ = studio::findDescendant<ChatThreadImageAttachment>(attachments[1]);
  ASSERT_NE(inline_, nullptr);
  EXPECT_TRUE(inline_->isTappable());
  EXPECT_FALSE(studio::findDescendant<ChatThreadImageAttachment>(attachments[2])->isTappable());
  settle(inline_);

  auto& images = feed->images();
  // The presses ask for the gallery page when they run, because there is none yet when the table
  // is made.
  struct Back {
    const char* what;
    std::function<void()> press;
  };
  const Back backs[] = {
      {"Escape", [&] { tandrel::testing::pressKey(images.galleryPage(), Qt::Key_Escape); }},
      {"the mouse's back button", [&] { tandrel::testing::click(images.galleryPage(), Qt::BackButton); }},
      {"the close button", [&] { images.galleryPage()->closeButton()->click(); }},
  };
  for (const auto& back : backs) {
    SCOPED_TRACE(back.what);
    tandrel::testing::click(inline_);
    ASSERT_TRUE(images.isGalleryOpen());
    EXPECT_EQ(history->size(), 1u);
    // The gallery lists the stored file and "g1", so the tapped image has index 1 and reads "2 /
    // 2" although the message has three attachments.
    EXPECT_EQ(images.galleryPage()->currentIndex(), 1);
    EXPECT_EQ(images.galleryPage()->positionText(), "2 / 2");
    // The overlay is as large as the whole window.
    EXPECT_EQ(images.overlay()->geometry(), window.rect());
    back.press();
    EXPECT_FALSE(images.isGalleryOpen());
    // Each way of closing must also take the history entry along; a leftover one would swallow the
    // next Back.
    EXPECT_TRUE(history->isEmpty());
    EXPECT_TRUE(feed->isVisible());
    // Runs the deferred deletions, so the closed gallery is gone before the next round opens
    // another.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The feed going takes a registered entry with it.
  tandrel::testing::click(inline_);
  EXPECT_EQ(history->size(), 1u);
  delete feed;
  // The feed is deleted with its gallery open, and its entry may not stay behind to call into it.
  EXPECT_TRUE(history->isEmpty());
  (void)generated;
  (void)unlisted;
}

TEST_F(ThreadImageViews, TheGalleryPagesWithArrowsAndPosition) {
  startClient();
  storage.files["shots/a.png"] = {png, "image/png"};
  // The three pictures take three different routes: a stored path, a data URL, and an image id
  // without a row whose status is "failed".
  const ChatThreadFeedImage stored{"f1", "", QString("shots/a.png"), {}, {}, {}, {}};
  const ChatThreadFeedImage data{"f2", "", {}, dataUrl(png, "image/png"), {}, {}, {}};
  const ChatThreadFeedImage generated{"f3", "g9", {}, {}, {}, QString("failed"), {}};
  // The page is a child of the window for its layout, yet the returned pointer owns it; deleting
  // it takes it off the window, so it is not deleted twice.
  const auto gallery = [&](RoomClient* room, std::vector<ChatThreadFeedImage> images, int index) {
    auto* page = new ChatThreadImageGalleryPage({room, std::move(images), index, {}}, &window);
    page->setGeometry(window.rect());
    page->show();
    return std::unique_ptr<ChatThreadImageGalleryPage>(page);
  };
  const auto opacity = [](QPushButton* arrow) {
    // The cast relies on the arrows having an opacity effect set.
    return static_cast<QGraphicsOpacityEffect*>(arrow->graphicsEffect())->opacity();
  };

  auto page = gallery(client.get(), {stored, data, generated}, 1);
  EXPECT_EQ(page->positionText(), "2 / 3");
  EXPECT_TRUE(page->previousArrow()->isEnabled());
  EXPECT_TRUE(page->nextArrow()->isEnabled());
  EXPECT_TRUE(page->saveButton()->isEnabled());
  // All three pages exist from the start, so the neighbours of the current one can load before
  // they are reached.
  ASSERT_TRUE(page->pageAt(0) && page->pageAt(1) && page->pageAt(2));
  ASSERT_TRUE(pumpUntil([&] { return page->pageAt(0)->shown() != ThreadFullscreenImage::Shown::loading; }));
  EXPECT_EQ(page->pageAt(0)->shown(), ThreadFullscreenImage::Shown::picture);
  EXPECT_EQ(page->pageAt(0)->menuLabels(), (QStringList{"Save As...", "Copy"}));
  ASSERT_TRUE(pumpUntil([&] { return page->pageAt(2)->shown() != ThreadFullscreenImage::Shown::loading; }));
  EXPECT_EQ(page->pageAt(2)->text(), "Image failed");

  page->nextArrow()->click();
  EXPECT_EQ(page->positionText(), "3 / 3");
  EXPECT_FALSE(page->nextArrow()->isEnabled());
  // The last page has no next one, and its arrow is dimmed to 0.3 as well as disabled.
  EXPECT_DOUBLE_EQ(opacity(page->nextArrow()), 0.3);
  page->changePage(5);  // outside the list: nothing
  EXPECT_EQ(page->currentIndex(), 2);
  page->previousArrow()->click();
  // Two steps back from index 2 reach the first page.
  page->previousArrow()->click();
  EXPECT_EQ(page->positionText(), "1 / 3");
  EXPECT_FALSE(page->previousArrow()->isEnabled());
  EXPECT_DOUBLE_EQ(opacity(page->nextArrow()), 1.0);

  // Copy loads the current image again and puts it on the clipboard.
  ASSERT_TRUE(pumpUntil([&] { return page->pageAt(0)->shown() != ThreadFullscreenImage::Shown::loading; }));
  // Counted after the page has loaded, so the one download added below belongs to the copy alone.
  const auto downloads = storage.downloads().size();
  waitFor(page->copyCurrentImage());
  EXPECT_EQ(storage.downloads().size(), downloads + 1);
  EXPECT_EQ(QApplication::clipboard()->mimeData()->data("image/png"), png);

  // A start index outside the list is held to its ends: 7 becomes 2 and -2 becomes 0.
  EXPECT_EQ(gallery(client.get(), {stored, data, generated}, 7)->currentIndex(), 2);
  EXPECT_EQ(gallery(client.get(), {stored, data, generated}, -2)->currentIndex(), 0);
  auto single = gallery(client.get(), {data}, 0);
  EXPECT_EQ(single->positionText(), "");
  // With one picture the arrows and the label are not made at all, so their accessors return null.
  EXPECT_EQ(single->previousArrow(), nullptr);
  EXPECT_EQ(single->positionLabel(), nullptr);

  // Without a room: no saving, storage pages unavailable, data URLs still shown.
  auto roomless = gallery(nullptr, {stored, data}, 0);
  EXPECT_FALSE(roomless->saveButton()->isEnabled());
  // The stored picture has no room to load from and the other needs none; both are waited for, so
  // neither is judged while it loads.
  ASSERT_TRUE(pumpUntil([&] {
    return roomless->pageAt(0)->shown() != ThreadFullscreenImage::Shown::loading &&
           roomless->pageAt(1)->shown() != ThreadFullscreenImage::Shown::loading;
  }));
  EXPECT_EQ(roomless->pageAt(0)->text(), "Image unavailable");
  EXPECT_EQ(roomless->pageAt(1)->shown(), ThreadFullscreenImage::Shown::picture);
  EXPECT_EQ(roomless->pageAt(1)->menuLabels(), QStringList{"Copy"});

  // A web picture has no menu, and Copy does nothing for it.
  tandrel::testing::TestAccountServer http;
  http.answer("GET", "/ok.png", tandrel::testing::HttpAnswer::text(200, png, "image/png"));
  auto web = gallery(client.get(), {{"w", "", {}, http.baseUrl() + "/ok.png", {}, {}, {}}}, 0);
  ASSERT_TRUE(pumpUntil([&] { return web->pageAt(0)->shown() != ThreadFullscreenImage::Shown::loading; }));
  EXPECT_TRUE(web->pageAt(0)->isNetworkImage());
  EXPECT_EQ(web->pageAt(0)->shown(), ThreadFullscreenImage::Shown::picture);
  EXPECT_TRUE(web->pageAt(0)->menuLabels().isEmpty());
  // Cleared first, or the picture copied earlier would still be there and hide whether this copy
  // did anything.
  QApplication::clipboard()->clear();
  waitFor(web->copyCurrentImage());
  const QMimeData* after = QApplication::clipboard()->mimeData();
  EXPECT_TRUE(!after || after->formats().isEmpty());
}

TEST_F(ThreadImageViews, SavingAnImageUploadsItWhereTheUserChose) {
  // An existing file inside "renders" is what makes the folder appear in the browser.
  storage.files["renders/old.txt"] = {"old", "text/plain"};
  startClient();
  // The future is done when the dialog has closed, so it tells a finished save from one that is
  // still open.
  auto closed = saveImageRecord(&window, client.get(), {png, "image/png"});
  ThreadStorageSaveSurface* surface = nullptr;
  for (auto* found : studio::findDescendants<ThreadStorageSaveSurface>(&window)) surface = found;
  ASSERT_NE(surface, nullptr);
  // The record has no file name, so the suggestion comes from its type.
  EXPECT_EQ(surface->nameField()->placeholderText(), "image.png");
  const auto labels = surface->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "File name or path"; }));
  bool titled = false;
  for (auto* label : window.findChildren<QLabel*>()) titled = titled || label->text() == "Save image as ...";
  EXPECT_TRUE(titled);

  auto* browser = dynamic_cast<studio::FileBrowser*>(surface->folderBrowser());
  // Waits for the row as well as the listing, since the row is what gets clicked.
  ASSERT_TRUE(pumpUntil([&] { return browser->state() == studio::FileBrowser::State::listed && browser->rowOf("renders"); }));
  QCoreApplication::processEvents();
  // Sends the list's own signal in place of a mouse click, so the test does not depend on where
  // the row is drawn.
  emit browser->list()->itemClicked(browser->rowOf("renders"));
  ASSERT_TRUE(pumpUntil([&] { return surface->folder() == "renders"; }));
  surface->nameField()->setText("photo");
  // The chosen folder, the typed name and the extension taken from the type make up the full path.
  EXPECT_EQ(surface->resolvedFullPath(), "renders/photo.png");
  surface->save().ignore();
  ASSERT_TRUE(pumpUntil([&] { return closed.isDone(); }));
  ASSERT_TRUE(storage.files.contains("renders/photo.png"));
  EXPECT_EQ(storage.files.at("renders/photo.png").data, png);
  EXPECT_EQ(storage.files.at("renders/photo.png").mimeType, "image/png");

  // A failed upload is shown in the dialog, which keeps its input.
  host.removeTool("storage", "upload");
  // Puts an upload tool that answers each call with an error in place of the working one.
  host.addTool("storage", "upload", tandrel::testing::HostedTool::answering([](tandrel::testing::HostedToolCall&) {
                 return std::make_shared<ErrorContent>("storage is full");
               }));
  // Deletes the first dialog, which has closed but not gone, so that the search below meets the
  // new one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto failing = saveImageRecord(&window, client.get(), {png, "image/png"});
  surface = nullptr;
  for (auto* found : studio::findDescendants<ThreadStorageSaveSurface>(&window)) {
    // Skips any surface that is still in the tree but no longer on screen.
    if (found->isVisible()) surface = found;
  }
  ASSERT_NE(surface, nullptr);
  // The folder is typed as part of the name this time, without using the browser.
  surface->nameField()->setText("renders/again");
  surface->save().ignore();
  ASSERT_TRUE(pumpUntil([&] { return !surface->errorText().isEmpty(); }));
  EXPECT_TRUE(surface->errorText().contains("storage is full"));
  // The save has failed, so the dialog stays open with its text and the future must not be done.
  EXPECT_FALSE(failing.isDone());
  EXPECT_EQ(surface->nameField()->text(), "renders/again");

  // Without a room nothing opens.
  EXPECT_TRUE(saveImageRecord(&window, nullptr, {png, "image/png"}).isDone());
}

}  // namespace
}  // namespace tandrel::chat
