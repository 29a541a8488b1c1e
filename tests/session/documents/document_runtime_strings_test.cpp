// Strings through the application's runtime script in its engine, with yjs
// in node as the oracle: texts of every length and any Unicode, every kind
// of attribute value, a long thread opened whole and a reply streamed into a
// long text, in both directions; and bytes that are not UTF-8 refused as
// node refuses them. The engine has no TextDecoder of its own; an earlier
// engine mishandled typed arrays given to Function.prototype.apply, which
// once failed every string of more than 100 bytes from the room.

#include "session/documents/document_runtime_impl.h"

#include "core/logging.h"
#include "core/text_codec.h"
#include "session/documents/document_tree.h"
#include "session/documents/runtime_test_support.h"
#include "support/peers/thread_document_schema.h"
#include "tandrel/documents/document.h"

#include "async/errors.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {
namespace {

using testing::canonicalTree;
using testing::documentTree;
using testing::InstalledRuntime;

// Exactly `bytes` bytes of UTF-8 that mix one-, two-, three- and four-byte
// characters, quotes, backslashes and line breaks; `salt` varies the mix.
std::string textOfBytes(std::size_t bytes, std::size_t salt = 0) {
  static const char* const pieces[] = {"a",  "\xC3\xA9",         "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                       "\"", "\\",               "\n",           "\xE2\x80\xA8",
                                       "Z",  "\xF4\x8F\xBF\xBF", " ",            "\xEF\xBF\xBD"};
  std::string out;
  for (std::size_t i = salt; out.size() < bytes; ++i) {
    std::string piece = pieces[(i * 7 + i / 5) % std::size(pieces)];
    if (out.size() + piece.size() > bytes) piece = "x";
    out += piece;
  }
  return out;
}

// yjs in node makes the edits (see yjs_peer.mjs "edit").
Json nodeEdits(const Json& edits) {
  const auto peer = QString::fromStdString(testing::sourceDir() + "/tests/session/documents/yjs_peer.mjs");
  const auto result = testing::runNode({peer, QStringLiteral("edit")}, QByteArray::fromStdString(edits.dump()));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return json::parse(result.out);
}

Json insert(const std::string& tag, const Json& attributes, const std::optional<std::string>& parent = {}) {
  Json edit{{"insert", {{"tag", tag}, {"attributes", attributes}}}};
  if (parent) edit["parent"] = *parent;
  return edit;
}

// A thread document of the room and what it sent.
struct ThreadPeer {
  std::vector<std::string> payloads;
  VornDocumentPtr document = VornDocument::create(
      testing::threadDocumentSchema(), [this](const std::string& payload) { payloads.push_back(payload); });

  void apply(const std::string& payload) const {
    requireDocumentRuntime().applyBackendChanges(payload, document->documentID());
  }
  [[nodiscard]] nlohmann::json tree() const { return canonicalTree(documentTree(*document->root())); }
  [[nodiscard]] VornElementPtr byId(const std::string& id) const { return document->root()->getNodeByID(id); }
};

class DocumentRuntimeStrings : public ::testing::Test {
protected:
  LogCapture log;
  InstalledRuntime runtime;
};

TEST_F(DocumentRuntimeStrings, TheEnginesTextCodecsGiveWhatNodesGive) {
  QFile file(QString::fromStdString(testing::sourceDir() + "/tests/session/documents/text_codec_cases.js"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString cases = QString::fromUtf8(file.readAll());
  const auto node = testing::runNodeCode(cases + "\nprocess.stdout.write(textCodecCases())");
  ASSERT_EQ(node.exitCode, 0) << node.err;
  const auto engine = runtime->executeSafe(cases + "\ntextCodecCases()").get<std::string>();
  EXPECT_EQ(json::parse(engine), json::parse(node.out));
  EXPECT_EQ(engine, node.out);
}

const std::size_t kLengths[] = {0, 1, 99, 100, 101, 150, 1000, 10001, 100000};

TEST_F(DocumentRuntimeStrings, TextsOfEveryLengthFromTheRoomReadAsYjsWroteThem) {
  Json edits = Json::array({insert("messages", {{"$id", "list"}})});
  for (const auto bytes : kLengths) {
    edits.push_back(insert("message",
                           {{"$id", "m" + std::to_string(bytes)},
                            {"text", textOfBytes(bytes)},
                            {"author_name", textOfBytes(bytes, 3)}},
                           "list"));
  }
  const auto written = nodeEdits(edits);
  ThreadPeer peer;
  for (const auto& update : written["updates"]) ASSERT_NO_THROW(peer.apply(update.get<std::string>()));
  for (const auto bytes : kLengths) {
    SCOPED_TRACE(bytes);
    const auto message = peer.byId("m" + std::to_string(bytes));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->getAttribute("text")->get<std::string>(), textOfBytes(bytes));
    EXPECT_EQ(message->getAttribute("author_name")->get<std::string>(), textOfBytes(bytes, 3));
  }
  EXPECT_EQ(peer.tree(), canonicalTree(written["tree"]));
  EXPECT_FALSE(log.contains("error: "));
}

TEST_F(DocumentRuntimeStrings, TextsOfEveryLengthWrittenByTheRuntimeReadInNode) {
  ThreadPeer peer;
  auto list = peer.document->root()->createChildElement("messages");
  for (const auto bytes : kLengths) {
    list->createChildElement("message", Json{{"text", textOfBytes(bytes)}, {"author_name", textOfBytes(bytes, 5)}});
  }
  const auto tree = testing::nodeTreeOf(peer.payloads);
  EXPECT_EQ(canonicalTree(tree), peer.tree());
  const auto& messages = tree["children"][0]["children"];
  ASSERT_EQ(messages.size(), std::size(kLengths));
  for (std::size_t i = 0; i < std::size(kLengths); ++i) {
    SCOPED_TRACE(kLengths[i]);
    EXPECT_EQ(messages[i]["attributes"]["text"], textOfBytes(kLengths[i]));
  }
}

TEST_F(DocumentRuntimeStrings, EveryKindOfAttributeValueCrossesBothWays) {
  const std::string longText = textOfBytes(150, 1);
  const Json values = Json::array({
      "",
      longText,
      0,
      -1,
      2147483647,
      2147483648,
      -1099511627776,
      2.5,
      0.1,
      1e300,
      true,
      false,
      nullptr,
      Json::object(),
      Json{{"short", longText}, {textOfBytes(120, 2), 1}, {"nested", Json{{"list", Json::array({longText, 2.5})}}}},
      Json::array({longText, 1, 2.5, nullptr, true, Json::array(), Json{{"k", "v"}}}),
  });
  // Events of the thread schema, as many as the values need, each value
  // under one of the event's attribute names.
  static const char* const names[] = {"kind",    "method",  "name",        "event_type", "state",
                                      "item_type", "summary", "headline",  "details",    "item_id",
                                      "approval_id", "path",  "preview",     "data"};
  std::vector<Json> events;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i % std::size(names) == 0) events.push_back(Json::object());
    events.back()[names[i % std::size(names)]] = values[i];
  }
  const auto valueAt = [&](const ThreadPeer& peer, const std::string& id, std::size_t i) {
    return *peer.byId(id)->getAttribute(names[i % std::size(names)]);
  };

  // From the room: yjs in node wrote them.
  Json edits = Json::array({insert("messages", {{"$id", "list"}})});
  for (std::size_t e = 0; e < events.size(); ++e) {
    Json attributes = events[e];
    attributes["$id"] = "e" + std::to_string(e);
    edits.push_back(insert("event", attributes, "list"));
  }
  const auto written = nodeEdits(edits);
  ThreadPeer reader;
  for (const auto& update : written["updates"]) ASSERT_NO_THROW(reader.apply(update.get<std::string>()));
  EXPECT_EQ(reader.tree(), canonicalTree(written["tree"]));
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].dump());
    EXPECT_EQ(valueAt(reader, "e" + std::to_string(i / std::size(names)), i), values[i]);
  }

  // To the room: the runtime wrote them, node reads them.
  ThreadPeer writer;
  auto list = writer.document->root()->createChildElement("messages");
  for (const auto& attributes : events) list->createChildElement("event", attributes);
  EXPECT_EQ(canonicalTree(testing::nodeTreeOf(writer.payloads)), writer.tree());
  EXPECT_FALSE(log.contains("error: "));
}

TEST_F(DocumentRuntimeStrings, AThousandMessageThreadOpensWhole) {
  Json edits = Json::array({insert("messages", {{"$id", "list"}})});
  for (int i = 0; i < 1000; ++i) {
    const auto n = std::to_string(i);
    edits.push_back(insert("message",
                           {{"$id", "m" + n},
                            {"id", "message-" + n},
                            {"text", textOfBytes(std::size_t(i * 37 % 700), std::size_t(i))},
                            {"author_name", i % 2 ? "Agent" : "Ann \xF0\x9F\x98\x80"},
                            {"role", i % 2 ? "agent" : "user"},
                            {"created_at", "2026-01-01T00:00:00Z"}},
                           "list"));
  }
  const auto written = nodeEdits(edits);
  // Opening gives the whole document as one state.
  ThreadPeer peer;
  ASSERT_NO_THROW(peer.apply(written["state"].get<std::string>()));
  const auto messages = peer.document->root()->getElementsByTagName("messages");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front()->getElementsByTagName("message").size(), 1000u);
  EXPECT_EQ(peer.byId("m999")->getAttribute("text")->get<std::string>(), textOfBytes(999 * 37 % 700, 999));
  EXPECT_EQ(peer.tree(), canonicalTree(written["tree"]));
  EXPECT_FALSE(log.contains("error: "));
}

// A thousand messages of a room thread, as node writes them.
Json thousandMessageThread() {
  Json edits = Json::array({insert("messages", {{"$id", "list"}})});
  for (int i = 0; i < 1000; ++i) {
    const auto n = std::to_string(i);
    edits.push_back(insert("message", {{"$id", "m" + n}, {"text", textOfBytes(std::size_t(i * 37 % 700), std::size_t(i))}},
                           "list"));
  }
  return nodeEdits(edits);
}

// A large state merges on the runtime's worker: the calls made meanwhile
// wait and reach their documents after it, in the order made; the calls
// that must answer at once say the runtime is busy.
TEST_F(DocumentRuntimeStrings, ALargeThreadMergedOnTheWorkerArrivesInOrderWithTheRoomsOtherChanges) {
  const auto written = thousandMessageThread();
  const auto state = written["state"].get<std::string>();
  ASSERT_GE(state.size(), studio::DocumentRuntimeImpl::kWorkerPayloadBytes);
  const auto small = nodeEdits(Json::array({insert("messages", {{"$id", "list"}}),
                                            insert("message", {{"$id", "m0"}, {"text", "after"}}, "list")}));
  ThreadPeer large;
  ThreadPeer other;
  std::vector<std::string> arrivals;
  auto largeChanges = large.document->listenChanges([&](const Json&) { arrivals.push_back("large"); });
  auto otherChanges = other.document->listenChanges([&](const Json&) { arrivals.push_back("other"); });

  auto merged = runtime->applyBackendChangesLater(state, large.document->documentID());
  for (const auto& update : small["updates"]) ASSERT_NO_THROW(other.apply(update.get<std::string>()));
  EXPECT_TRUE(arrivals.empty());
  EXPECT_THROW((void)runtime->getStateVector(other.document->documentID()), StateError);
  // A call run first comes right after the merge, before the held updates;
  // the runtime is free once those have arrived as well.
  QByteArray vectorBefore;
  runtime->runFirst([&] {
    vectorBefore = runtime->getStateVector(other.document->documentID());
    arrivals.push_back("first");
  });
  auto free = runtime->whenFree();
  EXPECT_FALSE(free.isDone());

  ASSERT_NO_THROW(testing::waitFor(merged));
  ASSERT_NO_THROW(testing::waitFor(free));
  EXPECT_TRUE(runtime->whenFree().isDone());
  const auto first = std::find(arrivals.begin(), arrivals.end(), "first");
  ASSERT_NE(first, arrivals.end());
  EXPECT_TRUE(std::all_of(arrivals.begin(), first, [](const auto& arrival) { return arrival == "large"; }));
  EXPECT_TRUE(std::all_of(first + 1, arrivals.end(), [](const auto& arrival) { return arrival == "other"; }));
  EXPECT_EQ(arrivals.front(), "large");
  EXPECT_EQ(arrivals.back(), "other");
  EXPECT_NE(vectorBefore, runtime->getStateVector(other.document->documentID()));
  EXPECT_EQ(large.tree(), canonicalTree(written["tree"]));
  EXPECT_EQ(other.tree(), canonicalTree(small["tree"]));
  // The engine is back on this thread and holds both.
  EXPECT_FALSE(runtime->getStateVector(large.document->documentID()).isEmpty());
  EXPECT_FALSE(log.contains("error: "));
}

// A payload that cannot merge fails the same on the worker as at once; a
// small one merges at once.
TEST_F(DocumentRuntimeStrings, APayloadMergedLaterFailsAsAtOnce) {
  ThreadPeer peer;
  const std::string broken(studio::DocumentRuntimeImpl::kWorkerPayloadBytes, 'x');
  std::string atOnce;
  try {
    peer.apply(broken);
  } catch (const std::exception& e) {
    atOnce = e.what();
  }
  ASSERT_FALSE(atOnce.empty());
  const auto later = runtime->applyBackendChangesLater(broken, peer.document->documentID());
  EXPECT_FALSE(later.isDone());
  EXPECT_EQ(testing::errorOf(later), describeError(std::make_exception_ptr(Error(atOnce))));
  const auto small = runtime->applyBackendChangesLater("x", peer.document->documentID());
  EXPECT_TRUE(small.isDone());
  EXPECT_FALSE(testing::errorOf(small).empty());
}

// The runtime goes while a large state merges on its worker (its document
// first, as the document holds the runtime): the merge stops and its future
// fails, without a crash or a leak.
TEST_F(DocumentRuntimeStrings, ARuntimeDestroyedWhileAThreadMergesStopsTheMerge) {
  const auto state = thousandMessageThread()["state"].get<std::string>();
  async::Future<void> merged;
  std::weak_ptr<studio::DocumentRuntimeImpl> gone;
  {
    InstalledRuntime doomed;
    gone = doomed.shared();
    std::optional<ThreadPeer> peer;
    peer.emplace();
    merged = doomed->applyBackendChangesLater(state, peer->document->documentID());
    peer.reset();
  }
  EXPECT_TRUE(gone.expired());
  testing::pumpUntil([&] { return merged.isDone(); });
  ASSERT_TRUE(merged.hasError());
  EXPECT_THROW((void)merged.get(), async::AbandonedError);
}

TEST_F(DocumentRuntimeStrings, AReplyStreamedToTwentyThousandCharactersArrivesAtEveryStep) {
  // 20 000 characters of 1 to 4 bytes, streamed 250 characters at a time:
  // each update carries the whole text so far.
  std::vector<std::string> steps;
  std::string text;
  for (int step = 0; step < 80; ++step) {
    for (int i = 0; i < 250; ++i) {
      static const char* const characters[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", " "};
      text += characters[(step * 250 + i) % 5];
    }
    steps.push_back(text);
  }
  ASSERT_EQ(decodeUtf8(QByteArray::fromStdString(text)).toUcs4().size(), 20000);
  Json edits = Json::array({insert("messages", {{"$id", "list"}}),
                            insert("message", {{"$id", "reply"}, {"text", ""}, {"role", "agent"}}, "list")});
  for (const auto& grown : steps) edits.push_back(Json{{"set", "text"}, {"value", grown}, {"target", "reply"}});
  const auto written = nodeEdits(edits);
  ASSERT_EQ(written["updates"].size(), steps.size() + 2);

  ThreadPeer peer;
  peer.apply(written["updates"][0].get<std::string>());
  peer.apply(written["updates"][1].get<std::string>());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_NO_THROW(peer.apply(written["updates"][i + 2].get<std::string>())) << "step " << i;
    ASSERT_EQ(peer.byId("reply")->getAttribute("text")->get<std::string>(), steps[i]) << "step " << i;
  }
  EXPECT_FALSE(log.contains("error: "));
}

// Replaces the first `from` in `bytes` with `to`.
QByteArray replaced(QByteArray bytes, const QByteArray& from, const QByteArray& to) {
  const auto at = bytes.indexOf(from);
  EXPECT_GE(at, 0) << from.toHex().toStdString();
  return at < 0 ? bytes : bytes.replace(at, from.size(), to);
}

TEST_F(DocumentRuntimeStrings, BytesThatAreNotUtf8AreRefusedAsNodeRefusesThem) {
  // Node writes "x😀y"; its six bytes (after their length) become bytes that
  // are no UTF-8: the emoji as two encoded surrogates, a lone surrogate, a
  // sequence cut short, an overlong one.
  const auto written = nodeEdits(Json::array({insert("messages", {{"$id", "list"}}),
                                              insert("message", {{"$id", "m"}, {"text", "x\xF0\x9F\x98\x80y"}}, "list")}));
  const QByteArray good = base64Decode(written["updates"][1].get<std::string>());
  const QByteArray text = QByteArray::fromHex("0678f09f988079");
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"surrogate pair", QByteArray::fromHex("0878eda0bdedb88079")},
      {"lone surrogate", QByteArray::fromHex("0578eda0bd79")},
      {"cut sequence", QByteArray::fromHex("0478f09f79")},
      {"overlong", QByteArray::fromHex("0478c0af79")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto broken = base64Encode(replaced(good, text, c.bytes));
    const auto node = testing::runNodeCode(
        QStringLiteral("const Y = require(process.argv[1]); try { Y.applyUpdate(new Y.Doc(), "
                       "Buffer.from(process.argv[2], 'base64')); console.log('applied') } "
                       "catch (e) { console.log(e.name + ': ' + e.message) }"),
        {testing::sourceDir() + "/tests/node_modules/yjs", broken});
    ASSERT_EQ(node.exitCode, 0) << node.err;

    ThreadPeer peer;
    peer.apply(written["updates"][0].get<std::string>());
    const auto before = peer.tree();
    std::string failure = "applied";
    try {
      peer.apply(broken);
    } catch (const Error& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure + "\n", node.out);
    EXPECT_EQ(peer.tree(), before);
  }
}

}  // namespace
}  // namespace tandrel
