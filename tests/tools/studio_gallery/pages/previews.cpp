// File previews of a room whose storage is filled at start-up with files
// made here (a PNG and an SVG picture, a PDF, a TSV table, a markdown and a
// C++ file, and a video and an audio file the gallery has no native players
// for): every kind side by side with a failed address lookup, the
// "Download" menu at a wide and a narrow width, the image viewer zoomed, and
// the attachment cards.

#include "gallery_page.h"

#include "components/file_preview/attachment_cards.h"
#include "components/file_preview/file_preview.h"
#include "components/file_preview/zoom_pan_area.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/attachments/file_attachment.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/stored_file_server.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "tandrel/client/room_client.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::BoxFit;
using studio::FilePreview;

// Paints in layers, later shapes over earlier ones: the sky, then the disc, then two hills in one
// shared brush. The second hill, with its peak at (700, 260), covers most of the disc centred on
// (680, 380).
QByteArray pngPicture() {
  QImage image(960, 600, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 600);
  sky.setColorAt(0, QColor("#1e3a8a"));
  sky.setColorAt(1, QColor("#f59e0b"));
  painter.fillRect(image.rect(), sky);
  painter.setBrush(QColor("#fde68a"));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(680, 380), 90, 90);
  painter.setBrush(QColor("#064e3b"));
  painter.drawPolygon(QPolygon({QPoint(0, 600), QPoint(260, 300), QPoint(520, 600)}));
  painter.drawPolygon(QPolygon({QPoint(360, 600), QPoint(700, 260), QPoint(960, 600)}));
  // Ends painting before the image is encoded, so that every shape is in the saved PNG.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray svgPicture() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(QSize(400, 300));
  // The view box equals the size, so one drawing unit is one pixel of the 400 by 300 picture.
  generator.setViewBox(QRect(0, 0, 400, 300));
  QPainter painter(&generator);
  painter.fillRect(QRect(0, 0, 400, 300), QColor("#18181b"));
  const QColor bars[] = {QColor("#60a5fa"), QColor("#34d399"), QColor("#f472b6"), QColor("#fbbf24")};
  const int heights[] = {120, 200, 90, 240};
  // Bars are 60 wide and start 90 apart, which leaves gaps of 30, and all stand on y = 270. For i
  // = 3 the bar starts at x = 310 and, being 240 high, reaches up to y = 30.
  for (int i = 0; i < 4; ++i) painter.fillRect(QRect(40 + i * 90, 270 - heights[i], 60, heights[i]), bars[i]);
  // QSvgGenerator writes the document out when painting ends, so bytes is complete only after this
  // line.
  painter.end();
  return bytes;
}

// Draws in the writer's own units. At QPdfWriter's default of 1200 dots per inch the title box is
// one inch high, and the body text, starting at 600 and 1200 narrower than the page, keeps half an
// inch free on either side.
QByteArray pdfDocument() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setTitle("Quarterly report");
  QPainter painter(&writer);
  QFont title = painter.font();
  title.setPointSize(28);
  painter.setFont(title);
  painter.drawText(QRect(0, 0, writer.width(), 1200), Qt::AlignCenter, "Quarterly report");
  QFont body = painter.font();
  body.setPointSize(12);
  painter.setFont(body);
  painter.drawText(QRect(600, 1600, writer.width() - 1200, 4000), Qt::TextWordWrap,
                   "Revenue grew in every region. The second page lists the numbers by month.");
  writer.newPage();
  painter.drawText(QRect(600, 600, writer.width() - 1200, 4000), Qt::TextWordWrap, "Numbers by month.");
  // Ending the painter finishes the PDF. Returned before this, the bytes would lack the tables at
  // the end that a reader needs to open it.
  painter.end();
  return bytes;
}

// The South and West rows end in a tab, which gives them an empty fourth cell and not a missing
// one. The East row has a note long enough to wrap.
const char* const kTsv = "region\tmonth\trevenue\tnote\n"
                         "North\tJanuary\t12400\tnew office\n"
                         "South\tJanuary\t9800\t\n"
                         "East\tFebruary\t15100\ta long note that wraps inside its cell because it is rather wordy\n"
                         "West\tFebruary\t7300\t\n";

const char* const kMarkdown = "# Release notes\n\nThis release adds **file previews** for every kind of file.\n\n"
                              "- images and SVG\n- PDF documents\n- tables\n\n```cpp\nint main() { return 0; }\n```\n";

const char* const kCpp = "#include <iostream>\n\n// Greets whoever runs it.\nint main() {\n"
                         "  std::cout << \"hello\\n\";\n  return 0;\n}\n";

// A room of the test room server with its files, and the HTTP server that
// serves their download addresses.
struct PreviewRoom {
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  testing::TestAccountServer http;
  std::unique_ptr<RoomClient> client;
};

// Made on the first call and never deleted. Previews hold the client as a plain pointer, so it has
// to outlive them, and no destructor of the room runs after the QApplication has gone.
PreviewRoom& previewRoom() {
  static PreviewRoom* const room = [] {
    auto* made = new PreviewRoom;
    made->server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    auto& files = made->storage.files;
    files["media/sunset.png"] = testing::StoredFile{pngPicture(), "image/png"};
    files["media/chart.svg"] = testing::StoredFile{svgPicture(), "image/svg+xml"};
    files["docs/report.pdf"] = testing::StoredFile{pdfDocument(), "application/pdf"};
    files["data/revenue.tsv"] = testing::StoredFile{kTsv, "text/tab-separated-values"};
    files["docs/notes.md"] = testing::StoredFile{kMarkdown, "text/markdown"};
    files["src/main.cpp"] = testing::StoredFile{kCpp, "text/x-c++"};
    files["exports/archive.zip"] = testing::StoredFile{"PK", "application/zip"};
    // No native players run here: the video shows its black square, the
    // audio its button.
    files["media/intro.mp4"] = testing::StoredFile{"", "video/mp4"};
    files["media/theme.ogg"] = testing::StoredFile{"", "audio/ogg"};
    // This path is not among the files above; asking for its download address is refused, which
    // gives the "Failed lookup" cell.
    made->storage.refusedDownloadUrls.insert("media/missing.png");
    // The pointer captured here stays good because the room is never deleted.
    made->storage.downloadUrl = [made](const std::string& path) { return testing::storedFileUrl(made->http, path); };
    testing::serveStoredFiles(made->http, made->storage);
    const QUrl url = made->server.url();
    made->client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
    // Does not wait for the connection and drops a failure to connect. The views are built while
    // the client may still be connecting, so they need a pause or a poll before they are complete.
    made->client->start([] {}, [](std::exception_ptr) {}).ignore();
    return made;
  }();
  return *room;
}

// Every widget here is made without a parent. Adding it to a layout that is already installed
// gives it one, so the returned cell owns them all and the caller owns the cell.
QWidget* labelled(const QString& title, QWidget* content) {
  auto* cell = new QWidget;
  auto* layout = new QVBoxLayout(cell);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* caption = new QLabel(title);
  studio::setTextStyle(caption, "muted");
  layout->addWidget(caption);
  auto* frame = new QFrame;
  frame->setProperty("role", "card");
  frame->setAttribute(Qt::WA_StyledBackground);
  auto* inner = new QVBoxLayout(frame);
  // One pixel is kept free so that the content does not cover the frame's edge.
  inner->setContentsMargins(1, 1, 1, 1);
  inner->addWidget(content);
  layout->addWidget(frame, 1);
  return cell;
}

// The result has no parent; whoever puts it in a layout or shows it takes ownership.
QWidget* preview(const char* path, BoxFit fit = BoxFit::contain) {
  return new FilePreview(path, previewRoom().client.get(), fit);
}

QWidget* everyKind(QWidget*) {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 8, 8, 8);
  const std::pair<const char*, const char*> cells[] = {
      {"media/sunset.png", "PNG"},     {"media/chart.svg", "SVG"},         {"docs/report.pdf", "PDF"},
      {"data/revenue.tsv", "TSV"},     {"docs/notes.md", "Markdown"},      {"src/main.cpp", "C++"},
      {"media/intro.mp4", "Video"},    {"media/theme.ogg", "Audio"},
      {"exports/archive.zip", "Other"}, {"media/missing.png", "Failed lookup"},
  };
  int index = 0;
  for (const auto& [path, title] : cells) {
    // Fills the grid row by row, five to a row: index 7, the audio file, lands in row 1, column 2.
    // The ten entries fill two rows exactly, so a change in their number also concerns the fixed 2
    // and 5 in the stretch loops below.
    grid->addWidget(labelled(QString("%1 · %2").arg(title, path), preview(path)), index / 5, index % 5);
    ++index;
  }
  for (int row = 0; row < 2; ++row) grid->setRowStretch(row, 1);
  for (int column = 0; column < 5; ++column) grid->setColumnStretch(column, 1);
  return page;
}

// Opens the "Download" menu with a secondary press in the preview, as the
// user would.
void openDownloadMenu(QWidget* view) {
  auto* shown = static_cast<FilePreview*>(view);
  auto* poll = new QTimer(view);
  // The preview's content and download region appear only after the file has been looked up, so
  // this checks every 20 ms until both exist. The timer is a child of the view and ends with it.
  QObject::connect(poll, &QTimer::timeout, view, [poll, shown] {
    QWidget* content = shown->content();
    if (!shown->downloadRegion() || !content) return;
    // Stopped before the press is sent, so that events handled during the press cannot bring a
    // second one.
    poll->stop();
    // A point inside the content whatever its size: in one of 500 by 300 it is (300, 120). The
    // event carries both this local point and its place on the screen, where a menu would open.
    const QPointF at(content->width() * 0.6, content->height() * 0.4);
    QMouseEvent press(QEvent::MouseButtonPress, at, content->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(content, &press);
  });
  poll->start(20);
}

// Returns the zoom area itself and not the padded widget, because zoomIn casts the view to
// ZoomPanArea.
QWidget* zoomedImage(QWidget*) {
  auto* padded = new QWidget;
  auto* layout = new QVBoxLayout(padded);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(preview("media/sunset.png"));
  auto* area = new studio::ZoomPanArea(padded, studio::ZoomPanArea::kDefaultMinScale, 2.5);
  return area;
}

// The point is taken from the area's current size, so this has to run after the area has been laid
// out. At 1000 by 500 it is (700, 300).
void zoomIn(QWidget* view) {
  auto* area = static_cast<studio::ZoomPanArea*>(view);
  area->zoomBy(2, QPointF(area->width() * 0.7, area->height() * 0.6));
}

// An attachment whose status the page sets.
class ShownAttachment final : public chat::FileAttachment {
public:
  // The name is needed both for the path under uploads/ and as the shown name, so it is not moved
  // into either argument.
  ShownAttachment(std::string name, chat::UploadStatus status)
      : FileAttachment("uploads/" + name, std::nullopt, name, status) {}
};

QWidget* cards(QWidget*) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addWidget(new studio::FileDefaultPreviewCard(studio::icons::kFile, "quarterly-report.pdf"));
  column->addWidget(new studio::FileDefaultPreviewCard(studio::icons::kImage, "Loading image…"));
  // Covers an upload under way, a completed one and a failed one, and has one name that is too
  // long to fit.
  const std::pair<const char*, chat::UploadStatus> chips[] = {
      {"design-notes.md", chat::UploadStatus::uploading},
      {"screenshot-2026-12-15.png", chat::UploadStatus::completed},
      {"a-very-long-file-name-that-does-not-fit-into-the-composer-at-all-2026-12-15.tsv",
       chat::UploadStatus::completed},
      {"recording.mp4", chat::UploadStatus::failed},
  };
  for (const auto& [name, status] : chips) {
    auto attachment = std::make_shared<ShownAttachment>(name, status);
    auto* chip = new studio::FileDefaultAttachmentPreview(attachment, [] {}, 360);
    // Aligned left, so that the chip keeps its own width instead of being stretched across the
    // column.
    column->addWidget(chip, 0, Qt::AlignLeft);
  }
  // Takes up the spare height, which keeps the cards together at the top.
  column->addStretch();
  return page;
}

}  // namespace

STUDIO_GALLERY_PAGE("previews", [](GalleryPage& page) {
  // Has no step to run after building, so the pause alone has to cover the client's connection and
  // the loading of all ten files.
  page.addView("kinds", everyKind, {}, 1500ms);
  page.addView("download-menu", [](QWidget*) { return preview("exports/archive.zip"); }, openDownloadMenu, 800ms);
  page.addView("download-menu-image", [](QWidget*) { return preview("media/chart.svg"); }, openDownloadMenu, 800ms);
  page.addView("image-zoomed", zoomedImage, zoomIn, 1000ms);
  page.addView("cards", cards);
});

}  // namespace tandrel::gallery
