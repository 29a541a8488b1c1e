// The session against the host's WebRTC plugin (capturing a test tone in
// place of a microphone) and an independent WebRTC stack behind an HTTP
// endpoint on loopback.

#include "conversation/media/realtime_webrtc_session.h"

#include "engine/engine_messenger.h"
#include "plugins/webrtc_plugin.h"
#include "support/peers/node_event_peer.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tandrel::chat {
namespace {

using ::testing::Contains;
using testing::pumpUntil;
using testing::waitFor;

// The plugin and the session sit at opposite ends of one messenger. The session is declared last,
// so it is destroyed first, while the plugin can still take its calls.
class RealtimeWebrtcLoopbackTest : public ::testing::Test {
protected:
  // The first event of `name` the endpoint reported, once it has.
  const Json* eventOf(const testing::NodeEventPeer& peer, const std::string& name) {
    for (const Json& event : peer.events()) {
      if (event["event"] == name) return &event;
    }
    return nullptr;
  }
  // What the endpoint reported, for a failure's message.
  static std::string eventsText(const testing::NodeEventPeer& peer) {
    std::string text;
    for (const Json& event : peer.events()) text += event.dump() + "\n";
    return text;
  }

  engine::EngineMessenger messenger_;
  plugins::WebRtcPlugin plugin_{messenger_.platformEnd(), {.audioSource = "audiotestsrc is-live=true wave=sine"}};
  RealtimeWebrtcSession session_{messenger_.appEnd()};
};

TEST_F(RealtimeWebrtcLoopbackTest, AnIndependentPeerTakesTheOfferAndHearsTheMicrophone) {
  testing::NodeEventPeer peer;
  std::string problem;
  ASSERT_TRUE(peer.start("tests/conversation/media/realtime_webrtc_endpoint.js", {"werift", "sdp-transform"}, problem))
      << problem;
  const RealtimeConnectionInfo connection{
      "webrtc", "http://127.0.0.1:" + std::to_string(peer.port()) + "/v1/realtime", {{"Authorization", "Bearer ek-1"}}};

  const auto begun = std::chrono::steady_clock::now();
  auto start = session_.start(connection);
  // The limits here are real time, since an outside process and real network traffic take part.
  ASSERT_TRUE(pumpUntil([&] { return start.isDone(); }, std::chrono::seconds(20)));
  ASSERT_EQ(testing::errorOf(start), "");
  const auto connected = std::chrono::steady_clock::now();
  EXPECT_TRUE(session_.isConnected());

  // Read without waiting: the start is done only after the endpoint has answered the offer, so the
  // offer must have been received by then.
  const Json* offer = eventOf(peer, "offer");
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ((*offer)["method"], "POST");
  EXPECT_EQ((*offer)["contentType"], "application/sdp");
  EXPECT_EQ((*offer)["authorization"], "Bearer ek-1");
  // The microphone's track and the data channel each bring one section to the offer, in this
  // order.
  ASSERT_EQ((*offer)["media"].size(), 2u);
  EXPECT_EQ((*offer)["media"][0]["type"], "audio");
  EXPECT_THAT((*offer)["media"][0]["codecs"], Contains(Json("OPUS")));
  EXPECT_EQ((*offer)["media"][1]["type"], "application");

  // A finished start means the answer was accepted, not that the channel is open, so the opening
  // is waited for separately. The same holds for the first audio below.
  ASSERT_TRUE(pumpUntil([&] { return eventOf(peer, "datachannel"); }, std::chrono::seconds(20))) << eventsText(peer);
  const auto opened = std::chrono::steady_clock::now();
  const Json& channel = *eventOf(peer, "datachannel");
  EXPECT_EQ(channel["label"], "oai-events");
  EXPECT_EQ(channel["protocol"], "sctp");
  EXPECT_EQ(channel["ordered"], true);

  ASSERT_TRUE(pumpUntil([&] { return eventOf(peer, "audio"); }, std::chrono::seconds(20))) << eventsText(peer);
  const Json& audio = *eventOf(peer, "audio");
  EXPECT_EQ(audio["kind"], "audio");
  EXPECT_EQ(audio["payloadType"], 111);

  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  // The times are recorded with the result but not checked, as they depend on the machine.
  RecordProperty("start_to_connected_ms", int(duration_cast<milliseconds>(connected - begun).count()));
  RecordProperty("start_to_channel_open_ms", int(duration_cast<milliseconds>(opened - begun).count()));
  waitFor(session_.stop());
  EXPECT_FALSE(session_.isConnected());
}

TEST_F(RealtimeWebrtcLoopbackTest, AnAnswerThatIsNotSdpStopsTheStart) {
  testing::TestAccountServer endpoint;
  // The status is a success, so only the content of the answer can make the start fail.
  endpoint.answer("POST", "/rt", testing::HttpAnswer::text(200, "this is not a session description"));
  const RealtimeConnectionInfo connection{"webrtc", endpoint.baseUrl().toStdString() + "/rt", {}};
  // The second round shows that a failed start leaves nothing behind that would block or short-cut
  // the next one.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto start = session_.start(connection);
    EXPECT_NE(testing::errorOf(start), "");
    EXPECT_FALSE(session_.isConnected());
    EXPECT_FALSE(session_.isStarting());
    // Each attempt began afresh and posted its own offer.
    ASSERT_EQ(endpoint.requests().size(), std::size_t(attempt));
    // Every session description begins with this version line, so the body is a real offer from
    // the plugin.
    EXPECT_THAT(endpoint.lastRequest().body.toStdString(), ::testing::StartsWith("v=0"));
  }
}

}  // namespace
}  // namespace tandrel::chat
