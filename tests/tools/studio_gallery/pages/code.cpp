// The code preview: a highlighted C++ file with its save bar, the save bar
// while dirty and after a failed save, and the card of a file too large to
// preview.

#include "gallery_page.h"

#include "components/file_preview/code_preview.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "tandrel/client/room_client.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::CodePreview;
using studio::CodePreviewSource;

// A raw string, so the quotes inside need no escaping. The text starts right after the opening
// parenthesis; a line break there would put an empty first line into the preview.
const char* const kSource = R"cpp(#include <algorithm>
#include <string>
#include <vector>

namespace shapes {

// The area of every shape, largest first.
struct Shape {
  std::string name;
  double width = 0;
  double height = 0;
  [[nodiscard]] double area() const { return width * height; }
};

std::vector<double> areas(const std::vector<Shape>& shapes) {
  std::vector<double> out;
  out.reserve(shapes.size());
  for (const Shape& shape : shapes) out.push_back(shape.area());
  std::sort(out.begin(), out.end(), [](double a, double b) { return a > b; });
  return out;
}

constexpr int kLimit = 0x40;  /* at most this many */
const char* const kTitle = "Shapes";

}  // namespace shapes
)cpp";

// A room of the test room server whose storage refuses every upload.
struct FullRoom {
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  std::unique_ptr<RoomClient> client;
  // Starts out as a finished future and is replaced in fullRoom() before anyone can poll it, so
  // isDone() there speaks of the real connection.
  async::Future<void> started = async::readyFuture();
};

// Built on the first call and shared by later ones. It is never deleted, so the server and client
// stay valid for views that are still open at exit.
FullRoom& fullRoom() {
  static FullRoom* const room = [] {
    auto* made = new FullRoom;
    made->server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    made->storage.files["src/shapes.cpp"] = testing::StoredFile{kSource, "text/x-c++"};
    // The stock upload tool is taken out first, then one under the same name is added that answers
    // each call with an error.
    made->host.removeTool("storage", "upload");
    made->host.addTool("storage", "upload",
                       testing::HostedTool::replying(std::make_shared<ErrorContent>("the room's storage is full")));
    const QUrl url = made->server.url();
    made->client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
    // The start is not awaited here, so building the view does not block; the "save-failed" view
    // polls the future.
    made->started = made->client->start([] {}, [](std::exception_ptr) {});
    return made;
  }();
  return *room;
}

// The text is passed in directly, so a null room is enough for the views that do not save. The
// path matches the file stored in fullRoom().
CodePreview* preview(RoomClient* room) {
  return new CodePreview(CodePreviewSource{room, "src/shapes.cpp", std::nullopt, QString::fromUtf8(kSource)},
                         {.showSaveBar = true});
}

// Types at the start of the file, as the user would.
void edit(QWidget* view) {
  auto* code = static_cast<CodePreview*>(view);
  if (!code->editor() || !code->editor()->control()) return;
  QWidget* control = code->editor()->control();
  control->setFocus();
  // Sends ten key presses, one per character. The line break goes out as Key_Return; the others
  // have key code 0 and rely on the event's text.
  for (const QChar c : QStringLiteral("// edited\n")) {
    QKeyEvent press(QEvent::KeyPress, c == '\n' ? Qt::Key_Return : 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(control, &press);
  }
}

}  // namespace

STUDIO_GALLERY_PAGE("code", [](GalleryPage& page) {
  page.addView("highlighted", [](QWidget*) { return preview(nullptr); });
  page.addView("dirty", [](QWidget*) { return preview(nullptr); }, edit);
  page.addView(
      "save-failed", [](QWidget*) { return preview(fullRoom().client.get()); },
      [](QWidget* view) {
        // The edit comes before the save, so there is a change to save.
        edit(view);
        // Saves once the room is reached.
        auto* poll = new QTimer(view);
        // The timer is a child of the view and the view is also the connection's context, so
        // closing the view ends the polling. It is stopped before save() is called, so the save is
        // tried once.
        QObject::connect(poll, &QTimer::timeout, view, [poll, view] {
          if (!fullRoom().started.isDone()) return;
          poll->stop();
          static_cast<CodePreview*>(view)->save().ignore();
        });
        poll->start(10);
      },
      800ms);
  page.addView("large-file", [](QWidget*) {
    return new studio::LargeCodeFilePreview("exports/recordings/all-sessions-of-the-design-review-with-every-transcript-and-recording-2026-12.log",
                                            {15728640, QUrl("https://storage.example.com/all-sessions-2026.log")});
  });
});

}  // namespace tandrel::gallery
