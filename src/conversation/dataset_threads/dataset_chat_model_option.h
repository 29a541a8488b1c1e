#pragma once

// What an agent says it can run: its models, grouped by provider, each with
// the kinds of content it handles, its voices, its realtime audio formats and
// the attachments it takes. Agents are lenient writers, so reading never
// fails: items of the wrong kind are skipped, missing texts fall back, and
// numbers that do not read become absent.

#include "arrow/values.h"
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::chat {

// The audio format of a realtime model's input or output.
struct DatasetChatAudioFormat final {
  std::string type = "audio/pcm";  // never empty
  std::optional<std::int64_t> sampleRate;
  std::optional<std::int64_t> bitrate;

  // A format when the value is a map ("type", "sample_rate" or else "rate",
  // "bitrate"); nothing otherwise.
  [[nodiscard]] static std::optional<DatasetChatAudioFormat> fromJson(const ArrowValue& value);
  // "type" always, the numbers only when set.
  [[nodiscard]] Json toJson() const;
  bool operator==(const DatasetChatAudioFormat&) const = default;
};

// One model that an agent offers.
struct DatasetChatModelOption final {
  std::optional<std::string> backend;  // trimmed, never blank
  std::string provider;                // trimmed, never empty
  std::string providerFriendlyName;    // untrimmed; the provider when none is given
  std::string model;                   // trimmed, never empty
  std::optional<std::string> modelFriendlyName;
  std::optional<std::string> description;
  std::vector<std::string> modalities;
  std::vector<std::string> availableVoices;
  std::optional<std::string> defaultOutputVoice;
  std::optional<DatasetChatAudioFormat> inputFormat;
  std::optional<DatasetChatAudioFormat> outputFormat;
  std::optional<std::string> turnDetection;
  std::vector<std::string> realtimeProtocols;
  bool supportsAttachments = false;
  std::vector<std::string> accepts;  // MIME patterns of the attachments it takes
  bool active = false;

  // "backend/provider/model" (no backend reads as an empty one): two options
  // are the same model exactly when their keys are equal.
  [[nodiscard]] std::string key() const;
  // "[backend / ]provider name / model name", friendly names when not blank.
  [[nodiscard]] std::string label() const;

  struct Changes {
    std::optional<std::vector<std::string>> accepts;
    std::optional<bool> active;
    std::optional<bool> supportsAttachments;
  };
  [[nodiscard]] DatasetChatModelOption copyWith(Changes changes) const;
  bool operator==(const DatasetChatModelOption&) const = default;
};

// The options of a "tandrel.agent.models.response" payload, in the order of
// its providers and their models; none when "providers" is not a list.
[[nodiscard]] std::optional<std::vector<DatasetChatModelOption>> modelOptionsFromResponse(const ArrowValue& payload);

}  // namespace tandrel::chat
