// Reading a document schema from a document that describes one.

#include "tandrel/documents/schema_document.h"

#include "support/peers/test_document_runtime.h"
#include "tandrel/documents/document_test_schema.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::TestDocumentRuntime;

// The shape of schema documents: a schema of element types, each with
// attributes, child element lists and notes (a tag the reader skips).
VornSchema schemaDocumentSchema() {
  // Every attribute is optional, so this schema does not itself demand the names and types that
  // the malformed cases leave out. Finding those gaps is the reader's job.
  auto text = [](const char* name) {
    return std::make_shared<ValueProperty>(name, SimpleValue::string, std::nullopt, std::nullopt, false);
  };
  auto children = [](const char* name, std::vector<std::string> tags) {
    return std::make_shared<ChildProperty>(name, std::move(tags));
  };
  return VornSchema(
      {
          ElementType("schema", {text("root_tag_name"), children("elements", {"element"})}),
          ElementType("element", {text("tag_name"), text("description"),
                                  children("properties", {"attribute", "child_elements", "note"})}),
          ElementType("attribute", {text("name"), text("type"), text("description")}),
          ElementType("child_elements", {text("name"), text("description"), children("refs", {"element_reference"})}),
          ElementType("element_reference", {text("tag_name")}),
          ElementType("note", {text("name")}),
      },
      "schema");
}

// Builds the JSON for one element to insert; leaves can omit the children.
Json node(const std::string& tag, const Json& attributes, const Json& children = Json::array()) {
  return TestDocumentRuntime::elementNode(tag, attributes, children);
}

class SchemaDocumentTest : public ::testing::Test {
protected:
  // Fills the document through receiveChanges, as if the content came from the runtime, so the
  // schema checks of createChildElement do not apply and malformed trees can be built. Both
  // changes name the root with nullopt: the first sets its tag name, the second inserts the
  // elements at index 0.
  VornDocumentPtr documentWith(const std::string& rootTag, const Json& elements) {
    auto document = VornDocument::create(schemaDocumentSchema(), {});
    document->receiveChanges(TestDocumentRuntime::attributeDelta(
        std::nullopt, Json::array({Json{{"name", "root_tag_name"}, {"value", rootTag}}})));
    document->receiveChanges(TestDocumentRuntime::insertDelta(std::nullopt, 0, elements));
    return document;
  }

  // The tag is fixed to "task", which the reference in the first test relies on.
  static Json taskElement(const Json& properties) {
    return node("element", Json{{"tag_name", "task"}, {"description", "A task"}}, properties);
  }

  // The root tag defaults to "list", so a case must define that element type unless its absence is
  // the point. Only the validation exception is turned into text; any other type escapes and fails
  // the test.
  std::string failureOf(const Json& elements, const std::string& rootTag = "list") {
    auto document = documentWith(rootTag, elements);
    try {
      (void)schemaFromVornSchemaDocument(*document);
    } catch (const VornSchemaValidationException& e) {
      return e.what();
    }
    return "<no error>";
  }

  // Each document needs an installed runtime when it is created, so this member is required even
  // though no test reads it.
  testing::ScopedDocumentRuntime runtime;
};

TEST_F(SchemaDocumentTest, ReadsElementTypesWithTheirPropertiesInOrder) {
  auto document = documentWith(
      "list", Json::array({
                  node("element", Json{{"tag_name", "list"}},
                       Json::array({node("attribute", Json{{"name", "title"}, {"type", "string"}}),
                                    node("child_elements", Json{{"name", "items"}, {"description", "The tasks"}},
                                         Json::array({node("element_reference", Json{{"tag_name", "task"}})}))})),
                  taskElement(Json::array({
                      node("attribute", Json{{"name", "done"}, {"type", "bool"}, {"description", "Finished"}}),
                      node("note", Json{{"name", "skipped"}}),
                      node("attribute", Json{{"name", "weight"}, {"type", "number"}}),
                  })),
              }));
  const VornSchema schema = schemaFromVornSchemaDocument(*document);
  EXPECT_EQ(schema.rootTagName(), "list");
  ASSERT_EQ(schema.elements().size(), 2u);

  const auto& list = schema.element("list");
  ASSERT_EQ(list.properties().size(), 2u);
  const auto* items = list.childProperty();
  // Fatal, since the pointer is dereferenced below.
  ASSERT_TRUE(items);
  EXPECT_EQ(items->name(), "items");
  EXPECT_EQ(items->description(), "The tasks");
  // The reference names "task" before that element type appears in the document, so the order of
  // definition does not matter.
  EXPECT_EQ(items->childTagNames(), std::vector<std::string>{"task"});
  // A child_elements node has nowhere to state an order, so the list is read as unordered.
  EXPECT_FALSE(items->ordered());

  const auto& task = schema.element("task");
  EXPECT_EQ(task.description(), "A task");
  // Three nodes went in and the note was skipped, so weight moves up to index 1.
  ASSERT_EQ(task.properties().size(), 2u);
  // The cast gives null for another kind of property, which the assertion on both pointers catches
  // before they are used.
  const auto* done = dynamic_cast<const ValueProperty*>(task.properties()[0].get());
  const auto* weight = dynamic_cast<const ValueProperty*>(task.properties()[1].get());
  ASSERT_TRUE(done && weight);
  EXPECT_EQ(done->name(), "done");
  // The document's word "bool" maps to SimpleValue::boolean.
  EXPECT_EQ(done->type(), SimpleValue::boolean);
  EXPECT_EQ(done->description(), "Finished");
  // Attribute nodes cannot say that they are required or list allowed values, so both stay off.
  EXPECT_FALSE(done->required());
  EXPECT_FALSE(done->enumeration());
  EXPECT_EQ(weight->type(), SimpleValue::number);
}

TEST_F(SchemaDocumentTest, RefusesMalformedSchemaDocuments) {
  // A valid root type placed in most cases, so that the root lookup succeeds and the failure comes
  // from the second element.
  const Json listType = node("element", Json{{"tag_name", "list"}});
  struct Case {
    const char* name;
    Json elements;
    std::string failure;
  };
  // The first case shows that the name is demanded before the tag is looked at: a note is skipped
  // only if it has one. The last case leaves out listType, so the root tag "list" matches no
  // element type.
  const std::vector<Case> cases = {
      {"note without a name", Json::array({listType, taskElement(Json::array({node("note", Json::object())}))}),
       "An attribute is missing a name"},
      {"attribute without a name",
       Json::array({listType, taskElement(Json::array({node("attribute", Json{{"type", "string"}})}))}),
       "An attribute is missing a name"},
      {"attribute of another type",
       Json::array({listType, taskElement(Json::array({node("attribute", Json{{"name", "at"}, {"type", "date"}})}))}),
       "Property attribute of element task has an invalid type. Must be string, number, or bool"},
      {"empty child element list",
       Json::array({listType, taskElement(Json::array({node("child_elements", Json{{"name", "kids"}})}))}),
       "child_elements must contain at least one element_reference"},
      {"element type without a tag", Json::array({listType, node("element", Json::object())}),
       "An element is missing a tag_name"},
      {"root type not defined", Json::array({taskElement(Json::array())}), "list was not found in tags"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.elements), c.failure) << c.name;
}

// The shared test schema has "thread" as its root, not "schema", and an empty document of it is
// already refused.
TEST_F(SchemaDocumentTest, RefusesADocumentThatIsNotASchema) {
  auto document = VornDocument::create(testing::documentTestSchema(), {});
  // The inner catch compares the message and rethrows, so the outer macro still sees the exception
  // and can match its type. Without the rethrow it would report that nothing was thrown.
  EXPECT_THROW(
      {
        try {
          (void)schemaFromVornSchemaDocument(*document);
        } catch (const VornSchemaValidationException& e) {
          EXPECT_STREQ(e.what(), "Document must be a schema");
          throw;
        }
      },
      VornSchemaValidationException);
}

}  // namespace
}  // namespace tandrel
