// Local edits as change messages, the JSON forms of a document, and the
// runtime slot.

#include "tandrel/documents/document.h"

#include "core/errors.h"
#include "support/node_process.h"
#include "support/peers/test_document_runtime.h"
#include "support/test_support.h"
#include "tandrel/documents/document_test_schema.h"
#include "tandrel/documents/runtime.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::TestDocumentRuntime;

// Lowercase hex only: the third group must start with 4 and the fourth with 8, 9, a or b, so an
// uppercase or braced UUID does not match.
bool isUuidV4(const std::string& text) {
  static const QRegularExpression pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return pattern.match(QString::fromStdString(text)).hasMatch();
}

// Gives each test its own test runtime, one document made from the shared schema, and the payloads
// handed to that document's sync sender. Tests edit through the document's elements, then compare
// what the runtime recorded with what the elements now show.
class DocumentElementTest : public ::testing::Test {
protected:
  // Runs after the members are constructed, so the runtime is already installed when create needs
  // one. The callback captures this, which ties the sender to the fixture's lifetime.
  void SetUp() override {
    document = VornDocument::create(testing::documentTestSchema(),
                                    [this](const std::string& payload) { payloads.push_back(payload); });
  }

  // Parses the recorded calls afresh on each use, so a later call also sees edits made since.
  // Creations count too: after one createChildElement, the first setAttribute is at index 1.
  [[nodiscard]] std::vector<Json> sentMessages() const {
    std::vector<Json> out;
    for (const auto& call : runtime->callsOf("sendChanges")) out.push_back(Json::parse(call.argument));
    return out;
  }

  // Turns a missing exception into a text that no expected message equals, so a call that wrongly
  // succeeds fails the comparison instead of passing unnoticed.
  std::string errorOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no error>";
  }

  // Must stay declared before document: members are destroyed in reverse order, so the fixture
  // lets go of its document while the runtime still exists.
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document;
  std::vector<std::string> payloads;
};

TEST_F(DocumentElementTest, CreatingADocumentRegistersIt) {
  EXPECT_TRUE(isUuidV4(document->documentID())) << document->documentID();
  ASSERT_EQ(runtime->callsOf("registerDocument").size(), 1u);
  EXPECT_EQ(runtime->callsOf("registerDocument")[0].documentId, document->documentID());
  EXPECT_NE(VornDocument::create(testing::documentTestSchema(), {})->documentID(), document->documentID());
  EXPECT_FALSE(document->isSynced());
  // Creating a document is not enough to finish its first sync; the result stays pending as no
  // sync message has arrived.
  EXPECT_FALSE(document->synced().isDone());
}

TEST_F(DocumentElementTest, CreateChildElementSendsOneChangeAndReturnsTheReportedChild) {
  const auto& root = document->root();
  auto message = root->createChildElement("message", Json::parse(R"({"author": "ana", "state": "sent"})"));
  ASSERT_TRUE(message);

  const auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 1u);
  // The caller passed no id, so this one was generated during the call. The same value has to
  // appear in the sent message and on the returned element.
  const auto id = message->id().value_or("");
  EXPECT_TRUE(isUuidV4(id)) << id;
  Json expected = Json::object();
  expected["documentID"] = document->documentID();
  expected["changes"] = Json::array({Json::parse(R"({"nodeID": null, "insertChildren": {"children": [{"element": {
      "name": "message", "attributes": {"$id": "", "author": "ana", "state": "sent"}, "children": []}}]}})")});
  // The id is new on every run, so the literal above holds an empty string in its place and the
  // real value is filled in here.
  expected["changes"][0]["insertChildren"]["children"][0]["element"]["attributes"]["$id"] = id;
  EXPECT_EQ(sent[0], expected);
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(json::dump(sent[0]["changes"][0]["insertChildren"]["children"][0]["element"]["attributes"]),
            json::dump(Json{{"$id", id}, {"author", "ana"}, {"state", "sent"}}));  // "$id" comes first

  // The child is already attached when createChildElement returns, because the test runtime
  // reports the change back within the call.
  EXPECT_EQ(message->parent(), root);
  EXPECT_EQ(root->children().size(), 1u);
  EXPECT_EQ(message->attributes(), (Json{{"$id", id}, {"author", "ana"}, {"state", "sent"}}));
  // The runtime's payload went to the document's sync sender.
  EXPECT_EQ(payloads.size(), 1u);

  // A "text" element comes with its text node; the parent is named by id.
  auto text = message->createChildElement("text");
  // Index 0 is the creation of the message. That one named its parent as null, the form used for
  // the root, while any deeper parent goes by its id.
  EXPECT_EQ(sentMessages()[1]["changes"][0]["nodeID"], id);
  EXPECT_EQ(sentMessages()[1]["changes"][0]["insertChildren"]["children"][0]["element"]["children"],
            Json::parse(R"([{"text": {"delta": []}}])"));
  // Fatal on purpose, since the next line dereferences the node.
  ASSERT_NE(text->textNode(), nullptr);
  EXPECT_TRUE(text->textNode()->runs().empty());
}

TEST_F(DocumentElementTest, CreateChildElementChecksTheSchemaBeforeSending) {
  const auto& root = document->root();
  auto event = root->createChildElement("event", Json::parse(R"({"done": false})"));
  auto message = root->createChildElement("message");
  // Taken after the two valid creations, so the refused calls below must leave the count at 2.
  const auto sentBefore = sentMessages().size();

  // The schema lets a thread hold message and event, so the tag itself is refused.
  EXPECT_EQ(errorOf([&] { (void)root->createChildElement("text"); }), "Cannot add text to thread");
  // An event has no child property at all, which gives a different error from a tag that is not in
  // the list.
  EXPECT_EQ(errorOf([&] { (void)event->createChildElement("image"); }),
            "Children are not allowed on this element: event");
  // The url is valid, so the unknown size alone causes the refusal.
  EXPECT_EQ(errorOf([&] { (void)message->createChildElement("image", Json::parse(R"({"url": "u", "size": 3})")); }),
            "Property is not in schema: size");
  // A caller cannot choose the id: "$id" is treated like any other name the schema lacks.
  EXPECT_EQ(errorOf([&] { (void)message->createChildElement("image", Json::parse(R"({"$id": "mine"})")); }),
            "Property is not in schema: $id");
  EXPECT_EQ(sentMessages().size(), sentBefore);
}

TEST_F(DocumentElementTest, SetAttributeAndDeleteSendWithoutChecking) {
  const auto& root = document->root();
  auto message = root->createChildElement("message");
  const auto id = *message->id();
  int notified = 0;
  auto sub = message->addListener([&] { ++notified; });

  message->setAttribute("not-in-schema", Json::parse(R"([1, {"x": null}])"));
  root->setAttribute("title", "T");
  auto sent = sentMessages();
  // One creation plus two setAttribute calls.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1]["changes"][0], (Json{{"nodeID", id}, {"setAttributes", {{"not-in-schema", Json::parse(R"([1, {"x": null}])")}}}}));
  EXPECT_EQ(sent[2]["changes"][0], Json::parse(R"({"nodeID": null, "setAttributes": {"title": "T"}})"));
  // The mirror changes once the runtime reports back.
  EXPECT_EQ(*message->getAttribute("not-in-schema"), Json::parse(R"([1, {"x": null}])"));
  // Two attributes were set, but the one on the root does not notify a listener on the message.
  EXPECT_EQ(notified, 1);

  message->deleteElement();
  EXPECT_EQ(sentMessages()[3]["changes"][0], (Json{{"nodeID", id}, {"delete", Json::object()}}));
  // The test still holds the element, so deletion shows as detachment: the root loses the child
  // and the child loses its parent.
  EXPECT_TRUE(root->children().empty());
  EXPECT_EQ(message->parent(), nullptr);
}

TEST_F(DocumentElementTest, EditsOfAnElementWhoseDocumentIsGone) {
  auto message = document->root()->createChildElement("message");
  // Drops the fixture's reference. The held element does not keep its document alive, so its way
  // back to the document becomes null.
  document.reset();
  EXPECT_EQ(message->document(), nullptr);
  EXPECT_THROW(message->setAttribute("a", 1), StateError);
  // The schema allows an image in a message, so the error comes from the lost document and not
  // from the tag.
  EXPECT_THROW((void)message->createChildElement("image"), StateError);
}

TEST_F(DocumentElementTest, JsonForms) {
  const auto& root = document->root();
  root->setAttribute("title", "Plans");
  auto message = root->createChildElement("message", Json::parse(R"({"author": "ana"})"));
  auto text = message->createChildElement("text");
  // The text arrives as a change from the runtime, not as a local edit. It is there to show that
  // toJson leaves text content out: the element still appears as an empty object below.
  document->receiveChanges(TestDocumentRuntime::textDelta(*text->id(), Json::parse(R"([{"insert": "never written"}])")));
  (void)message->createChildElement("image", Json::parse(R"({"url": "u"})"));
  auto event = root->createChildElement("event", Json::parse(R"({"done": true})"));

  // The "messages" and "content" keys are the names of the child properties in the schema, and ids
  // are left out unless asked for.
  EXPECT_EQ(root->toJson(), Json::parse(R"({"thread": {"title": "Plans", "messages": [
      {"message": {"author": "ana", "content": [{"text": {}}, {"image": {"url": "u"}}]}},
      {"event": {"done": true}}]}})"));
  const auto withIds = root->toJson(true);
  EXPECT_EQ(withIds["thread"]["messages"][1]["event"]["$id"], *event->id());
  EXPECT_EQ(withIds["thread"]["messages"][0]["message"]["content"][0]["text"]["$id"], *text->id());
  // Attributes come first, in their order, then the child property.
  EXPECT_EQ(json::dump(event->toJson(true)), json::dump(Json{{"event", {{"$id", *event->id()}, {"done", true}}}}));

  const auto encoded = Json::parse(document->encode());
  // The encoded form carries the tree without ids, next to the schema it follows.
  EXPECT_EQ(encoded, (Json{{"initial_json", root->toJson()}, {"schema", document->schema().toJson()}}));
}

// The schema's JSON form is a JSON Schema that an independent validator
// (ajv, draft 2020-12) accepts, and a document's JSON form satisfies it.
TEST_F(DocumentElementTest, DocumentJsonSatisfiesItsSchemaInAnIndependentValidator) {
  const auto& root = document->root();
  root->setAttribute("title", "Plans");
  // The null state matters: valid.json must still pass, so an optional attribute has to accept
  // null as well as being absent.
  auto message = root->createChildElement("message", Json::parse(R"({"author": "ana", "state": null})"));
  (void)message->createChildElement("text");
  (void)message->createChildElement("image", Json::parse(R"({"url": "u"})"));
  (void)root->createChildElement("event", Json::parse(R"({"done": true, "note": "n"})"));

  testing::TempDir dir;
  // The file closes when the lambda returns, so its content is written out before the script
  // starts. A failed ASSERT in here leaves only the lambda, and the test carries on.
  auto write = [&](const char* name, const Json& json) {
    QFile file(QString::fromStdString(dir.file(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(json.dump()));
  };
  write("schema.json", document->schema().toJson());
  write("valid.json", root->toJson());
  // Each variant starts from a new copy of the valid form and changes one thing, so a rejection
  // has a single cause.
  Json wrongType = root->toJson();
  wrongType["thread"]["title"] = 5;
  write("wrong-type.json", wrongType);
  Json missing = root->toJson();
  // Index 1 is the event. Its optional note stays, so only the required attribute is missing.
  missing["thread"]["messages"][1]["event"].erase("done");
  write("missing-required.json", missing);
  Json extra = root->toJson();
  extra["thread"]["messages"][0]["message"]["extra"] = 1;
  write("extra-attribute.json", extra);
  Json wrongChild = root->toJson();
  // An image is valid inside a message but not directly in a thread.
  wrongChild["thread"]["messages"].push_back(Json::parse(R"({"image": {"url": "u"}})"));
  write("wrong-child.json", wrongChild);

  const auto result = testing::runNodeScript(testing::sourceDir() + "/tests/tandrel/documents/document_schema_ajv.js",
                                             {dir.path()});
  // Comes before the output is parsed, because a failed script may print no JSON; its error text
  // is shown instead.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Plain nlohmann::json sorts its keys, so the order in which the script reports the files does
  // not matter.
  EXPECT_EQ(nlohmann::json::parse(result.out), nlohmann::json::parse(R"({"valid.json": true, "wrong-type.json": false,
      "missing-required.json": false, "extra-attribute.json": false, "wrong-child.json": false})"))
      << result.out;
}

// Uses no fixture, since the fixture would install a runtime. The checks up to the last line do
// not end the test early when they fail, so the previous runtime is put back.
TEST(DocumentRuntimeSlot, DocumentsNeedAnInstalledRuntime) {
  auto previous = installDocumentRuntime(nullptr);
  EXPECT_EQ(documentRuntime(), nullptr);
  try {
    (void)VornDocument::create(testing::documentTestSchema(), {});
    ADD_FAILURE() << "no error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "DocumentRuntime is not initialized");
  }
  {
    testing::ScopedDocumentRuntime scoped;
    EXPECT_EQ(documentRuntime(), &scoped.runtime());
    auto document = VornDocument::create(testing::documentTestSchema(), {});
    auto vector = document->getStateVector();
    EXPECT_EQ(vector, QByteArray("[]"));
    EXPECT_EQ(document->getState(vector), R"({"ops":[]})");
    // The two bytes 5B 5D split into the six-bit values 22, 53 and 52, which are W, 1 and 0, and
    // one "=" pads the group.
    EXPECT_EQ(scoped->callsOf("getState")[0].argument, "W10=");  // the vector as standard Base64
    // Empties the slot under a living document. Both calls then fail, so a document looks the
    // runtime up when it is used and does not rely on the one present at its creation.
    installDocumentRuntime(nullptr);
    EXPECT_THROW((void)document->getStateVector(), StateError);
    EXPECT_THROW((void)document->getState(vector), StateError);
  }
  installDocumentRuntime(previous);
}

}  // namespace
}  // namespace tandrel
