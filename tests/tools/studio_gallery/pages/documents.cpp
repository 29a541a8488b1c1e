// The document viewers over documents of an in-process test runtime, with
// files from a test room's storage: a general document, a gallery grid and
// its detail view, slides with a title in edit, a transcript with its
// speakers menu open, the new-document dialog asking about the extension,
// a form document, and a document's JSON and element views (an attribute
// in edit, an element's menu open).

#include "gallery_page.h"

#include "components/ui/coordinated_context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/viewers/document_viewer.h"
#include "components/viewers/form_document_viewer.h"
#include "components/viewers/gallery_viewer.h"
#include "components/viewers/presentation_viewer.h"
#include "components/viewers/storage_entry_dialogs.h"
#include "components/viewers/transcript_viewer.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/stored_file_server.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/viewer_documents.h"
#include "tandrel_studio/rooms/json/document_element_viewer.h"
#include "tandrel_studio/rooms/json/document_json_viewer.h"
#include "tandrel/client/room_client.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using testing::addElements;

// The viewers are shown over documents built from the JSON literals below, with pictures painted
// here and served from a test room. documentOf() turns a literal into a live document, a factory
// wraps it in a viewer, and keep() ties the document's lifetime to that widget. Where a view needs
// more than its first appearance, a second callback opens a menu, starts an edit or selects an
// item. All views share the one room that room() builds on first use, so its files and client are
// common state, while each call of documentOf() opens a document anew.
QByteArray pngOf(const QColor& from, const QColor& to, const QString& label) {
  // A new QImage has undefined pixels; the gradient fill below covers all 800 by 600 of them.
  QImage image(800, 600, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 800, 600);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  QFont font;
  font.setPixelSize(64);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, label);
  // Painting has to be finished before the image is saved.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The buffer writes straight into bytes, so the array holds the PNG once save() returns.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The documents' runtime and a room whose storage holds the pictures, with
// an HTTP server for the download addresses the room hands out.
struct DocumentsRoom {
  // Members are built from top to bottom: the runtime comes first, and host and storage each need
  // the one above them. The client stays null until room() has filled the storage and creates it.
  testing::ScopedDocumentRuntime runtime;
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  testing::TestAccountServer http;
  std::unique_ptr<RoomClient> client;
};

DocumentsRoom& room() {
  // Built once, on the first call, and never deleted, so the raw client pointers given to viewers
  // and the pointer captured below stay valid until the process ends.
  static DocumentsRoom* const made = [] {
    auto* room = new DocumentsRoom;
    room->server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    // One pair of gradient ends per picture. The loop's bound of 5 has to match the number of
    // pairs.
    const QColor colours[][2] = {{"#1e3a8a", "#0ea5e9"}, {"#7c2d12", "#f59e0b"}, {"#14532d", "#22c55e"},
                                 {"#581c87", "#ec4899"}, {"#0f172a", "#64748b"}};
    for (int i = 0; i < 5; ++i) {
      // File names count from 1: i = 0 gives pictures/1.png, labelled "Picture 1", and i = 4 gives
      // pictures/5.png. The JSON literals refer to these names.
      room->storage.files["pictures/" + std::to_string(i + 1) + ".png"] =
          testing::StoredFile{pngOf(colours[i][0], colours[i][1], QStringLiteral("Picture %1").arg(i + 1)), "image/png"};
    }
    // Turns a storage path into an address on the HTTP server, which serveStoredFiles() then sets
    // up to answer from the same storage.
    room->storage.downloadUrl = [room](const std::string& path) { return testing::storedFileUrl(room->http, path); };
    testing::serveStoredFiles(room->http, room->storage);
    // Both slides in kSlides name this path as their background.
    room->storage.files["slides/backdrop.png"] = testing::StoredFile{pngOf("#020617", "#1e293b", ""), "image/png"};
    // The address is copied, so the factory below does not reach back into the room when it makes
    // a connection.
    const QUrl url = room->server.url();
    room->client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
    // The start is not awaited and its outcome is dropped, so a viewer may be built while the
    // client is still connecting.
    room->client->start([] {}, [](std::exception_ptr) {}).ignore();
    return room;
  }();
  return *made;
}

// Sets the root attributes first, then adds the parsed elements under the root. With the default
// empty object the attribute loop does nothing.
VornDocumentPtr documentOf(const char* children, const Json& rootAttributes = Json::object()) {
  (void)room();
  // The call above comes first because the room owns the document runtime. It matters even for
  // views that use no client, such as the transcript and the form.
  auto document = testing::openViewerDocument();
  for (const auto& [name, value] : rootAttributes.items()) document->root()->setAttribute(name, value);
  addElements(document->root(), Json::parse(children));
  return document;
}

// Keeps a document alive as long as the view that shows it.
template <class View>
QWidget* keep(View* view, VornDocumentPtr document) {
  // The reference sits on the heap and is dropped on destroyed, which QObject's destructor emits.
  // By then QWidget has deleted its children, so a viewer inside a scroll area is gone before this
  // reference is.
  auto* holder = new std::shared_ptr<VornDocument>(std::move(document));
  QObject::connect(view, &QObject::destroyed, [holder] { delete holder; });
  return view;
}

QWidget* scrolled(QWidget* content) {
  auto* scroll = new QScrollArea();
  // Lets the content follow the viewport's width instead of keeping its own size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of the content, so callers keep only the returned widget.
  scroll->setWidget(content);
  return scroll;
}

// Each entry has a single key, the element's name, over its attributes, and nested elements stand
// under "children". In a raw string \n reaches the JSON parser as an escape, which makes it a line
// break in the text.
const char* const kDocument = R"([
  {"heading": {"text": "Launch plan"}},
  {"content": {"text": "The release goes out on **Thursday**. Everything below is what stands between us and it:\n\n- the store listing\n- the final build\n- a last pass over the help pages"}},
  {"heading": {"text": "Steps"}},
  {"step": {"description": "Freeze the release branch and tag the candidate."}},
  {"step": {"description": "Run the full test suite on both platforms."}},
  {"plan": {"children": [
    {"step": {"description": "Write the announcement."}},
    {"body": {"text": "Keep it short: what changed, and *why it matters*."}}]}},
  {"heading": {"text": "Cover picture"}},
  {"file": {"name": "pictures/2.png"}}
])";

// The paths must match the files stored by room(). The fourth description is long and the fifth a
// single word, so the grid shows both extremes.
const char* const kGallery = R"([
  {"item": {"path": "pictures/1.png", "description": "Harbour at dawn"}},
  {"item": {"path": "pictures/2.png", "description": "Desert road"}},
  {"item": {"path": "pictures/3.png", "description": "Forest trail"}},
  {"item": {"path": "pictures/4.png", "description": "City lights, seen from the old tower at the end of a long summer evening"}},
  {"item": {"path": "pictures/5.png", "description": "Fog"}}
])";

// The slides differ in length, two lines against one, over the same background.
const char* const kSlides = R"([
  {"slide": {"title": "Quarterly review", "background": "slides/backdrop.png", "children": [
    {"line": {"line": "Revenue up 12 %"}}, {"line": {"line": "Two new regions"}}]}},
  {"slide": {"title": "What comes next", "background": "slides/backdrop.png", "children": [
    {"line": {"line": "Hire the support team"}}]}}
])";

// The gaps between segments grow: 42 seconds, then 4 minutes 28, then 6 minutes 50. Each segment
// has a different participant, so the speakers menu has four names to draw on, one of them with
// the agent role.
const char* const kTranscript = R"([
  {"segment": {"time": "2024-03-05T14:07:00", "participant_name": "jane.doe@example.com", "text": "Thanks for joining. Let's start with the release."}},
  {"segment": {"time": "2024-03-05T14:07:42", "participant_name": "scribe", "participant_role": "agent", "text": "I have the notes from last week ready."}},
  {"segment": {"time": "2024-03-05T14:12:10", "participant_name": "omar@example.com", "text": "The build is green on both platforms."}},
  {"segment": {"time": "2024-03-05T14:19:00", "participant_name": "li.wei@example.com", "text": "Then we ship on Thursday."}}
])";

// Holds only the fields; the form's title and description are root attributes passed to
// documentOf(). The last input has no description, which shows a field with its label alone.
const char* const kForm = R"([
  {"input": {"label": "Project name", "description": "Shown on the project's home page."}},
  {"select": {"label": "Visibility", "description": "Who can open the project.", "children": [
    {"option": {"value": "private", "text": "Only members"}},
    {"option": {"value": "public", "text": "Everyone"}}]}},
  {"input": {"label": "Contact"}}
])";

// The view may be the viewer itself or a widget around it, so the cast is tried before the search.
studio::DocumentElementViewer* elementViewerIn(QWidget* view) {
  if (auto* viewer = dynamic_cast<studio::DocumentElementViewer*>(view)) return viewer;
  return studio::findDescendant<studio::DocumentElementViewer>(view);
}

}  // namespace

STUDIO_GALLERY_PAGE("documents", [](GalleryPage& page) {
  page.addView("document", [](QWidget*) {
    auto document = documentOf(kDocument);
    // keep() receives the scroll area, the outermost widget, so the document lasts as long as the
    // whole view.
    return keep(scrolled(new studio::DocumentViewer(room().client.get(), document)), document);
  }, {}, 500ms);
  page.addView("gallery-grid", [](QWidget*) {
    auto document = documentOf(kGallery);
    return keep(new studio::GalleryViewer(room().client.get(), document), document);
  }, {}, 500ms);
  page.addView(
      "gallery-detail",
      [](QWidget*) {
        auto document = documentOf(kGallery);
        return keep(new studio::GalleryViewer(room().client.get(), document), document);
      },
      [](QWidget* view) {
        // The cast fits because this factory returns the viewer itself, without a scroll area
        // around it.
        auto* gallery = static_cast<studio::GalleryViewer*>(view)->rootView();
        // Path and description repeat the fourth item of kGallery and have to change together with
        // it.
        gallery->select("pictures/4.png", "City lights, seen from the old tower at the end of a long summer evening");
      },
      500ms);
  page.addView(
      "slides-editing",
      [](QWidget*) {
        auto document = documentOf(kSlides);
        return keep(scrolled(new studio::PresentationViewer(room().client.get(), document)), document);
      },
      [](QWidget* view) {
        // The factory returned a scroll area here, so the viewer has to be searched for inside it.
        auto* presentation = studio::findDescendant<studio::PresentationViewer>(view);
        auto* element = presentation->rootView();
        const auto slides = element->slides();
        // Puts the first slide's title into edit; without slides the view stays as it was built.
        if (!slides.empty()) element->controller().startEditing(slides[0]->slide(), "title");
      },
      500ms);
  page.addView(
      "transcript-speakers",
      [](QWidget*) {
        auto document = documentOf(kTranscript);
        return keep(new studio::TranscriptViewer(document), document);
      },
      [](QWidget* view) {
        // The button can be null, in which case the transcript is shown with its menu closed.
        if (auto* button = static_cast<studio::TranscriptViewer*>(view)->participantsButton()) {
          button->menuController().open();
        }
      },
      300ms);
  page.addView(
      "new-text-file",
      [](QWidget*) { return new QWidget(); },
      [](QWidget* view) {
        // This view opens no document, so it reaches the room directly for the client, building it
        // if no other view has yet.
        auto* dialog = studio::NewDocumentDialog::show(view, "notes", [](const QString&) {}, *room().client);
        // The name has no extension, which is what makes create() ask about one.
        if (auto* input = studio::findDescendant<QLineEdit>(dialog)) input->setText("meeting-notes");
        if (auto* body = studio::findDescendant<studio::NewDocumentDialog>(dialog)) body->create();
      },
      300ms);
  page.addView("form", [](QWidget*) {
    // The two pairs become the attributes title and description on the document's root.
    auto document = documentOf(kForm, {{"title", "New project"}, {"description", "Tell us about the project."}});
    return keep(scrolled(new studio::FormDocumentViewer(document)), document);
  });
  page.addView("document-json", [](QWidget*) {
    auto document = documentOf(kDocument);
    return keep(new studio::DocumentJsonViewer(document), document);
  }, {}, 300ms);
  page.addView("document-elements", [](QWidget*) {
    auto document = documentOf(kDocument);
    return keep(new studio::DocumentElementViewer(document), document);
  });
  page.addView(
      "document-element-editing",
      [](QWidget*) {
        auto document = documentOf(kDocument);
        return keep(new studio::DocumentElementViewer(document), document);
      },
      [](QWidget* view) {
        auto* viewer = elementViewerIn(view);
        if (!viewer) return;
        const auto& lines = viewer->lines();
        // The edit goes to the second line, so at least two are needed.
        if (lines.size() < 2) return;
        const auto& element = lines[1].element;
        for (const auto& span : lines[1].spans) {
          // Only some spans stand for an attribute that can be edited. The first such span is
          // taken and the loop ends, so a single editor opens.
          if (!span.editsAttribute) continue;
          viewer->editorController().startEditing(element, *span.editsAttribute);
          // Called after startEditing(), since there is no editing text to measure before it.
          viewer->measureEditingText();
          break;
        }
      },
      300ms);
  page.addView(
      "document-element-menu",
      [](QWidget*) {
        auto document = documentOf(kDocument);
        return keep(new studio::DocumentElementViewer(document), document);
      },
      [](QWidget* view) {
        auto* viewer = elementViewerIn(view);
        if (!viewer) return;
        if (viewer->lines().empty()) return;
        // The first line's element may have no tag rectangle, and then no menu is opened.
        if (const auto rect = viewer->tagRect(*viewer->lines()[0].element)) {
          // The rectangle is in the viewport's coordinates while the press is given in global
          // ones, so its centre is mapped first.
          const QPoint global = viewer->textView()->viewport()->mapToGlobal(rect->center());
          viewer->menuRegion()->handlePress(QPointF(global), Qt::RightButton);
        }
      },
      300ms);
});

}  // namespace tandrel::gallery
