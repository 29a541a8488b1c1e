#pragma once

// Records of generated media: the format of audio bytes, a generated image
// and a generated audio item.

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel {

// The format of audio in agent messages. "type" falls back to "audio/pcm".
struct AgentAudioFormat final {
  std::string type = "audio/pcm";
  std::optional<std::int64_t> sampleRate;
  std::optional<std::int64_t> bitrate;

  // Realtime audio without a format: "audio/pcm" at 24 000 samples a second.
  [[nodiscard]] static AgentAudioFormat realtimeDefault();
  [[nodiscard]] static AgentAudioFormat fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentAudioFormat&) const = default;
};

// An image an image tool produced (or a preview of it). Times stay text.
struct AgentGeneratedImage final {
  std::optional<std::string> uri;
  std::optional<std::string> mimeType;
  std::optional<std::string> createdAt;
  std::optional<std::string> createdBy;
  std::optional<Json> width;   // a number, integer or double, as sent
  std::optional<Json> height;  // likewise
  std::optional<std::string> status;

  [[nodiscard]] static AgentGeneratedImage fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentGeneratedImage&) const = default;
};

// The record of a generated audio item; "transcript" is its text.
struct AgentGeneratedAudio final {
  std::optional<std::string> uri;
  std::optional<std::string> mimeType;
  std::optional<std::string> createdAt;
  std::optional<std::string> createdBy;
  std::optional<std::string> status;
  std::optional<std::string> transcript;

  [[nodiscard]] static AgentGeneratedAudio fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentGeneratedAudio&) const = default;
};

}  // namespace tandrel
