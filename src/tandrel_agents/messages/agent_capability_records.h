#pragma once

// What an agent offers: the toolkits of a thread and the model providers with
// their models.

#include "tandrel_agents/messages/agent_media_records.h"

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// One tool of an offered toolkit.
struct ToolkitToolCapabilities final {
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;

  [[nodiscard]] static ToolkitToolCapabilities fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ToolkitToolCapabilities&) const = default;
};

// One toolkit the agent offers in a thread.
struct ToolkitCapabilities final {
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::vector<std::string> rules;
  std::optional<Json> clientOptions;  // an object
  bool hidden = false;
  std::vector<ToolkitToolCapabilities> tools;

  [[nodiscard]] static ToolkitCapabilities fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ToolkitCapabilities&) const = default;
};

// One model of a provider. Without "modalities" (not an array) a model is a
// text model; an empty array means none.
struct AgentModelInfo final {
  std::string name;
  std::optional<std::string> friendlyName;
  std::optional<std::string> description;
  std::optional<std::int64_t> contextWindow;
  std::optional<Json> pricing;  // an object of doubles
  std::vector<std::string> modalities = {"text"};
  std::vector<std::string> availableVoices;
  std::optional<std::string> defaultOutputVoice;
  std::optional<AgentAudioFormat> inputFormat;
  std::optional<AgentAudioFormat> outputFormat;
  std::optional<std::string> turnDetection;
  std::vector<std::string> realtimeProtocols;
  bool supportsAttachments = false;
  std::vector<std::string> accepts;
  bool active = false;

  [[nodiscard]] static AgentModelInfo fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentModelInfo&) const = default;
};

// One model provider of a models listing.
struct AgentProviderInfo final {
  std::string name;
  std::string friendlyName;
  std::optional<std::string> description;
  std::optional<std::string> backend;
  std::string defaultModel;
  std::vector<AgentModelInfo> models;

  [[nodiscard]] static AgentProviderInfo fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentProviderInfo&) const = default;
};

}  // namespace tandrel
