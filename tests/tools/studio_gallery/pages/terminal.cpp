// The developer console's terminal and container views over an in-process
// room whose containers run the test toolkit's scripted shell: the launch
// dialog with both mount sections and each error, a terminal after
// `ls --color`, during a full-screen frame, with a selection, and a
// session that ended; the container table loading, empty, with rows, a
// row's question, and the container logs dialog following a log.

#include "gallery_page.h"

#include "components/ui/nearest_ancestor.h"
#include "devtools/views/container_table.h"
#include "devtools/views/container_terminal.h"
#include "devtools/views/terminal_launch_dialog.h"
#include "devtools/views/terminal_view.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_terminal_streams.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/containers_client.h"
#include "tandrel/services/exec_session.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using devtools::ContainerTable;
using devtools::ContainerTerminal;

// A room with the scripted containers toolkit, and what the page shows in it.
class ContainersBackdrop final : public QWidget {
public:
  // The toolkit is filled here, before start() connects the client, so the first request already
  // meets the final data. With containers false its list stays as the toolkit made it, which the
  // "empty" view relies on.
  explicit ContainersBackdrop(bool containers = true) {
    server_.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    toolkit_.shell = true;
    if (containers) toolkit_.containers = testing::terminal_streams::sampleContainers();
    toolkit_.logChunks = testing::terminal_streams::sampleLogChunks();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // What a copy put on the clipboard, for checks driven from outside.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [] {
      // Line breaks become " | " so that a copy of several rows stays one report: rows "a" and "b"
      // give "copied: a | b".
      reportAction(QStringLiteral("copied: ") + QGuiApplication::clipboard()->text().replace(u'\n', QStringLiteral(" | ")));
    });
  }
  // The shown view works on client_, so it goes first. Left to the QWidget base destructor, it
  // would be deleted only after the members, client_ included, were gone.
  ~ContainersBackdrop() override {
    delete shown_;
    client_.dispose();
  }

  // Server and client share this process, so events have to be pumped for the connection to come
  // about. Gives false on an error or after five seconds without a result; the methods below then
  // return null.
  bool start() {
    auto started = client_.start();
    return testing::pumpUntil([&] { return started.isDone(); }, 5s) && !started.hasError();
  }

  // A terminal over a shell, after the commands typed into it.
  ContainerTerminal* terminal(const QStringList& commands) {
    if (!start()) return nullptr;
    auto session = client_.containers().exec("bash -l", "c8f1a2b3c4d5e6f7a8b9", true);
    auto* terminal = new ContainerTerminal(session);
    show(terminal);
    // Typing waits for the shell's first output. A timeout is not treated as an error: the
    // commands are then sent anyway.
    testing::pumpUntil([&] { return !session->outputChunks().empty(); }, 5s);
    // Each command ends in a carriage return, as the Enter key sends it, and gets 150 ms for its
    // output before the next one is typed. The last command's output is therefore what the view
    // shows.
    for (const auto& command : commands) {
      (void)session->write(command.toUtf8() + "\r");
      testing::pumpFor(150ms);
    }
    return terminal;
  }

  ContainerTerminal* failedTerminal() {
    if (!start()) return nullptr;
    // The error reply has to be registered before exec is called below, as that call is the one it
    // answers. The wait then ends once the terminal has seen its session end.
    host_.addTool("containers", "exec", testing::HostedTool::replying(std::make_shared<ErrorContent>(
                                            "container c8f1a2b3c4d5 is not running")));
    auto* terminal = new ContainerTerminal(client_.containers().exec("bash -l", "c8f1a2b3c4d5", true));
    show(terminal);
    testing::pumpUntil([&] { return terminal->hasEnded(); }, 5s);
    return terminal;
  }

  // With answer false the list request gets no reply, so the wait for a value is skipped; it could
  // only run into its five seconds. With answer true the wait ends on an empty list too, since
  // has_value() asks whether a list arrived, not whether it has rows.
  ContainerTable* table(bool answer = true) {
    if (!start()) return nullptr;
    if (!answer) {
      // A room that never answers: the first read stays under way.
      testing::HostedTool silent;
      silent.onCall = [](testing::HostedToolCall&) -> std::optional<ContentPtr> { return std::nullopt; };
      host_.addTool("containers", "list_containers", std::move(silent));
    }
    auto* table = new ContainerTable(client_, [this](std::shared_ptr<ExecSession> session) {
      show(new ContainerTerminal(std::move(session)));
    });
    show(table);
    if (answer) testing::pumpUntil([&] { return table->containersResource().value().has_value(); }, 5s);
    testing::pumpFor(50ms);
    return table;
  }

private:
  // Takes over the view: the layout makes it a child of this widget, and the previous one is
  // deleted first, so at most one is shown.
  void show(QWidget* view) {
    delete shown_;
    shown_ = view;
    layout_->addWidget(view);
  }

  // The order of these members matters. host_ is built on server_ and toolkit_ on host_, while
  // client_ asks server_ for its address whenever it makes a protocol; destruction in reverse
  // order ends the client first.
  testing::TestRoomServer server_;
  testing::RoomToolHost host_{server_};
  testing::TestContainersToolkit toolkit_{host_};
  RoomClient client_{[this] { return std::make_shared<WebSocketClientProtocol>(server_.url(), "token"); }};
  QVBoxLayout* layout_;
  // Becomes null if the view is destroyed elsewhere, which keeps the deletes in show() and the
  // destructor valid.
  QPointer<QWidget> shown_;
};

ContainersBackdrop* backdropOf(QWidget* view) { return static_cast<ContainersBackdrop*>(view); }

// The launch dialog over a plain backdrop, optionally filled and sent.
void openLaunchDialog(QWidget* view, const std::function<void(devtools::TerminalLaunchDialog&)>& fill) {
  RoomStorageMountSpec data;
  data.path = "/data";
  data.readOnly = false;
  // The result arrives later, when the dialog is answered. An error or an empty result reports
  // nothing.
  devtools::promptForImageTerminal(view, QStringLiteral("bash -l"), {data}).listen([](const auto& chosen) {
    if (!chosen.hasError() && chosen.get()) reportAction(QStringLiteral("launch: ") + chosen.get()->command);
  });
  // Queued work runs first so that the dialog exists when it is searched for; if it is still not
  // found, fill is skipped.
  testing::runQueued();
  auto* dialog = studio::findDescendant<devtools::TerminalLaunchDialog>(view->window());
  if (dialog && fill) fill(*dialog);
}

// Finds the button by its visible text, so a changed label would make this do nothing, without an
// error. The search covers the whole window because the button need not be a child of the dialog's
// content.
void sendLaunch(devtools::TerminalLaunchDialog& dialog) {
  for (auto* button : dialog.window()->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Send")) button->click();
  }
}

}  // namespace

// The launch views never call start(), so for them the backdrop is just a parent for the dialog.
// The others connect to a room of their own, as each view creates a new backdrop.
STUDIO_GALLERY_PAGE("terminal", [](GalleryPage& page) {
  page.addView("launch-dialog", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) {
                 openLaunchDialog(view, [](devtools::TerminalLaunchDialog& dialog) {
                   dialog.addImageMount({QStringLiteral("tandrel/models:latest"), QStringLiteral("/models"), true});
                 });
               },
               100ms);
  page.addView("launch-room-error", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) {
                 openLaunchDialog(view, [](devtools::TerminalLaunchDialog& dialog) {
                   dialog.addRoomMount({QString(), QStringLiteral("team/shared"), true});
                   sendLaunch(dialog);
                 });
               },
               100ms);
  page.addView("launch-image-error", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) {
                 openLaunchDialog(view, [](devtools::TerminalLaunchDialog& dialog) {
                   // The image is set but the mount path is empty, so sending has an incomplete
                   // mount to object to.
                   dialog.addImageMount({QStringLiteral("tandrel/models:latest"), QString(), true});
                   sendLaunch(dialog);
                 });
               },
               100ms);
  page.addView("after-ls", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) { backdropOf(view)->terminal({"ls --color", "progress", "escapes"}); }, 100ms);
  page.addView("full-screen", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) { backdropOf(view)->terminal({"ls --color", "top"}); }, 100ms);
  page.addView("selection", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) {
                 auto* terminal = backdropOf(view)->terminal({"ls --color"});
                 if (!terminal) return;
                 auto* shown = terminal->view();
                 shown->setFocus();
                 // Two rows from the listing's first name on, as a drag would.
                 const QPoint from = shown->cellPosition(2, 0) + QPoint(2, shown->lineHeight() / 2);
                 // The drag runs from row 2, column 0 to row 3, column 14. Half a line height puts
                 // both points in the middle of their rows, and two pixels move them inside the
                 // cell's left edge.
                 const QPoint to = shown->cellPosition(3, 14) + QPoint(2, shown->lineHeight() / 2);
                 QMouseEvent press(QEvent::MouseButtonPress, from, shown->viewport()->mapToGlobal(from), Qt::LeftButton,
                                   Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(shown->viewport(), &press);
                 // A move names no button as its cause but lists the left one as held; the release
                 // below is the reverse. Qt reports a real drag in the same way.
                 QMouseEvent move(QEvent::MouseMove, to, shown->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                                  Qt::NoModifier);
                 QApplication::sendEvent(shown->viewport(), &move);
                 QMouseEvent release(QEvent::MouseButtonRelease, to, shown->viewport()->mapToGlobal(to), Qt::LeftButton,
                                     Qt::NoButton, Qt::NoModifier);
                 QApplication::sendEvent(shown->viewport(), &release);
               },
               100ms);
  page.addView("session-ended", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) { backdropOf(view)->failedTerminal(); }, 100ms);
});

STUDIO_GALLERY_PAGE("containers", [](GalleryPage& page) {
  page.addView("loading", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) { backdropOf(view)->table(false); }, 100ms);
  // The false goes to the constructor and leaves the room without containers, while table() still
  // gets its answer. In "loading" it goes to table() instead and holds the answer back.
  page.addView("empty", [](QWidget*) { return new ContainersBackdrop(false); },
               [](QWidget* view) { backdropOf(view)->table(); }, 100ms);
  page.addView("rows", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) { backdropOf(view)->table(); }, 100ms);
  page.addView("stop-question", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) {
                 auto* table = backdropOf(view)->table();
                 // No value means the list did not arrive in time, and the view is left as it is.
                 // The index is the third container, so the sample list needs at least three
                 // entries; "logs" uses the same one.
                 if (table && table->containersResource().value()) table->stop(table->containersResource().value()->at(2));
               },
               300ms);
  page.addView("logs", [](QWidget*) { return new ContainersBackdrop; },
               [](QWidget* view) {
                 auto* table = backdropOf(view)->table();
                 if (!table || !table->containersResource().value()) return;
                 table->openLogs(table->containersResource().value()->at(2));
                 // Gives the log chunks time to arrive and be drawn before the view counts as set
                 // up.
                 testing::pumpFor(300ms);
               },
               300ms);
});

}  // namespace tandrel::gallery
