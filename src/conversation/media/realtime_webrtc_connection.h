#pragma once

// How to reach the realtime endpoint of a voice thread spoken over WebRTC:
// what the agent returns with a thread it started for a realtime protocol.
// Header values may be credentials (bearer tokens): never log or show them.

#include "tandrel/common/record_reader.h"

#include "core/json.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace tandrel::chat {

struct RealtimeConnectionInfo final {
  std::string protocol;  // trimmed, not empty ("webrtc")
  std::string url;       // trimmed, not empty: where the SDP offer goes
  TextMap headers;       // request headers for that endpoint

  // Nothing for a value that is not a map or lacks a protocol or url; header
  // entries with a blank key or a missing value are dropped, other values
  // become their text. Keys of its own ("web_only_protocol") are not kept.
  [[nodiscard]] static std::optional<RealtimeConnectionInfo> fromJson(const Json& value);

  // The host the offer (and so the user's voice) goes to, for the recorder to
  // show; empty when the url names none.
  [[nodiscard]] QString endpointHost() const;

  // The url the offer may be posted to. The agent chooses it, so only https
  // addresses pass (plain http only to a loopback host); anything else throws
  // ArgumentError before a microphone is opened or a byte is sent.
  [[nodiscard]] QUrl checkedEndpoint() const;

  bool operator==(const RealtimeConnectionInfo&) const = default;
};

}  // namespace tandrel::chat
