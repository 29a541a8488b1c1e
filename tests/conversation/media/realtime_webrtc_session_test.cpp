/*
 * Drives a realtime voice session against a scripted plugin and a loopback HTTP endpoint, so that
 * each step can be inspected, held back or refused. A start gathers the microphone, a peer
 * connection and a data channel, adds the track, makes an offer, posts it and hands the answer
 * back to the plugin. The script keeps a set of what it handed out, which lets the tests demand
 * that a stop or a failed start leaves nothing held. The last tests cover the connection details
 * alone: how they are read from JSON and which endpoints they accept.
 */
#include "conversation/media/realtime_webrtc_session.h"

#include "async/clock.h"
#include "async/event_loop.h"
#include "engine/engine_messenger.h"
#include "engine/method_channel.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandrel::chat {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::TestAccountServer;
using testing::pumpUntil;
using testing::waitFor;

// The offer and the answer differ in their origin line, so a check on the local or remote
// description would notice if the two were swapped.
constexpr const char* kOfferSdp = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
constexpr const char* kAnswerSdp = "v=0\r\no=- 2 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
// The failure tests search error texts for a part of this value, so a change here has to be made
// there too.
constexpr const char* kToken = "Bearer ek-secret-7f3a";

// The WebRTC plugin's end of the channel, answered by the test. It keeps what
// it handed out and the session has not released yet, and can hold back the
// answer to one method (a step in flight) or fail it.
class ScriptedWebrtcPlugin final {
public:
  // The handler captures this object, so the script must stay where it was built. It is set in the
  // body, when all members the handler uses exist.
  explicit ScriptedWebrtcPlugin(engine::BinaryMessenger& platform) : channel_("tandrel/webrtc", platform) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
  }
  // Removes the handler before the members go, as a later call would reach a destroyed object.
  ~ScriptedWebrtcPlugin() { channel_.setMethodCallHandler({}); }

  // Works once: the hold is cleared when the method is called, and later calls to it are answered
  // straight away.
  void hold(std::string method) { heldMethod_ = std::move(method); }
  // Tells whether an answer is being kept back. held() is a different matter: it lists resources
  // not yet released.
  [[nodiscard]] bool holding() const { return held_.has_value(); }
  // The slot is emptied before the answer goes out, so whatever the answer sets off finds the
  // script ready to hold again. With nothing held the call does nothing, which the stop test
  // relies on when it holds the endpoint instead.
  void release() {
    auto held = std::exchange(held_, std::nullopt);
    if (held) held->first.complete(held->second);
  }
  // Unlike a hold, a failure stays in force for every later call of the method.
  void fail(std::string method, std::string code) { failures_[std::move(method)] = std::move(code); }

  [[nodiscard]] const std::vector<std::string>& calls() const { return calls_; }
  // Keeps only the latest arguments of a method and throws when it was never called.
  [[nodiscard]] const Json& argumentsOf(const std::string& method) const { return arguments_.at(method); }
  [[nodiscard]] std::size_t callsOf(const std::string& method) const {
    return std::size_t(std::count(calls_.begin(), calls_.end(), method));
  }
  // Tracks, streams, peer connections and data channels not released yet.
  [[nodiscard]] std::set<std::string> held() const { return live_; }

  std::string offerSdp = kOfferSdp;

private:
  async::Future<Json> handle(const engine::MethodCall& call) {
    // Logged before a failure is looked up, so refused calls are in the list as well.
    calls_.push_back(call.method);
    arguments_[call.method] = call.arguments;
    if (auto failure = failures_.find(call.method); failure != failures_.end()) {
      // Thrown before an answer is made, so a refused call hands nothing out. The tests look for
      // this "... refused" text in the failure of the start.
      throw engine::PlatformException(failure->second, call.method + " refused");
    }
    // The answer is made before the hold is checked, so a held step has already handed out its
    // resource. A session stopped in the meantime learns of it only from the late answer and must
    // still release it.
    const Json answer = answerTo(call);
    if (call.method != heldMethod_) return async::Future<Json>::value(answer);
    heldMethod_.clear();
    held_.emplace(async::Completer<Json>(), answer);
    return held_->first.future();
  }

  // The ids are fixed, so a second connection gets the same names as the first. Steps that hand
  // nothing out, such as adding the track, are answered with null.
  Json answerTo(const engine::MethodCall& call) {
    const Json& args = call.arguments;
    const std::string& m = call.method;
    if (m == "getUserMedia") {
      live_.insert({"stream:s1", "track:t1"});
      return {{"streamId", "s1"}, {"tracks", Json::array({{{"id", "t1"}, {"kind", "audio"}}})}};
    }
    if (m == "createPeerConnection") {
      live_.insert("connection:7");
      return {{"peerConnectionId", 7}};
    }
    if (m == "createDataChannel") {
      live_.insert("channel:9");
      return {{"dataChannelId", 9}};
    }
    if (m == "createOffer") return {{"sdp", offerSdp}, {"type", "offer"}};
    // A release removes only the exact name it is given, so one sent with a wrong id leaves the
    // entry behind and held() shows it.
    if (m == "stopTrack") live_.erase("track:" + args["trackId"].get<std::string>());
    if (m == "disposeStream") live_.erase("stream:" + args["streamId"].get<std::string>());
    if (m == "closePeerConnection") live_.erase("connection:" + std::to_string(args["peerConnectionId"].get<int>()));
    if (m == "closeDataChannel") live_.erase("channel:" + std::to_string(args["dataChannelId"].get<int>()));
    return nullptr;
  }

  engine::MethodChannel channel_;
  std::vector<std::string> calls_;
  std::map<std::string, Json> arguments_;
  std::map<std::string, std::string> failures_;
  std::set<std::string> live_;
  std::string heldMethod_;
  std::optional<std::pair<async::Completer<Json>, Json>> held_;
};

class RealtimeWebrtcSessionTest : public ::testing::Test {
protected:
  // The usual answer is a 201, while other tests answer with 200; the session takes either as
  // success.
  RealtimeWebrtcSessionTest() { endpoint_.answer("POST", "/v1/realtime", HttpAnswer::text(201, kAnswerSdp, "application/sdp")); }

  // The query shows whether the address arrives whole, and the plain text type among the headers
  // is there to be replaced by the session.
  [[nodiscard]] RealtimeConnectionInfo connection(const std::string& path = "/v1/realtime") const {
    return {"webrtc", endpoint_.baseUrl().toStdString() + path + "?model=voice-1",
            TextMap{{"Authorization", kToken}, {"Content-Type", "text/plain"}, {"X-Trace", "a b"}}};
  }

  // Waits for the session's start and its failure text ("" when it succeeded).
  [[nodiscard]] static std::string outcomeOf(const async::Future<void>& start) {
    // A non-fatal check, because the fatal kind can only be used in functions that return nothing.
    // After a timeout the function still goes on to read the outcome.
    EXPECT_TRUE(pumpUntil([&] { return start.isDone(); }));
    return testing::errorOf(start);
  }

  // The session is declared last and so destroyed first, while the plugin and the messenger can
  // still take its releases.
  TestAccountServer endpoint_;
  engine::EngineMessenger messenger_;
  ScriptedWebrtcPlugin plugin_{messenger_.platformEnd()};
  RealtimeWebrtcSession session_{messenger_.appEnd()};
};

TEST_F(RealtimeWebrtcSessionTest, ConnectsStepByStepAndReleasesEverythingOnStop) {
  EXPECT_EQ(session_.endpointHost().toStdString(), "");
  auto start = session_.start(connection());
  // Checked before anything is pumped: the session counts as starting, and knows its host, as soon
  // as the call returns.
  EXPECT_TRUE(session_.isStarting());
  EXPECT_EQ(session_.endpointHost().toStdString(), "127.0.0.1");
  ASSERT_EQ(outcomeOf(start), "");
  EXPECT_TRUE(session_.isConnected());
  // The order matters: an offer describes only what the connection already has, so the data
  // channel and the track have to be added before it is created.
  EXPECT_THAT(plugin_.calls(), ElementsAre("getUserMedia", "createPeerConnection", "createDataChannel", "addTrack",
                                           "createOffer", "setLocalDescription", "setRemoteDescription"));
  EXPECT_EQ(plugin_.argumentsOf("getUserMedia"), Json({{"audio", true}, {"video", false}}));
  EXPECT_EQ(plugin_.argumentsOf("createPeerConnection"), Json({{"configuration", Json::object()}}));
  EXPECT_EQ(plugin_.argumentsOf("createDataChannel"),
            Json({{"peerConnectionId", 7}, {"label", "oai-events"}, {"ordered", true}, {"protocol", "sctp"}}));
  EXPECT_EQ(plugin_.argumentsOf("addTrack"),
            Json({{"peerConnectionId", 7}, {"trackId", "t1"}, {"streamIds", Json::array({"s1"})}}));
  EXPECT_EQ(plugin_.argumentsOf("setLocalDescription"),
            Json({{"peerConnectionId", 7}, {"sdp", kOfferSdp}, {"type", "offer"}}));
  EXPECT_EQ(plugin_.argumentsOf("setRemoteDescription"),
            Json({{"peerConnectionId", 7}, {"sdp", kAnswerSdp}, {"type", "answer"}}));

  ASSERT_EQ(endpoint_.requests().size(), 1u);
  const HttpRequest& post = endpoint_.lastRequest();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/v1/realtime?model=voice-1");
  EXPECT_EQ(post.body, kOfferSdp);
  EXPECT_EQ(post.header("Authorization"), kToken);
  EXPECT_EQ(post.header("X-Trace"), "a b");
  // The agent's own content type gives way to the offer's.
  EXPECT_EQ(post.header("Content-Type"), "application/sdp");
  // Headers are a list that may hold a name twice, so reading one value is not enough. The count,
  // in any case of letters, shows that the connection's own type was replaced and not sent
  // alongside.
  EXPECT_EQ(std::count_if(post.headers.begin(), post.headers.end(),
                          [](const auto& h) { return h.first.compare("content-type", Qt::CaseInsensitive) == 0; }),
            1);

  // Connected: a second start asks for nothing.
  ASSERT_EQ(outcomeOf(session_.start(connection())), "");
  // Still the seven calls of the first start.
  EXPECT_EQ(plugin_.calls().size(), 7u);
  EXPECT_EQ(endpoint_.requests().size(), 1u);

  waitFor(session_.stop());
  EXPECT_FALSE(session_.isConnected());
  EXPECT_EQ(session_.endpointHost().toStdString(), "");
  // Skips the seven calls of the start. The four that follow release everything that was handed
  // out, with the connection last.
  EXPECT_THAT(std::vector(plugin_.calls().begin() + 7, plugin_.calls().end()),
              ElementsAre("closeDataChannel", "stopTrack", "disposeStream", "closePeerConnection"));
  EXPECT_TRUE(plugin_.held().empty());
  waitFor(session_.stop());  // stopping an idle session releases nothing
  // Seven calls to start and four to stop; the second stop adds none.
  EXPECT_EQ(plugin_.calls().size(), 11u);
}

// A stop while each waiting step is in flight: the start ends without a
// connection once that step answers, and nothing stays held; the offer is
// only posted when the stop came after it went.
TEST_F(RealtimeWebrtcSessionTest, AStopDuringAnyStepEndsTheStartHoldingNothing) {
  // Listed in the order the session takes them. The request count below depends on it: from index
  // 6, the post, onwards the offer has gone out.
  const std::vector<std::string> steps = {"getUserMedia", "createPeerConnection", "createDataChannel",
                                          "addTrack",     "createOffer",          "setLocalDescription",
                                          "POST",         "setRemoteDescription"};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i]);
    // Every step gets its own endpoint, plugin and session, so a leftover of one round cannot hide
    // in the next.
    TestAccountServer endpoint;
    std::optional<TestAccountServer::Reply> heldAnswer;
    // Returning true keeps the reply back for later. Returning false lets the fixed answer set
    // below serve the request, as in all rounds but the one that holds the post.
    endpoint.setDeferredResponder([&](const HttpRequest&, const TestAccountServer::Reply& reply) {
      if (steps[i] != "POST") return false;
      heldAnswer = reply;
      return true;
    });
    endpoint.answer("POST", "/rt", HttpAnswer::text(200, kAnswerSdp, "application/sdp"));
    engine::EngineMessenger messenger;
    ScriptedWebrtcPlugin plugin(messenger.platformEnd());
    RealtimeWebrtcSession session(messenger.appEnd());
    if (steps[i] != "POST") plugin.hold(steps[i]);

    auto start = session.start({"webrtc", endpoint.baseUrl().toStdString() + "/rt", {}});
    // Waits until the chosen step is truly in flight, at the plugin or at the endpoint; an earlier
    // stop would interrupt some other step.
    ASSERT_TRUE(pumpUntil([&] { return plugin.holding() || heldAnswer.has_value(); }));
    const std::size_t callsBeforeStop = plugin.calls().size();
    auto stopped = session.stop();
    // A start issued now joins the interrupted one.
    auto joined = session.start({"webrtc", endpoint.baseUrl().toStdString() + "/rt", {}});
    // The stop has to finish while the step is still unanswered. Releasing the step first would
    // not show whether a stop hangs on a silent plugin or server.
    waitFor(stopped);
    if (heldAnswer) (*heldAnswer)(HttpAnswer::text(200, kAnswerSdp, "application/sdp"));
    plugin.release();

    // An interrupted start ends without an error, and so does the one that joined it. Callers have
    // to ask isConnected() to learn whether there is a connection.
    EXPECT_EQ(outcomeOf(start), "");
    EXPECT_EQ(outcomeOf(joined), "");
    EXPECT_FALSE(session.isConnected());
    // This covers the resource that came with the late answer, for instance the stream and track
    // when getUserMedia was held.
    EXPECT_TRUE(plugin.held().empty());
    EXPECT_EQ(endpoint.requests().size(), i >= 6 ? 1u : 0u);
    // The joined start did not ask for the microphone a second time.
    EXPECT_EQ(plugin.callsOf("getUserMedia"), 1u);
    // After the stop only releasing calls may follow; a late answer must not carry the start on to
    // its next step. A second getUserMedia is ruled out by the count above.
    for (std::size_t c = callsBeforeStop; c < plugin.calls().size(); ++c) {
      EXPECT_THAT(plugin.calls()[c], Not(::testing::AnyOf("createPeerConnection", "createDataChannel", "addTrack",
                                                          "createOffer", "setLocalDescription",
                                                          "setRemoteDescription")));
    }

    // A later start begins afresh.
    plugin.fail("getUserMedia", "NotAllowedError");
    EXPECT_THAT(outcomeOf(session.start({"webrtc", endpoint.baseUrl().toStdString() + "/rt", {}})),
                HasSubstr("getUserMedia refused"));
  }
}

TEST_F(RealtimeWebrtcSessionTest, StartsInQuickSuccessionShareOneAttempt) {
  auto first = session_.start(connection());
  // Issued before anything is pumped, so the first start is surely still under way.
  auto second = session_.start(connection());
  EXPECT_EQ(outcomeOf(first), "");
  EXPECT_EQ(outcomeOf(second), "");
  EXPECT_EQ(plugin_.callsOf("getUserMedia"), 1u);
  EXPECT_EQ(plugin_.callsOf("createPeerConnection"), 1u);
  EXPECT_EQ(endpoint_.requests().size(), 1u);

  // After a stop the session connects again, with fresh resources.
  waitFor(session_.stop());
  EXPECT_EQ(outcomeOf(session_.start(connection())), "");
  // The counts run over the whole test, so two means one for each connection.
  EXPECT_EQ(plugin_.callsOf("getUserMedia"), 2u);
  EXPECT_EQ(endpoint_.requests().size(), 2u);
  EXPECT_TRUE(session_.isConnected());
}

// Connections the session will not use: nothing is captured and nothing sent.
TEST_F(RealtimeWebrtcSessionTest, RefusesOtherProtocolsAndUnsafeEndpoints) {
  const std::string local = endpoint_.baseUrl().toStdString();
  // The protocol has to match exactly, capitals included. The refusal texts name scheme and host
  // but leave out the path, and plain http: is refused for a host that is not loopback.
  const struct {
    RealtimeConnectionInfo connection;
    std::string failure;
  } cases[] = {
      {{"websocket", local + "/v1/realtime", {}}, "Realtime connection is not WebRTC."},
      {{"WebRTC", local + "/v1/realtime", {}}, "Realtime connection is not WebRTC."},
      {{"webrtc", "http://realtime.example.com/v1", {{"Authorization", kToken}}},
       "refusing to send the WebRTC offer to http://realtime.example.com: plain http: is only used for loopback hosts; "
       "use https:"},
      {{"webrtc", "ftp://127.0.0.1/offer", {}},
       "refusing to send the WebRTC offer to ftp://127.0.0.1: only https: addresses are used"},
      {{"webrtc", "file:///tmp/offer", {}}, "refusing to send the WebRTC offer to file://: only https: addresses are used"},
      {{"webrtc", "/v1/realtime", {}}, "refusing to send the WebRTC offer to a relative address: only https: "
                                        "addresses are used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection.url);
    EXPECT_EQ(outcomeOf(session_.start(c.connection)), c.failure);
    EXPECT_FALSE(session_.isStarting());
    EXPECT_EQ(session_.endpointHost().toStdString(), "");
  }
  // Checked once for all rows: each refusal comes before the microphone is asked for and before
  // anything is sent.
  EXPECT_TRUE(plugin_.calls().empty());
  EXPECT_TRUE(endpoint_.requests().empty());
}

// Every failed start releases what it gathered and passes the failure on;
// header values never show in the failures.
TEST_F(RealtimeWebrtcSessionTest, AFailedStartStopsAndPassesTheFailureOn) {
  // This is 1048576 bytes, exactly the limit. The row below adds one more byte, so the answer is
  // over it by the least possible amount.
  const std::string big(qsizetype(1) << 20, 'a');
  const struct {
    const char* name;
    // Spoils one thing, in either the plugin or the endpoint; all the rest works as in a good
    // start.
    std::function<void(ScriptedWebrtcPlugin&, TestAccountServer&)> arrange;
    std::string failure;  // a part of the failure's text
    bool posted;          // whether the offer reached the endpoint
  } cases[] = {
      {"microphone refused", [](auto& p, auto&) { p.fail("getUserMedia", "NotAllowedError"); },
       "getUserMedia refused", false},
      {"no peer connection", [](auto& p, auto&) { p.fail("createPeerConnection", "OperationError"); },
       "createPeerConnection refused", false},
      {"no data channel", [](auto& p, auto&) { p.fail("createDataChannel", "OperationError"); },
       "createDataChannel refused", false},
      {"track refused", [](auto& p, auto&) { p.fail("addTrack", "InvalidAccessError"); }, "addTrack refused", false},
      {"offer refused", [](auto& p, auto&) { p.fail("createOffer", "webrtc_error"); }, "createOffer refused", false},
      {"empty offer", [](auto& p, auto&) { p.offerSdp.clear(); }, "Unable to create WebRTC offer.", false},
      {"local description refused", [](auto& p, auto&) { p.fail("setLocalDescription", "webrtc_error"); },
       "setLocalDescription refused", false},
      {"endpoint refuses the key",
       [](auto&, auto& e) { e.answer("POST", "/rt", HttpAnswer::text(401, "{\"error\":\"invalid key\"}")); },
       "Realtime WebRTC offer failed: 401 {\"error\":\"invalid key\"}", true},
      {"server error without a body", [](auto&, auto& e) { e.answer("POST", "/rt", HttpAnswer::empty(503)); },
       "Realtime WebRTC offer failed: 503 ", true},
      {"redirect not followed",
       [](auto&, auto& e) {
         // Following the redirect would send the offer and its headers on to another address, so
         // the session treats it like any other refusal and quotes status and body.
         e.answer("POST", "/rt",
                  HttpAnswer{.status = 307, .contentType = "text/plain", .body = "moved",
                             .headers = {{"Location", "/elsewhere"}}});
       },
       "Realtime WebRTC offer failed: 307 moved", true},
      {"answer over 1 MiB", [&](auto&, auto& e) { e.answer("POST", "/rt", HttpAnswer::text(200, QByteArray::fromStdString(big + "b"))); },
       "the answer is larger than 1048576 bytes", true},
      {"connection dropped", [](auto&, auto& e) { e.answer("POST", "/rt", HttpAnswer{.dropConnection = true}); },
       "uri=http://127.0.0.1", true},
      {"answer not taken", [](auto& p, auto&) { p.fail("setRemoteDescription", "webrtc_error"); },
       "setRemoteDescription refused", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestAccountServer endpoint;
    endpoint.answer("POST", "/rt", HttpAnswer::text(200, kAnswerSdp, "application/sdp"));
    engine::EngineMessenger messenger;
    ScriptedWebrtcPlugin plugin(messenger.platformEnd());
    RealtimeWebrtcSession session(messenger.appEnd());
    // Runs after the good answer is set, because rows that spoil the endpoint answer the same path
    // again and have to have the last word.
    c.arrange(plugin, endpoint);
    const std::string failure = outcomeOf(session.start(
        {"webrtc", endpoint.baseUrl().toStdString() + "/rt?session=1", {{"Authorization", kToken}}}));
    EXPECT_THAT(failure, HasSubstr(c.failure));
    EXPECT_THAT(failure, Not(HasSubstr("ek-secret")));
    EXPECT_FALSE(session.isConnected());
    EXPECT_FALSE(session.isStarting());
    EXPECT_TRUE(plugin.held().empty());
    // Failures up to the local description must not reach the endpoint, and later ones must have.
    EXPECT_EQ(!endpoint.requests().empty(), c.posted);
  }
}

// The offer's request gives up after 30 seconds (on the session's clock).
TEST_F(RealtimeWebrtcSessionTest, AnOfferWithoutAnswerTimesOut) {
  // Installed before the start, which is when the time limit begins to run.
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  endpoint_.answer("POST", "/silent", HttpAnswer{.noReply = true});
  auto start = session_.start(connection("/silent"));
  // Time may only move once the request has arrived; otherwise the clock could be advanced before
  // the request is under way.
  ASSERT_TRUE(endpoint_.waitForRequests(1));
  // At 29 seconds the start still has to be waiting, and one more second reaches the limit of
  // 30000 ms exactly.
  clock.advance(std::chrono::seconds(29));
  async::drainMicrotasks();
  EXPECT_FALSE(start.isDone());
  clock.advance(std::chrono::seconds(1));
  const std::string failure = outcomeOf(start);
  EXPECT_THAT(failure, HasSubstr("no answer within 30000 ms"));
  EXPECT_THAT(failure, Not(HasSubstr("ek-secret")));
  EXPECT_TRUE(plugin_.held().empty());
}

TEST(RealtimeConnectionInfoTest, ReadsWhatTheAgentReturns) {
  // Protocol, address and header names are trimmed, while header values stay as they are: "Bearer
  // k " keeps its blank. Numbers, booleans and objects become text, and headers with a null value
  // or a blank name are dropped. Headers that are no object count as none, but a missing or blank
  // protocol or address gives no result at all. Reading does not judge the protocol, so 7 is
  // accepted as "7".
  const struct {
    Json value;
    std::optional<RealtimeConnectionInfo> expected;
  } cases[] = {
      {Json::parse(R"({"protocol":" webrtc ","url":" https://rt.example.com/v1?m=x ","web_only_protocol":"webrtc",
                       "headers":{" Authorization ":"Bearer k ","X-N":42,"X-F":1.5,"X-B":true,"":"blank",
                                  "  ":"blank","X-Null":null,"X-Map":{"a":1}}})"),
       RealtimeConnectionInfo{"webrtc",
                              "https://rt.example.com/v1?m=x",
                              {{"Authorization", "Bearer k "}, {"X-N", "42"}, {"X-F", "1.5"}, {"X-B", "true"},
                               {"X-Map", "{\"a\":1}"}}}},
      {Json::parse(R"({"protocol":"webrtc","url":"https://rt.example.com","headers":["a","b"]})"),
       RealtimeConnectionInfo{"webrtc", "https://rt.example.com", {}}},
      {Json::parse(R"({"protocol":"webrtc","url":"https://rt.example.com","headers":"Authorization: x"})"),
       RealtimeConnectionInfo{"webrtc", "https://rt.example.com", {}}},
      {Json::parse(R"({"protocol":7,"url":"https://rt.example.com"})"),
       RealtimeConnectionInfo{"7", "https://rt.example.com", {}}},
      {Json::parse(R"({"protocol":"webrtc","url":"   "})"), std::nullopt},
      {Json::parse(R"({"protocol":"webrtc"})"), std::nullopt},
      {Json::parse(R"({"url":"https://rt.example.com"})"), std::nullopt},
      {Json::parse(R"({"protocol":null,"url":"https://rt.example.com"})"), std::nullopt},
      {Json::parse(R"({"protocol":" ","url":"https://rt.example.com"})"), std::nullopt},
      {Json::parse(R"(["webrtc","https://rt.example.com"])"), std::nullopt},
      {Json("webrtc"), std::nullopt},
      {Json(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(RealtimeConnectionInfo::fromJson(c.value), c.expected);
  }

  // A large set shows that reading puts no small limit on headers; the last one added has to be
  // found by its name.
  Json many = {{"protocol", "webrtc"}, {"url", "https://rt.example.com"}, {"headers", Json::object()}};
  for (int i = 0; i < 5000; ++i) many["headers"]["X-" + std::to_string(i)] = i;
  const auto read = RealtimeConnectionInfo::fromJson(many);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->headers.size(), 5000u);
  EXPECT_EQ(*read->headers.find("X-4999"), "4999");
}

TEST(RealtimeConnectionInfoTest, ChecksTheEndpointAndNamesItsHost) {
  const struct {
    const char* url;
    const char* host;
    bool accepted;
  } cases[] = {
      {"https://rt.example.com/v1/realtime?model=m", "rt.example.com", true},
      {"HTTPS://RT.Example.com:8443/x", "rt.example.com", true},
      {"http://127.0.0.1:9000/offer", "127.0.0.1", true},
      {"http://localhost/offer", "localhost", true},
      {"http://[::1]:9000/offer", "::1", true},
      {"http://rt.example.com/offer", "rt.example.com", false},
      {"http://10.0.0.5/offer", "10.0.0.5", false},
      {"ws://127.0.0.1/offer", "127.0.0.1", false},
      {"https:///no-host", "", false},
      {"not a url at all", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const RealtimeConnectionInfo info{"webrtc", c.url, {}};
    EXPECT_EQ(info.endpointHost().toStdString(), c.host);
    if (c.accepted) {
      // Both sides go through QUrl, so the comparison ignores differences of spelling that parsing
      // evens out, such as a scheme in capitals.
      EXPECT_EQ(info.checkedEndpoint().toString().toStdString(), QUrl(c.url).toString().toStdString());
    } else {
      EXPECT_THROW((void)info.checkedEndpoint(), ArgumentError);
    }
  }
}

}  // namespace
}  // namespace tandrel::chat
