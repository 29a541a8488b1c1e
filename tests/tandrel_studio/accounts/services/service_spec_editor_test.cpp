/*
 * Drives the YAML editors for service specifications and service templates, after first checking
 * the text they start from. Edits go in as key presses or through the controller, and the
 * callbacks collect the specifications that read and a validity flag per edit. The results of an
 * edit can arrive later, so the tests pump events until the expected state shows before they
 * compare. The specification editor keeps the last one that read while the text is broken; the
 * template editor passes the text on without judging it.
 */
#include "tandrel_studio/accounts/services/service_spec_editor.h"

#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/ui/badge.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel_studio/tabs/tabs.h"
#include "yaml/load_yaml.h"
#include "yaml/yaml_writer.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Has an id, a container and a port, so that a round trip through YAML covers more than the
// required head.
ServiceSpec notebookSpec() {
  return ServiceSpec::fromJson(Json::parse(R"({"version":"v1","kind":"Service","id":"svc-1",
      "metadata":{"name":"notebook","annotations":{}},"container":{"image":"registry.test/notebook:1"},
      "ports":[{"num":8888,"type":"http","endpoints":[]}]})"));
}

// Both lists are declared before the window, so they outlive the editor whose callbacks write to
// them.
class ServiceSpecEditorTest : public ::testing::Test {
protected:
  // Builds a fresh window and editor; an earlier editor is destroyed with its window. The two
  // callbacks append to the same lists after a second call, as nothing is cleared here.
  ServiceSpecEditor* show(ServiceSpec spec, bool readOnly = false, std::optional<QString> error = std::nullopt) {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    ServiceSpecEditorParams params;
    params.spec = std::move(spec);
    params.readOnly = readOnly;
    params.errorText = std::move(error);
    params.onChanged = [this](const ServiceSpec& reported) { reports.push_back(reported); };
    params.onValidity = [this](bool valid) { validity.push_back(valid); };
    editor_ = new ServiceSpecEditor(std::move(params));
    layout->addWidget(editor_);
    window_->resize(900, 600);
    window_->show();
    QApplication::processEvents();
    return editor_;
  }
  // Looked up on each call, so the helpers type into the editor of the latest show().
  QsciScintilla* control() const { return editor_->editor()->control(); }
  // Puts the cursor at the end of the text and types there.
  void typeAtEnd(const QString& text) {
    // The click is for the focus and may put the cursor anywhere in the text, so Ctrl+End has to
    // follow it.
    testing::click(control());
    testing::pressKey(control(), Qt::Key_End, Qt::ControlModifier);
    testing::type(control(), text);
  }
  // Deleting and then typing makes many edits, starting with the empty text, so validity can
  // change several times before the last character.
  void retype(const QString& text) {
    testing::click(control());
    testing::pressKey(control(), Qt::Key_A, Qt::ControlModifier);
    testing::pressKey(control(), Qt::Key_Delete);
    if (!text.isEmpty()) testing::type(control(), text);
  }

  std::vector<ServiceSpec> reports;
  std::vector<bool> validity;
  std::unique_ptr<QWidget> window_;
  ServiceSpecEditor* editor_ = nullptr;
};

TEST(ServiceSpecYaml, TheFirstTextStartsWithVersionAndKindAndReadsBackAsTheSpecification) {
  ServiceSpec blank;
  const QString text = serviceSpecYaml(blank);
  // A blank specification has no id, so metadata follows kind directly. With an id, as below, the
  // id line comes between them.
  EXPECT_TRUE(text.startsWith("version: v1\nkind: Service\nmetadata:\n")) << text.toStdString();
  EXPECT_EQ(ServiceSpec::fromYaml(text.toStdString()), blank);
  const QString withId = serviceSpecYaml(notebookSpec());
  EXPECT_TRUE(withId.startsWith("version: v1\nkind: Service\nid: svc-1\nmetadata:\n")) << withId.toStdString();
  EXPECT_EQ(ServiceSpec::fromYaml(withId.toStdString()), notebookSpec());
  // Written out and read back, the blank template still has its empty name and image, so the user
  // sees the fields to fill in.
  const Json blankTemplate = loadYamlAsJson(dumpYaml(blankServiceTemplateSpec().toJson()));
  EXPECT_EQ(blankTemplate["version"], "v1");
  EXPECT_EQ(blankTemplate["kind"], "ServiceTemplate");
  EXPECT_EQ(blankTemplate["metadata"]["name"], "");
  EXPECT_EQ(blankTemplate["container"]["image"], "");
}

TEST_F(ServiceSpecEditorTest, OnlyTextsThatReadAreReportedAndValidityFollowsEveryEdit) {
  auto* editor = show(notebookSpec());
  EXPECT_EQ(editor->controller()->text(), serviceSpecYaml(notebookSpec()));
  EXPECT_TRUE(reports.empty()) << "filling the text in reports nothing";
  EXPECT_FALSE(editor->parseAlert()->isVisible());
  EXPECT_FALSE(editor->errorAlert()->isVisible());
  EXPECT_EQ(editor->tabs()->params().tabs.size(), 1u);

  // The bracket opens a list that is never closed, so the text stays unreadable whatever is typed
  // after it on that line.
  typeAtEnd("\nbroken: [");
  ASSERT_TRUE(testing::pumpUntil([&] { return editor->parseAlert()->isVisible(); }));
  EXPECT_FALSE(validity.back());
  // Counted only now, because the stages before the bracket may have read and been reported.
  const std::size_t readBefore = reports.size();
  const std::size_t editsBefore = validity.size();
  typeAtEnd("a, b");
  // "a, b" is four characters, counting the comma and the space, so four more flags are due, and
  // the next check wants none of them true.
  ASSERT_TRUE(testing::pumpUntil([&] { return validity.size() == editsBefore + 4; }));
  EXPECT_EQ(std::count(validity.begin() + long(editsBefore), validity.end(), true), 0);
  EXPECT_EQ(reports.size(), readBefore) << "a text that does not read is never reported";
  EXPECT_TRUE(editor->parseAlert()->title().startsWith("Error on ")) << editor->parseAlert()->title().toStdString();
  EXPECT_EQ(editor->parseAlert()->variant(), InlineAlert::Variant::primary);
  EXPECT_EQ(editor->spec(), notebookSpec()) << "the last specification that read stays";

  retype("version: v1\nkind: Service\nmetadata:\n  name: renamed\n");
  ASSERT_TRUE(testing::pumpUntil([&] { return !editor->parseAlert()->isVisible(); }));
  EXPECT_TRUE(validity.back());
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().metadata.name, "renamed");
  EXPECT_FALSE(reports.back().id) << "what is shown is what is reported: the id was typed away";

  // An empty text does not read either: the editor turns invalid but keeps the renamed
  // specification.
  retype("");
  ASSERT_TRUE(testing::pumpUntil([&] { return editor->parseAlert()->isVisible(); }));
  EXPECT_FALSE(validity.back());
  EXPECT_EQ(editor->spec().metadata.name, "renamed");
}

TEST_F(ServiceSpecEditorTest, BadTextsShowTheReadersMessageUnderTheEditor) {
  auto* editor = show(notebookSpec());
  // An empty `start` means that any message will do. The cases cover a tab as indentation, two
  // documents, a key that is no text, a root that is a list or a plain text, an empty text and a
  // port that is no number. In the last one each level repeats the one before ten times: `a` has
  // 10 values, `b` 100, and `g` would have ten million.
  const struct {
    const char* text;
    const char* start;
  } cases[] = {
      {"version: v1\nmetadata:\n\tname: x\n", "Error on "},
      {"metadata:\n  name: a\n---\nmetadata:\n  name: b\n", "Error on "},
      {"metadata:\n  name: a\n1: one\n", "Error on "},
      {"- metadata\n", ""},
      {"just text\n", ""},
      {"", ""},
      {"metadata:\n  name: a\nports:\n  - num: abc\n", ""},
      {"a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
       "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
       "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
       "g: [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]\n",
       "Error on "},
  };
  for (const auto& c : cases) {
    // Cleared so that the wait below ends on the flag for this text and not on one left from the
    // case before.
    validity.clear();
    // Replaces the whole text at once, so no half-typed stages add flags of their own.
    editor->controller()->setText(QString::fromUtf8(c.text));
    ASSERT_TRUE(testing::pumpUntil([&] { return !validity.empty(); })) << c.text;
    EXPECT_FALSE(validity.back()) << c.text;
    EXPECT_TRUE(editor->parseAlert()->isVisible()) << c.text;
    const QString shown = editor->parseAlert()->title();
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.start))) << c.text << " -> " << shown.toStdString();
    // Needed beside the check above, since any text starts with an empty one.
    EXPECT_FALSE(shown.isEmpty()) << c.text;
    // A message of n lines has n - 1 line breaks.
    EXPECT_LE(shown.count('\n'), ServiceSpecEditor::kParseErrorLines - 1);
  }
  editor->controller()->setText("metadata:\n  name: a\nports:\n  - num: abc\n");
  ASSERT_TRUE(testing::pumpUntil([&] { return editor->parseErrorText().contains("Invalid PortNum value: abc"); }))
      << editor->parseErrorText().toStdString();
  // Covers all the texts set above, as the reports were never cleared.
  EXPECT_TRUE(reports.empty());
}

TEST_F(ServiceSpecEditorTest, ChoosingTheYamlTabStartsTheTextAfreshFromTheLastSpecificationThatRead) {
  auto* editor = show(notebookSpec());
  // The text read once "kept" was complete, and that specification is held. The bracket at the end
  // then breaks the text, with a comment line in between that no specification can hold.
  retype("version: v1\nkind: Service\nmetadata:\n  name: kept\n# a comment\nbroken: [");
  ASSERT_TRUE(testing::pumpUntil([&] { return editor->parseAlert()->isVisible(); }));
  // Choosing the tab swaps the controller for another one, so this pointer is only compared and
  // never followed.
  const auto* before = editor->controller();
  testing::click(editor->yamlTab());
  ASSERT_TRUE(testing::pumpUntil([&] { return editor->controller() != before; }));
  EXPECT_EQ(editor->controller()->text(), serviceSpecYaml(editor->spec()));
  EXPECT_EQ(editor->spec().metadata.name, "kept") << "the last read specification, typed before the error";
  EXPECT_FALSE(editor->controller()->text().contains("comment"));
  EXPECT_FALSE(editor->parseAlert()->isVisible());
  EXPECT_TRUE(editor->isValid());
  EXPECT_TRUE(validity.back()) << "the owner learns that the text reads again";
  // The text widget must have moved to the new controller too; otherwise typing would go on in the
  // old text.
  EXPECT_EQ(editor->editor()->controller(), editor->controller());
}

TEST_F(ServiceSpecEditorTest, AReadOnlyEditorTakesNoEditsAndShowsTheOwnersFailureAboveTheParseError) {
  auto* editor = show(notebookSpec(), true, QString("Update failed\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
  typeAtEnd("\nname: typed");
  // Lets queued work finish first. Without it the text could look unchanged only because an edit
  // had not arrived yet.
  testing::runQueued();
  EXPECT_EQ(editor->controller()->text(), serviceSpecYaml(notebookSpec()));
  EXPECT_TRUE(reports.empty());
  ASSERT_TRUE(editor->errorAlert()->isVisible());
  EXPECT_EQ(editor->errorAlert()->variant(), InlineAlert::Variant::destructive);
  // Ten lines were given and the last two are cut.
  EXPECT_EQ(editor->errorAlert()->title(), "Update failed\n2\n3\n4\n5\n6\n7\n8") << "at most eight lines";
  EXPECT_LT(editor->errorAlert()->geometry().bottom(), editor->tabs()->geometry().top());

  // Both alerts at once: the owner's above the tabs, the reader's under the text.
  show(notebookSpec(), false, QString("Update failed"));
  // The second show() destroyed the first window, so `editor` points to nothing by now and the
  // rest goes through editor_.
  retype("metadata: [");
  ASSERT_TRUE(testing::pumpUntil([&] { return editor_->parseAlert()->isVisible(); }));
  EXPECT_TRUE(editor_->errorAlert()->isVisible());
  EXPECT_GT(editor_->parseAlert()->geometry().top(), editor_->editor()->geometry().bottom());
  // The owner can take its message back later, and the alert disappears with it.
  editor_->setErrorText(std::nullopt);
  EXPECT_FALSE(editor_->errorAlert()->isVisible());
}

TEST(ServiceTemplateSpecEditorTest, StartsWithTheBlankTemplateAndReportsEveryKeystrokeReadOrNot) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  std::vector<QString> reports;
  // The callback gets the raw text, not a parsed template, so reading it is left to the owner.
  auto* editor = new ServiceTemplateSpecEditor([&](const QString& text) { reports.push_back(text); });
  layout->addWidget(editor);
  window.resize(800, 500);
  window.show();
  QApplication::processEvents();
  const QString first = editor->controller()->text();
  EXPECT_TRUE(first.startsWith("version: v1\nkind: ServiceTemplate\n")) << first.toStdString();
  EXPECT_TRUE(reports.empty());
  auto* control = editor->editor()->control();
  testing::click(control);
  testing::pressKey(control, Qt::Key_End, Qt::ControlModifier);
  testing::type(control, "x: [");
  // Waits for at least four, so that a surplus report is caught by the exact count below. "x: ["
  // is four key presses: x, colon, space and bracket.
  ASSERT_TRUE(testing::pumpUntil([&] { return reports.size() >= 4; }));
  EXPECT_EQ(reports.back(), first + "x: [") << "the whole text, also when it does not read";
  EXPECT_EQ(reports.size(), 4u) << "one report per keystroke";
}

}  // namespace
}  // namespace tandrel::studio
