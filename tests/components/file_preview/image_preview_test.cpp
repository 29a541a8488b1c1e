/*
 * Checks that pictures fetched from an address are decoded, fitted and drawn, and that bad input
 * ends in a plain message. Helpers make the test data in memory: raster and SVG pictures, a
 * gzipped SVG, and a PNG assembled chunk by chunk whose header claims an enormous size. Files go
 * into the fake storage, show() opens one in a box of a given size and waits until loading ends,
 * and tests then read the state, the picture's own size and the decoded pixels. Address and
 * fitting rules are tested as plain functions.
 */
#include "components/file_preview/image_preview.h"

#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "preview_room.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QProcess>
#include <QSvgGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>

namespace tandrel::studio {

// Stands outside the unnamed namespace because the file preview tests call it too. The format name
// goes to QImage::save(), which picks the encoder by it.
QByteArray encodedImage(QSize size, const char* format, QColor fill) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(fill);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

QByteArray svgPicture(QSize size) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(size);
  generator.setViewBox(QRect(QPoint(), size));
  QPainter painter(&generator);
  painter.fillRect(QRect(QPoint(), size), Qt::blue);
  painter.setBrush(Qt::yellow);
  painter.drawEllipse(QRect(QPoint(), size).adjusted(4, 4, -4, -4));
  // The generator completes the document when painting ends, so `bytes` must not be read before
  // this.
  painter.end();
  return bytes;
}

namespace {

using testing::pumpUntil;
using testing::StoredFile;

QByteArray gzipped(const QByteArray& bytes) {
  QProcess gzip;
  gzip.start("gzip", {"-c"});
  gzip.write(bytes);
  // Tells gzip that its input is complete. Without it gzip would keep waiting for more, and
  // waitForFinished() would run into its timeout.
  gzip.closeWriteChannel();
  gzip.waitForFinished();
  return gzip.readAllStandardOutput();
}

// The CRC that PNG requires, worked out bit by bit: it starts with all bits set and is inverted at
// the end.
quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xffffffffu;
  for (const char byte : bytes) {
    // The cast matters where char is signed: a byte such as 0x89 would otherwise extend its sign
    // into the upper bits.
    crc ^= static_cast<quint8>(byte);
    // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the polynomial
    // is applied only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A chunk is length, type, data and CRC, with numbers in big-endian order. The length counts the
// data alone, while the CRC covers type and data: a 13-byte header makes a chunk of 4 + 4 + 13 + 4
// = 25 bytes.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
  QByteArray chunk(4, '\0');
  qToBigEndian<quint32>(quint32(data.size()), chunk.data());
  const QByteArray body = type + data;
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(crc32(body), crc.data());
  return chunk + body + crc;
}

// A small PNG file whose header claims a picture of width × height RGBA pixels.
QByteArray pngClaiming(quint32 width, quint32 height) {
  QByteArray header(13, '\0');
  qToBigEndian<quint32>(width, header.data());
  qToBigEndian<quint32>(height, header.data() + 4);
  header[8] = 8;  // bit depth
  header[9] = 6;  // RGBA
  // qCompress() puts four bytes of length before the zlib stream, and mid(4) drops them because
  // PNG expects the bare stream. It holds only 64 bytes, whatever size the header claims.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
         pngChunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) + pngChunk("IEND", {});
}

class ImagePreviewTest : public PreviewRoomTest {
protected:
  ImagePreviewTest() {
    window.resize(400, 300);
    window.show();
  }

  // Waits for loading to end either way, so the caller checks whether the picture is shown or
  // unavailable.
  ImagePreview& show(const QUrl& url, QSize box, BoxFit fit = BoxFit::contain) {
    delete preview;
    preview = new ImagePreview(url, fit, &window);
    preview->setGeometry(QRect(QPoint(), box));
    preview->show();
    EXPECT_TRUE(pumpUntil([&] { return preview->state() != ImagePreview::State::loading; }));
    return *preview;
  }

  QWidget window;
  // Freed by the window, its parent, when a test ends; show() deletes it earlier to replace it.
  ImagePreview* preview = nullptr;
};

TEST(ImagePreviewRules, SvgIsTakenFromThePathOrItsPathParameter) {
  const std::vector<std::pair<const char*, bool>> cases{
      {"https://s.test/a/logo.svg", true},
      {"https://s.test/a/logo.SVGZ?x=1", true},
      {"https://s.test/download?path=docs%2Fchart.svg", true},
      {"https://s.test/download?path=docs/photo.png", false},
      {"https://s.test/a/logo.png", false},
      {"https://s.test/a/svg", true},  // a name without a dot is its own extension
      {"https://s.test/a/image", false},
  };
  for (const auto& [url, svg] : cases) EXPECT_EQ(isSvgUrl(QUrl(url)), svg) << url;
}

TEST(ImagePreviewRules, PicturesAreFittedAndCentred) {
  const QRectF box(0, 0, 200, 100);
  // Contain takes the smaller scale, min(200/400, 100/400) = 0.25: 100 × 100, moved right by (200
  // - 100) / 2 = 50. Cover takes the larger, 0.5: 200 × 200, moved up by 50.
  EXPECT_EQ(fittedRect({400, 400}, box, BoxFit::contain), QRectF(50, 0, 100, 100));
  EXPECT_EQ(fittedRect({400, 400}, box, BoxFit::cover), QRectF(0, -50, 200, 200));
  // Small pictures are enlarged as well, here ten times.
  EXPECT_EQ(fittedRect({20, 10}, box, BoxFit::contain), QRectF(0, 0, 200, 100));
}

TEST_F(ImagePreviewTest, DrawsRasterAndVectorPicturesAndFallsBackOnBadInput) {
  storage.files["photo.png"] = StoredFile{encodedImage({1600, 800}, "PNG"), "image/png"};
  storage.files["photo.jpg"] = StoredFile{encodedImage({640, 480}, "JPG"), "image/jpeg"};
  storage.files["chart.svg"] = StoredFile{svgPicture({300, 150}), "image/svg+xml"};
  storage.files["chart.svgz"] = StoredFile{gzipped(svgPicture({120, 120})), "image/svg+xml"};
  // The first 40 bytes hold the signature (8) and the whole header chunk (25), so the size can be
  // read but the pixels are missing.
  storage.files["broken.png"] = StoredFile{encodedImage({64, 64}, "PNG").left(40), "image/png"};
  storage.files["noise.jpg"] = StoredFile{QByteArray(4096, 'x'), "image/jpeg"};
  storage.files["broken.svg"] = StoredFile{"<svg><g>", "image/svg+xml"};
  // At four bytes a pixel the claimed picture would take 14.4 billion bytes, so it must be turned
  // down without decoding.
  storage.files["huge.png"] = StoredFile{pngClaiming(60000, 60000), "image/png"};

  struct Case {
    const char* path;
    ImagePreview::State state;
    std::optional<QSize> picture;
  };
  const std::vector<Case> cases{
      {"photo.png", ImagePreview::State::shown, QSize(1600, 800)},
      {"photo.jpg", ImagePreview::State::shown, QSize(640, 480)},
      {"chart.svg", ImagePreview::State::shown, QSize(300, 150)},
      {"chart.svgz", ImagePreview::State::shown, QSize(120, 120)},
      {"broken.png", ImagePreview::State::unavailable, {}},
      {"noise.jpg", ImagePreview::State::unavailable, {}},
      {"broken.svg", ImagePreview::State::unavailable, {}},
      {"huge.png", ImagePreview::State::unavailable, {}},
      {"missing.png", ImagePreview::State::unavailable, {}},  // answered 404
  };
  const QSize box(200, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    show(fileUrl(c.path), box);
    EXPECT_EQ(preview->state(), c.state);
    auto* text = findDescendant<CenteredText>(preview);
    if (c.state == ImagePreview::State::unavailable) {
      ASSERT_TRUE(text);
      EXPECT_EQ(text->text(), "No preview available");
      continue;
    }
    EXPECT_FALSE(text);
    EXPECT_EQ(preview->pictureSize(), c.picture);
    if (!preview->isSvg()) {
      // Decoded at no more pixels than the box shows.
      const qreal ratio = preview->devicePixelRatioF();
      EXPECT_LE(preview->decoded().width(), box.width() * ratio);
      EXPECT_LE(preview->decoded().height(), box.height() * ratio);
      EXPECT_FALSE(preview->decoded().isNull());
    }
    // Grabbing the widget makes it paint, so the drawing code runs for vector pictures too.
    EXPECT_FALSE(preview->grab().isNull());
  }
}

// Whatever a picture names outside itself is not read: a named pipe or the
// terminal would block the event loop for ever.
TEST_F(ImagePreviewTest, PicturesReadNothingOutsideThemselves) {
  QTemporaryDir dir;
  const QString pipe = dir.filePath("pipe");
  // Opening a named pipe for reading blocks until someone writes to it, so a preview that followed
  // the link would hang here.
  ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
  const QByteArray svg = QString(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                                 R"(width="40" height="30"><rect width="40" height="30" fill="blue"/>)"
                                 R"(<image width="10" height="10" xlink:href="%1"/><image href="/dev/stdin"/></svg>)")
                             .arg(pipe)
                             .toUtf8();
  storage.files["outside.svg"] = StoredFile{svg, "image/svg+xml"};
  // The same SVG under a .png name, for which isSvgUrl() is false. The rule has to hold whichever
  // way the picture is read.
  storage.files["outside.png"] = StoredFile{svg, "image/png"};
  for (const char* path : {"outside.svg", "outside.png"}) {
    SCOPED_TRACE(path);
    show(fileUrl(path), QSize(200, 100));
    EXPECT_EQ(preview->state(), ImagePreview::State::shown);
    EXPECT_EQ(preview->pictureSize(), QSize(40, 30));
    // The middle of the box. The 40 × 30 picture is scaled to about 133 × 100 and centred, so this
    // point lies in its blue rectangle.
    EXPECT_EQ(preview->grab().toImage().pixelColor(100, 50), QColor(Qt::blue));
  }
}

TEST_F(ImagePreviewTest, AGrowingBoxDecodesSharperUpToThePicturesOwnSize) {
  storage.files["square.png"] = StoredFile{encodedImage({1000, 1000}, "PNG"), "image/png"};
  show(fileUrl("square.png"), {100, 100});
  const qreal ratio = preview->devicePixelRatioF();
  EXPECT_EQ(preview->decoded().size(), (QSize(100, 100) * ratio));
  preview->resize(400, 400);
  // Read straight after resize() with no events pumped, so the sharper decode must be ready by the
  // time it returns.
  EXPECT_EQ(preview->decoded().size(), (QSize(400, 400) * ratio).boundedTo({1000, 1000}));
  preview->resize(2500, 2500);
  // The box has outgrown the picture, and decoding stops at the 1000 pixels the file has.
  EXPECT_EQ(preview->decoded().size(), QSize(1000, 1000));
  // Covering a wide box needs the full width: the height overflows and is cut.
  show(fileUrl("square.png"), {300, 100}, BoxFit::cover);
  // Cover scales by max(300/1000, 100/1000) = 0.3, which gives 300 × 300 at a ratio of 1, though
  // only 100 of the height is visible.
  EXPECT_EQ(preview->decoded().size(), (QSize(300, 300) * ratio).boundedTo({1000, 1000}));
}

}  // namespace
}  // namespace tandrel::studio
