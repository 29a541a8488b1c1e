// Applying the runtime's change deltas to a document's mirror tree.

#include "tandrel/documents/document.h"

#include "core/errors.h"
#include "support/peers/test_document_runtime.h"
#include "tandrel/documents/document_test_schema.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::TestDocumentRuntime;

// Feeds hand-written deltas to a document and checks the tree, the id index and the notifications
// that result. Deltas enter through `receiveChanges`; the fixture counts document notifications
// and stores every published delta, so a test can tell an applied delta from a failed one.
// Elements are found again by "$id", which is why this helper sets one on the nodes it builds.
Json node(const std::string& tag, const std::string& id, const Json& children = Json::array()) {
  return TestDocumentRuntime::elementNode(tag, Json{{"$id", id}}, children);
}

// `runs` is JSON text and is not checked here, so a test can put in entries that are not valid
// runs.
Json textNode(const char* runs) { return Json{{"text", Json{{"delta", Json::parse(runs)}}}}; }

class DocumentDeltaTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Cleared by hand because `AFailedDeltaStopsWhereItFailed` calls SetUp again for each case on
    // the same fixture object.
    documentNotifications = 0;
    published.clear();
    document = VornDocument::create(testing::documentTestSchema(), {});
    documentChanges = document->addListener([this] { ++documentNotifications; });
    stream = document->listenChanges([this](const Json& delta) { published.push_back(delta); });
  }

  // Inserts children under the root (or under `parent`) at the end.
  void insert(const Json& nodes, const std::optional<std::string>& parent = std::nullopt) {
    // An unknown parent stops this helper but not the calling test, as a fatal assertion only
    // returns from its own function. The current child count is used as the position, which makes
    // the insert an append.
    auto target = parent ? document->root()->getNodeByID(*parent) : document->root();
    ASSERT_TRUE(target);
    document->receiveChanges(TestDocumentRuntime::insertDelta(parent, target->children().size(), nodes));
  }

  [[nodiscard]] std::vector<std::string> childIds(const VornElementPtr& element) const {
    std::vector<std::string> ids;
    // "?" marks a child without an id. Use this on parents whose children are all elements.
    for (const auto& child : element->children()) ids.push_back(child->asElement()->id().value_or("?"));
    return ids;
  }

  // Declared first so that it is destroyed last, after the subscriptions and the document.
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document;
  int documentNotifications = 0;
  std::vector<Json> published;
  Subscription documentChanges;
  Subscription stream;
};

TEST_F(DocumentDeltaTest, RootStartsEmptyWithoutAnId) {
  const auto& root = document->root();
  EXPECT_EQ(root->tagName(), "thread");
  // Compares addresses: the root refers to the schema's own type object, not to an equal copy.
  EXPECT_EQ(&root->type(), &document->schema().root());
  EXPECT_EQ(root->attributes(), Json::object());
  EXPECT_EQ(root->id(), std::nullopt);
  EXPECT_EQ(root->parent(), nullptr);
  EXPECT_EQ(root->document(), document);
  EXPECT_EQ(document->root(), root);
}

TEST_F(DocumentDeltaTest, InsertsNestedNodes) {
  insert(Json::array({node("message", "m1", Json::array({node("text", "t1", Json::array({textNode(
                                                                                   R"([{"insert": "hi"}, 3])")}))})),
                      node("event", "e1")}));
  const auto& root = document->root();
  EXPECT_EQ(childIds(root), (std::vector<std::string>{"m1", "e1"}));
  auto message = root->getNodeByID("m1");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->parent(), root);
  auto text = root->getNodeByID("t1");
  ASSERT_TRUE(text && text->textNode());
  EXPECT_EQ(text->textNode()->text(), "hi");
  EXPECT_EQ(text->textNode()->runs().size(), 1u);  // entries that are not maps are dropped
  EXPECT_EQ(text->textNode()->parent(), text);
  // m1, t1 and e1. The root has no id and the text node is not an element, so neither is counted.
  EXPECT_EQ(document->indexedElementCount(), 3u);
  // Three elements and a text node came in, but a delta notifies the document once.
  EXPECT_EQ(documentNotifications, 1);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["elements"][0]["insert"][1], node("event", "e1"));
}

TEST_F(DocumentDeltaTest, RetainDeleteInsertOverChildren) {
  insert(Json::array({node("event", "A"), node("event", "B"), node("event", "C"), node("event", "D")}));
  auto b = document->root()->getNodeByID("B");
  // The entries move one position through the children: keep A, remove B and C, then put X where
  // they were, before D.
  document->receiveChanges(Json::parse(R"({"root": true, "elements": [{"retain": 1}, {"delete": 2},
      {"insert": [{"element": {"tagName": "event", "attributes": {"$id": "X"}}}]}],
      "attributes": {"set": [], "delete": []}})"));
  EXPECT_EQ(childIds(document->root()), (std::vector<std::string>{"A", "X", "D"}));
  // Removed nodes leave the tree and the index; a view may still hold them.
  EXPECT_EQ(document->root()->getNodeByID("B"), nullptr);
  EXPECT_EQ(document->root()->getNodeByID("C"), nullptr);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->parent(), nullptr);
  // A removed element is still the root of its own subtree, so it finds itself.
  EXPECT_EQ(b->getNodeByID("B"), b);
  EXPECT_EQ(document->indexedElementCount(), 3u);
  // "retain" may come together with "insert" or "delete".
  document->receiveChanges(Json::parse(R"({"root": true, "elements": [{"retain": 2, "delete": 1},
      {"retain": 0, "insert": [{"element": {"tagName": "event"}}]}], "attributes": {"set": [], "delete": []}})"));
  // In one entry the retain comes first: the position passes A and X, then D is deleted. The
  // position carries over, so the next insert lands at the end, and its element has no id.
  EXPECT_EQ(childIds(document->root()), (std::vector<std::string>{"A", "X", "?"}));
}

TEST_F(DocumentDeltaTest, AttributeSetsNotifyTheTargetOncePerEntry) {
  insert(Json::array({node("event", "e1")}));
  auto event = document->root()->getNodeByID("e1");
  int targetNotifications = 0;
  auto sub = event->addListener([&] { ++targetNotifications; });
  // Forgets the notification of the insert above.
  documentNotifications = 0;

  document->receiveChanges(TestDocumentRuntime::attributeDelta(
      "e1", Json::parse(R"([{"name": "done", "value": true}, {"name": "note", "value": {"a": [1]}}])")));
  EXPECT_EQ(targetNotifications, 2);
  EXPECT_EQ(documentNotifications, 1);
  EXPECT_EQ(event->attributes(), Json::parse(R"({"$id": "e1", "done": true, "note": {"a": [1]}})"));
  EXPECT_EQ(*event->getAttribute("note"), Json::parse(R"({"a": [1]})"));
  EXPECT_EQ(event->getAttribute("missing"), nullptr);

  document->receiveChanges(TestDocumentRuntime::attributeDelta(
      "e1", Json::parse(R"([{"name": "note", "value": null}])"), Json::parse(R"(["done", "never-set"])")));
  // Two from before, one for the set and two for the deletes; deleting a name that was never set
  // notifies as well.
  EXPECT_EQ(targetNotifications, 5);
  EXPECT_EQ(documentNotifications, 2);
  EXPECT_EQ(event->attributes(), Json::parse(R"({"$id": "e1", "note": null})"));
  // An attribute set to null is present and holds null, while a missing one gives a null pointer.
  ASSERT_NE(event->getAttribute("note"), nullptr);
  EXPECT_TRUE(event->getAttribute("note")->is_null());

  // The root as a target.
  document->receiveChanges(TestDocumentRuntime::attributeDelta(std::nullopt, Json::parse(R"([{"name": "title"}])")));
  // A set entry without a value stores null.
  EXPECT_EQ(document->root()->attributes(), Json::parse(R"({"title": null})"));
}

TEST_F(DocumentDeltaTest, TextDeltasGoToTheTextNode) {
  insert(Json::array({node("message", "m1", Json::array({node("text", "t1", Json::array({textNode("[]")}))}))}));
  int textNotifications = 0;
  auto text = document->root()->getNodeByID("t1");
  auto sub = text->addListener([&] { ++textNotifications; });
  document->receiveChanges(TestDocumentRuntime::textDelta("t1", Json::parse(R"([{"insert": "Hi", "attributes": {"b": 1}}])")));
  EXPECT_EQ(text->textNode()->runsJson(), Json::parse(R"([{"insert": "Hi", "attributes": {"b": 1}}])"));
  EXPECT_EQ(textNotifications, 0);  // text changes notify the document only
  // One for the insert and one for the text delta.
  EXPECT_EQ(documentNotifications, 2);

  // The inner catch checks the message, then rethrows so that the outer macro still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          document->receiveChanges(TestDocumentRuntime::textDelta("m1", Json::parse(R"([{"insert": "x"}])")));
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "Node is not a text node: message");
          throw;
        }
      },
      Error);
  // An empty text list changes nothing, whatever the target.
  document->receiveChanges(TestDocumentRuntime::textDelta("m1", Json::array()));
}

TEST_F(DocumentDeltaTest, AFailedDeltaStopsWhereItFailed) {
  struct Case {
    const char* delta;
    const char* error;
  };
  // Each delta first inserts "ok" and then fails at a later step. In the fourth, the position is
  // already past "ok" and no child is left to delete. The last shows that elements are applied
  // before attributes, and that the "delete" list is required even when there is nothing to
  // remove.
  const Case cases[] = {
      {R"({"root": true, "elements": [{"insert": [{"element": {"tagName": "event", "attributes": {"$id": "ok"}}},
          {"bogus": {}}]}], "attributes": {"set": [], "delete": []}})",
       "Unsupported element delta"},
      {R"({"root": true, "elements": [{"insert": [{"element": {"tagName": "event", "attributes": {"$id": "ok"}}},
          {"element": {"tagName": "nope"}}]}], "attributes": {"set": [], "delete": []}})",
       "Tag is not in schema: nope"},
      {R"({"root": true, "elements": [{"insert": [{"element": {"tagName": "event", "attributes": {"$id": "ok"}}},
          {"element": {"tagName": "message", "children": [{"other": 1}]}}]}], "attributes": {"set": [], "delete": []}})",
       "Unsupported node type"},
      {R"({"root": true, "elements": [{"insert": [{"element": {"tagName": "event", "attributes": {"$id": "ok"}}}]},
          {"delete": 2}], "attributes": {"set": [], "delete": []}})",
       "Element delta deletes beyond the children"},
      {R"({"root": true, "elements": [{"insert": [{"element": {"tagName": "event", "attributes": {"$id": "ok"}}}]}],
          "attributes": {"set": [{"name": "title", "value": 1}]}})",
       "for key 'delete'"},
  };
  for (const auto& c : cases) {
    // Starts each case with a new document and cleared counters, so an "ok" left by the case
    // before cannot make this one pass.
    SetUp();
    try {
      document->receiveChanges(Json::parse(c.delta));
      ADD_FAILURE() << "no error: " << c.delta;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    // What came before the failure stays; nobody hears of the delta.
    EXPECT_TRUE(document->root()->getNodeByID("ok")) << c.error;
    // Listeners are told after the whole delta has been applied, so a failure halfway leaves a
    // changed tree that nobody was told about.
    EXPECT_EQ(documentNotifications, 0) << c.error;
    EXPECT_TRUE(published.empty()) << c.error;
  }
}

TEST_F(DocumentDeltaTest, AMissingTargetFailsOnlyWhenItMustChange) {
  // With nothing to set or delete the target is never needed, yet the delta still counts as
  // received and notifies.
  document->receiveChanges(TestDocumentRuntime::attributeDelta("ghost", Json::array()));
  EXPECT_EQ(documentNotifications, 1);
  try {
    document->receiveChanges(TestDocumentRuntime::attributeDelta("ghost", Json::parse(R"([{"name": "a", "value": 1}])")));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Node not found: ghost");
  }
  // An insert needs its target even when the list of nodes is empty.
  EXPECT_THROW(document->receiveChanges(TestDocumentRuntime::insertDelta("ghost", 0, Json::array())), Error);
  // Without "root", "target" must be there.
  EXPECT_THROW(document->receiveChanges(Json::parse(R"({"elements": [], "attributes": {"set": [], "delete": []}})")),
               TypeError);
  EXPECT_THROW(document->receiveChanges(Json::parse(R"({"root": true, "attributes": {"set": [], "delete": []}})")),
               TypeError);
  // Still the one from the first delta; the four failures added none.
  EXPECT_EQ(documentNotifications, 1);
}

TEST_F(DocumentDeltaTest, FindsNodesInTheSubtreeOnly) {
  insert(Json::array({node("message", "m1", Json::array({node("text", "t1")})), node("message", "m2")}));
  auto m1 = document->root()->getNodeByID("m1");
  auto m2 = document->root()->getNodeByID("m2");
  EXPECT_EQ(m1->getNodeByID("t1")->id(), "t1");
  EXPECT_EQ(m2->getNodeByID("t1"), nullptr);
  EXPECT_EQ(m2->getNodeByID("m1"), nullptr);
  // An element belongs to its own subtree.
  EXPECT_EQ(m1->getNodeByID("m1"), m1);
  EXPECT_EQ(document->root()->getElementsByTagName("message").size(), 2u);
  EXPECT_TRUE(m1->getElementsByTagName("image").empty());
}

TEST_F(DocumentDeltaTest, IdChangesAndDuplicatesKeepLookupsRight) {
  // The second "a" is nested inside "b", so the two can be told apart by tag and by where the
  // search starts.
  insert(Json::array({node("event", "a"), node("message", "b", Json::array({node("image", "a")}))}));
  // Two elements share "a": the first in document order wins.
  auto first = document->root()->getNodeByID("a");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tagName(), "event");
  // Searching from "b" leaves out the event, although it comes first in the document.
  EXPECT_EQ(document->root()->getNodeByID("b")->getNodeByID("a")->tagName(), "image");
  // Removes the event at position 0. The index must have kept the other "a", or the next lookup
  // would find nothing.
  document->receiveChanges(Json::parse(R"({"root": true, "elements": [{"delete": 1}], "attributes": {"set": [], "delete": []}})"));
  EXPECT_EQ(document->root()->getNodeByID("a")->tagName(), "image");

  // Setting or removing "$id" moves the element in the index.
  document->receiveChanges(TestDocumentRuntime::attributeDelta("b", Json::parse(R"([{"name": "$id", "value": "renamed"}])")));
  // The old id must stop matching as soon as the new one is set.
  EXPECT_EQ(document->root()->getNodeByID("b"), nullptr);
  EXPECT_EQ(document->root()->getNodeByID("renamed")->tagName(), "message");
  document->receiveChanges(TestDocumentRuntime::attributeDelta("renamed", Json::array(), Json::parse(R"(["$id"])")));
  EXPECT_EQ(document->root()->getNodeByID("renamed"), nullptr);
  // The root can be given an id too.
  document->receiveChanges(TestDocumentRuntime::attributeDelta(std::nullopt, Json::parse(R"([{"name": "$id", "value": "r"}])")));
  EXPECT_EQ(document->root()->getNodeByID("r"), document->root());
  EXPECT_EQ(document->root()->id(), "r");
  // An id that is not text is no id.
  document->receiveChanges(TestDocumentRuntime::attributeDelta("r", Json::parse(R"([{"name": "$id", "value": 7}])")));
  // The delta still finds the root by "r"; afterwards the attribute holds 7 and the root counts as
  // having no id.
  EXPECT_EQ(document->root()->id(), std::nullopt);
}

TEST_F(DocumentDeltaTest, ChangeStreamListenersMayLeave) {
  // Declared before it is assigned so that the callback can cancel its own subscription through
  // the reference.
  Subscription second;
  int secondCalls = 0;
  second = document->listenChanges([&](const Json&) {
    ++secondCalls;
    second.cancel();
  });
  document->receiveChanges(TestDocumentRuntime::attributeDelta(std::nullopt, Json::array()));
  document->receiveChanges(TestDocumentRuntime::attributeDelta(std::nullopt, Json::array()));
  EXPECT_EQ(secondCalls, 1);
  // The fixture's listener gets both deltas, so a listener leaving in the middle of a delivery
  // does not disturb the others.
  EXPECT_EQ(published.size(), 2u);
}

}  // namespace
}  // namespace tandrel
