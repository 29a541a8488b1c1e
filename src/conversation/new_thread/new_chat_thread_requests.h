#pragma once

// What a new thread's start sends: the thread start of a first message or of
// a voice thread, the models request, and the three realtime room messages
// (chunk, commit, turn start) that go to an agent reached through room
// messaging. The model, output modality and voice come from the model
// controller, so a choice made before the thread exists travels with its
// start. The realtime room messages are plain maps without "created_at".

#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "core/json.h"
#include "tandrel/specs/agent_input_content.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

// The name of every realtime voice thread.
inline constexpr std::string_view kAudioMessageThreadName = "Audio message";
inline constexpr std::string_view kWebrtcRealtimeProtocol = "webrtc";

// "webrtc" when the selected model detects turns automatically and offers
// WebRTC; none otherwise.
[[nodiscard]] std::optional<std::string> newThreadRealtimeProtocol(const DatasetChatModelController& models);
// The selected option's input format, else 24 kHz PCM.
[[nodiscard]] Json newThreadAudioFormat(const DatasetChatModelController& models);

// The start of a thread with its first message: the text part (when the
// trimmed text is not blank) and the file parts, the model choice, the
// client toolkits when there are any, and the realtime protocol unless the
// start goes through a chat client.
[[nodiscard]] StartThread::Fields textThreadStartFields(const DatasetChatModelController& models,
                                                        std::string_view text,
                                                        const std::vector<AgentFileContent>& files,
                                                        std::vector<ClientToolkitDescription> clientToolkits,
                                                        bool throughChatClient);
// The start of a voice thread: "Audio message", the realtime protocol and the
// model choice; no content and no client toolkits.
[[nodiscard]] StartThread::Fields realtimeThreadStartFields(const DatasetChatModelController& models);

[[nodiscard]] Json realtimeChunkRoomMessage(const std::string& threadId, const Json& format);
[[nodiscard]] Json realtimeCommitRoomMessage(const std::string& threadId, const std::string& turnId);
[[nodiscard]] Json realtimeTurnStartRoomMessage(const std::string& threadId, const std::string& turnId,
                                                const DatasetChatModelController& models);

}  // namespace tandrel::chat
