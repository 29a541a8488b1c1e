/*
 * Assembles the requests that begin a thread as plain values; nothing here sends, waits or keeps
 * state. Two functions fill StartThread fields, for a text start and a voice start, and three
 * build realtime room messages as Json maps with a fresh message id. Both starts and the turn
 * start read the model choice through one shared helper at the moment of the call, so a later
 * change in the model controller does not reach a request already built.
 */
#include "conversation/new_thread/new_chat_thread_requests.h"

#include "core/uuid.h"
#include "tandrel_agents/chat/chat_input_content.h"
#include "tandrel_agents/chat/chat_text.h"

#include <algorithm>

namespace tandrel::chat {
namespace {

// Provider, model, voice and output modality of the current choice, as
// every start and turn start carries them.
struct ModelChoice {
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> voice;
  std::string outputModality;
};

ModelChoice modelChoiceOf(const DatasetChatModelController& models) {
  ModelChoice choice;
  // Without a selected option provider and model stay unset, while voice and output modality are
  // still filled in below.
  if (const auto& selected = models.selectedOption()) {
    choice.provider = selected->provider;
    choice.model = selected->model;
  }
  // A blank voice becomes none here, which lets the turn start leave the key out.
  choice.voice = chatCleanText(models.activeVoice());
  choice.outputModality = models.outputModality();
  return choice;
}

void applyModelChoice(StartThread::Fields& fields, const DatasetChatModelController& models) {
  auto choice = modelChoiceOf(models);
  fields.provider = std::move(choice.provider);
  fields.model = std::move(choice.model);
  fields.voice = std::move(choice.voice);
  // The field is a list although the controller offers a single modality, so it gets exactly one
  // entry.
  fields.outputModalities = std::vector<std::string>{std::move(choice.outputModality)};
}

}  // namespace

std::optional<std::string> newThreadRealtimeProtocol(const DatasetChatModelController& models) {
  // Both conditions must hold: a model that lists "webrtc" but whose turn detection is not
  // "automatic" gets no protocol.
  if (models.activeTurnDetection() != "automatic") return std::nullopt;
  const auto protocols = models.activeRealtimeProtocols();
  if (std::find(protocols.begin(), protocols.end(), kWebrtcRealtimeProtocol) == protocols.end()) return std::nullopt;
  return std::string(kWebrtcRealtimeProtocol);
}

Json newThreadAudioFormat(const DatasetChatModelController& models) {
  const auto& selected = models.selectedOption();
  // A selected option that names no input format falls through to the default as well.
  if (selected && selected->inputFormat) return selected->inputFormat->toJson();
  return Json{{"type", "audio/pcm"}, {"sample_rate", 24000}};
}

StartThread::Fields textThreadStartFields(const DatasetChatModelController& models, std::string_view text,
                                          const std::vector<AgentFileContent>& files,
                                          std::vector<ClientToolkitDescription> clientToolkits,
                                          bool throughChatClient) {
  StartThread::Fields fields;
  fields.content = agentInputContent(files, chatTrimmedView(text));
  if (!throughChatClient) fields.realtimeProtocol = newThreadRealtimeProtocol(models);
  applyModelChoice(fields, models);
  // An empty list leaves the field unset instead of setting it to an empty list.
  if (!clientToolkits.empty()) fields.clientToolkits = std::move(clientToolkits);
  return fields;
}

StartThread::Fields realtimeThreadStartFields(const DatasetChatModelController& models) {
  StartThread::Fields fields;
  fields.name = std::string(kAudioMessageThreadName);
  fields.realtimeProtocol = newThreadRealtimeProtocol(models);
  applyModelChoice(fields, models);
  return fields;
}

// The map describes the audio but holds no samples, so the caller has to supply those besides it.
Json realtimeChunkRoomMessage(const std::string& threadId, const Json& format) {
  return Json{{"type", "tandrel.agent.realtime_audio.chunk"},
              {"thread_id", threadId},
              {"message_id", newUuidV4()},
              {"format", format}};
}

Json realtimeCommitRoomMessage(const std::string& threadId, const std::string& turnId) {
  return Json{{"type", "tandrel.agent.realtime_audio.commit"},
              {"thread_id", threadId},
              {"message_id", newUuidV4()},
              {"turn_id", turnId}};
}

Json realtimeTurnStartRoomMessage(const std::string& threadId, const std::string& turnId,
                                  const DatasetChatModelController& models) {
  const auto choice = modelChoiceOf(models);
  Json message{{"type", "tandrel.agent.turn.start"},
               {"thread_id", threadId},
               {"message_id", newUuidV4()},
               {"turn_id", turnId}};
  // An unset choice leaves its key out instead of sending null. The modality has no such check and
  // goes out as a one-element array, "audio" becoming ["audio"].
  if (choice.provider) message["provider"] = *choice.provider;
  if (choice.model) message["model"] = *choice.model;
  if (choice.voice) message["voice"] = *choice.voice;
  message["output_modalities"] = Json::array({choice.outputModality});
  return message;
}

}  // namespace tandrel::chat
