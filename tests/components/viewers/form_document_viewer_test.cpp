/*
 * Feeds form documents to a viewer in a shown window and reads back its card, its fields and their
 * errors. Tests fill the document's root and then call open(), while later additions reach the
 * same viewer live. The runtime records outgoing calls, so a test can show that filling in a field
 * sends nothing to the document.
 */
#include "components/viewers/form_document_viewer.h"

#include "components/ui/badge.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"
#include "support/viewer_documents.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::addElements;

// Members are destroyed in reverse order, so `window`, which owns the viewer as its child, goes
// before the document and the runtime that the viewer works on.
class FormDocumentViewerTest : public ::testing::Test {
protected:
  FormDocumentViewerTest() {
    document = testing::openViewerDocument();
    window.resize(700, 700);
    window.show();
  }
  FormDocumentViewer& open() {
    viewer = new FormDocumentViewer(document, &window);
    viewer->setGeometry(window.rect());
    viewer->show();
    return *viewer;
  }
  // Compared before and after a step, so whatever was sent while the document was being filled
  // does not matter.
  [[nodiscard]] std::size_t sentChanges() const { return runtime->callsOf("sendChanges").size(); }

  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document;
  QWidget window;
  FormDocumentViewer* viewer = nullptr;
};

TEST_F(FormDocumentViewerTest, ARootWithoutFieldsShowsNothingNotEvenItsTitle) {
  document->root()->setAttribute("title", "Survey");
  open();
  EXPECT_FALSE(viewer->showsCard());
  EXPECT_TRUE(findDescendants<QLabel>(viewer).empty());
}

TEST_F(FormDocumentViewerTest, FieldsByTagWithErrorsInPlaceAndNothingWrittenBack) {
  document->root()->setAttribute("title", "Survey");
  addElements(document->root(), Json::parse(R"([
    {"input": {"label": "Name", "description": "Your full name"}},
    {"heading": {"text": "not a field"}},
    {"select": {"label": "Colour", "children": [
      {"option": {"value": "r", "text": "Red"}}, {"option": {"text": "No value"}}]}},
    {"select": {"label": "Broken", "children": [{"option": {"value": "x"}}]}}
  ])"));
  open();
  ASSERT_TRUE(viewer->showsCard());
  EXPECT_EQ(findDescendant<Card>(viewer)->titleLabel()->text(), "Survey");
  const auto fields = viewer->fields();
  // Four elements give four fields: the heading and the broken select keep their places as fields
  // that carry an error, so the indexes below match the order in the JSON.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_TRUE(dynamic_cast<TextFormField*>(fields[0]->content()));
  EXPECT_EQ(fields[1]->errorText(), "Unexpected form field type");
  auto* select = dynamic_cast<SelectFormField*>(fields[2]->content());
  ASSERT_TRUE(select);
  EXPECT_EQ(fields[3]->errorText(), "A select option needs a text");
  bool labelled = false;
  for (auto* label : findDescendants<QLabel>(fields[0])) labelled |= label->text() == "Name";
  EXPECT_TRUE(labelled);

  // Choosing shows the option's value, not its text, and writes nothing.
  const auto before = sentChanges();
  const auto& options = select->select()->options();
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].label, "Red");
  // A missing value becomes an empty string and the option stays; a missing text, as in "Broken",
  // is what turns the whole select into an error.
  EXPECT_EQ(options[1].value, "");
  select->select()->setValue(QString("r"));
  auto* shown = findDescendant<QLabel>(select->select()->button());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text(), "r");
  EXPECT_EQ(sentChanges(), before);

  // A new field appears live; what was typed in the others stays.
  auto* input = static_cast<TextFormField*>(fields[0]->content());
  input->lineEdit()->setText("Ada");
  addElements(document->root(), Json::parse(R"([{"input": {"label": "Email"}}])"));
  const auto after = viewer->fields();
  ASSERT_EQ(after.size(), 5u);
  // The same object, not just an equal one: a rebuilt field would lose the text typed into its
  // line edit.
  EXPECT_EQ(after[0], fields[0]);
  EXPECT_EQ(static_cast<TextFormField*>(after[0]->content())->lineEdit()->text(), "Ada");
}

}  // namespace
}  // namespace tandrel::studio
