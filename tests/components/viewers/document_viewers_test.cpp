/*
 * Opens a document, a gallery and a presentation view on a live document in a shown window, then
 * checks the widgets they build, their geometry and what survives a change. A test with content
 * first adds elements to the shared document as JSON, then calls open() to put a view in the
 * window, and from there drives it through document changes or through synthetic mouse and key
 * input. Expectations that follow a document change run with no event processing in between, so
 * the views have to update within the change itself. The pixel figures depend on the window size
 * and margins set by the fixture.
 */
#include "components/viewers/document_viewer.h"
#include "components/viewers/gallery_viewer.h"
#include "components/viewers/presentation_viewer.h"

#include "components/ui/coordinated_context_menu.h"
#include "components/file_preview/file_preview.h"
#include "components/file_preview/markdown_viewer.h"
#include "components/ui/nearest_ancestor.h"
#include "components/viewers/element_text_field.h"
#include "support/viewer_documents.h"
#include "components/viewers/viewer_files.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"

#include <QApplication>
#include <QLabel>
#include <QTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::addElements;
using testing::pumpUntil;

// Members are destroyed in reverse order: the window goes first and takes the views it owns with
// it, while the document, the storage, the document runtime and the base fixture's client still
// exist.
class DocumentViewersTest : public testing::RoomClientFixture {
protected:
  DocumentViewersTest() {
    document = testing::openViewerDocument();
    window.resize(1300, 800);
    auto* layout = new QVBoxLayout(&window);
    // Zero margins leave the full window width to the view, which the column and slide arithmetic
    // in the tests starts from.
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    // open() passes client.get() to the view, so the client is started here, before a test body
    // runs.
    startClient();
  }
  // In a scroll area, as the file pane shows documents and presentations;
  // the gallery scrolls by itself.
  template <class View>
  View& open() {
    // No parent is passed; addWidget() or setWidget() below hands ownership to the window or to
    // the scroll area.
    auto* view = new View(client.get(), document);
    if constexpr (std::is_same_v<View, GalleryViewer>) {
      window.layout()->addWidget(view);
      view->show();
      // Lets pending layout and show events run, so that geometry can be read as soon as open()
      // returns.
      QApplication::processEvents();
      return *view;
    }
    auto* scroll = new QScrollArea(&window);
    // Makes the view follow the width of the viewport; otherwise the scroll area would leave it at
    // its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A scroll bar that came and went with the content height would change the viewport width;
    // kept on, it leaves a width the slides test can compute.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(view);
    window.layout()->addWidget(scroll);
    scroll->show();
    view->show();
    QApplication::processEvents();
    return *view;
  }
  // Expects a JSON array and returns the first element added from it, so callers pass one element
  // at a time.
  VornElementPtr add(const VornElementPtr& parent, const char* json) { return addElements(parent, Json::parse(json))[0]; }

  testing::ScopedDocumentRuntime runtime;
  testing::TestStorageToolkit storage{host};
  VornDocumentPtr document;
  QWidget window;
};

// The rows come back in the order of the root's children, so indexes 0 to 7 below match the eight
// add() calls.
TEST_F(DocumentViewersTest, DocumentRowsByTagWithNestedInsets) {
  const auto& root = document->root();
  add(root, R"([{"heading": {"text": "Overview"}}])");
  add(root, R"([{"heading": {"text": "Details"}}])");
  add(root, R"([{"content": {"text": "Some **markdown**"}}])");
  add(root, R"([{"step": {"description": "Run the tests"}}])");
  add(root, R"([{"plan": {"children": [{"step": {"description": "First"}}, {"group": {}}]}}])");
  add(root, R"([{"plan": {}}])");
  add(root, R"([{"file": {"name": "docs/diagram.png"}}])");
  add(root, R"([{"heading": {}}])");  // lacks its text

  // Text nodes among a plan's children are skipped.
  const auto plan = std::static_pointer_cast<VornElement>(root->children()[4]);
  // The text node arrives as a change to the live document, at index 0 of the plan. With the step
  // and the group that makes three children; the count is asserted so that finding two views later
  // proves that one was skipped.
  document->receiveChanges(testing::TestDocumentRuntime::insertDelta(
      plan->id(), 0, Json::parse(R"([{"text": {"delta": [{"insert": "loose text"}]}}])")));
  ASSERT_EQ(plan->children().size(), 3u);

  auto& viewer = open<DocumentViewer>();
  auto* top = viewer.rootView();
  ASSERT_TRUE(top);
  const auto rows = top->childViews();
  ASSERT_EQ(rows.size(), 8u);

  auto* first = dynamic_cast<QLabel*>(rows[0]->content());
  auto* second = dynamic_cast<QLabel*>(rows[1]->content());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->text(), "Overview");
  // The first heading starts flush at the top, while the one after it gets 50 px above.
  EXPECT_EQ(first->contentsMargins(), QMargins(30, 0, 30, 0));
  EXPECT_EQ(second->contentsMargins(), QMargins(30, 50, 30, 0));
  // A heading under the root starts 10 + 10 + 30 px from the edge.
  EXPECT_EQ(first->mapTo(&viewer, QPoint(0, 0)).x() + first->contentsMargins().left(), 50);

  auto* markdown = findDescendant<MarkdownViewer>(rows[2]);
  ASSERT_TRUE(markdown);
  EXPECT_EQ(markdown->data(), "Some **markdown**");
  EXPECT_EQ(dynamic_cast<QLabel*>(rows[3]->content())->text(), "Run the tests");

  // Two views for three children: the step is at 0 and the group at 1, so the text node took no
  // slot.
  const auto planChildren = rows[4]->childViews();
  ASSERT_EQ(planChildren.size(), 2u);
  EXPECT_EQ(dynamic_cast<QLabel*>(planChildren[0]->content())->text(), "First");
  EXPECT_TRUE(planChildren[1]->childViews().empty());  // an unknown tag without children shows nothing
  for (auto* label : findDescendants<QLabel>(rows[4])) EXPECT_NE(label->text(), "loose text");
  // A plan without children still shows its "Plan" title, as a label inside the row and not as a
  // child view.
  bool titled = false;
  for (auto* label : findDescendants<QLabel>(rows[5])) titled |= label->text() == "Plan";
  EXPECT_TRUE(titled);
  EXPECT_TRUE(rows[5]->childViews().empty());

  EXPECT_EQ(viewerFilePreviewPath(rows[6]->content()), std::optional<QString>("docs/diagram.png"));
  // The heading without text keeps its row, with an empty label.
  EXPECT_EQ(dynamic_cast<QLabel*>(rows[7]->content())->text(), "");
}

// Compares widget pointers before and after a change: the same pointer means that the view was
// kept, a different one that it was rebuilt.
TEST_F(DocumentViewersTest, LiveChangesRebuildWhatChangedAndKeepFilePreviews) {
  const auto& root = document->root();
  auto heading = add(root, R"([{"heading": {"text": "Before"}}])");
  auto file = add(root, R"([{"file": {"name": "a.png"}}])");
  auto& viewer = open<DocumentViewer>();
  auto rows = viewer.rootView()->childViews();
  QWidget* preview = rows[1]->content();

  heading->setAttribute("text", "After");
  EXPECT_EQ(dynamic_cast<QLabel*>(viewer.rootView()->childViews()[0]->content())->text(), "After");
  EXPECT_EQ(viewer.rootView()->childViews()[1]->content(), preview);

  // A new first child: the old views stay, and the first heading now has space above.
  auto added = root->createChildElement("step", Json{{"description", "Appended"}});
  // rows is a copy, so it is read again after the change. The step went in at the end: heading 0,
  // file 1, step 2.
  rows = viewer.rootView()->childViews();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]->content(), preview);
  EXPECT_EQ(dynamic_cast<QLabel*>(rows[2]->content())->text(), "Appended");

  // A new name does replace the preview, in the same slot 1.
  file->setAttribute("name", "b.png");
  QWidget* replaced = viewer.rootView()->childViews()[1]->content();
  EXPECT_NE(replaced, preview);
  EXPECT_EQ(viewerFilePreviewPath(replaced), std::optional<QString>("b.png"));

  added->deleteElement();
  EXPECT_EQ(viewer.rootView()->childViews().size(), 2u);
}

// The grid is hidden and not destroyed while a detail is open, which is how closing brings back
// both the scroll position and the very same tile widgets.
TEST_F(DocumentViewersTest, GalleryGridDetailAndBackToTheSameScrollPosition) {
  for (int i = 0; i < 12; ++i) {
    addElements(document->root(), Json::array({{{"item", {{"path", "img/" + std::to_string(i) + ".png"},
                                                          {"description", "Picture " + std::to_string(i)}}}}}));
  }
  auto& viewer = open<GalleryViewer>();
  auto* gallery = viewer.rootView();
  ASSERT_TRUE(gallery);
  QApplication::processEvents();
  const auto tiles = gallery->tiles();
  ASSERT_EQ(tiles.size(), 12u);
  // About 1270 px inside the insets need three columns of at most 600 px, 4 : 3 each.
  const double inner = gallery->grid()->widget()->width() - 20;
  // Two 600 px columns cover 1200 px, so a larger inner width forces a third. At 1270 px a tile is
  // 1270 / 3 ≈ 423 px wide and 423 × 3 / 4 ≈ 317 px high.
  ASSERT_GT(inner, 1200);
  const QRect firstTile = tiles[0]->geometry();
  EXPECT_EQ(firstTile.left(), 10);
  // QRect::right() and bottom() give the last pixel inside, left + width - 1, so the + 1 means
  // that the tiles touch without a gap. Tile 3 is the first of the second row.
  EXPECT_EQ(tiles[1]->geometry().left(), firstTile.right() + 1);
  EXPECT_EQ(tiles[3]->geometry().top(), firstTile.bottom() + 1);
  EXPECT_EQ(tiles[3]->geometry().left(), 10);
  EXPECT_NEAR(firstTile.width(), inner / 3, 1);
  EXPECT_NEAR(firstTile.height(), firstTile.width() * 3.0 / 4, 1);
  EXPECT_EQ(tiles[0]->cursor().shape(), Qt::PointingHandCursor);

  auto* scroll = gallery->grid()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  // setValue() clamps to the maximum, so 400 has to be reachable: twelve tiles make four rows of
  // about 317 px, some 1270 px in a window 800 px high, which leaves about 470 px to scroll.
  scroll->setValue(400);

  testing::click(tiles[4]);
  ASSERT_TRUE(gallery->detail());
  EXPECT_EQ(gallery->selectedPath(), std::optional<QString>("img/4.png"));
  EXPECT_EQ(gallery->detailDescription(), "Picture 4");
  EXPECT_FALSE(gallery->grid()->isVisible());
  // The file's full view: for a picture, its preview centred in the area.
  auto* picture = findDescendant<FilePreview>(gallery->detailFileView());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->path(), "img/4.png");

  // A document change keeps the selection (its caption is the one chosen).
  QWidget* detail = gallery->detail();
  // Index 4 is the item on display, so a detail that followed its element would now read
  // "Renamed".
  gallery->element()->children()[4]->asElement()->setAttribute("description", "Renamed");
  EXPECT_EQ(gallery->detail(), detail);
  EXPECT_EQ(gallery->detailDescription(), "Picture 4");

  testing::click(gallery->closeButton());
  EXPECT_FALSE(gallery->selectedPath());
  EXPECT_FALSE(gallery->detail());
  EXPECT_TRUE(gallery->grid()->isVisible());
  EXPECT_EQ(gallery->grid()->verticalScrollBar()->value(), 400);
  EXPECT_EQ(gallery->tiles()[0], tiles[0]);
}

TEST_F(DocumentViewersTest, SlidesScaleAsAWholeAndShareOneEdit) {
  add(document->root(), R"([{"slide": {"title": "Welcome", "background": "bg.png",
                               "children": [{"line": {"line": "First point"}}, {"line": {"line": "Second"}}]}}])");
  add(document->root(), R"([{"slide": {"title": "Only a title"}}])");
  // The temporary scroll area supplies the scroll bar's width. Added to 650 it leaves a viewport
  // of 650 px, as open() uses no frame and keeps the bar on; the insets of 10 px on both sides
  // then leave 630 px for the slide.
  window.resize(650 + QScrollArea().verticalScrollBar()->sizeHint().width(), 800);
  auto& viewer = open<PresentationViewer>();
  QApplication::processEvents();
  auto* element = viewer.rootView();
  ASSERT_TRUE(element);
  const auto slides = element->slides();
  ASSERT_EQ(slides.size(), 2u);
  // 630 px across (10 px insets) show the 1260 × 960 slide at half size.
  EXPECT_EQ(slides[0]->width(), 630);
  EXPECT_NEAR(slides[0]->scale(), 0.5, 0.01);
  EXPECT_EQ(slides[0]->height(), 480);
  // The canvas keeps its unscaled size, 60 px less than the full slide each way, whatever the
  // width on screen.
  EXPECT_EQ(slides[0]->canvas()->size(), QSize(1200, 900));
  EXPECT_EQ(viewerFilePreviewPath(slides[0]->background()), std::optional<QString>("bg.png"));
  EXPECT_EQ(slides[0]->titleField()->displayText(), "Welcome");
  ASSERT_EQ(slides[0]->lineFields().size(), 2u);
  EXPECT_EQ(slides[0]->lineFields()[1]->displayText(), "Second");
  EXPECT_TRUE(slides[1]->lineFields().empty());

  auto& controller = element->controller();
  // Title and line fields go by one controller, which holds a single edit: starting the line's
  // closes the title's.
  controller.startEditing(slides[0]->slide(), "title");
  EXPECT_TRUE(slides[0]->titleField()->isEditing());
  controller.startEditing(slides[0]->lineFields()[0]->element(), "line");
  EXPECT_FALSE(slides[0]->titleField()->isEditing());
  EXPECT_TRUE(slides[0]->lineFields()[0]->isEditing());
  auto* editor = slides[0]->lineFields()[0]->editor();
  ASSERT_TRUE(editor);
  // Typing replaces the selection, so the result is the new text alone and not an addition to
  // "First point".
  editor->selectAll();
  testing::type(editor, "Edited point");
  testing::pressKey(editor, Qt::Key_Return);
  EXPECT_EQ(*slides[0]->lineFields()[0]->element()->getAttribute("line"), Json("Edited point"));
  EXPECT_FALSE(controller.editingElement());

  // The slides stay across document changes.
  slides[1]->slide()->setAttribute("title", "Renamed");
  // Same pointer, new text: the slide's view updates its title in place.
  EXPECT_EQ(element->slides()[1], slides[1]);
  EXPECT_EQ(slides[1]->titleField()->displayText(), "Renamed");
}

// The three views end up stacked in one window on the same childless document. Each still has a
// root view, which is merely empty, so callers need no null check for an empty document.
TEST_F(DocumentViewersTest, EmptyDocumentsShowNothing) {
  auto& gallery = open<GalleryViewer>();
  EXPECT_TRUE(gallery.rootView()->tiles().empty());
  auto& presentation = open<PresentationViewer>();
  EXPECT_TRUE(presentation.rootView()->slides().empty());
  auto& page = open<DocumentViewer>();
  EXPECT_TRUE(page.rootView()->childViews().empty());
}

}  // namespace
}  // namespace tandrel::studio
