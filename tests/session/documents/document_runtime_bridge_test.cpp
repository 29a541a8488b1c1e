// The document runtime bridge with a small script of the tests' own: how
// arguments arrive, what the channels do with good and bad messages, random
// values, failures of the script and of the initialization.

#include "session/documents/document_runtime_impl.h"

#include "core/logging.h"
#include "session/documents/runtime_test_support.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/document_test_schema.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using studio::DocumentRuntimeImpl;
using testing::InstalledRuntime;
using testing::scriptText;

// Records every call in `calls`; answers as the tests need. applyChanges
// reports an insertion of an "image" under the root and sends "payload".
constexpr const char* kFixtureScript = R"js(
var calls = [];
globalThis.tandrel = {
  registerDocument: function (id) { calls.push(['registerDocument', id]); },
  unregisterDocument: function (id) { calls.push(['unregisterDocument', id]); },
  applyChanges: function (message) {
    calls.push(['applyChanges', message]);
    var element = message.changes[0].insertChildren.children[0].element;
    onSendUpdateToClient({ documentID: message.documentID, data: {
      target: null, root: true, elements: [{ insert: [{ element: { tagName: element.name, attributes: element.attributes } }] }],
      text: null, attributes: { set: [], delete: [] } } });
    onSendUpdateToBackend({ documentID: message.documentID, data: 'payload' });
  },
  applyBackendChanges: function (id, update) {
    calls.push(['applyBackendChanges', id, update]);
    if (update === 'error') throw new Error('boom');
    if (update === 'plain') throw 'plain';
  },
  getStateVector: function (id) { return id === 'number' ? 42 : id === 'broken' ? '*' : 'AQID'; },
  getState: function (id, vector) { return id === 'number' ? {} : 'state:' + vector; }
};
)js";

// A document with an id of the test's choosing.
class FixtureDocument final : public RuntimeDocument {
public:
  // Edits go to whichever runtime is installed when they are made, so one must be installed by
  // then. Payloads are appended through the raw pointer `sent`, which has to outlive the document.
  FixtureDocument(std::string id, std::vector<std::string>* sent)
      : RuntimeDocument(
            std::move(id), testing::documentTestSchema(),
            [](const Json& message) { requireDocumentRuntime().sendChanges(message); },
            [sent](const std::string& payload) { sent->push_back(payload); }) {}
};

// googletest builds a new fixture for each test, so a test starts with its own engine, an empty
// `calls` and an empty `sent`.
class DocumentRuntimeBridgeTest : public ::testing::Test {
protected:
  // Registration itself calls the script's registerDocument, so the record in `calls` begins with
  // that entry and not with the test's first action.
  std::shared_ptr<FixtureDocument> registered(const std::string& id) {
    auto document = std::make_shared<FixtureDocument>(id, &sent);
    runtime->registerDocument(document);
    return document;
  }
  // The script's record of calls, as JSON.
  [[nodiscard]] Json calls() const {
    // `calls` is a top-level variable of the fixture script, so evaluating its bare name gives the
    // whole record, in call order.
    return runtime->executeSafe("calls");
  }
  // What evaluating `code` fails with ("" when it does not).
  std::string failureOf(const QString& code) {
    try {
      (void)runtime->executeSafe(code);
    } catch (const std::exception& e) {
      // An error with an empty text would look like success here; the errors expected by the tests
      // have a text.
      return e.what();
    }
    return {};
  }

  // The documents made by registered() share the one `sent` below, so it collects the payloads of
  // a test whatever document they came through.
  InstalledRuntime runtime{scriptText(kFixtureScript)};
  std::vector<std::string> sent;
};

TEST_F(DocumentRuntimeBridgeTest, ArgumentsReachTheScriptAsTheyWereGiven) {
  // Both kinds of quote, a backslash, the line separators U+2028 and U+2029 and a closing script
  // tag: characters that would end or break a script literal if the id were pasted into code
  // unescaped.
  const std::string id = "a\"b'c\\d\xE2\x80\xA8\xE2\x80\xA9</script>)";
  auto document = registered(id);
  // The C++ call takes the payload first and the id second; the script receives them the other way
  // round, as the expected record below shows.
  runtime->applyBackendChanges("pay\"load\n", id);
  runtime->unregisterDocument(*document);

  const Json expected = Json::array({Json::array({"registerDocument", id}),
                                     Json::array({"applyBackendChanges", id, "pay\"load\n"}),
                                     Json::array({"unregisterDocument", id})});
  // Comparing the whole record also proves the order of the calls and that no further call was
  // made.
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(runtime->registeredCount(), 0u);
}

TEST_F(DocumentRuntimeBridgeTest, ChannelsReachTheRegisteredDocument) {
  auto document = registered("doc-1");
  // The edit goes to the script's applyChanges, which answers through onSendUpdateToClient with
  // the same name and attributes. The child can be returned only because that answer is applied to
  // the document before the call ends.
  auto child = document->root()->createChildElement("event", Json{{"done", true}});

  ASSERT_TRUE(child);
  EXPECT_EQ(child->tagName(), "event");
  EXPECT_EQ(*child->getAttribute("done"), true);
  // The script sends one 'payload' per applyChanges, so exactly one entry shows that the edit went
  // through once.
  EXPECT_EQ(sent, std::vector<std::string>{"payload"});
  // The last entry is taken because the registration comes before it in the record.
  const auto recorded = calls().back();
  EXPECT_EQ(recorded[0], "applyChanges");
  EXPECT_EQ(recorded[1]["documentID"], "doc-1");
}

TEST_F(DocumentRuntimeBridgeTest, MessagesThatCannotBeHandledAreLoggedAndChangeNothing) {
  auto document = registered("doc-1");
  int notified = 0;
  auto listener = document->addListener([&] { ++notified; });
  // Each pair is a script and the start of the warning it must cause. The cases cover an unknown
  // id, an id that is a number, data of the wrong type and an insertion with nothing in it; a bare
  // "error: " leaves the rest of the wording open.
  const std::pair<const char*, const char*> cases[] = {
      {"onSendUpdateToClient({documentID: 'nope', data: {elements: [], attributes: {set: [], delete: []}}})",
       "error: Document is not registered nope "},
      {"onSendUpdateToClient({documentID: 7, data: {}})", "error: "},
      {"onSendUpdateToClient({documentID: 'doc-1', data: 'text'})", "error: "},
      {"onSendUpdateToClient({documentID: 'doc-1', data: {root: true, elements: [{insert: [{}]}], "
       "attributes: {set: [], delete: []}}})",
       "error: Unsupported element delta "},
      {"onSendUpdateToBackend({documentID: 'nope', data: 'x'})", "error: Document is not registered nope "},
      {"onSendUpdateToBackend({documentID: 'doc-1', data: 5})", "error: "},
  };
  for (const auto& [code, warning] : cases) {
    // A new capture per case, so the count of one record below belongs to this script alone.
    LogCapture log;
    // The channel keeps the failure to itself: the script that called it sees no exception, and
    // the log is the one place where the failure shows.
    EXPECT_EQ(failureOf(code), "") << code;
    ASSERT_EQ(log.records().size(), 1u) << code;
    EXPECT_EQ(log.records()[0].level, LogLevel::warning);
    EXPECT_EQ(log.records()[0].message.rfind(warning, 0), 0u) << log.records()[0].message;
  }
  // Three of the bad messages name the registered document, so these checks show that not even a
  // part of them was applied or passed on.
  EXPECT_EQ(notified, 0);
  EXPECT_TRUE(document->root()->children().empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(DocumentRuntimeBridgeTest, RandomValuesCoverTheWholeRangeOfTheirWidth) {
  struct Case {
    const char* array;
    double max;
  };
  // The limits are the largest values of 8, 16 and 32 bits. A double holds all of them exactly, so
  // one comparison serves the three widths.
  for (const auto& [array, max] : {Case{"Uint8Array", 255}, Case{"Uint16Array", 65535}, Case{"Uint32Array", 4294967295.0}}) {
    // The slice turns the typed array into a plain one, which arrives here as a JSON array.
    const auto values = runtime->executeSafe(
        QString("Array.prototype.slice.call(crypto.getRandomValues(new %1(64)))").arg(array));
    ASSERT_TRUE(values.is_array()) << array;
    ASSERT_EQ(values.size(), 64u) << array;
    // With fair values a draw falls in the lower half with chance 1/2, so 64 of them do so with
    // chance 1/2 to the power of 64, and the check below does not fail by bad luck.
    double largest = 0;
    for (const auto& drawn : values) {
      const double value = drawn.get<double>();
      EXPECT_GE(value, 0) << array;
      EXPECT_LE(value, max) << array;
      // The conversion to an integer drops a fraction: 2.5 would come back as 2 and fail.
      EXPECT_EQ(value, double(std::uint64_t(value))) << array;
      largest = std::max(largest, value);
    }
    // 64 draws all in the lower half of the range would be a broken source.
    EXPECT_GT(largest, max / 2) << array;
  }
  // The call must return the array it was given; without a return value, reading `length` would
  // throw.
  const auto sixteen = runtime->executeSafe("crypto.getRandomValues(new Uint8Array(16)).length");
  EXPECT_EQ(sixteen, 16);
}

TEST_F(DocumentRuntimeBridgeTest, RandomValuesOfOtherWidthsFail) {
  // The bridge function takes a JSON text of the count and the width in bytes, so this asks for 16
  // values of 3 bytes.
  EXPECT_EQ(failureOf("tandrelBridge.getRandomValues('[16,3]')"), "Error: Unexpected width 3");
  // The engine has no 64-bit integers to hold them.
  EXPECT_EQ(failureOf("crypto.getRandomValues({length: 2, BYTES_PER_ELEMENT: 8})"), "Error: Unexpected width 8");
  EXPECT_EQ(failureOf("tandrelBridge.getRandomValues('[100000,1]')"), "Error: Unexpected count 100000");
  // A list without the width is refused too; only the start of the message is fixed here.
  EXPECT_EQ(failureOf("tandrelBridge.getRandomValues('[1]')").rfind("Error: getRandomValues expects", 0), 0u);
}

TEST_F(DocumentRuntimeBridgeTest, AScriptErrorFailsThatCallOnly) {
  registered("doc-1");
  // A thrown Error arrives with its name in front of the message, a thrown string as the bare
  // string.
  const std::pair<const char*, const char*> cases[] = {{"error", "Error: boom"}, {"plain", "plain"}};
  for (const auto& [update, text] : cases) {
    try {
      runtime->applyBackendChanges(update, "doc-1");
      ADD_FAILURE() << "no failure for " << update;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  // The same runtime and document take the next call, so the two errors left nothing behind that
  // blocks the engine.
  EXPECT_NO_THROW(runtime->applyBackendChanges("fine", "doc-1"));
}

TEST_F(DocumentRuntimeBridgeTest, StateQueriesReturnTheScriptsText) {
  // "AQID" is base64 for the bytes 1, 2 and 3. The state vector comes back decoded, while getState
  // on the next line hands on the script's text as it is.
  EXPECT_EQ(runtime->getStateVector("doc-1"), QByteArray("\x01\x02\x03", 3));
  EXPECT_EQ(runtime->getState("doc-1", "AQID"), "state:AQID");
  // The ids select the fixture's bad answers: 42 and an object where a text is due, and '*', which
  // is not in the base64 alphabet.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { (void)runtime->getStateVector("number"); }, "tandrel.getStateVector returned an unexpected value"},
      {[&] { (void)runtime->getStateVector("broken"); }, "tandrel.getStateVector returned an unexpected value"},
      {[&] { (void)runtime->getState("number", ""); }, "tandrel.getState returned an unexpected value"},
  };
  for (const auto& [query, text] : cases) {
    try {
      query();
      ADD_FAILURE() << "no failure for " << text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
}

TEST(DocumentRuntimeInitialization, CallsBeforeTheScriptRanFailWithTheEnginesText) {
  // Construction only takes the loader. Without initialize() the script has not run, so the global
  // `tandrel` does not exist yet.
  DocumentRuntimeImpl runtime(scriptText(kFixtureScript));
  std::vector<std::string> sent;
  auto document = std::make_shared<FixtureDocument>("doc-1", &sent);
  try {
    runtime.registerDocument(document);
    ADD_FAILURE() << "registered before the initialization";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "ReferenceError: tandrel is not defined");
  }
}

TEST(DocumentRuntimeInitialization, FailuresCarryTheLoadersOrTheEnginesText) {
  auto failing = [] { return async::Future<QString>::failed(Error("no such asset")); };
  DocumentRuntimeImpl unloadable(failing);
  // The loader's own error text must come through unchanged, with nothing put in front.
  EXPECT_EQ(testing::errorOf(unloadable.initialize()), "no such asset");
  EXPECT_FALSE(unloadable.isReady());

  // The stray semicolon makes the script unparsable. Only the error's name is compared, as the
  // rest is the engine's wording.
  DocumentRuntimeImpl broken(scriptText("globalThis.tandrel = {;"));
  EXPECT_EQ(testing::errorOf(broken.initialize()).rfind("SyntaxError: ", 0), 0u);

  // This script parses but throws while it runs, which must fail the initialization in the same
  // way.
  DocumentRuntimeImpl throwing(scriptText("throw new TypeError('not today')"));
  EXPECT_EQ(testing::errorOf(throwing.initialize()), "TypeError: not today");
}

TEST(DocumentRuntimeInitialization, AMissingAssetLeavesNoRuntimeInstalled) {
  testing::TempDir empty;
  testing::AssetsAppContext context(QString::fromStdString(empty.path()));
  engine::ScopedAppBinding binding(context);
  // Takes out whatever runtime is installed, so that the checks below see only what
  // initializeDocumentRuntime() installs. The old one is kept for the end of the test.
  auto previous = installDocumentRuntime(nullptr);

  auto initialization = studio::initializeDocumentRuntime();
  EXPECT_NE(documentRuntime(), nullptr);  // installed at once, not awaited
  EXPECT_EQ(testing::errorOf(initialization).rfind("Unable to load asset js/entrypoint.txt: ", 0), 0u);
  // The failed initialization has removed the runtime it installed at the start, so later callers
  // get the clear StateError below and not a runtime without a script.
  EXPECT_EQ(documentRuntime(), nullptr);
  try {
    (void)VornDocument::create(testing::documentTestSchema(), {});
    ADD_FAILURE() << "a document without a runtime";
  } catch (const StateError& e) {
    EXPECT_EQ(std::string(e.what()), "DocumentRuntime is not initialized");
  }
  // Puts back what was installed before, as the installed runtime is shared by the whole process.
  installDocumentRuntime(previous);
}

}  // namespace
}  // namespace tandrel
