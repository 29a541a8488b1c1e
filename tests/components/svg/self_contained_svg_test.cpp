/*
 * Checks that an SVG passed through selfContainedSvg() or selfContainedImage() stops drawing on
 * outside files but keeps what it carries itself. The helpers build small pictures as text and
 * wrap them in image references, data addresses or gzip. drawnMiddle() then renders the result and
 * reads one pixel, so colour is the verdict: white is the untouched background, red comes from an
 * outside file and green from embedded content. The fixture writes the outside files into a
 * temporary directory that lasts for one test.
 */
#include "components/svg/self_contained_svg.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace tandrel::studio {
namespace {

QByteArray pngOf(QColor colour) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Runs the gzip program, which must be on the path. With -c it reads standard input to its end, so
// the write channel has to be closed before waiting, or gzip would go on waiting for more input.
QByteArray gzipped(const QByteArray& bytes) {
  QProcess gzip;
  gzip.start("gzip", {"-c"});
  gzip.write(bytes);
  gzip.closeWriteChannel();
  gzip.waitForFinished();
  return gzip.readAllStandardOutput();
}

// A white picture of 20 × 20 with `inside` drawn over it.
QByteArray pictureWith(const QString& inside, const QString& before = {}) {
  // The text in before goes ahead of the root element, the place for style sheet instructions and
  // a DOCTYPE.
  return (before +
          R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="20">)"
          R"(<rect class="back" width="20" height="20" fill="white"/>)" +
          inside + "</svg>")
      .toUtf8();
}

QString imageOf(const QString& reference, const QString& attribute = "xlink:href") {
  return QString(R"(<image x="0" y="0" width="20" height="20" %1="%2"/>)").arg(attribute, reference);
}

QString dataUrl(const char* type, const QByteArray& bytes) {
  return QString("data:%1;base64,%2").arg(type, QString::fromLatin1(bytes.toBase64()));
}

// The colour at the middle of the picture as the renderer draws it.
QColor drawnMiddle(const QByteArray& svg) {
  QSvgRenderer renderer(svg);
  QImage image(20, 20, QImage::Format_ARGB32);
  // Starts out transparent, so a picture that draws nothing gives none of the colours the tests
  // expect.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, 20, 20));
  painter.end();
  return image.pixelColor(10, 10);
}

class SelfContainedSvgTest : public ::testing::Test {
protected:
  // Lays out the baits: an image and a style sheet that would each turn the white background red,
  // and a pipe.
  SelfContainedSvgTest() {
    QFile red(dir.filePath("red.png"));
    EXPECT_TRUE(red.open(QIODevice::WriteOnly));
    red.write(pngOf(Qt::red));
    red.close();
    QFile css(dir.filePath("red.css"));
    EXPECT_TRUE(css.open(QIODevice::WriteOnly));
    css.write(".back { fill: red; }");
    css.close();
    // Nothing ever writes to this pipe. Opening it for an ordinary blocking read waits for a
    // writer, so code that follows a reference to it would hang instead of merely drawing the
    // wrong colour.
    EXPECT_EQ(::mkfifo(dir.filePath("pipe").toLocal8Bit().constData(), 0600), 0);
  }

  QTemporaryDir dir;
};

TEST_F(SelfContainedSvgTest, PicturesDrawNothingFromOutsideThemselves) {
  const QString red = dir.filePath("red.png");
  // What the renderer reads unless it is stopped: the picture turns red.
  ASSERT_EQ(drawnMiddle(pictureWith(imageOf(red))), QColor(Qt::red));

  // This picture is embedded in others as a data image, plain and gzipped, so the cleaning has to
  // reach into nested pictures as well.
  const QByteArray nestedOutside = pictureWith(imageOf(red));
  struct Case {
    const char* name;
    QByteArray svg;
  };
  const std::vector<Case> cases{
      {"absolute path", pictureWith(imageOf(red))},
      {"file address", pictureWith(imageOf("file://" + red))},
      {"named pipe", pictureWith(imageOf(dir.filePath("pipe")))},
      {"standard input", pictureWith(imageOf("/dev/stdin"))},
      {"plain href", pictureWith(imageOf(red, "href"))},
      {"another prefix for the link namespace",
       pictureWith(R"(<g xmlns:l="http://www.w3.org/1999/xlink">)" + imageOf(red, "l:href") + "</g>")},
      {"a path that starts like a data address", pictureWith(imageOf(" data:image/png;base64,AAAA"))},
      {"inside a group of a pattern", pictureWith("<defs><pattern id='p'><g>" + imageOf(red) + "</g></pattern></defs>")},
      {"style sheet", pictureWith({}, "<?xml-stylesheet type=\"text/css\" href=\"" + dir.filePath("red.css") + "\"?>")},
      {"style sheet from a pipe",
       pictureWith({}, "<?xml-stylesheet type=\"text/css\" href=\"" + dir.filePath("pipe") + "\"?>")},
      {"data image of SVG that refers outside", pictureWith(imageOf(dataUrl("image/svg+xml", nestedOutside)))},
      {"data image of SVGZ that refers outside", pictureWith(imageOf(dataUrl("image/svg+xml", gzipped(nestedOutside))))},
      {"SVGZ", gzipped(pictureWith(imageOf(red)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clean = selfContainedSvg(c.svg);
    ASSERT_TRUE(clean);
    // Looks for the reference in the text, which also catches one that is left in place but draws
    // nothing. A path inside a base64 data image does not show up here; for those cases the colour
    // check below decides.
    EXPECT_FALSE(clean->contains(dir.path().toUtf8()));
    EXPECT_FALSE(clean->contains("/dev/stdin"));
    EXPECT_EQ(drawnMiddle(*clean), QColor(Qt::white));
  }
}

TEST_F(SelfContainedSvgTest, WhatThePictureHoldsStillDraws) {
  // Qt::green is #00ff00, the same colour as the fills written in the markup, so one comparison
  // serves the cases below.
  const QString green = dataUrl("image/png", pngOf(Qt::green));
  const QByteArray greenSvg = pictureWith(R"(<rect width="20" height="20" fill="#00ff00"/>)");
  const std::vector<std::pair<const char*, QByteArray>> cases{
      {"data image", pictureWith(imageOf(green))},
      {"data image of SVG", pictureWith(imageOf(dataUrl("image/svg+xml", greenSvg)))},
      {"shapes, styles and entities",
       "<!DOCTYPE svg [<!ENTITY fill \"#00ff00\">]><!-- drawn -->" +
           pictureWith("<style><![CDATA[ .front { fill: #00ff00; } ]]></style>"
                       "<rect class='front' width='20' height='20' fill='&fill;'/>")},
      {"SVGZ", gzipped(greenSvg)},
  };
  for (const auto& [name, svg] : cases) {
    SCOPED_TRACE(name);
    const auto clean = selfContainedSvg(svg);
    ASSERT_TRUE(clean);
    EXPECT_EQ(drawnMiddle(*clean), QColor(Qt::green));
  }
  // Elements left open, text without markup and a gzip stream cut after 12 bytes, just past its
  // 10-byte header, must give no result at all rather than a partly cleaned picture.
  for (const QByteArray& broken : {QByteArray("<svg><g>"), QByteArray("not xml"), gzipped("<svg").left(12)}) {
    EXPECT_FALSE(selfContainedSvg(broken)) << broken.toStdString();
  }
}

TEST_F(SelfContainedSvgTest, PicturesOfAnyNameAreMadeSelfContainedWhenTheyAreSvg) {
  const QByteArray png = pngOf(Qt::green);
  // Only the bytes are passed in, so the content decides what is an SVG. Other image data comes
  // back byte for byte.
  EXPECT_EQ(selfContainedImage(png), png);
  const auto svg = selfContainedImage(pictureWith(imageOf(dir.filePath("pipe"))));
  ASSERT_TRUE(svg);
  EXPECT_FALSE(svg->contains("pipe"));
  // Loading it through QImage shows that the cleaned bytes still count as an image and keep their
  // size.
  EXPECT_EQ(QImage::fromData(*svg).size(), QSize(20, 20));
  // Data that starts as an SVG but breaks off inside a tag is refused, not handed back unchanged
  // like the PNG.
  EXPECT_FALSE(selfContainedImage("<svg xmlns='http://www.w3.org/2000/svg'><image xlink:href='/x'"));
}

}  // namespace
}  // namespace tandrel::studio
