// The framing engine over real sockets, against the test room server (whose
// framing code is its own), plus a failing channel for write errors.

#include "async/async.h"
#include "core/errors.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/wire/protocol_test_client.h"
#include "tandrel/wire/protocol.h"
#include "tandrel/wire/websocket_channel.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tandrel {
namespace {

using async::Task;
using testing::ProtocolTestClient;
using testing::pumpUntil;
using testing::RoomServerConnection;
using testing::TestRoomServer;
namespace frames = testing::room_frames;

// Google Test builds a fresh fixture for each test, so connection indexes, handshakes and received
// messages start from nothing every time.
class ProtocolOverSocket : public ::testing::Test {
protected:
  // Waits for the first client to connect and returns the server's end of it. It checks with
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  RoomServerConnection& peer() {
    EXPECT_TRUE(server.waitForConnections(1));
    return *server.connection(0);
  }

  TestRoomServer server;
};

// No protocol here is started, so nothing needs to listen at the address. Each call of the factory
// gives a separate protocol with its own id counter: b still begins at 0 after a has handed out 0,
// 1 and 2.
TEST(ProtocolIds, CountFromZeroPerProtocol) {
  auto factory = WebSocketClientProtocol::createFactory(QUrl("ws://127.0.0.1:1/rooms/x"), "t");
  auto a = factory();
  EXPECT_EQ(a->getNextMessageId(), 0u);
  EXPECT_EQ(a->getNextMessageId(), 1u);
  EXPECT_EQ(a->getNextMessageId(), 2u);
  auto b = factory();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(b->getNextMessageId(), 0u);
  EXPECT_EQ(b->token(), "t");
  EXPECT_FALSE(b->isStarted());
}

// Whatever query the URL brings is replaced, even a v of its own: /rooms/a?x=1&y=two and
// /rooms/a?v=1.0 both reach the server as the same target.
TEST_F(ProtocolOverSocket, HandshakeCarriesBearerTokenAndOnlyTheVersionQuery) {
  std::size_t count = 0;
  for (const char* path : {"/rooms/a", "/rooms/a?x=1&y=two", "/rooms/a?v=1.0"}) {
    ProtocolTestClient client(server.url(path), {}, "secret-token");
    // The client is destroyed at the end of each pass, so its handshake must be seen before then;
    // the server's list keeps growing, hence count + 1.
    ASSERT_TRUE(pumpUntil([&] { return server.handshakes().size() == count + 1; })) << path;
    ++count;
  }
  for (const auto& handshake : server.handshakes()) {
    EXPECT_EQ(handshake.target, "/rooms/a?v=0.44.13");
    EXPECT_EQ(handshake.header("Authorization"), "Bearer secret-token");
  }
}

TEST_F(ProtocolOverSocket, OutgoingMessagesAreChunkedHeldUntilOpenAndKeptInOrder) {
  struct Case {
    std::string type;
    qsizetype size;
    // Spells out the framing: a header frame is 16 bytes plus the UTF-8 bytes of the type, and a
    // data frame is 12 bytes plus up to 1024 bytes of payload. A payload of 1025 bytes thus gives
    // data frames of 1036 and 13 bytes, and an empty one gives the header frame alone.
    std::vector<qsizetype> frameSizes;
  };
  // Six characters but 9 bytes: a length counted in characters would make the header frame 22
  // bytes instead of 25.
  const std::string accented = "räum.✓";  // 9 bytes of UTF-8
  std::vector<Case> cases = {
      {"empty", 0, {16 + 5}},
      {"one", 1, {16 + 3, 12 + 1}},
      {"c1023", 1023, {16 + 5, 12 + 1023}},
      {"c1024", 1024, {16 + 5, 12 + 1024}},
      {"c1025", 1025, {16 + 5, 12 + 1024, 12 + 1}},
      {accented, 2048, {16 + 9, 12 + 1024, 12 + 1024}},
  };
  ProtocolTestClient client(server.url());
  std::vector<async::Future<void>> sent;
  // All are queued before the socket is open.
  for (const auto& c : cases) {
    QByteArray payload(c.size, '\0');
    // The pattern depends on the size as well as the position: 1023 bytes begin with 0xFF, 1024
    // bytes with 0.
    for (qsizetype i = 0; i < c.size; ++i) payload[i] = char(i * 7 + c.size);
    sent.push_back(client.protocol->send(c.type, payload));
  }
  ASSERT_TRUE(server.waitForMessages(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& m = server.messages()[i];
    // A new protocol numbers from 0, so the ids also check that the queue kept the order of the
    // send calls.
    EXPECT_EQ(m.id, i);
    EXPECT_EQ(m.type, cases[i].type);
    EXPECT_EQ(m.payload.size(), cases[i].size);
    for (qsizetype k = 0; k < m.payload.size(); ++k) {
      if (m.payload[k] != char(k * 7 + cases[i].size)) {
        ADD_FAILURE() << cases[i].type << " differs at " << k;
        break;
      }
    }
    EXPECT_EQ(m.frameSizes, cases[i].frameSizes) << cases[i].type;
    EXPECT_TRUE(sent[i].isDone() && sent[i].hasValue());
  }
  EXPECT_TRUE(server.violations().empty()) << server.violations().front();
}

// On an open socket a message's frames are written together; a message
// larger than the socket takes at once stays queued in it while the next
// ones are framed, and all arrive whole and in order.
TEST_F(ProtocolOverSocket, MessagesOnAnOpenSocketArriveWholeAndInOrder) {
  ProtocolTestClient client(server.url());
  ASSERT_TRUE(peer().roundTrip());
  std::vector<QByteArray> payloads;
  // 6 << 20 is 6291456 bytes, or 6144 data frames; 3000 bytes make 3 of them, 70000 make 69, and 0
  // makes none.
  for (const qsizetype size : {qsizetype(6) << 20, qsizetype(3000), qsizetype(0), qsizetype(70000)}) {
    QByteArray payload(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) payload[i] = char(i * 13 + size);
    payloads.push_back(payload);
  }
  client.protocol->sendNowait("big", payloads[0]);
  client.protocol->sendNowait("small", payloads[1]);
  // send waits for a later turn of the event loop, while sendNowait writes at once if nothing is
  // queued, so "after" must not overtake this message.
  auto sent = client.protocol->send("empty", payloads[2]);
  client.protocol->sendNowait("after", payloads[3]);
  ASSERT_TRUE(server.waitForMessages(payloads.size(), std::chrono::seconds(60)));
  ASSERT_TRUE(peer().roundTrip());
  const std::vector<std::string> types = {"big", "small", "empty", "after"};
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_EQ(server.messages()[i].type, types[i]);
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would try to print both payloads.
    EXPECT_TRUE(server.messages()[i].payload == payloads[i]) << types[i];
  }
  EXPECT_TRUE(sent.isDone() && sent.hasValue());
  EXPECT_TRUE(server.violations().empty()) << server.violations().front();
}

TEST_F(ProtocolOverSocket, SendNowaitAndExplicitIds) {
  ProtocolTestClient client(server.url());
  EXPECT_EQ(client.protocol->sendNowait("a", "x"), 0u);
  // An id given by the caller leaves the counter alone: the three calls return 0, 0xABCDEF0123 and
  // then 1. This id needs 40 bits, so a cut to 32 bits on the way would show at the server.
  EXPECT_EQ(client.protocol->sendNowait("b", "y", 0xABCDEF0123ull), 0xABCDEF0123ull);
  EXPECT_EQ(client.protocol->sendNowait("c", "z"), 1u);
  ASSERT_TRUE(server.waitForMessages(3));
  EXPECT_EQ(server.messages()[1].id, 0xABCDEF0123ull);
  EXPECT_EQ(server.messages()[2].id, 1u);
}

TEST_F(ProtocolOverSocket, IncomingMessagesAreReassembled) {
  ProtocolTestClient client(server.url());
  auto& connection = peer();
  std::vector<std::pair<std::string, qsizetype>> cases = {
      {"empty", 0}, {"c1023", 1023}, {"c1024", 1024}, {"c1025", 1025}, {"big", 70000}, {"ümlaut→", 10}};
  std::vector<std::uint64_t> ids;
  for (const auto& [type, size] : cases) {
    QByteArray payload(size, '\0');
    // 251 does not divide 1024, so the chunks of a payload start at different points of the
    // pattern, the second one at 1024 % 251 = 20. Chunks dropped or joined in the wrong order
    // would therefore not match.
    for (qsizetype i = 0; i < size; ++i) payload[i] = char(i % 251);
    ids.push_back(connection.push(type, payload));
  }
  ASSERT_TRUE(client.waitForReceived(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(client.received[i].id, ids[i]);
    EXPECT_EQ(client.received[i].type, cases[i].first);
    QByteArray expected(cases[i].second, '\0');
    for (qsizetype k = 0; k < expected.size(); ++k) expected[k] = char(k % 251);
    EXPECT_EQ(client.received[i].payload, expected) << cases[i].first;
  }
  // Guards the test itself: with ids below 2^32 the comparisons above would not notice a reader
  // that dropped the upper half.
  EXPECT_GE(ids.front(), std::uint64_t(1) << 32);
}

// Misbehaving peers: each case sends raw frames and then a well-formed
// "sentinel" message; what the client dispatched in between, and what it
// reported as uncaught, are checked.
TEST_F(ProtocolOverSocket, ReaderAbandonsOrRejectsMalformedFrames) {
  struct Case {
    const char* name;
    std::vector<QByteArray> frames;
    std::vector<std::string> dispatched;  // before the sentinel
    std::vector<std::string> uncaughtKinds;
  };
  using frames::dataFrame;
  using frames::headerFrame;
  QByteArray chunk(1024, 'c');
  // Longer than the 1024 bytes a chunk normally carries. Four announced chunks count as 4096 bytes
  // and pass the check on the header, but the third of these frames brings the total to 6000, past
  // the limit. The fourth adds no second error, since the message is already abandoned.
  QByteArray huge(2000, 'h');
  // A new header frame replaces an unfinished message. A data frame with the wrong id or index
  // drops the message for good, so the right frame coming afterwards completes nothing. A frame
  // under 12 bytes is reported, yet the message in progress survives and "short" is still
  // delivered. The 14-byte header frame passes that first minimum and fails on its own one of 16.
  // For "huge" the announced count alone must raise the error, as just one byte of data follows.
  std::vector<Case> cases = {
      {"header frame mid-message",
       {headerFrame(1, 2, "old"), dataFrame(1, 1, chunk), headerFrame(2, 1, "new"), dataFrame(2, 1, "fresh")},
       {"new"},
       {}},
      {"wrong index, then the rest of the message",
       {headerFrame(3, 3, "skipped"), dataFrame(3, 1, chunk), dataFrame(3, 3, chunk), dataFrame(3, 2, chunk)},
       {},
       {}},
      {"foreign id", {headerFrame(4, 2, "foreign"), dataFrame(4, 1, chunk), dataFrame(99, 2, "x"), dataFrame(4, 2, "y")},
       {},
       {}},
      {"data frame with no message", {dataFrame(5, 1, "stray")}, {}, {}},
      {"negative data index", {headerFrame(6, 1, "neg"), dataFrame(6, -1, "x"), dataFrame(6, 1, "y")}, {}, {}},
      {"frame under 12 bytes is ignored", {headerFrame(7, 1, "short"), QByteArray(5, 'x'), dataFrame(7, 1, "ok")},
       {"short"},
       {"RangeError"}},
      {"header frame under 16 bytes", {headerFrame(8, 0, "").left(14)}, {}, {"RangeError"}},
      {"negative chunk count", {headerFrame(9, -1, "negative"), dataFrame(9, 1, "x")}, {}, {"RangeError"}},
      {"announced size beyond the limit", {headerFrame(10, 0x7fffffff, "huge"), dataFrame(10, 1, "x")}, {}, {"RangeError"}},
      {"received size beyond the limit",
       {headerFrame(11, 4, "grows"), dataFrame(11, 1, huge), dataFrame(11, 2, huge), dataFrame(11, 3, huge),
        dataFrame(11, 4, huge)},
       {},
       {"RangeError"}},
      {"announced size at the limit", {headerFrame(12, 4, "fits"), dataFrame(12, 1, chunk), dataFrame(12, 2, chunk),
        dataFrame(12, 3, chunk), dataFrame(12, 4, chunk)},
       {"fits"},
       {}},
      {"type that is not UTF-8", {headerFrame(13, 0, "\xff\xfe")}, {}, {"FormatError"}},
  };
  // One client goes through all the cases, so a reader left in a bad state by one of them would
  // spoil the next.
  ProtocolTestClient client(server.url(), ProtocolLimits{4096});
  auto& connection = peer();
  for (const auto& c : cases) {
    async::UncaughtErrorCapture capture;
    client.received.clear();
    connection.sendFrames(c.frames);
    connection.push("sentinel", "s");
    // Frames of one connection are handled in order, so once the sentinel is recorded the reader
    // is done with everything before it.
    ASSERT_TRUE(pumpUntil([&] { return !client.received.empty() && client.received.back().type == "sentinel"; }))
        << c.name;
    auto types = client.receivedTypes();
    types.pop_back();
    EXPECT_EQ(types, c.dispatched) << c.name;
    std::vector<std::string> kinds;
    for (const auto& e : capture.errors()) {
      const auto* error = errorAs<Error>(e);
      kinds.push_back(error ? error->kind() : "?");
    }
    EXPECT_EQ(kinds, c.uncaughtKinds) << c.name;
  }
  ASSERT_FALSE(client.protocol->isClosed());
}

TEST_F(ProtocolOverSocket, ATextMessageIsReportedAndIgnored) {
  ProtocolTestClient client(server.url());
  auto& connection = peer();
  async::UncaughtErrorCapture capture;
  connection.sendText("not a frame");
  connection.push("after", "");
  ASSERT_TRUE(client.waitForReceived(1));
  EXPECT_EQ(client.receivedTypes(), std::vector<std::string>{"after"});
  ASSERT_EQ(capture.errors().size(), 1u);
  EXPECT_NE(errorAs<TypeError>(capture.errors()[0]), nullptr);
}

TEST_F(ProtocolOverSocket, HandlersByTypeFallbackAndFailures) {
  ProtocolTestClient client(server.url());
  std::vector<std::string> log;
  auto specific = makeProtocolHandler([&](Protocol& p, std::uint64_t, std::string type, QByteArray payload) -> Task<void> {
    EXPECT_EQ(&p, client.protocol.get());
    log.push_back(type + ":" + payload.toStdString());
    co_return;
  });
  auto failing = makeProtocolHandler([](Protocol&, std::uint64_t, std::string, QByteArray) -> Task<void> {
    co_await async::readyFuture();
    throw StateError("handler broke");
  });
  client.protocol->setHandler("known", specific);
  client.protocol->setHandler("fails", failing);
  auto& connection = peer();

  async::UncaughtErrorCapture capture;
  connection.push("known", "1");
  connection.push("other", "2");
  connection.push("fails", "3");
  ASSERT_TRUE(client.waitForReceived(1));
  ASSERT_TRUE(pumpUntil([&] { return capture.errors().size() == 1; }));
  EXPECT_EQ(log, std::vector<std::string>{"known:1"});
  EXPECT_EQ(client.receivedTypes(), std::vector<std::string>{"other"});
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"handler broke"});

  EXPECT_EQ(client.protocol->handler("known"), specific);
  EXPECT_EQ(client.protocol->handler("nothing"), nullptr);
  // The same callable in a new handler object: removal compares identity, so this copy is refused
  // and the registered handler stays.
  auto lookalike = makeProtocolHandler(*specific);
  try {
    client.protocol->removeHandler("known", lookalike);
    ADD_FAILURE() << "no error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "handler mismatch for known");
  }
  EXPECT_THROW(client.protocol->removeHandler("absent", specific), StateError);
  client.protocol->removeHandler("known", specific);
  // With the fallback gone as well, the next "known" message finds no handler, which is reported
  // as an uncaught error.
  client.protocol->removeHandler("*", client.recorder);

  capture.clear();
  connection.push("known", "4");
  ASSERT_TRUE(pumpUntil([&] { return capture.errors().size() == 1; }));
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"No handler registered for known"});
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(ProtocolOverSocket, HandlersOfConsecutiveMessagesOverlap) {
  ProtocolTestClient client(server.url());
  async::Completer<void> gate;
  std::vector<std::string> log;
  client.protocol->setHandler("slow", makeProtocolHandler([&](Protocol&, std::uint64_t, std::string, QByteArray) -> Task<void> {
    log.push_back("slow started");
    // Suspends after this entry until the test opens the gate, which happens only once "fast" has
    // logged. A reader that awaited each handler before going on would never reach two log
    // entries.
    co_await gate.future();
    log.push_back("slow done");
  }));
  client.protocol->setHandler("fast", makeProtocolHandler([&](Protocol&, std::uint64_t, std::string, QByteArray) -> Task<void> {
    log.push_back("fast");
    co_return;
  }));
  auto& connection = peer();
  connection.push("slow", "");
  connection.push("fast", "");
  ASSERT_TRUE(pumpUntil([&] { return log.size() == 2; }));
  gate.complete();
  ASSERT_TRUE(pumpUntil([&] { return log.size() == 3; }));
  EXPECT_EQ(log, (std::vector<std::string>{"slow started", "fast", "slow done"}));
}

TEST_F(ProtocolOverSocket, HowTheServerEndsTheConnection) {
  struct Case {
    const char* name;
    std::function<void(RoomServerConnection&)> end;
    ProtocolCloseKind kind;
    std::optional<std::string> reason;
    std::optional<int> closeCode;  // of the ProtocolCloseException, when kind is error
  };
  // Status 1000 is an orderly end, and its reason text is not kept: "bye" still gives no reason.
  // 1013 and 4001 are errors, whose reason is the text sent or, without one, a message made from
  // the number. A dropped TCP connection counts as an end by the server, not as an error.
  std::vector<Case> cases = {
      {"normal close", [](RoomServerConnection& c) { c.close(1000); }, ProtocolCloseKind::server, std::nullopt, {}},
      {"normal close with a reason", [](RoomServerConnection& c) { c.close(1000, "bye"); }, ProtocolCloseKind::server,
       std::nullopt, {}},
      {"try again later", [](RoomServerConnection& c) { c.close(1013); }, ProtocolCloseKind::error,
       "connection closed with status 1013", 1013},
      {"application code with a reason", [](RoomServerConnection& c) { c.close(4001, "room deleted"); },
       ProtocolCloseKind::error, "room deleted", 4001},
      {"TCP dropped", [](RoomServerConnection& c) { c.drop(); }, ProtocolCloseKind::server, std::nullopt, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    ProtocolTestClient client(server.url());
    ASSERT_TRUE(server.waitForConnections(i + 1)) << c.name;
    // The server can know of the connection before the client has read the handshake answer; this
    // wait makes each case end an open connection.
    ASSERT_TRUE(pumpUntil([&] { return client.protocol->webSocketChannel().connection()->isOpen(); })) << c.name;
    c.end(*server.connection(int(i)));
    ASSERT_TRUE(client.waitForEnd()) << c.name;
    // waitForClose may be done before the callbacks given to start have run, so the loop is pumped
    // again; a timeout here shows in the checks below.
    pumpUntil([&] { return client.doneCalls + client.errors.size() > 0; });
    EXPECT_EQ(client.protocol->closeKind(), c.kind) << c.name;
    EXPECT_EQ(client.protocol->closeReason(), c.reason) << c.name;
    EXPECT_TRUE(client.protocol->isClosed());
    auto end = client.protocol->waitForClose().get();
    if (c.kind == ProtocolCloseKind::server) {
      EXPECT_EQ(client.doneCalls, 1) << c.name;
      EXPECT_TRUE(client.errors.empty()) << c.name;
      EXPECT_EQ(end.error, nullptr) << c.name;
    } else {
      ASSERT_EQ(client.errors.size(), 1u) << c.name;
      const auto* close = errorAs<ProtocolCloseException>(client.errors[0]);
      ASSERT_NE(close, nullptr) << c.name;
      EXPECT_EQ(close->code(), c.closeCode);
      // The error callback and waitForClose get the same exception object, not just an equal one.
      EXPECT_EQ(end.error, client.errors[0]);
    }
    // The two ways to send fail differently: send through its future, sendNowait by throwing.
    EXPECT_EQ(testing::errorOf(client.protocol->send("late", "")), "protocol is closed") << c.name;
    EXPECT_THROW(client.protocol->sendNowait("late", ""), StateError);
  }
}

TEST_F(ProtocolOverSocket, ClientCloseResolvesAtOnceAndSendsNormalClosure) {
  ProtocolTestClient client(server.url());
  auto& connection = peer();
  ASSERT_TRUE(pumpUntil([&] { return client.protocol->webSocketChannel().connection()->isOpen(); }));
  client.protocol->close();
  // Nothing pumps the event loop between close and this check, so the result cannot depend on the
  // server's answer.
  auto closed = client.protocol->waitForClose();
  EXPECT_TRUE(closed.isDone());
  EXPECT_EQ(closed.get().error, nullptr);
  EXPECT_EQ(client.protocol->closeKind(), ProtocolCloseKind::client);
  EXPECT_EQ(client.protocol->closeReason(), std::nullopt);
  client.protocol->close();  // harmless
  ASSERT_TRUE(pumpUntil([&] { return connection.clientCloseCode().has_value(); }));
  EXPECT_EQ(connection.clientCloseCode(), 1000);
  EXPECT_EQ(connection.clientCloseReason(), QString());
  // The server's answer to the close and the end of TCP reach a client that
  // no longer listens.
  ASSERT_TRUE(pumpUntil([&] { return !connection.isOpen(); }));
  // Runs callbacks that are still queued; a late done or error call would show only now.
  testing::runQueued();
  EXPECT_EQ(client.doneCalls, 0);
  EXPECT_TRUE(client.errors.empty());
  EXPECT_EQ(testing::errorOf(client.protocol->send("late", "")), "protocol is closed");
}

TEST_F(ProtocolOverSocket, MessagesQueuedWhenTheProtocolEndsFailInsteadOfPassingForSent) {
  ProtocolTestClient client(server.url());
  // The test has not pumped the event loop since the client was made, so the socket is not open
  // and the message still waits.
  auto queued = client.protocol->send("queued", "payload");
  client.protocol->close();
  EXPECT_EQ(testing::errorOf(queued), "protocol is closed");
  // A later client's message arrives alone.
  ProtocolTestClient later(server.url());
  testing::waitFor(later.protocol->send("later", "payload"));
  ASSERT_TRUE(server.waitForMessages(1));
  testing::runQueued();
  ASSERT_EQ(server.messages().size(), 1u);
  EXPECT_EQ(server.messages()[0].type, "later");
}

TEST_F(ProtocolOverSocket, StartingTwiceOrAfterCloseFails) {
  ProtocolTestClient client(server.url());
  try {
    client.protocol->start();
    ADD_FAILURE() << "no error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "protocol already started");
  }
  // A protocol that was closed before it ever ran cannot be started either.
  auto fresh = WebSocketClientProtocol::createFactory(server.url(), "t")();
  fresh->close();
  EXPECT_THROW(fresh->start(), StateError);
}

// A channel whose writes fail after a number of frames.
class FailingChannel final : public ProtocolChannel {
public:
  explicit FailingChannel(int framesBeforeFailure) : remaining_(framesBeforeFailure) {}
  void start(DataCallback, DoneCallback, ErrorCallback) override {}
  void sendData(const QByteArray& frame) override {
    // The count drops with each call: starting from 3, the good writes see 3, 2 and 1, the fourth
    // sees 0 and throws, and so do later ones.
    if (remaining_-- <= 0) throw StateError("socket write failed");
    written.push_back(frame);
  }
  void dispose() override { disposed = true; }

  std::vector<QByteArray> written;
  bool disposed = false;

private:
  int remaining_;
};

TEST(ProtocolWriteFailure, FailsTheMessageAndEveryMessageQueuedBehindIt) {
  // Three writes cover both frames of "first" and the header frame of "second", so the failure
  // falls in the middle of a message.
  auto owned = std::make_unique<FailingChannel>(3);
  auto* channel = owned.get();
  Protocol protocol(std::move(owned));
  auto first = protocol.send("first", QByteArray(10, 'a'));     // 2 frames
  auto second = protocol.send("second", QByteArray(3000, 'b'));  // fails on its 2nd frame
  auto third = protocol.send("third", "c");
  auto fourth = protocol.send("fourth", "d");
  protocol.start();
  testing::waitFor(protocol.waitForClose());
  EXPECT_TRUE(first.hasValue());
  EXPECT_EQ(testing::errorOf(second), "socket write failed");
  EXPECT_EQ(testing::errorOf(third), "socket write failed");
  EXPECT_EQ(testing::errorOf(fourth), "socket write failed");
  EXPECT_EQ(second.error(), third.error());
  EXPECT_EQ(channel->written.size(), 3u);
  EXPECT_EQ(protocol.closeKind(), ProtocolCloseKind::error);
  EXPECT_EQ(protocol.closeReason(), "socket write failed");
  EXPECT_EQ(protocol.waitForClose().get().error, protocol.sendError());
  // Later sends get the original write error and not "protocol is closed", which is what follows a
  // close by the client.
  EXPECT_EQ(testing::errorOf(protocol.send("later", "")), "socket write failed");
  EXPECT_THROW(protocol.sendNowait("later", ""), StateError);
  EXPECT_FALSE(channel->disposed);  // only close disposes
}

// Keeps every frame; `onWrite` runs inside each write, as a channel's own
// callbacks may.
class RecordingChannel final : public ProtocolChannel {
public:
  void start(DataCallback, DoneCallback, ErrorCallback) override {}
  void sendData(const QByteArray& frame) override {
    frames.push_back(frame);
    // The hook is taken out before it is called and so fires once; left in place, the writes it
    // causes would call it again.
    if (onWrite) std::exchange(onWrite, {})();
  }
  void dispose() override {}

  // The message types of the header frames, in order.
  [[nodiscard]] std::vector<std::string> headerTypes() const {
    std::vector<std::string> types;
    for (const auto& frame : frames) {
      // The big-endian number at offset 8 is 0 in a header frame and the chunk's index, counted
      // from 1, in a data frame. The size test comes first so that nothing is read past a short
      // frame; the type starts at byte 16.
      if (frame.size() >= 16 && qFromBigEndian<qint32>(frame.constData() + 8) == 0) {
        types.push_back(frame.mid(16).toStdString());
      }
    }
    return types;
  }

  std::vector<QByteArray> frames;
  std::function<void()> onWrite;
};

TEST(ProtocolSendPaths, SendNowaitWritesAtOnceSendOnTheNextTurnAndNothingInterleaves) {
  auto owned = std::make_unique<RecordingChannel>();
  auto* channel = owned.get();
  Protocol protocol(std::move(owned));
  protocol.sendNowait("before start", "0");
  EXPECT_TRUE(channel->frames.empty());
  protocol.start();
  EXPECT_EQ(channel->headerTypes(), std::vector<std::string>{"before start"});

  protocol.sendNowait("nowait", QByteArray(1500, 'n'));
  // 2 frames for "before start" plus 3 for this message, whose 1500 bytes split into 1024 and 476.
  EXPECT_EQ(channel->frames.size(), 5u);  // header + one, then header + two
  auto sent = protocol.send("send", "s");
  EXPECT_EQ(channel->frames.size(), 5u);
  // A nowait message behind a queued one waits its turn.
  protocol.sendNowait("behind", "b");
  EXPECT_EQ(channel->frames.size(), 5u);
  testing::waitFor(sent);
  EXPECT_EQ(channel->headerTypes(), (std::vector<std::string>{"before start", "nowait", "send", "behind"}));

  // Sent from inside a write: after the frames of the message being written.
  channel->frames.clear();
  // Fires on the header frame of "outer", the earliest moment at which another message could cut
  // in.
  channel->onWrite = [&] { protocol.sendNowait("inner", "i"); };
  protocol.sendNowait("outer", QByteArray(2048, 'o'));
  // 3 frames of "outer" and 2 of "inner". Index 2, checked below, is the last data frame of
  // "outer", so "inner" did not get in between.
  ASSERT_EQ(channel->frames.size(), 5u);
  EXPECT_EQ(channel->headerTypes(), (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(channel->frames[2].mid(12), QByteArray(1024, 'o'));

  // A send not yet written when the protocol closes fails instead.
  auto late = protocol.send("late", "l");
  protocol.close();
  EXPECT_EQ(testing::errorOf(late), "protocol is closed");
  EXPECT_EQ(channel->headerTypes().back(), "inner");
}

TEST(ProtocolSendPaths, AWriteFailureInSendNowaitEndsTheProtocol) {
  auto owned = std::make_unique<FailingChannel>(1);
  Protocol protocol(std::move(owned));
  protocol.start();
  // The failure is not thrown to the caller; it shows in the protocol's state, in the close future
  // and in later sends.
  EXPECT_NO_THROW(protocol.sendNowait("breaks", "x"));  // header written, data frame fails
  EXPECT_TRUE(protocol.isClosed());
  EXPECT_EQ(protocol.closeKind(), ProtocolCloseKind::error);
  EXPECT_EQ(testing::errorOf(protocol.send("after", "")), "socket write failed");
  ASSERT_TRUE(protocol.waitForClose().isDone());
  EXPECT_EQ(protocol.waitForClose().get().error, protocol.sendError());
}

// The frames of one message as the server sends them.
std::vector<QByteArray> incomingFrames(std::uint64_t id, const std::string& type, const QByteArray& payload) {
  // A second Protocol acts as the server here, which works because both directions use the same
  // frames.
  auto owned = std::make_unique<RecordingChannel>();
  auto* channel = owned.get();
  Protocol writer(std::move(owned));
  writer.start();
  writer.sendNowait(type, payload, id);
  // A copy, made before the writer and the channel it owns are destroyed.
  return channel->frames;
}

TEST(ProtocolReceive, ImmediateHandlersRunInsideTheReaderAndOneChunkIsNotCopied) {
  Protocol reader(std::make_unique<RecordingChannel>());
  std::vector<std::string> log;
  const char* frameBytes = nullptr;
  // Declared ahead of the lambda, which refers to it in order to remove the very handler that is
  // running.
  ProtocolHandler self;
  self = makeImmediateProtocolHandler([&](Protocol& p, std::uint64_t id, const std::string& type, QByteArray payload) {
    EXPECT_EQ(&p, &reader);
    log.push_back(std::to_string(id) + " " + type + ":" + std::to_string(payload.size()));
    if (type == "one") {
      // The payload begins 12 bytes into the data frame, right after its prefix, so a message of
      // one chunk is handed over without copying.
      EXPECT_EQ(payload.constData(), frameBytes + 12) << "shares the frame";
      // Writing makes the implicitly shared QByteArray detach, so the caller's frame keeps its
      // 'a', as is checked after the loop.
      payload[0] = 'X';  // a change of its own, not the frame's
    }
    if (type == "throws") throw StateError("handler broke");
    if (type == "removes") p.removeHandler("*", self);
  });
  reader.setHandler("*", self);
  async::UncaughtErrorCapture capture;

  const auto one = incomingFrames(7, "one", QByteArray(1024, 'a'));
  ASSERT_EQ(one.size(), 2u);
  frameBytes = one[1].constData();
  for (const auto& frame : one) reader.onDataReceived(frame);
  EXPECT_EQ(one[1].mid(12), QByteArray(1024, 'a'));

  // The order matters: "throws" must not stop the reader, and "removes" takes the handler away so
  // that "unhandled" finds none.
  for (const auto& [type, size] : std::vector<std::pair<std::string, qsizetype>>{
           {"empty", 0}, {"two chunks", 1025}, {"throws", 3}, {"removes", 1}, {"unhandled", 2}}) {
    for (const auto& frame : incomingFrames(8, type, QByteArray(size, 'b'))) reader.onDataReceived(frame);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"7 one:1024", "8 empty:0", "8 two chunks:1025", "8 throws:3", "8 removes:1"}));
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"handler broke", "No handler registered for unhandled"}));
  EXPECT_EQ(reader.handler("*"), nullptr);

  // Called the usual way, it gives a ready future, failed when it throws.
  reader.setHandler("*", self);
  auto done = reader.handleMessage(9, "throws", "x");
  ASSERT_TRUE(done.isDone());
  EXPECT_EQ(testing::errorOf(done), "handler broke");
}

TEST(ProtocolCloseKind, TextForms) {
  EXPECT_EQ(toString(ProtocolCloseKind::client), "ProtocolCloseKind.client");
  EXPECT_EQ(toString(ProtocolCloseKind::server), "ProtocolCloseKind.server");
  EXPECT_EQ(toString(ProtocolCloseKind::error), "ProtocolCloseKind.error");
  EXPECT_STREQ(ProtocolCloseException(1013, std::nullopt).what(), "connection closed with status 1013");
  // An empty reason is treated like a missing one and falls back to the status text.
  EXPECT_STREQ(ProtocolCloseException(4000, "").what(), "connection closed with status 4000");
  EXPECT_STREQ(ProtocolCloseException(4000, "gone").what(), "gone");
}

}  // namespace
}  // namespace tandrel
