/*
 * Checks how a document's elements are turned into coloured lines of tags, and how the widget that
 * shows those lines lets a user edit them. The first tests call the line-building functions
 * directly and compare plain text. The window tests share a fixture that puts a viewer in a real
 * window, then click, type and open menus, and read the results back from both the document and
 * the viewer. Since the viewer catches up with the document through the event loop, those tests
 * poll for a state before asserting on it. The last test compares the indented JSON text of the
 * same kind of document.
 */
#include "tandrel_studio/rooms/json/document_element_viewer.h"

#include "support/test_support.h"
#include "support/viewer_documents.h"
#include "support/window_input.h"
#include "components/viewers/element_view_column.h"
#include "tandrel_studio/rooms/json/document_json_viewer.h"
#include "tandrel_studio/rooms/json/element_spans.h"

#include <QApplication>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::addElements;
using testing::pumpUntil;
using testing::TestDocumentRuntime;

// Adds two blanks per depth level, so one string comparison covers both nesting and text. A value
// containing line breaks stays inside one entry, because entries follow ElementLine and not the
// breaks in the text.
QStringList lineTexts(const std::vector<ElementLine>& lines) {
  QStringList texts;
  for (const auto& line : lines) texts << QString(line.depth * 2, ' ') + spansText(line.spans);
  return texts;
}

// The cases share one document and differ only in what sits below the root. An element without
// children closes itself with " />", while one with children gets separate opening and closing
// lines.
TEST(ElementSpansTest, TagsOfSmallDocuments) {
  testing::ScopedDocumentRuntime runtime;
  auto document = testing::openViewerDocument();
  const auto root = document->root();
  const struct {
    const char* nodes;
    std::vector<const char*> lines;  // below the root's opening tag
  } cases[] = {
      // No value properties, no children; then with a child.
      {R"([{"plan": {}}])", {"  <plan />"}},
      {R"([{"plan": {"children": [{"step": {"description": "go"}}]}}])",
       {"  <plan>", "    <step description=\"go\" />", "  </plan>"}},
      // Declared attributes in schema order; the missing one reads none.
      {R"([{"slide": {"background": "red", "title": "One"}}])", {"  <slide title=\"One\" background=\"red\" />"}},
      {R"([{"segment": {"text": "hi"}}])",
       {"  <segment time=none participant_name=none participant_role=none text=\"hi\" />"}},
      // Numbers, booleans and a null in their text form.
      {R"([{"rating": {"score": 12, "visible": false, "marker": null}}])",
       {"  <rating score=\"12\" visible=\"false\" note=none marker=\"null\" />"}},
  };
  for (const auto& c : cases) {
    // Empties the root first, since elements left from the previous case would show up in this
    // one's lines.
    for (const auto& child : childElements(*root)) child->deleteElement();
    addElements(root, Json::parse(c.nodes));
    // The root has neither title nor description set, so both read none in each case, and the
    // case's own lines go between its two tags.
    QStringList expected{"<root title=none description=none>"};
    for (const char* line : c.lines) expected << line;
    expected << "</root>";
    EXPECT_EQ(lineTexts(elementSpans(root)), expected) << c.nodes;
  }
}

TEST(ElementSpansTest, UndeclaredAttributesAndTextChildrenAreNotShown) {
  testing::ScopedDocumentRuntime runtime;
  auto document = testing::openViewerDocument();
  const auto heading = addElements(document->root(), Json::parse(R"([{"heading": {"text": "Title"}}])"))[0];
  // The schema does not declare this attribute for a heading, so it is stored on the element but
  // must not appear in the tag below.
  heading->setAttribute("colour", "blue");
  // A text node under the heading: its opening tag closes with ">", and
  // its closing tag follows without any line between.
  document->receiveChanges(TestDocumentRuntime::insertDelta(
      *heading->id(), 0, Json::array({Json{{"text", {{"delta", Json::array({Json{{"insert", "words"}}})}}}}})));
  // Separates a failed insertion from a wrong rendering: without the text node the heading would
  // simply close itself.
  ASSERT_EQ(heading->children().size(), 1u);
  EXPECT_EQ(lineTexts(elementSpans(heading)), QStringList({"<heading text=\"Title\">", "</heading>"}));
  // Only value parts edit, each its own attribute.
  const auto spans = openingTag(*heading);
  // The name is collected once per editing span, so the value with its two quotes gives "text"
  // three times, while the tag name and brackets give nothing.
  std::vector<std::string> edited;
  for (const auto& span : spans) {
    if (span.editsAttribute) edited.push_back(*span.editsAttribute);
  }
  EXPECT_EQ(edited, std::vector<std::string>({"text", "text", "text"}));
  // Being edited: quote, field, quote.
  const auto editing = openingTag(*heading, EditedAttribute{heading.get(), "text"});
  // The field takes the place of the value, so "Title" is missing from the text. Counted from the
  // end, the spans are ">", the closing quote and then the field, hence size minus 3.
  EXPECT_EQ(spansText(editing), "<heading text=\"\">");
  EXPECT_EQ(editing[editing.size() - 3].kind, ElementSpanKind::editingField);
}

TEST(ElementSpansTest, AllowedChildrenAreSortedFromEveryChildProperty) {
  testing::ScopedDocumentRuntime runtime;
  auto document = testing::openViewerDocument();
  const auto added = addElements(document->root(), Json::parse(R"([{"slide": {"title": "a"}}, {"heading": {"text": "b"}}])"));
  EXPECT_EQ(allowedChildTags(*added[0]), std::vector<std::string>({"line"}));
  EXPECT_TRUE(allowedChildTags(*added[1]).empty());
  const auto rootTags = allowedChildTags(*document->root());
  // Equal neighbours also count as sorted, so it is the exact size below that would reveal a tag
  // listed twice.
  EXPECT_TRUE(std::is_sorted(rootTags.begin(), rootTags.end()));
  EXPECT_EQ(rootTags.size(), 14u);
}

// Gives each window test its own document and an empty window. A test adds its elements, calls
// open(), and only then uses the other helpers, as those that look up rectangles dereference
// viewer, which is null until open() sets it.
class ElementViewerWindowTest : public ::testing::Test {
protected:
  ElementViewerWindowTest() {
    document = testing::openViewerDocument();
    window.resize(900, 600);
  }
  DocumentElementViewer& open() {
    // The window is the viewer's Qt parent and deletes it, so the fixture keeps only a plain
    // pointer.
    viewer = new DocumentElementViewer(document, &window);
    viewer->setGeometry(window.rect());
    window.show();
    testing::windowOf(&window);
    return *viewer;
  }
  // Clicks the value part of `attribute` through the window.
  void clickValue(const VornElement& element, const std::string& attribute) {
    // The rectangle exists only once the value has been laid out, so wait for it. A failed ASSERT
    // leaves just this helper and not the calling test, which goes on to its next line.
    ASSERT_TRUE(pumpUntil([&] { return viewer->valueRect(element, attribute).has_value(); }));
    const QRect rect = *viewer->valueRect(element, attribute);
    testing::click(viewer->textView()->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // Searches every top-level widget, so the menu need not belong to the test's window. Hidden
  // buttons are skipped, and nullptr means "not there yet", which lets callers poll.
  QPushButton* menuEntry(const QString& label) const {
    for (auto* top : QApplication::topLevelWidgets()) {
      for (auto* button : top->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->text() == label) return button;
      }
    }
    return nullptr;
  }
  // Keeps only labels with the two prefixes the menu uses, so other visible buttons do not disturb
  // the exact list comparisons.
  QStringList menuEntries() const {
    QStringList labels;
    for (auto* top : QApplication::topLevelWidgets()) {
      for (auto* button : top->findChildren<QPushButton*>()) {
        if (button->isVisible() && (button->text().startsWith("Delete ") || button->text().startsWith("Add "))) {
          labels << button->text();
        }
      }
    }
    return labels;
  }
  void openMenuOf(const VornElement& element) {
    ASSERT_TRUE(pumpUntil([&] { return viewer->tagRect(element).has_value(); }));
    testing::click(viewer->textView()->viewport(), Qt::RightButton, {}, viewer->tagRect(element)->center());
  }

  // Members are destroyed in reverse order: the window goes first and takes the viewer with it,
  // then the document, and the runtime last. Keep the runtime declared first.
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document;
  QWidget window;
  DocumentElementViewer* viewer = nullptr;
};

TEST_F(ElementViewerWindowTest, TypedValuesAreWrittenByTheirDeclaredType) {
  const auto rating =
      addElements(document->root(), Json::parse(R"([{"rating": {"score": 3, "visible": true, "note": "old"}}])"))[0];
  open();
  // The rows run in order on one element, and each starts from what the previous one left. "abc"
  // and "nan" are refused, so score stays at the 12 written by the first row, and Escape keeps the
  // "new note" of the row before it.
  const struct {
    const char* attribute;
    const char* typed;  // nullptr: the field is cleared
    Json expected;      // null: absent or cleared
    Qt::Key finish;
  } cases[] = {
      {"score", "12", 12.0, Qt::Key_Return},
      {"score", "abc", 12.0, Qt::Key_Return},
      {"score", "nan", 12.0, Qt::Key_Return},
      {"visible", "True", true, Qt::Key_Return},
      {"visible", "false", false, Qt::Key_Return},
      {"note", "new note", "new note", Qt::Key_Return},
      {"note", "typed then dropped", "new note", Qt::Key_Escape},
      {"note", nullptr, nullptr, Qt::Key_Return},
      {"score", nullptr, nullptr, Qt::Key_Return},
      // A missing value starts with an empty field.
      {"score", "7.5", 7.5, Qt::Key_Return},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " <- " + (c.typed ? c.typed : "(cleared)"));
    clickValue(*rating, c.attribute);
    // Keys sent before the field has focus could be lost, so wait for both the field and its
    // focus.
    ASSERT_TRUE(pumpUntil([&] { return viewer->editingField() && viewer->editingField()->hasFocus(); }));
    auto* field = viewer->editingField();
    // Used only before typing. The edit may replace the stored value, so it is looked up again
    // afterwards instead of reusing this pointer.
    const Json* before = rating->getAttribute(c.attribute);
    const bool hadValue = before && !before->is_null();
    // A present value starts selected, so typing replaces it.
    EXPECT_EQ(field->textCursor().hasSelection(), hadValue && !field->toPlainText().isEmpty());
    if (!hadValue) {
      EXPECT_TRUE(field->toPlainText().isEmpty());
    }
    if (c.typed) {
      testing::type(field, c.typed);
      EXPECT_EQ(field->toPlainText(), c.typed);
      // The field grows with its text: the measured width in the source code style plus 8.
      EXPECT_DOUBLE_EQ(viewer->editingFieldWidth(), measureText(c.typed, sourceCodeStyle()).width() + 8);
    } else {
      // The present value is selected as a whole, so a single Backspace clears it whatever its
      // length.
      testing::pressKey(field, Qt::Key_Backspace);
    }
    testing::pressKey(field, c.finish);
    ASSERT_TRUE(pumpUntil([&] { return viewer->editingField() == nullptr; }));
    const Json* after = rating->getAttribute(c.attribute);
    if (c.expected.is_null()) {
      EXPECT_TRUE(after == nullptr || after->is_null());
    } else {
      ASSERT_NE(after, nullptr);
      EXPECT_EQ(*after, c.expected);
      if (c.expected.is_number()) {
        // JSON numbers compare by value, so 12 equals 12.0 and the comparison above cannot tell
        // them apart. This makes sure the typed number was stored as a floating-point one.
        EXPECT_TRUE(after->is_number_float());
      }
    }
  }
}

TEST_F(ElementViewerWindowTest, ClickingOutsideTheFieldWritesTheValue) {
  const auto heading = addElements(document->root(), Json::parse(R"([{"heading": {"text": "Old"}}])"))[0];
  open();
  clickValue(*heading, "text");
  ASSERT_TRUE(pumpUntil([&] { return viewer->editingField() && viewer->editingField()->hasFocus(); }));
  // Tapping the value being edited changes nothing.
  auto* field = viewer->editingField();
  testing::type(field, "New");
  testing::click(field);
  // Compares the pointer, so a field that was closed and opened again would fail even with the
  // same text.
  EXPECT_EQ(viewer->editingField(), field);
  EXPECT_EQ(field->toPlainText(), "New");
  // A point far below the three short lines, which the 900 by 600 window leaves empty.
  testing::click(viewer->textView()->viewport(), Qt::LeftButton, {}, QPoint(400, 500));
  ASSERT_TRUE(pumpUntil([&] { return viewer->editingField() == nullptr; }));
  EXPECT_EQ(*heading->getAttribute("text"), "New");
  // The attribute is already written when the field goes, but the lines follow later, so poll for
  // them. Checking the size first keeps the index valid.
  ASSERT_TRUE(pumpUntil([&] { return viewer->lines().size() == 3 && spansText(viewer->lines()[1].spans) ==
                                                                    "<heading text=\"New\" />"; }));
}

TEST_F(ElementViewerWindowTest, TheMenuDeletesAndAddsAllowedChildren) {
  // A value of several lines before them keeps each line's menu its own.
  const auto added = addElements(document->root(), Json::parse(R"([{"content": {"text": "one\ntwo\nthree"}},
                                                                    {"slide": {"title": "S"}}, {"heading": {"text": "H"}}])"));
  open();
  openMenuOf(*added[2]);
  ASSERT_TRUE(pumpUntil([&] { return menuEntry("Delete heading") != nullptr; }));
  // A heading allows no children, so its menu offers deletion and no "Add" entry.
  EXPECT_EQ(menuEntries(), QStringList({"Delete heading"}));
  testing::click(menuEntry("Delete heading"));
  ASSERT_TRUE(pumpUntil([&] { return document->root()->children().size() == 2; }));

  openMenuOf(*added[1]);
  ASSERT_TRUE(pumpUntil([&] { return menuEntry("Add line") != nullptr; }));
  EXPECT_EQ(menuEntries(), QStringList({"Delete slide", "Add line"}));
  testing::click(menuEntry("Add line"));
  ASSERT_TRUE(pumpUntil([&] { return added[1]->children().size() == 1; }));
  // With its first child the slide changes from a self-closing tag to an opening and a closing
  // line, and the new line element shows its missing value as none.
  ASSERT_TRUE(pumpUntil([&] {
    return lineTexts(viewer->lines()) ==
           QStringList({"<root title=none description=none>", "  <content text=\"one\ntwo\nthree\" />",
                        "  <slide title=\"S\" background=none>", "    <line line=none />", "  </slide>", "</root>"});
  }));
  EXPECT_EQ(viewer->editingField(), nullptr);
}

TEST_F(ElementViewerWindowTest, ChangesWithinOneFrameRebuildOnce) {
  const auto heading = addElements(document->root(), Json::parse(R"([{"heading": {"text": "0"}}])"))[0];
  open();
  DocumentJsonViewer json(document);
  // Counted after opening, so only the builds caused by the changes below matter.
  const int builds = viewer->buildCount();
  const int encodes = json.encodeCount();
  // The loop does not return to the event loop between writes, so all twenty changes are pending
  // when the next frame comes.
  for (int i = 1; i <= 20; ++i) heading->setAttribute("text", std::to_string(i));
  ASSERT_TRUE(pumpUntil([&] { return viewer->buildCount() > builds && json.encodeCount() > encodes; }));
  // Leaves time for a surplus rebuild to happen. Without it the exact counts below could pass
  // before a second one arrived.
  testing::pumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(viewer->buildCount(), builds + 1);
  EXPECT_EQ(json.encodeCount(), encodes + 1);
  EXPECT_EQ(spansText(viewer->lines()[1].spans), "<heading text=\"20\" />");
}

TEST(DocumentJsonViewerTest, IndentsThreeBlanksWithoutIds) {
  testing::ScopedDocumentRuntime runtime;
  auto document = testing::openViewerDocument();
  addElements(document->root(), Json::parse(R"([{"plan": {"children": [{"step": {"description": "go"}}]}}])"));
  // Created after the elements were added and read without pumping events, so the text must be
  // ready right away.
  DocumentJsonViewer viewer(document);
  const QString expected = QStringLiteral(R"({
   "root": {
      "children": [
         {
            "plan": {
               "children": [
                  {
                     "step": {
                        "description": "go"
                     }
                  }
               ]
            }
         }
      ]
   }
})");
  EXPECT_EQ(viewer.jsonText(), expected);
  EXPECT_FALSE(viewer.jsonText().contains("$id"));
}

}  // namespace
}  // namespace tandrel::studio
