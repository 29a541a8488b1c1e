/*
 * Checks how a permission set, its preset and its JSON text are turned into one another, first
 * through the plain functions and then through the editor in a shown window. The fixture's helpers
 * act as a user would, picking from the dropdown and typing into the text, while the editor's
 * callback collects what the owner hears. An empty entry in that collection means the text
 * currently describes no set. show() has to come before the other helpers, which work on the
 * editor it made.
 */
#include "tandrel_studio/accounts/services/permissions_editor.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/searchable_select.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel_studio/accounts/administration_texts.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A set that equals none of the presets, so it is detected as custom. An empty grant still counts
// as present, which sets it apart from ApiScope{}.
ApiScope storageOnly() {
  ApiScope scope;
  scope.storage = StorageGrant{};
  return scope;
}

// The last two cases cover the fallback: a set with one area and a set with none both match no
// preset.
TEST(PermTemplateTest, DetectionFindsThePresetsInOrderAndCustomOtherwise) {
  const struct {
    ApiScope scope;
    PermTemplate expected;
  } cases[] = {{ApiScope::agentDefault(), PermTemplate::agentDefault},
               {ApiScope::userDefault(), PermTemplate::userDefault},
               {ApiScope::full(), PermTemplate::full},
               {storageOnly(), PermTemplate::custom},
               {ApiScope{}, PermTemplate::custom}};
  for (const auto& c : cases) {
    EXPECT_EQ(detectPermTemplate(c.scope), c.expected) << c.scope.toJson().dump();
  }
}

TEST(PermTemplateTest, BuildingReadsPresetsAndOnlyCustomObjectsThatAreSets) {
  EXPECT_EQ(buildPermScope(PermTemplate::full, "not even json").scope, ApiScope::full()) << "a preset ignores the text";
  const auto storage = buildPermScope(PermTemplate::custom, R"({"storage": {}})");
  ASSERT_TRUE(storage.scope);
  EXPECT_EQ(*storage.scope, storageOnly());
  // Space around the object is accepted, and an object without keys is a valid set that grants
  // nothing. An empty text, refused below, is not the same thing.
  const auto none = buildPermScope(PermTemplate::custom, " {} ");
  ASSERT_TRUE(none.scope);
  EXPECT_EQ(summarizeApiScope(*none.scope), "None");
  // Three texts are valid JSON but no object, two are not complete JSON, and the last is an object
  // whose area has the wrong type. Only the start of each message is compared, so the parser's own
  // details may differ.
  const struct {
    const char* text;
    const char* errorStart;
  } refused[] = {{"[]", "FormatException: Permissions must be a JSON object"},
                 {"42", "FormatException: Permissions must be a JSON object"},
                 {R"("storage")", "FormatException: Permissions must be a JSON object"},
                 {R"({"storage": )", "FormatException: "},
                 {"", "FormatException: "},
                 {R"({"storage": 5})", "type 'int' is not a subtype"}};
  for (const auto& c : refused) {
    const auto reading = buildPermScope(PermTemplate::custom, c.text);
    EXPECT_FALSE(reading.scope) << c.text;
    EXPECT_TRUE(reading.error.startsWith(c.errorStart)) << c.text << " -> " << reading.error.toStdString();
  }
}

// Areas that are not granted are left out of the text instead of being written as null.
TEST(PermTemplateTest, APresetsTextHasOneKeyPerAreaIndentedByTwo) {
  const QString text = permScopeText(storageOnly());
  EXPECT_EQ(text, "{\n  \"storage\": {}\n}");
}

// The window owns the editor and is declared after the reports, so it is destroyed before them and
// a late callback still finds the list.
class PermissionsEditorTest : public ::testing::Test {
protected:
  PermissionsEditor* show(ApiScope initial) {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    editor_ = new PermissionsEditor({std::move(initial), [this](const std::optional<ApiScope>& scope) {
                                       reports.push_back(scope);
                                     }, false, 220});
    layout->addWidget(editor_);
    window_->resize(600, 500);
    window_->show();
    QApplication::processEvents();
    return editor_;
  }
  // Picks a template by its label through the dropdown. A failed ASSERT leaves only this helper,
  // so the calling test runs on after it.
  void choose(const QString& label) {
    SearchableSelect* select = editor_->select();
    testing::click(select->button());
    // The list opens over several events, and its rows can be clicked only once it is visible.
    ASSERT_TRUE(testing::pumpUntil([&] { return select->popoverController().isOpen() && select->list()->isVisible(); }));
    const auto items = select->list()->findItems(label, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    // Item rectangles are given in the viewport's coordinates, so the click goes to the viewport
    // and not to the list itself.
    testing::click(select->list()->viewport(), Qt::LeftButton, {}, select->list()->visualItemRect(items[0]).center());
    ASSERT_TRUE(testing::pumpUntil([&] { return !select->popoverController().isOpen(); }));
  }
  // The click gives the editor the focus. Each key is an edit of its own, so the empty and
  // half-typed texts pass through the editor as well.
  void retype(const QString& text) {
    auto* control = editor_->editor()->control();
    testing::click(control);
    testing::pressKey(control, Qt::Key_A, Qt::ControlModifier);
    testing::pressKey(control, Qt::Key_Delete);
    testing::type(control, text);
  }

  std::vector<std::optional<ApiScope>> reports;
  std::unique_ptr<QWidget> window_;
  PermissionsEditor* editor_ = nullptr;
};

TEST_F(PermissionsEditorTest, APresetShowsItsLabelAndNoJsonEditor) {
  auto* editor = show(ApiScope::userDefault());
  EXPECT_EQ(editor->currentTemplate(), PermTemplate::userDefault);
  // The dropdown's values are the template numbers written as text.
  EXPECT_EQ(editor->select()->value(), QString::number(int(PermTemplate::userDefault)));
  EXPECT_FALSE(editor->editor()->isVisible());
}

TEST_F(PermissionsEditorTest, ChoosingFullThenCustomReportsTheSameSetAndShowsItsText) {
  auto* editor = show(storageOnly());
  EXPECT_TRUE(editor->editor()->isVisible()) << "a set that is no preset opens as Custom";
  EXPECT_EQ(editor->jsonController()->text(), permScopeText(storageOnly()));
  choose("Full");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports.back(), ApiScope::full());
  EXPECT_FALSE(editor->editor()->isVisible());
  // Custom starts from the set in force, here the full one, and not from the storage text shown at
  // the beginning. It is reported again although the set has not changed.
  choose("Custom");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports.back(), ApiScope::full());
  EXPECT_TRUE(editor->editor()->isVisible());
  EXPECT_EQ(editor->jsonController()->text(), permScopeText(ApiScope::full()));
}

TEST_F(PermissionsEditorTest, TextThatIsNoSetReportsNoneAndSaysWhyUntilItIsFixed) {
  auto* editor = show(storageOnly());
  retype("[1]");
  // The stages on the way, such as the empty text and "[", are no sets either, so the checks below
  // hold whichever of them raised the error first.
  ASSERT_TRUE(testing::pumpUntil([&] { return !editor->errorText().isEmpty(); }));
  EXPECT_FALSE(editor->scope());
  ASSERT_FALSE(reports.empty());
  EXPECT_FALSE(reports.back()) << "the owner hears the set is gone";
  retype("{}");
  ASSERT_TRUE(testing::pumpUntil([&] { return editor->errorText().isEmpty(); }));
  // The assert guards the dereference on the next line. "{}" gives a set without areas, which is
  // different from having no set.
  ASSERT_TRUE(editor->scope());
  EXPECT_EQ(*editor->scope(), ApiScope{});
  EXPECT_EQ(editor->jsonController()->text(), "{}") << "the typed text stays";
}

}  // namespace
}  // namespace tandrel::studio
