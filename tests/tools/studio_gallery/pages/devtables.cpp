// The developer console's service and image tables over an in-process room
// whose services and containers toolkits are the tests' live samples: the
// service table at 819, 820 and 940 px (and at the window's width), a
// restart in flight, the service logs; the image table with a selection,
// the delete question for all seven, the details sheet; the pull dialog
// with two credential cards, while pulling, and failed with "Back".

#include "gallery_page.h"

#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "devtools/views/docker_secrets_editor.h"
#include "devtools/views/image_table.h"
#include "devtools/views/pull_image_dialog.h"
#include "devtools/views/service_table.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_services_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using devtools::ImageTable;
using devtools::PullImage;
using devtools::ServiceTable;

// Each gallery view gets its own backdrop holding a room server, the sample toolkits and a client,
// all in one process. A view's second callback calls services(), images() or pull(), which connect
// the client through start(), build the widget under test, put it in place with show(), and pump
// the event loop until it has content. The callback then drives the returned widget into the state
// to be pictured, and must allow for null when the client did not start. pullWithTwoCards() shares
// the dialog setup among the three pull views.
class DevTablesBackdrop final : public QWidget {
public:
  DevTablesBackdrop() {
    // Set before the client connects, which happens only in start(), so the first connection is
    // already greeted.
    server_.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    services_.useSampleServices();
    containers_.useSampleImages();
    // One chunk carries ANSI colour codes (32 for green, 0 for reset) and one is plain, so the log
    // view has to show both kinds.
    containers_.logChunks = {"\x1b[32mINFO\x1b[0m  gateway listening on :8080\n", "INFO  routes loaded: 14\n"};
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // A table with a fixed width stays at the left edge when the window is wider than it.
    layout_->setAlignment(Qt::AlignLeft);
  }
  ~DevTablesBackdrop() override {
    // The view works on client_, so it has to go before the client is disposed. Left to QWidget's
    // destructor, it would outlive the members, which are destroyed before the base class.
    delete shown_;
    client_.dispose();
  }

  // The service table, `width` px wide (0: the window's width).
  ServiceTable* services(int width = 0) {
    if (!start()) return nullptr;
    auto* table = new ServiceTable(client_);
    // Must come before show(), which reads the maximum width to choose the stretch.
    if (width > 0) table->setFixedWidth(width);
    show(table);
    // The outcome is not checked: after five seconds without data the table is returned as it
    // stands, so callers test rows() before using a row.
    testing::pumpUntil([&] { return table->table() != nullptr; }, 5s);
    testing::pumpFor(50ms);
    return table;
  }

  ImageTable* images() {
    if (!start()) return nullptr;
    auto* table = new ImageTable(client_, {});
    show(table);
    testing::pumpUntil([&] { return table->table() != nullptr; }, 5s);
    testing::pumpFor(50ms);
    return table;
  }

  PullImage* pull() {
    if (!start()) return nullptr;
    auto* button = devtools::pullImageButton(client_, {});
    auto* column = new QWidget;
    auto* lines = new QVBoxLayout(column);
    lines->addWidget(button, 0, Qt::AlignLeft);
    // The stretch takes up the remaining height, so the button keeps its own height at the top.
    lines->addStretch(1);
    show(column);
    testing::runQueued();
    button->click();
    PullImage* pull = nullptr;
    // The search starts at window(), not at this widget, since the dialog opens outside the
    // column. The lambda assigns on each try, so a timeout leaves the pointer null.
    testing::pumpUntil([&] { return (pull = studio::findDescendant<PullImage>(window())) != nullptr; }, 5s);
    return pull;
  }

  // Lets a view add a tool of its own before services() or its siblings connect the client.
  testing::RoomToolHost& host() { return host_; }

private:
  bool start() {
    auto started = client_.start();
    // hasError() is read only once the start is done; a timeout counts as a failure just as an
    // error does.
    return testing::pumpUntil([&] { return started.isDone(); }, 5s) && !started.hasError();
  }

  void show(QWidget* view) {
    delete shown_;
    shown_ = view;
    // A view with a fixed width, say 819, has that as its maximum and gets stretch 0. One without
    // a limit has QWIDGETSIZE_MAX and gets stretch 1, so it fills the window.
    layout_->addWidget(view, view->maximumWidth() < QWIDGETSIZE_MAX ? 0 : 1);
  }

  // The order of these members matters: each is built from one above it, and they are destroyed in
  // reverse, so the client goes before the server whose address it uses.
  testing::TestRoomServer server_;
  testing::RoomToolHost host_{server_};
  testing::TestServicesToolkit services_{host_};
  testing::TestContainersToolkit containers_{host_};
  RoomClient client_{[this] { return std::make_shared<WebSocketClientProtocol>(server_.url(), "token"); }};
  QHBoxLayout* layout_;
  // Becomes null if the view is destroyed elsewhere, so deleting it in show() or the destructor
  // cannot free it twice.
  QPointer<QWidget> shown_;
};

// The cast is unchecked and holds because each factory on this page returns a DevTablesBackdrop.
DevTablesBackdrop* devTablesOf(QWidget* view) { return static_cast<DevTablesBackdrop*>(view); }

void devTablesType(QLineEdit* field, const QString& text) {
  // insert() adds at the cursor and keeps text already there, so the fields are expected to be
  // empty.
  field->setFocus();
  field->insert(text);
}

// The pull dialog with two credential cards filled in.
PullImage* pullWithTwoCards(QWidget* view, const QString& tag) {
  auto* pull = devTablesOf(view)->pull();
  if (!pull) return nullptr;
  // Filled before the cards are added, so findChild cannot return one of their line edits.
  devTablesType(pull->form()->findChild<QLineEdit*>(), tag);
  pull->editor()->addEmpty();
  pull->editor()->addEmpty();
  // Read after both addEmpty() calls, because indices 0 and 1 below need two cards.
  const auto cards = pull->editor()->cards();
  devTablesType(cards[0]->usernameField(), QStringLiteral("ada"));
  devTablesType(cards[0]->passwordField(), QStringLiteral("correct horse"));
  devTablesType(cards[0]->registryField(), QStringLiteral("registry.tandrel.dev"));
  devTablesType(cards[0]->emailField(), QStringLiteral("ada@tandrel.dev"));
  // The second card gets no email, so the picture shows a complete card beside one with an empty
  // field.
  devTablesType(cards[1]->usernameField(), QStringLiteral("ci-bot"));
  devTablesType(cards[1]->passwordField(), QStringLiteral("battery staple"));
  devTablesType(cards[1]->registryField(), QStringLiteral("ghcr.io"));
  return pull;
}

}  // namespace

STUDIO_GALLERY_PAGE("devtables", [](GalleryPage& page) {
  page.addView("services", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) { devTablesOf(view)->services(); }, 100ms);
  // 819 and 820 lie one pixel apart, so a layout that changes at 820 shows both its forms.
  for (int width : {819, 820, 940}) {
    page.addView(QStringLiteral("services-%1").arg(width), [](QWidget*) { return new DevTablesBackdrop; },
                 [width](QWidget* view) { devTablesOf(view)->services(width); }, 100ms);
  }
  page.addView("services-restart-in-flight", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) {
                 // A room that takes its time to answer a restart.
                 testing::HostedTool silent;
                 // Returning no content leaves the call unanswered, which keeps the restart in
                 // flight.
                 silent.onCall = [](testing::HostedToolCall&) -> std::optional<ContentPtr> { return std::nullopt; };
                 devTablesOf(view)->host().addTool("services", "restart", std::move(silent));
                 auto* table = devTablesOf(view)->services();
                 if (table && !table->rows().empty()) table->restart(table->rows().front());
               },
               100ms);
  page.addView("services-logs", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) {
                 auto* table = devTablesOf(view)->services();
                 if (table && !table->rows().empty() && table->rows().front().containerId) {
                   table->openLogs(*table->rows().front().containerId);
                 }
                 // Gives the log chunks time to arrive and be drawn.
                 testing::pumpFor(300ms);
               },
               300ms);
  page.addView("images", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) { devTablesOf(view)->images(); }, 100ms);
  page.addView("images-selection", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) {
                 auto* table = devTablesOf(view)->images();
                 if (!table) return;
                 // Indices 1 and 3 need at least four sample images; choosing rows that are not
                 // adjacent leaves an unselected one between them.
                 table->setSelected(table->images().at(1).id, true);
                 table->setSelected(table->images().at(3).id, true);
               },
               100ms);
  page.addView("images-delete-question", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) {
                 auto* table = devTablesOf(view)->images();
                 if (!table) return;
                 // Selecting comes first, since selectedImages() supplies the list the question is
                 // about.
                 table->setAllSelected(true);
                 table->deleteImages(table->selectedImages());
               },
               300ms);
  page.addView("images-details", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) {
                 auto* table = devTablesOf(view)->images();
                 if (!table) return;
                 for (const auto& image : table->images()) {
                   // preferredRef is optional, so it is tested before the search; the match is on
                   // part of the reference, whatever its registry or tag.
                   if (image.preferredRef && image.preferredRef->find("tandrel/cli") != std::string::npos) {
                     table->inspect(image);
                   }
                 }
                 testing::pumpFor(300ms);
               },
               300ms);
  page.addView("pull-two-credentials", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) { pullWithTwoCards(view, QStringLiteral("registry.tandrel.dev/tandrel/cli:1.5.0")); },
               300ms);
  page.addView("pull-pulling", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) {
                 if (auto* pull = pullWithTwoCards(view, QStringLiteral("registry.tandrel.dev/tandrel/cli:1.5.0"))) {
                   // Nothing waits for the outcome here, so the dialog is pictured while still
                   // pulling.
                   pull->pull();
                 }
               },
               300ms);
  page.addView("pull-failed", [](QWidget*) { return new DevTablesBackdrop; },
               [](QWidget* view) {
                 if (auto* pull = pullWithTwoCards(view, QStringLiteral("registry.tandrel.dev/denied/app:1"))) {
                   pull->pull();
                   // Unlike the view above, this one waits for the error to show, for five seconds
                   // at most.
                   testing::pumpUntil([&] { return pull->showsError(); }, 5s);
                 }
               },
               300ms);
});

}  // namespace tandrel::gallery
