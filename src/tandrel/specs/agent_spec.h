#pragma once

// The agents a service (or service template) declares: name, description,
// annotations, and how the agent is reached: channels of four kinds (room
// messaging with a message protocol and prompt templates, a room queue, a
// toolkit, an e-mail address), an e-mail address of its own, and a heartbeat
// that prompts it at a fixed interval.
//
// Reading follows record_reader.h. Channel annotations (and those of prompt
// templates) are objects of text values; an agent's own annotations may hold
// values of any JSON type. Every channel kind writes its own keys first and
// "annotations" (when not empty) after them.

#include "tandrel/common/record_reader.h"
#include "tandrel/specs/agent_input_content.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// A ready-made prompt of a messaging channel. Written: "name", "description"
// when set, "prompt", "annotations" when not empty.
struct PromptTemplate {
  std::string name;  // required
  std::optional<std::string> description;
  std::string prompt;  // required
  TextMap annotations;

  [[nodiscard]] static PromptTemplate fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const PromptTemplate&) const = default;
};

// A toolkit by which the agent is called. Written: "name", "annotations".
struct ToolkitChannel {
  TextMap annotations;
  std::string name;  // required

  [[nodiscard]] static ToolkitChannel fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ToolkitChannel&) const = default;
};

// Room messaging. Written: "protocol", "prompts" when not empty, "annotations".
struct MessagingChannel {
  // The agent message format of the agent conversation protocol.
  static constexpr const char* defaultProtocol = "tandrel.agent-message.v1";

  TextMap annotations;
  std::string protocol = defaultProtocol;
  std::vector<PromptTemplate> prompts;

  [[nodiscard]] static MessagingChannel fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MessagingChannel&) const = default;
};

// A room queue. Written: "queue", "threading_mode" and "message_schema" when
// set, "annotations".
struct QueueChannel {
  TextMap annotations;
  std::string queue;  // required
  std::optional<std::string> threadingMode;  // key "threading_mode"
  std::optional<Json> messageSchema;         // key "message_schema": any JSON object

  [[nodiscard]] static QueueChannel fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const QueueChannel&) const = default;
};

// An e-mail address. Written: "address", "private", "annotations".
struct EmailChannel {
  TextMap annotations;
  std::string address;  // required
  bool private_ = true;  // key "private"

  [[nodiscard]] static EmailChannel fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const EmailChannel&) const = default;
};

// The channels of an agent, one list per kind, each empty when missing.
// Written: each list when not empty, "email", "messaging", "queue", "toolkit".
struct ChannelsSpec {
  std::vector<EmailChannel> email;
  std::vector<MessagingChannel> messaging;
  std::vector<QueueChannel> queue;
  std::vector<ToolkitChannel> toolkit;

  [[nodiscard]] static ChannelsSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ChannelsSpec&) const = default;
};

// The agent's own e-mail address. Written: "address", "public".
struct EmailSpec {
  std::string address;  // required
  bool public_ = false;  // key "public"

  [[nodiscard]] static EmailSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const EmailSpec&) const = default;
};

// A prompt sent to the agent through a queue every `minutes`. Written:
// "queue", "thread_id" when set, "prompt" when not empty, "minutes".
struct HeartbeatSpec {
  std::string queue;  // required
  std::optional<std::string> threadId;  // key "thread_id"
  std::vector<AgentInputContent> prompt;
  std::int64_t minutes = 0;  // required; read from any number, fraction dropped

  [[nodiscard]] static HeartbeatSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const HeartbeatSpec&) const = default;
};

// One agent of a service. Written: "name", "description" when set,
// "annotations" (always, {} when empty), "channels", "email" and "heartbeat"
// when set.
struct AgentSpec {
  std::string name;  // required
  std::optional<std::string> description;
  Json annotations = Json::object();  // values of any JSON type
  std::optional<ChannelsSpec> channels;
  std::optional<EmailSpec> email;
  std::optional<HeartbeatSpec> heartbeat;

  [[nodiscard]] static AgentSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentSpec&) const = default;
};

}  // namespace tandrel
