/*
 * Drives the code editor widget and its controller through real Qt widgets and checks what a user
 * or caller would observe. A controller holds the text, the selection and the Scintilla control;
 * the editor shows the control of whichever controller it is given and lets go of it when another
 * one is set or the controller is disposed. Style, read-only and wrap settings reach the control
 * through the editor, while text changes come back through its callback. The last tests check the
 * scope names behind lexer colours and the path of a key from focus node to enclosing view.
 */
#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_lexers.h"
#include "support/window_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>

#include <memory>

namespace tandrel::studio {
namespace {

// Offsets are half open, so {1, 4} takes the characters at 1, 2 and 3. An end past the text is cut
// to its length, as {3, 99} gives "def", but a negative offset, a reversed pair or a start past
// the end gives an empty string rather than a clamped one.
TEST(CodeLineEditingController, SelectedTextIsCutToTheText) {
  struct Case {
    CodeSelection selection;
    const char* expected;
  };
  const Case cases[] = {
      {{1, 4}, "bcd"}, {{2, 2}, ""},     {{-1, 3}, ""},  {{0, -1}, ""},
      {{4, 1}, ""},    {{3, 99}, "def"}, {{99, 120}, ""}, {{0, 6}, "abcdef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selectedTextOf("abcdef", c.selection), c.expected) << c.selection.start << "," << c.selection.end;
  }
}

TEST(CodeLineEditingController, ReadsAndWritesTheControl) {
  auto controller = CodeLineEditingController::fromText("héllo wörld");
  EXPECT_EQ(controller->text(), "héllo wörld");
  int notified = 0;
  const auto listening = controller->addListener([&] { ++notified; });
  // Offsets count characters, not UTF-8 bytes. "héllo " is six characters but seven bytes, so a
  // byte offset passed on to Scintilla unconverted would not select exactly "wörld".
  controller->setSelection({6, 11});
  EXPECT_EQ(controller->selection(), (CodeSelection{6, 11}));
  EXPECT_EQ(controller->selectedText(), "wörld");
  EXPECT_GT(notified, 0);  // selection moves notify too
  // The counter is reset so that the next check hears setText alone and not the selection move
  // before it.
  notified = 0;
  controller->setText("new");
  EXPECT_EQ(controller->text(), "new");
  EXPECT_GT(notified, 0);

  // Disposal gives up the control and silences the listeners, yet a later setText must still be
  // harmless: it neither crashes nor notifies.
  controller->dispose();
  EXPECT_EQ(controller->platform().control(), nullptr);
  notified = 0;
  controller->setText("after");
  EXPECT_EQ(notified, 0);
}

// The window owns the editor as its Qt parent, so the raw pointer is not deleted here. The
// controller is declared after the window and is therefore destroyed before it, which means each
// test also tears down an editor whose controller has gone first.
class CodeEditorTest : public ::testing::Test {
protected:
  // No controller is set here, so each test decides whether the style and options arrive before or
  // after the control does. The fixed 400 by 300 area is what the inset test calculates from.
  CodeEditorTest() {
    editor = new CodeEditor(&window);
    window.resize(400, 300);
    editor->setGeometry(0, 0, 400, 300);
    editor->setOnChanged([this](const QString& text) { changes.push_back(text); });
  }

  QWidget window;
  CodeEditor* editor;
  std::unique_ptr<CodeLineEditingController> controller = CodeLineEditingController::fromText("abc");
  std::vector<QString> changes;
};

TEST_F(CodeEditorTest, CallsBackOnlyForRealTextChanges) {
  // Setting the controller puts "abc" on show without calling back, because the first check below
  // still expects no changes.
  editor->setController(controller.get());
  auto* control = editor->control();
  ASSERT_NE(control, nullptr);

  // Cursor and selection moves.
  controller->setSelection({1, 2});
  control->setCursorPosition(0, 3);
  EXPECT_TRUE(changes.empty());
  // The same text again.
  controller->setText("abc");
  EXPECT_TRUE(changes.empty());

  // Typing a character and deleting it: two calls, the second with the
  // text as it was.
  control->setCursorPosition(0, 3);
  // Keys go to the control itself, since that is the widget that edits the text. The cursor was
  // put at column 3 first so that the x lands after "abc".
  testing::pressKey(control, Qt::Key_X);
  testing::pressKey(control, Qt::Key_Backspace);
  EXPECT_EQ(changes, (std::vector<QString>{"abcx", "abc"}));

  // A new callback sees only later changes.
  changes.clear();
  std::vector<QString> later;
  editor->setOnChanged([&](const QString& text) { later.push_back(text); });
  // The backspace left the text at "abc", so this sets what is already there and the new callback
  // must stay silent. Replacing the callback must not replay the current text either.
  controller->setText("abc");
  EXPECT_TRUE(later.empty());
  controller->setText("z");
  EXPECT_EQ(later, (std::vector<QString>{"z"}));
  EXPECT_TRUE(changes.empty());
}

TEST_F(CodeEditorTest, ShowsNothingWithoutAController) {
  EXPECT_EQ(editor->control(), nullptr);
  // With no control to show, the editor asks for no space and takes no focus, so an empty one does
  // not stop the Tab key.
  EXPECT_EQ(editor->sizeHint(), QSize(0, 0));
  EXPECT_EQ(editor->focusPolicy(), Qt::NoFocus);

  editor->setController(controller.get());
  EXPECT_NE(editor->control(), nullptr);
  auto other = CodeLineEditingController::fromText("other");
  // The first control is still read after the swap. That works because its controller, held by the
  // fixture, keeps it alive once the editor has cleared its parent.
  QsciScintilla* first = editor->control();
  editor->setController(other.get());
  EXPECT_NE(editor->control(), first);
  EXPECT_EQ(first->parentWidget(), nullptr);  // let go, not deleted
  EXPECT_EQ(editor->controller(), other.get());

  // A controller disposed while shown leaves the editor empty.
  other->dispose();
  // The editor must notice the disposal by itself, as nobody calls setController in between.
  // Setting null afterwards on the already empty editor has to be harmless as well.
  EXPECT_EQ(editor->control(), nullptr);
  EXPECT_EQ(editor->controller(), nullptr);
  editor->setController(nullptr);
  EXPECT_EQ(editor->sizeHint(), QSize(0, 0));
}

TEST_F(CodeEditorTest, GivesTheControlTheAreaLessTheRightAndBottomInsets) {
  editor->setController(controller.get());
  // Left and top padding move the viewport inside the control, which keeps its full size. Right
  // and bottom padding shrink the control itself: 400 - 10 = 390 wide and 300 - 30 = 270 high.
  editor->setPadding(QMargins(20, 20, 0, 0));
  EXPECT_EQ(editor->control()->geometry(), QRect(0, 0, 400, 300));
  EXPECT_EQ(editor->control()->viewport()->geometry().topLeft(), QPoint(20, 20));
  editor->setPadding(QMargins(0, 0, 10, 30));
  EXPECT_EQ(editor->control()->geometry(), QRect(0, 0, 390, 270));
  // Insets larger than the area stop at a size of zero instead of going negative.
  editor->setPadding(QMargins(0, 0, 500, 500));
  EXPECT_EQ(editor->control()->geometry().size(), QSize(0, 0));
}

TEST_F(CodeEditorTest, TakesItsLexerColoursAndOptionsFromTheStyle) {
  CodeEditorStyle style;
  style.fontSize = 14;
  style.cursorColor = QColor("#3f3f46");
  style.codeTheme.languages["default"] = {HighlightMode{"cpp"}};
  style.codeTheme.theme = materialDarkerHighlightStyles();
  // Style and options are set while there is no control yet, so the editor has to keep them and
  // apply them once the controller brings one. The second half of the test changes the style with
  // the control already on show.
  editor->setEditorStyle(style);
  editor->setReadOnly(true);
  editor->setLineWrap(true);
  editor->setController(controller.get());

  auto* control = editor->control();
  auto* lexer = dynamic_cast<QsciLexerCPP*>(control->lexer());
  ASSERT_NE(lexer, nullptr);
  EXPECT_EQ(lexer->color(QsciLexerCPP::Keyword), QColor("#C792EA"));
  EXPECT_EQ(lexer->color(QsciLexerCPP::Comment), QColor("#4A4A4A"));
  EXPECT_EQ(lexer->color(QsciLexerCPP::DoubleQuotedString), QColor("#C3E88D"));
  EXPECT_EQ(lexer->color(QsciLexerCPP::Number), QColor("#F78C6C"));
  EXPECT_EQ(lexer->paper(QsciLexerCPP::Keyword), QColor("#212121"));
  // Lines are as tall as the font size asks, with or without a lexer.
  const auto lineHeight = [&] { return int(control->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0L)); };
  // The bounds are the font size and twice that size, which leaves room for the line spacing of
  // different fonts while still catching a size that was not applied.
  EXPECT_GE(lineHeight(), 14);
  EXPECT_LE(lineHeight(), 28);
  EXPECT_TRUE(control->isReadOnly());
  EXPECT_EQ(control->wrapMode(), QsciScintilla::WrapWord);
  EXPECT_EQ(editor->caretColor(), QColor("#3f3f46"));

  // Plain text has no lexer; the caret falls back to the text colour, then blue.
  style.codeTheme.languages["default"] = {HighlightMode{"plaintext"}};
  style.cursorColor.reset();
  style.textColor = QColor("#eeeeee");
  editor->setEditorStyle(style);
  // Going to plain text must take the old C++ lexer off the control, and the font size has to
  // survive that, since it can no longer come from the lexer.
  EXPECT_EQ(control->lexer(), nullptr);
  EXPECT_GE(lineHeight(), 14);
  EXPECT_LE(lineHeight(), 28);
  EXPECT_EQ(editor->caretColor(), QColor("#eeeeee"));
  style.textColor.reset();
  editor->setEditorStyle(style);
  EXPECT_EQ(editor->caretColor(), QColor(Qt::blue));
}

// A lexer describes its styles in words, and the words are matched to the scope names that the
// themes colour. An empty scope, as for "Identifier", means the style has no scope of its own.
TEST(CodeLexers, StylesStandForHighlighterScopes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Comment line", "comment"},          {"JavaDoc keyword", "doctag"},
      {"Inactive keyword", "comment"},      {"Double-quoted string", "string"},
      {"Number", "number"},                 {"Keyword", "keyword"},
      {"Pre-processor block", "meta"},      {"Function or method name", "title.function"},
      {"Class name", "title.class"},        {"Tag", "name"},
      {"Attribute", "attr"},                {"Code block", "code"},
      {"Level 2 header", "section"},        {"Added line", "addition"},
      {"Removed line", "deletion"},         {"Operator", "operator"},
      {"Default", ""},                      {"Identifier", ""},
  };
  for (const auto& [description, scope] : cases) EXPECT_EQ(highlightScopeForLexerStyle(description), scope) << description;
  EXPECT_TRUE(hasLexer("cpp"));
  EXPECT_TRUE(hasLexer("yaml"));
  EXPECT_FALSE(hasLexer("plaintext"));
  EXPECT_FALSE(hasLexer("haskell"));
  // A language without a lexer gives null, which callers must expect, as not every highlighted
  // language has one.
  EXPECT_EQ(makeLexer(HighlightMode{"go"}), nullptr);
}

// A press and release of the dedicated Save key.
void pressSaveKey(QWidget* target) { testing::pressKey(target, Qt::Key_Save); }

// Counts the key events that reach it.
class KeySink final : public QWidget {
public:
  int keys = 0;

protected:
  // The base class is not called, so the event ends here after being counted.
  void keyPressEvent(QKeyEvent*) override { ++keys; }
  void keyReleaseEvent(QKeyEvent*) override { ++keys; }
};

TEST(CodeEditorKeys, TheFocusNodeSeesKeysFirst) {
  KeySink sink;
  auto* editor = new CodeEditor(&sink);
  auto controller = CodeLineEditingController::fromText("text");
  FocusNode node;
  bool handle = true;
  int seen = 0;
  // Returning true ends the key's journey and false lets it travel on. Keys other than Save return
  // early, so they are not counted in seen.
  node.onKeyEvent = [&](QKeyEvent& event) {
    if (event.key() != Qt::Key_Save) return false;
    ++seen;
    return handle;
  };
  editor->setFocusNode(&node);
  editor->setController(controller.get());
  // The node attaches to the control inside the editor, because that is the widget holding the
  // keyboard focus. It was set before the controller, so the editor must connect the two later.
  EXPECT_EQ(node.view(), editor->control());

  pressSaveKey(editor->control());
  EXPECT_EQ(seen, 2);  // press and release
  EXPECT_EQ(sink.keys, 0);

  handle = false;
  pressSaveKey(editor->control());
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(sink.keys, 2);  // passed on to the enclosing view
  // The Save key must not leave a character in the text, even when the node declines it.
  EXPECT_EQ(controller->text(), "text");
}

}  // namespace
}  // namespace tandrel::studio
