/*
 * Runs the WebRTC plugin through its method channel, without a remote peer. Objects live in the
 * plugin and are named by the ids that its answers return, so each test creates a connection first
 * and passes its id to the calls that follow. Offers are checked as SDP text for the media
 * sections and attributes they must contain. Refusals are told apart by their error codes.
 */
#include "plugin_channel.h"
#include "plugins/webrtc_plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tandrel::plugins {
namespace {

using testing::PluginChannel;

TEST(WebRtcPluginTest, OffersADataChannelAndAcceptsItsOwnOffer) {
  PluginChannel channel("tandrel/webrtc");
  WebRtcPlugin plugin(channel.platform());
  const Json pc = channel.call("createPeerConnection", {{"configuration", Json::object()}})["peerConnectionId"];
  const Json dc = channel.call("createDataChannel", {{"peerConnectionId", pc}, {"label", "oai-events"}});
  EXPECT_TRUE(dc["dataChannelId"].is_number_integer());
  const Json offer = channel.call("createOffer", {{"peerConnectionId", pc}});
  EXPECT_EQ(offer["type"], "offer");
  EXPECT_THAT(offer["sdp"].get<std::string>(), ::testing::StartsWith("v=0"));
  EXPECT_THAT(offer["sdp"].get<std::string>(), ::testing::HasSubstr("m=application"));
  // The offer is handed back with its text unchanged, as a browser's caller would do; success is
  // answered with null.
  EXPECT_EQ(channel.call("setLocalDescription", {{"peerConnectionId", pc}, {"sdp", offer["sdp"]}, {"type", "offer"}}),
            nullptr);
  channel.call("closeDataChannel", {{"dataChannelId", dc["dataChannelId"]}});
  channel.call("closePeerConnection", {{"peerConnectionId", pc}});
  // The id of a closed connection stays a valid argument but names nothing any more, which is
  // reported as a state error.
  EXPECT_EQ(channel.errorCode("createOffer", {{"peerConnectionId", pc}}), "InvalidStateError");
}

// A configured source stands in for the microphone; the offer announces the
// SSRC its packets will carry, which answering stacks route them by.
TEST(WebRtcPluginTest, CapturesAConfiguredSourceAndAnnouncesItsSsrc) {
  PluginChannel channel("tandrel/webrtc");
  WebRtcPlugin plugin(channel.platform(), {.audioSource = "audiotestsrc is-live=true"});
  const Json media = channel.call("getUserMedia", {{"audio", true}, {"video", false}});
  ASSERT_EQ(media["tracks"].size(), 1u);
  EXPECT_EQ(media["tracks"][0]["kind"], "audio");
  const Json track = media["tracks"][0]["id"];
  const Json pc = channel.call("createPeerConnection", {{"configuration", Json::object()}})["peerConnectionId"];
  // Json::array makes the list of one id explicit, since bare braces around a single Json value
  // may be read as that value itself.
  channel.call("addTrack", {{"peerConnectionId", pc}, {"trackId", track}, {"streamIds", Json::array({media["streamId"]})}});
  const std::string sdp = channel.call("createOffer", {{"peerConnectionId", pc}})["sdp"];
  EXPECT_THAT(sdp, ::testing::HasSubstr("m=audio"));
  EXPECT_THAT(sdp, ::testing::HasSubstr("a=rtpmap:111 OPUS/48000"));
  EXPECT_THAT(sdp, ::testing::ContainsRegex("a=ssrc:[0-9]+ "));
  channel.call("stopTrack", {{"trackId", track}});
  channel.call("disposeStream", {{"streamId", media["streamId"]}});
  channel.call("closePeerConnection", {{"peerConnectionId", pc}});
  // Here the connection is the missing part, so the code differs from the one for an unknown track
  // on an open connection.
  EXPECT_EQ(channel.errorCode("addTrack", {{"peerConnectionId", pc}, {"trackId", track}}), "InvalidStateError");
}

TEST(WebRtcPluginTest, RefusesWhatItCannotCapture) {
  PluginChannel channel("tandrel/webrtc");
  WebRtcPlugin plugin(channel.platform());
  // The request is refused as a whole: asking for audio as well does not yield a stream with audio
  // alone.
  EXPECT_EQ(channel.errorCode("getUserMedia", {{"audio", true}, {"video", true}}), "NotSupportedError");
  // The configuration may be left out altogether.
  const Json pc = channel.call("createPeerConnection", Json::object())["peerConnectionId"];
  EXPECT_EQ(channel.errorCode("addTrack", {{"peerConnectionId", pc}, {"trackId", "none"}}), "InvalidAccessError");
  // A known type with unreadable SDP gets as far as the WebRTC layer's own error, while an unknown
  // type, as in the next call, is refused as a bad argument.
  EXPECT_EQ(channel.errorCode("setRemoteDescription", {{"peerConnectionId", pc}, {"sdp", "garbage"}, {"type", "answer"}}),
            "webrtc_error");
  EXPECT_EQ(channel.errorCode("setRemoteDescription", {{"peerConnectionId", pc}, {"sdp", "v=0"}, {"type", "nonsense"}}),
            "invalid_arguments");
}

}  // namespace
}  // namespace tandrel::plugins
