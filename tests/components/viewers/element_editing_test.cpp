/*
 * Checks how an attribute of a document element is edited in place: a text field opens an editor,
 * a controller tracks the one open edit and its text, and the result is turned into JSON of the
 * attribute's declared type. A double click opens the edit; Return or losing the focus writes the
 * text, while Escape or starting another edit drops it. The first test calls the conversion
 * directly, and the others work on a field in an active window.
 */
#include "components/viewers/element_editor_controller.h"
#include "components/viewers/element_text_field.h"

#include "support/viewer_documents.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::addElements;
using testing::pumpUntil;

// The field is given the controller, so controller is declared before window: the window and its
// child widgets are destroyed first. The window owns other and field, which are plain pointers
// here.
class ElementEditingTest : public ::testing::Test {
protected:
  ElementEditingTest() {
    document = testing::openViewerDocument();
    rating = addElements(document->root(), Json::parse(R"([{"rating": {"score": 1.5, "visible": true}}])"))[0];
    slide = addElements(document->root(), Json::parse(R"([{"slide": {"title": "Quarterly review"}}])"))[0];
    window.resize(600, 300);
    auto* layout = new QVBoxLayout(&window);
    // A second widget that can take the focus, so that a test can move it away from the editor.
    other = new QLineEdit(&window);
    layout->addWidget(other);
    field = new ElementTextField(controller, slide, "title", {QFont("Outfit"), Qt::white, 1.8}, Qt::AlignHCenter,
                                 &window);
    layout->addWidget(field);
    window.show();
    // A widget has the keyboard focus only in the active window, so the focus checks and the
    // commit on leaving depend on this wait. EXPECT is used because the ASSERT macros can't be
    // used in a constructor.
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Opens the title's edit with a double click; the editor.
  QTextEdit* openEditor() {
    testing::doubleClick(field);
    EXPECT_TRUE(field->isEditing());
    // Callers assert the pointer themselves, as ASSERT doesn't compile in a function that returns
    // a value.
    return field->editor();
  }
  [[nodiscard]] Json title() const {
    // The pointer is null for a missing attribute; the marker text then makes a comparison fail
    // instead of dereferencing null.
    const Json* value = slide->getAttribute("title");
    return value ? *value : Json("(absent)");
  }

  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document;
  VornElementPtr rating;
  VornElementPtr slide;
  ElementEditorController controller;
  QWidget window;
  QLineEdit* other = nullptr;
  ElementTextField* field = nullptr;
};

// Three outcomes are told apart: a typed value, a JSON null, and no value at all. For the score,
// "42" becomes the float 42.0, " -0.25 " loses its spaces, and 1e400 is beyond the range of a
// double and refused. An empty text gives null for background, score, visible and marker, but
// stays a string for the title.
TEST_F(ElementEditingTest, CommitsTextAsTheAttributesDeclaredType) {
  const struct {
    const char* element;
    const char* attribute;
    const char* text;
    const char* written;  // JSON, or nullptr: nothing is written
  } cases[] = {
      {"slide", "title", "New title", R"("New title")"},
      {"slide", "title", "", R"("")"},  // a required string stays a string
      {"slide", "background", "", "null"},
      {"slide", "background", "bg.png", R"("bg.png")"},
      {"rating", "score", "42", "42.0"},
      {"rating", "score", " -0.25 ", "-0.25"},
      {"rating", "score", "", "null"},
      {"rating", "score", "abc", nullptr},
      {"rating", "score", "NaN", nullptr},
      {"rating", "score", "Infinity", nullptr},
      {"rating", "score", "-inf", nullptr},
      {"rating", "score", "1e400", nullptr},
      {"rating", "visible", "false", "false"},
      {"rating", "visible", "true", "true"},
      {"rating", "visible", "TRUE", nullptr},
      {"rating", "visible", "yes", nullptr},
      {"rating", "visible", "", "null"},
      {"rating", "marker", "x", nullptr},
      {"rating", "marker", "", "null"},
      {"slide", "lines", "x", nullptr},  // a child property
      {"slide", "undeclared", "x", nullptr},
      {"slide", "undeclared", "", nullptr},
  };
  for (const auto& c : cases) {
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address.
    const auto& element = std::string(c.element) == "slide" ? *slide : *rating;
    const auto value = ElementEditorController::committedValue(element, c.attribute, QString::fromUtf8(c.text));
    // A JSON null is dumped as "null" and a missing result reads "(nothing)", so the two can't be
    // confused.
    const std::string shown = value ? json::dump(*value) : "(nothing)";
    EXPECT_EQ(shown, c.written ? std::string(c.written) : "(nothing)") << c.element << "." << c.attribute << " "
                                                                      << c.text;
  }
}

TEST_F(ElementEditingTest, DoubleClickOpensTheTitleSelectedAndEnterWritesIt) {
  auto* editor = openEditor();
  ASSERT_TRUE(editor);
  // With the whole title selected, the typing below replaces it.
  EXPECT_EQ(editor->textCursor().selectedText(), "Quarterly review");
  EXPECT_EQ(controller.editingElement(), slide);
  EXPECT_TRUE(editor->hasFocus());

  testing::type(editor, "Summary");
  EXPECT_EQ(controller.currentText(), "Summary");
  testing::pressKey(editor, Qt::Key_Return);
  EXPECT_EQ(title(), Json("Summary"));
  EXPECT_FALSE(controller.editingElement());
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(field->displayText(), "Summary");
  // No line break reached the text.
  EXPECT_FALSE(QString::fromStdString(title().get<std::string>()).contains('\n'));
}

TEST_F(ElementEditingTest, EscapeCancelsEvenWhenTheFocusThenMoves) {
  auto* editor = openEditor();
  ASSERT_TRUE(editor);
  testing::type(editor, "Typed by mistake");
  testing::pressKey(editor, Qt::Key_Escape);
  EXPECT_FALSE(field->isEditing());
  // Losing the focus is itself a way to commit, so moving it after Escape shows whether the
  // cancelled edit can still write.
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(title(), Json("Quarterly review"));
  // Nothing was sent to the document either.
  for (const auto& call : runtime->callsOf("sendChanges")) {
    EXPECT_EQ(call.argument.find("Typed by mistake"), std::string::npos) << call.argument;
  }
}

TEST_F(ElementEditingTest, LeavingTheFieldWritesAndANewEditReplacesTheOpenOne) {
  auto* editor = openEditor();
  ASSERT_TRUE(editor);
  testing::type(editor, "Moved away");
  other->setFocus();
  // The edit may end only after further events, so these are pumped instead of checking at once.
  ASSERT_TRUE(pumpUntil([&] { return !field->isEditing(); }));
  EXPECT_EQ(title(), Json("Moved away"));

  // Opening another attribute's edit ends the first without writing it.
  openEditor();
  testing::type(field->editor(), "Dropped");
  // The score has no field in this window; the controller opens its edit all the same, with the
  // stored 1.5 as its text.
  controller.startEditing(rating, "score");
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(controller.editingAttribute(), "score");
  EXPECT_EQ(controller.currentText(), "1.5");
  // Gives late events of the closed editor a chance to run; they must not write "Dropped" after
  // all.
  QApplication::processEvents();
  EXPECT_EQ(title(), Json("Moved away"));
}

TEST_F(ElementEditingTest, AClickShowsTheBorderUntilTheControllerNextChanges) {
  testing::click(field);
  EXPECT_TRUE(field->showsFocus());
  // This edit is on another element, so it is the controller's change, and not an edit of the
  // field's own, that removes the border.
  controller.startEditing(rating, "visible");
  EXPECT_FALSE(field->showsFocus());
}

}  // namespace
}  // namespace tandrel::studio
