#pragma once

// DatasetChatModelController: the model choice of one agent thread (a
// dataset-backed thread view, a plain agent thread or a composer for a thread
// that does not exist yet). It keeps the models the agent offers, the selected
// one, the output modality ("text" or "audio") and the voice, and learns them
// from the agent's models responses and model changes. The pickers read it
// and ask for changes through the installed handlers; a local selection
// changes it without telling the agent.
//
// What callers may rely on:
// - the selection is a copy of an offered option with `active` true, and on
//   the list exactly the entry with the selection's key is active;
// - the output modality is one the selection offers (or "text"), and there
//   is a voice only in the "audio" modality, one the selection lists;
// - while locked (a turn is running) nothing chosen locally changes;
// - listeners hear of changes at once, or, while a frame is being built,
//   once after that frame however many changes it saw; after `dispose`
//   nobody hears anything, though the calls are still accepted.

#include "async/frame_scheduler.h"
#include "async/future.h"
#include "conversation/dataset_threads/dataset_chat_model_option.h"
#include "core/change_emitter.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

class DatasetChatModelController final : public ChangeEmitter {
public:
  using ModelChangeHandler = std::function<async::Future<void>(const DatasetChatModelOption&)>;
  using VoiceChangeHandler = std::function<async::Future<void>(const std::string&)>;

  explicit DatasetChatModelController(async::FrameScheduler& frames = async::FrameScheduler::instance());
  ~DatasetChatModelController() override;
  DatasetChatModelController(const DatasetChatModelController&) = delete;
  DatasetChatModelController& operator=(const DatasetChatModelController&) = delete;

  [[nodiscard]] const std::vector<DatasetChatModelOption>& options() const { return options_; }
  [[nodiscard]] const std::optional<DatasetChatModelOption>& selectedOption() const { return selectedOption_; }
  [[nodiscard]] const std::string& outputModality() const { return outputModality_; }
  [[nodiscard]] const std::optional<std::string>& voice() const { return voice_; }
  [[nodiscard]] bool locked() const { return locked_; }
  [[nodiscard]] bool changing() const { return changing_; }
  [[nodiscard]] bool disposed() const { return disposed_; }
  [[nodiscard]] bool notifyPending() const { return notifyPending_; }

  // ---- What the agent says

  // A "tandrel.agent.models.response": replaces the options and selects the
  // current model when it is still offered, else the last one the agent
  // marks active, else the first. Ignored when "providers" is not a list.
  void applyModelsResponse(const ArrowValue& payload);
  // A "tandrel.agent.model.changed": selects the named model, adding it when
  // it is not offered. Its "supports_attachments" and "accepts" change the
  // selection only, never the list. Ignored without provider and model.
  void applyModelChanged(const ArrowValue& payload);

  // ---- Local choices (refused while locked)

  // Selects the option without telling the agent, adding it when it is not
  // offered; the voice becomes the option's default. Taken by value: pickers
  // pass entries of `options()`, which this replaces.
  void selectModelLocally(DatasetChatModelOption option);
  void setLocked(bool locked);
  // The selection's "text" and "audio" modalities, in order; ["text"] when
  // it has none.
  [[nodiscard]] std::vector<std::string> outputModalities() const;
  void selectOutputModality(std::string_view modality);
  // The voice in the "audio" modality.
  [[nodiscard]] std::optional<std::string> activeVoice() const;
  [[nodiscard]] std::vector<std::string> availableVoices() const;
  void selectVoiceLocally(std::string_view voice);

  // ---- What the selection offers

  // "automatic" or "none".
  [[nodiscard]] std::string activeTurnDetection() const;
  [[nodiscard]] std::vector<std::string> activeRealtimeProtocols() const;
  // "webrtc" when offered, else "websocket".
  [[nodiscard]] std::string preferredRealtimeProtocol() const;
  [[nodiscard]] bool prefersWebrtcRealtime() const { return preferredRealtimeProtocol() == "webrtc"; }
  [[nodiscard]] bool supportsAudioInput() const;
  [[nodiscard]] std::vector<std::string> acceptedAttachmentMimeTypes() const;

  // ---- Changes the agent carries out

  // Several views bind one controller in turn, and a replaced one may go
  // after its successor bound: handlers are kept per `owner` that bound them,
  // the latest bound of those still bound is the one used, and unbinding
  // lets go of that owner's handlers only.
  void setModelChangeHandler(ModelChangeHandler handler, const void* owner = nullptr);
  void setVoiceChangeHandler(VoiceChangeHandler handler, const void* owner = nullptr);
  // Hands another model to the installed handler, with `changing` set while
  // it runs; it does not change the selection (the agent's model change
  // does). Does nothing while locked, while a change runs, without a handler
  // or for the selected model. The handler's failure is passed on.
  [[nodiscard]] async::Task<void> changeModel(DatasetChatModelOption option);
  // The same for another voice, in the "audio" modality only.
  [[nodiscard]] async::Task<void> changeVoice(std::string voice);
  // The owner's handlers (both, or the voice handler alone).
  void unbindChangeHandler(const void* owner = nullptr);
  void unbindVoiceChangeHandler(const void* owner = nullptr);

  // Takes over another controller's options, selection, output modality and
  // active voice.
  void replaceModelsFrom(const DatasetChatModelController& other);

  // The modality to use for an option: the preferred one when the option
  // offers it, else its first "text" or "audio" modality, else "text".
  [[nodiscard]] std::string resolvedOutputModality(const DatasetChatModelOption* option,
                                                   std::string_view preferred) const;
  // The voice to use for an option in the current output modality: none
  // unless it is "audio" and the option lists voices; else the preferred
  // one, the option's default or the first, whichever it lists first.
  [[nodiscard]] std::optional<std::string> resolvedVoice(const DatasetChatModelOption* option,
                                                         const std::optional<std::string>& preferred) const;
  void notifyChanged();

  void dispose();

private:
  // The list with `active` exactly on `key`.
  [[nodiscard]] std::vector<DatasetChatModelOption> markedActive(const std::string& key) const;
  // Runs a handler's change with `changing` set around it.
  async::Task<void> runChange(std::function<async::Future<void>()> start);
  void select(DatasetChatModelOption option, std::string_view preferredModality,
              const std::optional<std::string>& preferredVoice);

  async::FrameScheduler& frames_;
  std::vector<DatasetChatModelOption> options_;
  std::optional<DatasetChatModelOption> selectedOption_;
  std::string outputModality_ = "text";
  std::optional<std::string> voice_;
  template <class Handler>
  struct BoundHandler {
    const void* owner;
    Handler handler;
  };
  // The latest bound last.
  std::vector<BoundHandler<ModelChangeHandler>> modelHandlers_;
  std::vector<BoundHandler<VoiceChangeHandler>> voiceHandlers_;
  bool locked_ = false;
  bool changing_ = false;
  bool disposed_ = false;
  bool notifyPending_ = false;
  async::Lifetime lifetime_;
};

// The model payloads of a thread's agent: a models response (for any thread)
// and, for the thread itself, a model change are applied; the thread's
// models requests and model change requests are swallowed. True when the
// payload was one of these and needs nothing else.
[[nodiscard]] bool handleModelPayload(DatasetChatModelController& controller, std::string_view threadId,
                                      const ArrowValue& payload);

}  // namespace tandrel::chat
