/*
 * Reads an agent's list of models into options, and gives each option an identity, a display label
 * and a way to be copied with changes. modelOptionsFromResponse walks the providers and then their
 * models, and modelOption builds an option from each model that has a name, filling in the
 * provider's backend and names. Unusable items are left out one by one, so the rest of the payload
 * still counts.
 */
#include "conversation/dataset_threads/dataset_chat_model_option.h"

#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <charconv>

namespace tandrel::chat {
namespace {

// The value's text form; a missing or null value gives nothing.
std::optional<std::string> textOf(const ArrowValue& map, std::string_view key) {
  return textForm(fieldOf(map, key));
}

std::optional<std::string> trimmedTextOf(const ArrowValue& map, std::string_view key) {
  const auto text = textOf(map, key);
  if (!text) return std::nullopt;
  return trimmedNonEmpty(*text);
}

// An integer as it is; anything else through its text form, which must be a
// decimal integer (white space around and a sign allowed).
std::optional<std::int64_t> wholeNumber(const ArrowValue* value) {
  if (!value || value->isNull()) return std::nullopt;
  if (value->kind() == ArrowValue::Kind::integer) return value->integer();
  const auto text = textForm(*value);
  if (!text) return std::nullopt;
  std::string_view digits = trimWhiteSpace(*text);
  // std::from_chars accepts a minus sign but not a plus, so the plus is taken off first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t parsed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // The whole text must be used up: " +48000 " gives 48000, while "48 kHz" stops after "48" and
  // gives nothing. A number too large for 64 bits sets an error and gives nothing either.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return parsed;
}

bool isTrue(const ArrowValue& value) { return value.kind() == ArrowValue::Kind::boolean && value.boolean(); }

std::optional<DatasetChatModelOption> modelOption(const ArrowValue& model, const std::string& provider,
                                                  const std::optional<std::string>& backend,
                                                  const std::string& providerFriendlyName) {
  auto name = trimmedTextOf(model, "name");
  if (!name) return std::nullopt;
  DatasetChatModelOption option;
  option.backend = backend;
  option.provider = provider;
  option.providerFriendlyName = providerFriendlyName;
  option.model = std::move(*name);
  option.modelFriendlyName = textOf(model, "friendly_name");
  option.description = textOf(model, "description");
  option.modalities = stringList(fieldOf(model, "modalities"));
  // An option read from a response thus has at least one modality, and a model that names none is
  // treated as text only.
  if (option.modalities.empty()) option.modalities = {"text"};
  option.availableVoices = stringList(fieldOf(model, "available_voices"));
  option.defaultOutputVoice = textOf(model, "default_output_voice");
  option.inputFormat = DatasetChatAudioFormat::fromJson(fieldOf(model, "input_format"));
  option.outputFormat = DatasetChatAudioFormat::fromJson(fieldOf(model, "output_format"));
  option.turnDetection = textOf(model, "turn_detection");
  option.realtimeProtocols = stringList(fieldOf(model, "realtime_protocols"));
  option.supportsAttachments = isTrue(fieldOf(model, "supports_attachments"));
  option.accepts = stringList(fieldOf(model, "accepts"));
  // This is the agent's own mark, which several models may carry; applyModelsResponse later
  // settles on one selection.
  option.active = isTrue(fieldOf(model, "active"));
  return option;
}

}  // namespace

std::optional<DatasetChatAudioFormat> DatasetChatAudioFormat::fromJson(const ArrowValue& value) {
  if (value.kind() != ArrowValue::Kind::map) return std::nullopt;
  DatasetChatAudioFormat format;
  if (auto type = trimmedTextOf(value, "type")) format.type = std::move(*type);
  const ArrowValue* rate = value.find("sample_rate");
  // "rate" is consulted when "sample_rate" is missing, not when it fails to read: "sample_rate" of
  // "fast" beside "rate" of 16000 gives no sample rate.
  format.sampleRate = wholeNumber(rate ? rate : value.find("rate"));
  format.bitrate = wholeNumber(value.find("bitrate"));
  return format;
}

Json DatasetChatAudioFormat::toJson() const {
  Json json = Json::object();
  json["type"] = type;
  // A value that was read from "rate" is written under "sample_rate" too, so the two spellings do
  // not survive a round trip.
  if (sampleRate) json["sample_rate"] = *sampleRate;
  if (bitrate) json["bitrate"] = *bitrate;
  return json;
}

std::string DatasetChatModelOption::key() const { return backend.value_or("") + "/" + provider + "/" + model; }

std::string DatasetChatModelOption::label() const {
  const auto modelPart = modelFriendlyName ? trimmedNonEmpty(*modelFriendlyName) : std::nullopt;
  const auto providerPart = trimmedNonEmpty(providerFriendlyName);
  // With backend "b", provider "p", a blank friendly provider name and the friendly model name "M
  // One", the label becomes "b / p / M One".
  std::string label = providerPart.value_or(provider) + " / " + modelPart.value_or(model);
  if (const auto shownBackend = backend ? trimmedNonEmpty(*backend) : std::nullopt) {
    label = *shownBackend + " / " + label;
  }
  return label;
}

DatasetChatModelOption DatasetChatModelOption::copyWith(Changes changes) const {
  // Changes has no field for backend, provider or model, so the copy keeps its key and still
  // matches its entry on the controller's list. A field left unset keeps the old value, whereas an
  // empty accepts list that is set replaces it.
  DatasetChatModelOption copy = *this;
  if (changes.accepts) copy.accepts = std::move(*changes.accepts);
  if (changes.active) copy.active = *changes.active;
  if (changes.supportsAttachments) copy.supportsAttachments = *changes.supportsAttachments;
  return copy;
}

std::optional<std::vector<DatasetChatModelOption>> modelOptionsFromResponse(const ArrowValue& payload) {
  const ArrowValue& providers = fieldOf(payload, "providers");
  // None and an empty vector mean different things to applyModelsResponse: none leaves its state
  // alone, an empty vector clears the options.
  if (providers.kind() != ArrowValue::Kind::list) return std::nullopt;
  std::vector<DatasetChatModelOption> options;
  for (const auto& provider : providers.items()) {
    if (provider.kind() != ArrowValue::Kind::map) continue;
    const auto name = trimmedTextOf(provider, "name");
    const ArrowValue& models = fieldOf(provider, "models");
    if (!name || models.kind() != ArrowValue::Kind::list) continue;
    const auto backend = trimmedTextOf(provider, "backend");
    const auto friendlyName = textOf(provider, "friendly_name").value_or(*name);
    for (const auto& model : models.items()) {
      if (model.kind() != ArrowValue::Kind::map) continue;
      if (auto option = modelOption(model, *name, backend, friendlyName)) options.push_back(std::move(*option));
    }
  }
  return options;
}

}  // namespace tandrel::chat
