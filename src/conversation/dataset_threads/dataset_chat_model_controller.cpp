/*
 * Applies an agent's model payloads and the user's local picks to one shared state: the offered
 * options, the selection, the output modality and the voice. handleModelPayload routes payloads
 * in. When one of them or a pick brings a new selection, the modality is resolved against it first
 * and the voice second, because resolvedVoice reads the modality already in place. State changes
 * end in notifyChanged, which calls listeners directly or after the current frame. Requests to the
 * agent go out through changeModel and changeVoice to the latest bound handler and leave the
 * selection alone.
 */
#include "conversation/dataset_threads/dataset_chat_model_controller.h"

#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/tool_calls/tool_call_summary_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <algorithm>

namespace tandrel::chat {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

// A blank field reads like a missing one, so a provider of "  " makes applyModelChanged ignore the
// whole payload.
std::optional<std::string> trimmedField(const ArrowValue& payload, std::string_view key) {
  const auto text = textForm(fieldOf(payload, key));
  return text ? trimmedNonEmpty(*text) : std::nullopt;
}

bool isTrue(const ArrowValue* value) {
  return value && value->kind() == ArrowValue::Kind::boolean && value->boolean();
}

// A model the agent switched to without having offered it: it offers text
// output only, since the change names no modalities.
DatasetChatModelOption unlistedModel(const ArrowValue& payload, std::optional<std::string> backend,
                                     std::string provider, std::string model) {
  DatasetChatModelOption option;
  option.backend = std::move(backend);
  // The fallback copies provider, so this has to come before provider is moved away.
  option.providerFriendlyName = textForm(fieldOf(payload, "provider_friendly_name")).value_or(provider);
  option.provider = std::move(provider);
  option.model = std::move(model);
  option.modelFriendlyName = textForm(fieldOf(payload, "model_friendly_name"));
  option.description = textForm(fieldOf(payload, "model_description"));
  option.inputFormat = DatasetChatAudioFormat::fromJson(fieldOf(payload, "input_format"));
  option.outputFormat = DatasetChatAudioFormat::fromJson(fieldOf(payload, "output_format"));
  option.turnDetection = textForm(fieldOf(payload, "turn_detection"));
  option.realtimeProtocols = stringList(fieldOf(payload, "realtime_protocols"));
  option.accepts = stringList(fieldOf(payload, "accepts"));
  option.supportsAttachments = isTrue(payload.find("supports_attachments"));
  option.active = true;
  return option;
}

// The owner's handler replaced by `handler` (none: dropped), now the latest.
template <class Bound, class Handler>
void modelControllerRebind(std::vector<Bound>& bound, const void* owner, Handler handler) {
  // Erasing before appending keeps at most one handler per owner and moves a rebinding owner to
  // the back, where changeModel and changeVoice look. Binding A, B and then A again leaves B, A,
  // so A is used; when A unbinds, B takes over.
  std::erase_if(bound, [owner](const Bound& entry) { return entry.owner == owner; });
  if (handler) bound.push_back({owner, std::move(handler)});
}

}  // namespace

DatasetChatModelController::DatasetChatModelController(async::FrameScheduler& frames) : frames_(frames) {}

DatasetChatModelController::~DatasetChatModelController() = default;

void DatasetChatModelController::applyModelsResponse(const ArrowValue& payload) {
  auto offered = modelOptionsFromResponse(payload);
  // An unreadable payload leaves everything as it was and tells nobody. An empty list of providers
  // is different: it goes on to clear the options and the selection.
  if (!offered) return;
  const DatasetChatModelOption* candidate = nullptr;
  for (const auto& option : *offered) {
    if (option.active) candidate = &option;
  }
  // The current choice survives a refreshed list even when the agent marks
  // another model active.
  if (selectedOption_) {
    const auto current = std::ranges::find(*offered, selectedOption_->key(), &DatasetChatModelOption::key);
    if (current != offered->end()) candidate = &*current;
  }
  if (!candidate && !offered->empty()) candidate = &offered->front();

  std::optional<DatasetChatModelOption> selection;
  // Copied while the offered list is still in place, because candidate points into it and the list
  // is moved away below. The copy comes from the refreshed entry, so attachment settings that an
  // earlier model change gave the selection do not carry over.
  if (candidate) selection = candidate->copyWith({.active = true});
  const std::string key = selection ? selection->key() : std::string();
  for (auto& option : *offered) option.active = selection && option.key() == key;
  options_ = std::move(*offered);
  selectedOption_ = std::move(selection);
  const DatasetChatModelOption* selected = selectedOption_ ? &*selectedOption_ : nullptr;
  outputModality_ = resolvedOutputModality(selected, outputModality_);
  voice_ = resolvedVoice(selected, voice_);
  notifyChanged();
}

void DatasetChatModelController::applyModelChanged(const ArrowValue& payload) {
  auto provider = trimmedField(payload, "provider");
  auto model = trimmedField(payload, "model");
  if (!provider || !model) return;
  auto backend = trimmedField(payload, "backend");

  const ArrowValue& modalities = fieldOf(payload, "output_modalities");
  // The first entry counts, and as a preference: select checks it against the new model, so
  // "audio" for a model that lists "text" alone still ends in "text". Without a usable entry the
  // present modality is the preference.
  if (modalities.kind() == ArrowValue::Kind::list && !modalities.items().empty()) {
    const auto first = textForm(modalities.items().front());
    if (auto modality = first ? trimmedNonEmpty(*first) : std::nullopt) outputModality_ = std::move(*modality);
  }

  // The backend takes part in the match even when absent: a change naming provider "p" and model
  // "m" without a backend does not match an offered "b/p/m" and is added as an entry of its own,
  // "/p/m".
  const auto known = std::ranges::find_if(options_, [&](const DatasetChatModelOption& option) {
    return option.backend == backend && option.provider == *provider && option.model == *model;
  });
  DatasetChatModelOption selection;
  if (known != options_.end()) {
    // What the change says about attachments holds for this thread's
    // selection; the offered list keeps what the agent offered.
    DatasetChatModelOption::Changes changes{.active = true};
    if (payload.find("supports_attachments")) changes.supportsAttachments = isTrue(payload.find("supports_attachments"));
    if (payload.find("accepts")) changes.accepts = stringList(fieldOf(payload, "accepts"));
    // The copy has to be made before options_ is assigned, which invalidates known.
    selection = known->copyWith(std::move(changes));
    options_ = markedActive(selection.key());
  } else {
    selection = unlistedModel(payload, std::move(backend), std::move(*provider), std::move(*model));
    for (auto& option : options_) option.active = false;
    options_.push_back(selection);
  }
  auto preferredVoice = trimmedField(payload, "voice");
  // The former model's voice is not carried over. If the payload names "z" and the model lists "a"
  // and "b" with default "b", resolvedVoice settles on "b".
  if (!preferredVoice) preferredVoice = selection.defaultOutputVoice;
  const std::string modality = outputModality_;
  select(std::move(selection), modality, preferredVoice);
}

void DatasetChatModelController::selectModelLocally(DatasetChatModelOption option) {
  if (locked_) return;
  const std::string key = option.key();
  if (selectedOption_ && selectedOption_->key() == key) return;
  if (std::ranges::find(options_, key, &DatasetChatModelOption::key) != options_.end()) {
    options_ = markedActive(key);
  } else {
    for (auto& entry : options_) entry.active = false;
    options_.push_back(option.copyWith({.active = true}));
  }
  const std::string modality = outputModality_;
  const auto preferredVoice = option.defaultOutputVoice;
  option.active = true;
  select(std::move(option), modality, preferredVoice);
}

// Last step of applyModelChanged and selectModelLocally, which have already put the active mark on
// the list. Resolving the voice before the modality would test it against the former modality, and
// a switch from "text" to "audio" would end without a voice.
void DatasetChatModelController::select(DatasetChatModelOption option, std::string_view preferredModality,
                                        const std::optional<std::string>& preferredVoice) {
  selectedOption_ = std::move(option);
  outputModality_ = resolvedOutputModality(&*selectedOption_, preferredModality);
  voice_ = resolvedVoice(&*selectedOption_, preferredVoice);
  notifyChanged();
}

std::vector<DatasetChatModelOption> DatasetChatModelController::markedActive(const std::string& key) const {
  std::vector<DatasetChatModelOption> marked = options_;
  for (auto& option : marked) option.active = option.key() == key;
  return marked;
}

void DatasetChatModelController::setLocked(bool locked) {
  if (locked_ == locked) return;
  locked_ = locked;
  notifyChanged();
}

std::vector<std::string> DatasetChatModelController::outputModalities() const {
  std::vector<std::string> out;
  if (selectedOption_) {
    for (const auto& modality : selectedOption_->modalities) {
      if (modality == "text" || modality == "audio") out.push_back(modality);
    }
  }
  if (out.empty()) out.emplace_back("text");
  return out;
}

void DatasetChatModelController::selectOutputModality(std::string_view modality) {
  const std::string_view chosen = trimWhiteSpace(modality);
  if (locked_ || chosen.empty() || chosen == outputModality_ || !contains(outputModalities(), chosen)) return;
  outputModality_ = std::string(chosen);
  // Leaving "audio" clears the voice, and it is not remembered: going from "audio" with voice "b"
  // to "text" and back gives the model's listed default or else its first voice.
  voice_ = resolvedVoice(selectedOption_ ? &*selectedOption_ : nullptr, voice_);
  notifyChanged();
}

std::optional<std::string> DatasetChatModelController::activeVoice() const {
  if (outputModality_ != "audio") return std::nullopt;
  return voice_;
}

std::vector<std::string> DatasetChatModelController::availableVoices() const {
  if (outputModality_ != "audio" || !selectedOption_) return {};
  return selectedOption_->availableVoices;
}

void DatasetChatModelController::selectVoiceLocally(std::string_view voice) {
  const std::string_view chosen = trimWhiteSpace(voice);
  if (outputModality_ != "audio" || locked_ || chosen.empty() || voice_ == chosen) return;
  if (selectedOption_ && !selectedOption_->availableVoices.empty() &&
      !contains(selectedOption_->availableVoices, chosen)) {
    return;
  }
  voice_ = std::string(chosen);
  notifyChanged();
}

std::string DatasetChatModelController::activeTurnDetection() const {
  return selectedOption_ && selectedOption_->turnDetection == "automatic" ? "automatic" : "none";
}

std::vector<std::string> DatasetChatModelController::activeRealtimeProtocols() const {
  return selectedOption_ ? selectedOption_->realtimeProtocols : std::vector<std::string>();
}

std::string DatasetChatModelController::preferredRealtimeProtocol() const {
  return contains(activeRealtimeProtocols(), "webrtc") ? "webrtc" : "websocket";
}

bool DatasetChatModelController::supportsAudioInput() const {
  return selectedOption_ && contains(selectedOption_->modalities, "audio");
}

std::vector<std::string> DatasetChatModelController::acceptedAttachmentMimeTypes() const {
  return selectedOption_ ? selectedOption_->accepts : std::vector<std::string>();
}

async::Task<void> DatasetChatModelController::changeModel(DatasetChatModelOption option) {
  if (locked_ || changing_ || modelHandlers_.empty()) co_return;
  if (selectedOption_ && selectedOption_->key() == option.key()) co_return;
  // The closure owns copies of the handler and the option, so unbinding or rebinding while the
  // change runs does not destroy what is being called.
  auto change = runChange([handler = modelHandlers_.back().handler, option] { return handler(option); });
  co_await change;
}

async::Task<void> DatasetChatModelController::changeVoice(std::string voice) {
  std::string chosen(trimWhiteSpace(voice));
  if (outputModality_ != "audio" || locked_ || changing_ || voiceHandlers_.empty()) co_return;
  if (chosen.empty() || voice_ == chosen) co_return;
  auto change = runChange([handler = voiceHandlers_.back().handler, chosen] { return handler(chosen); });
  co_await change;
}

// The changing_ flag is shared by model and voice changes, so either kind holds off the other
// until this finishes.
async::Task<void> DatasetChatModelController::runChange(std::function<async::Future<void>()> start) {
  co_await async::bind(lifetime_);
  changing_ = true;
  notifyChanged();
  try {
    // Called inside the try so that a handler that throws at once, before it returns a future,
    // also gets the flag reset.
    auto change = start();
    co_await change;
  } catch (...) {
    changing_ = false;
    notifyChanged();
    throw;
  }
  changing_ = false;
  notifyChanged();
}

void DatasetChatModelController::setModelChangeHandler(ModelChangeHandler handler, const void* owner) {
  modelControllerRebind(modelHandlers_, owner, std::move(handler));
}

void DatasetChatModelController::setVoiceChangeHandler(VoiceChangeHandler handler, const void* owner) {
  modelControllerRebind(voiceHandlers_, owner, std::move(handler));
}

void DatasetChatModelController::unbindChangeHandler(const void* owner) {
  modelControllerRebind(modelHandlers_, owner, ModelChangeHandler());
  unbindVoiceChangeHandler(owner);
}

void DatasetChatModelController::unbindVoiceChangeHandler(const void* owner) {
  modelControllerRebind(voiceHandlers_, owner, VoiceChangeHandler());
}

// The lock, the changing_ flag and the bound handlers stay this controller's own. Nothing is
// resolved again, since modality and voice are taken together with the selection they were chosen
// for.
void DatasetChatModelController::replaceModelsFrom(const DatasetChatModelController& other) {
  options_ = other.options_;
  selectedOption_ = other.selectedOption_;
  outputModality_ = other.outputModality_;
  voice_ = other.activeVoice();
  notifyChanged();
}

std::string DatasetChatModelController::resolvedOutputModality(const DatasetChatModelOption* option,
                                                               std::string_view preferred) const {
  static const std::vector<std::string> kTextOnly = {"text"};
  std::vector<std::string> candidates;
  // A null option counts as text only. With modalities "image", "audio" and "text", a preference
  // for "image" is filtered out and gives "audio", the first usable one, while a preference for
  // "text" gives "text".
  for (const auto& modality : option ? option->modalities : kTextOnly) {
    if (modality == "text" || modality == "audio") candidates.push_back(modality);
  }
  if (candidates.empty()) return "text";
  if (contains(candidates, preferred)) return std::string(preferred);
  return candidates.front();
}

std::optional<std::string> DatasetChatModelController::resolvedVoice(
    const DatasetChatModelOption* option, const std::optional<std::string>& preferred) const {
  if (outputModality_ != "audio" || !option || option->availableVoices.empty()) return std::nullopt;
  const auto& voices = option->availableVoices;
  if (preferred && contains(voices, *preferred)) return preferred;
  // A default that the model does not list is passed over: with voices "a" and "b" and default
  // "c", a preference for "d" ends at "a".
  if (option->defaultOutputVoice && contains(voices, *option->defaultOutputVoice)) return option->defaultOutputVoice;
  return voices.front();
}

void DatasetChatModelController::notifyChanged() {
  if (disposed_) return;
  if (!frames_.isFrameInProgress()) {
    notifyListeners();
    return;
  }
  // Listeners rebuild views: within a frame they hear of all its changes
  // once, after it.
  if (notifyPending_) return;
  notifyPending_ = true;
  // The callback may outlive the controller, so it tests the weak lifetime before it touches a
  // member through this.
  frames_.addPostFrameCallback([this, alive = lifetime_.weak()] {
    if (alive.expired()) return;
    // Cleared before the listeners run, so that a change made by one of them can schedule another
    // callback. The second look at disposed_ covers a dispose between scheduling and this call.
    notifyPending_ = false;
    if (!disposed_) notifyListeners();
  });
}

void DatasetChatModelController::dispose() { disposed_ = true; }

bool handleModelPayload(DatasetChatModelController& controller, std::string_view threadId,
                        const ArrowValue& payload) {
  const auto type = textForm(fieldOf(payload, "type")).value_or("");
  if (type == ModelsResponse::kType) {
    controller.applyModelsResponse(payload);
    return true;
  }
  // A payload without a thread_id compares unequal and is left to the caller. The models response
  // has to be tested above this check, or one naming another thread would not be applied.
  if (trimmedField(payload, "thread_id") != threadId) return false;
  // Reported as handled even when applyModelChanged ignores it for want of a provider or model.
  if (type == AgentModelChanged::kType) {
    controller.applyModelChanged(payload);
    return true;
  }
  return type == ModelsRequest::kType || type == ChangeModel::kType;
}

}  // namespace tandrel::chat
