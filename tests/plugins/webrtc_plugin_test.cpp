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
  EXPECT_EQ(channel.call("setLocalDescription", {{"peerConnectionId", pc}, {"sdp", offer["sdp"]}, {"type", "offer"}}),
            nullptr);
  channel.call("closeDataChannel", {{"dataChannelId", dc["dataChannelId"]}});
  channel.call("closePeerConnection", {{"peerConnectionId", pc}});
  EXPECT_EQ(channel.errorCode("createOffer", {{"peerConnectionId", pc}}), "InvalidStateError");
}

TEST(WebRtcPluginTest, RefusesWhatItCannotCapture) {
  PluginChannel channel("tandrel/webrtc");
  WebRtcPlugin plugin(channel.platform());
  EXPECT_EQ(channel.errorCode("getUserMedia", {{"audio", true}, {"video", true}}), "NotSupportedError");
  const Json pc = channel.call("createPeerConnection", Json::object())["peerConnectionId"];
  EXPECT_EQ(channel.errorCode("addTrack", {{"peerConnectionId", pc}, {"trackId", "none"}}), "InvalidAccessError");
  EXPECT_EQ(channel.errorCode("setRemoteDescription", {{"peerConnectionId", pc}, {"sdp", "garbage"}, {"type", "answer"}}),
            "webrtc_error");
  EXPECT_EQ(channel.errorCode("setRemoteDescription", {{"peerConnectionId", pc}, {"sdp", "v=0"}, {"type", "nonsense"}}),
            "invalid_arguments");
}

}  // namespace
}  // namespace tandrel::plugins
