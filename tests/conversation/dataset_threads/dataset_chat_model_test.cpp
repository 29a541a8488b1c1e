/*
 * Exercises the controller that holds the models an agent offers, the one selected, and the output
 * modality and voice that go with it. Models responses replace the list and reselect, model
 * changes from the agent move the selection, and local choices do the same unless the controller
 * is locked. Requests to the agent take another path: they run through bound handlers and leave
 * the selection alone until a model change comes back. Listeners are told once per effective
 * change, or once at the end of a frame, so many tests count notifications as well as checking
 * state.
 */
#include "conversation/dataset_threads/dataset_chat_model_controller.h"

#include "dataset_thread_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;
using Strings = std::vector<std::string>;

// A models response of one provider "p" whose models are given as JSON.
ArrowValue oneProvider(const std::string& modelsJson) {
  // The models text is pasted in as it stands, so it must be a complete JSON value, such as "[]"
  // for a provider without models.
  return value(("{\"providers\":[{\"name\":\"p\",\"models\":" + modelsJson + "}]}").c_str());
}

// Builds an option without a backend, so its key starts with a slash: option("m") has the key
// "/p/m". The text modality is also what parsing gives a model that lists none.
DatasetChatModelOption option(std::string model, Strings modalities = {"text"}, Strings voices = {},
                              std::optional<std::string> defaultVoice = std::nullopt) {
  DatasetChatModelOption o;
  o.provider = "p";
  o.providerFriendlyName = "p";
  o.model = std::move(model);
  o.modalities = std::move(modalities);
  o.availableVoices = std::move(voices);
  o.defaultOutputVoice = std::move(defaultVoice);
  return o;
}

// The word "none" cannot be mistaken for a key, since keys contain slashes.
std::string selectedKey(const DatasetChatModelController& c) {
  return c.selectedOption() ? c.selectedOption()->key() : "none";
}

// The keys of the list entries, the active one starred.
Strings marks(const DatasetChatModelController& c) {
  // The star comes from the flag on the list entry, not from the selection, so comparing marks
  // proves that the flag moved along with the selection and that the offered order was kept.
  Strings out;
  for (const auto& o : c.options()) out.push_back(o.key() + (o.active ? "*" : ""));
  return out;
}

TEST(DatasetChatModelTest, AudioFormatsReadLeniently) {
  struct Case {
    const char* json;
    std::optional<DatasetChatAudioFormat> format;
    const char* written;
  };
  // A blank type falls back to "audio/pcm", and "rate" stands in for a missing "sample_rate". The
  // fallback depends on the key being absent, not on its value being usable: 24000.5 is rejected,
  // yet the 8000 under "rate" is not taken. Decimal strings count as numbers after trimming, while
  // "0x10" and true are dropped. Anything but a map gives no format at all.
  const std::vector<Case> cases = {
      {R"({"type":"  ","rate":"16000"})", DatasetChatAudioFormat{"audio/pcm", 16000, std::nullopt},
       R"({"type":"audio/pcm","sample_rate":16000})"},
      {R"({"type":" audio/opus ","sample_rate":24000.5,"rate":8000,"bitrate":" 64000 "})",
       DatasetChatAudioFormat{"audio/opus", std::nullopt, 64000}, R"({"type":"audio/opus","bitrate":64000})"},
      {R"({"sample_rate":"fast","bitrate":true})", DatasetChatAudioFormat{}, R"({"type":"audio/pcm"})"},
      {R"({"sample_rate":48000,"bitrate":"0x10"})", DatasetChatAudioFormat{"audio/pcm", 48000, std::nullopt},
       R"({"type":"audio/pcm","sample_rate":48000})"},
      {R"("audio/pcm")", std::nullopt, nullptr},
      {R"([1])", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    const auto format = DatasetChatAudioFormat::fromJson(value(c.json));
    EXPECT_EQ(format, c.format) << c.json;
    if (format && c.written) {
      EXPECT_EQ(format->toJson(), Json::parse(c.written)) << c.json;
    }
  }
}

TEST(DatasetChatModelTest, ModelsResponsesBecomeOptions) {
  // Malformed entries are skipped one by one without failing the response. The text provider, the
  // one with a blank name and the one whose models are not a list yield nothing, and so do the
  // number and the nameless models under "acme", which leaves m1, m2 and m3.
  const auto options = modelOptionsFromResponse(value(R"({"providers":[
      "not a map",
      {"name":"  ","models":[{"name":"skipped"}]},
      {"name":"q","models":{"name":"not a list"}},
      {"name":" acme ","backend":" b ","friendly_name":" Acme Inc ","models":[
        7, {"name":" "}, {"friendly_name":"no name"},
        {"name":" m1 ","friendly_name":" Model One ","description":"d","modalities":["audio"," ",3,"text"],
         "available_voices":"alpha","realtime_protocols":[" webrtc "],"accepts":["image/*",""],
         "default_output_voice":"beta","turn_detection":"automatic","input_format":{"rate":16000},
         "output_format":"pcm","supports_attachments":"true","active":true},
        {"name":"m2","modalities":"text","supports_attachments":true,"active":"yes"}]},
      {"name":"plain","backend":"  ","models":[{"name":"m3","modalities":[]}]}]})"));
  ASSERT_TRUE(options);
  ASSERT_EQ(options->size(), 3u);
  const auto& m1 = (*options)[0];
  EXPECT_EQ(m1.key(), "b/acme/m1");
  // Friendly names are stored with their spaces, and trimming happens when the label is built.
  EXPECT_EQ(m1.providerFriendlyName, " Acme Inc ");
  EXPECT_EQ(m1.modelFriendlyName, " Model One ");
  EXPECT_EQ(m1.label(), "b / Acme Inc / Model One");
  // Blank list entries are dropped and the number 3 becomes the text "3".
  EXPECT_EQ(m1.modalities, (Strings{"audio", "3", "text"}));
  // A plain string where a list belongs is not read as a list of one, so "alpha" gives no voices.
  EXPECT_EQ(m1.availableVoices, Strings{});
  EXPECT_EQ(m1.realtimeProtocols, Strings{"webrtc"});
  EXPECT_EQ(m1.accepts, Strings{"image/*"});
  EXPECT_EQ(m1.defaultOutputVoice, "beta");
  EXPECT_EQ(m1.turnDetection, "automatic");
  EXPECT_EQ(m1.inputFormat, (DatasetChatAudioFormat{"audio/pcm", 16000, std::nullopt}));
  EXPECT_EQ(m1.outputFormat, std::nullopt);
  // Flags need a real JSON boolean: the string "true" here and the "yes" on m2 both read as false.
  EXPECT_FALSE(m1.supportsAttachments);
  EXPECT_TRUE(m1.active);
  const auto& m2 = (*options)[1];
  EXPECT_EQ(m2.modalities, Strings{"text"});
  EXPECT_TRUE(m2.supportsAttachments);
  EXPECT_FALSE(m2.active);
  EXPECT_EQ(m2.label(), "b / Acme Inc / m2");
  const auto& m3 = (*options)[2];
  EXPECT_EQ(m3.backend, std::nullopt);
  EXPECT_EQ(m3.providerFriendlyName, "plain");
  EXPECT_EQ(m3.modalities, Strings{"text"});
  EXPECT_EQ(m3.key(), "/plain/m3");

  // A response without a providers list gives no result, which differs from an empty list of
  // options: the controller ignores the former, while the latter clears its selection.
  for (const char* ignored : {R"({})", R"({"providers":{"name":"p"}})", R"([])"}) {
    EXPECT_FALSE(modelOptionsFromResponse(value(ignored))) << ignored;
  }

  // Labels fall back to the plain names; an empty backend keys like none.
  auto labelled = option("m");
  labelled.providerFriendlyName = "Acme";
  labelled.modelFriendlyName = "  ";
  EXPECT_EQ(labelled.label(), "Acme / m");
  labelled.backend = "b";
  EXPECT_EQ(labelled.label(), "b / Acme / m");
  labelled.providerFriendlyName = " ";
  EXPECT_EQ(labelled.label(), "b / p / m");
  labelled.backend = "";
  EXPECT_EQ(labelled.key(), option("m").key());
  // Fields left out of the argument keep their values, as the attachment flag shows.
  const auto copy = labelled.copyWith({.accepts = Strings{"a/b"}, .active = true});
  EXPECT_EQ(copy.accepts, Strings{"a/b"});
  EXPECT_TRUE(copy.active);
  EXPECT_EQ(copy.supportsAttachments, labelled.supportsAttachments);
}

TEST(DatasetChatModelTest, ModelsResponsesReselect) {
  const char* audioModel = R"([{"name":"v","modalities":["audio"],"available_voices":["alpha","beta"],
                               "default_output_voice":"beta"}])";
  struct Case {
    const char* name;
    std::function<void(DatasetChatModelController&)> before;
    ArrowValue response;
    std::string selected;
    Strings marks;
    std::string modality;
    std::optional<std::string> voice;
  };
  // Two models claim to be active here, to show that just the last one, m2, ends up with the flag.
  const auto twoProviders = value(R"({"providers":[{"name":"a","models":[{"name":"first"}]},
      {"name":"b","models":[{"name":"m1","active":true},{"name":"m2","active":true}]}]})");
  // The selection is settled in order: the current choice if it is still listed, then the last
  // model marked active, then the first one, then none. Output stays in text where the model
  // offers it, goes to audio for an audio-only model and falls back to text for an image-only one.
  // A voice is held just in audio: the current one if the model offers it, otherwise its default.
  const std::vector<Case> cases = {
      {"last active wins", nullptr, twoProviders, "/b/m2", {"/a/first", "/b/m1", "/b/m2*"}, "text", std::nullopt},
      {"the current choice survives",
       [&](DatasetChatModelController& c) { c.applyModelChanged(value(R"({"provider":"a","model":"first"})")); },
       twoProviders, "/a/first", {"/a/first*", "/b/m1", "/b/m2"}, "text", std::nullopt},
      {"a vanished choice gives way",
       [](DatasetChatModelController& c) { c.applyModelChanged(value(R"({"provider":"x","model":"gone"})")); },
       twoProviders, "/b/m2", {"/a/first", "/b/m1", "/b/m2*"}, "text", std::nullopt},
      {"no active: the first", nullptr, oneProvider(R"([{"name":"x"},{"name":"y"}])"), "/p/x", {"/p/x*", "/p/y"},
       "text", std::nullopt},
      {"empty list: no selection", nullptr, oneProvider("[]"), "none", {}, "text", std::nullopt},
      {"audio only: default voice", nullptr, oneProvider(audioModel), "/p/v", {"/p/v*"}, "audio", "beta"},
      {"audio only: the current voice stays",
       [&](DatasetChatModelController& c) {
         c.applyModelsResponse(oneProvider(audioModel));
         c.selectVoiceLocally("alpha");
       },
       oneProvider(audioModel), "/p/v", {"/p/v*"}, "audio", "alpha"},
      {"image and text: text",
       [&](DatasetChatModelController& c) { c.applyModelsResponse(oneProvider(audioModel)); },
       oneProvider(R"([{"name":"i","modalities":["image","text"],"available_voices":["alpha"]}])"), "/p/i",
       {"/p/i*"}, "text", std::nullopt},
      {"image only: text", nullptr, oneProvider(R"([{"name":"i","modalities":["image"]}])"), "/p/i", {"/p/i*"},
       "text", std::nullopt},
  };
  for (const auto& c : cases) {
    DatasetChatModelController controller;
    if (c.before) c.before(controller);
    int notified = 0;
    // Listening starts after the preparation step, so the count covers the response alone.
    // Selection, modality and voice may all move, yet that makes a single notification.
    const auto listener = controller.addListener([&] { ++notified; });
    controller.applyModelsResponse(c.response);
    EXPECT_EQ(selectedKey(controller), c.selected) << c.name;
    EXPECT_EQ(marks(controller), c.marks) << c.name;
    EXPECT_EQ(controller.outputModality(), c.modality) << c.name;
    EXPECT_EQ(controller.voice(), c.voice) << c.name;
    EXPECT_EQ(notified, 1) << c.name;
    if (controller.selectedOption()) {
      EXPECT_TRUE(controller.selectedOption()->active) << c.name;
    }
  }

  DatasetChatModelController ignoring;
  ignoring.applyModelsResponse(twoProviders);
  int notified = 0;
  const auto listener = ignoring.addListener([&] { ++notified; });
  // A malformed response must leave the earlier selection in place and stay silent.
  ignoring.applyModelsResponse(value(R"({"providers":"none"})"));
  EXPECT_EQ(selectedKey(ignoring), "/b/m2");
  EXPECT_EQ(notified, 0);
}

TEST(DatasetChatModelTest, ModelChangesSelect) {
  const auto listed = oneProvider(R"([
      {"name":"t","modalities":["text"],"accepts":["text/plain"],"supports_attachments":true},
      {"name":"v","modalities":["text","audio"],"available_voices":["alpha","beta"],"default_output_voice":"beta"}])");
  struct Case {
    const char* change;
    std::string selected;
    Strings marks;
    std::string modality;
    std::optional<std::string> voice;
  };
  // The starting point is "t" with text output, so a change that names no output modality stays in
  // text and carries no voice. Once audio is requested, "alpha" is taken because "v" offers it,
  // while "gamma" is not offered and gives way to the default "beta". A blank first modality
  // leaves the output in text even though audio follows it.
  const std::vector<Case> cases = {
      {R"({"provider":" p ","model":"v"})", "/p/v", {"/p/t", "/p/v*"}, "text", std::nullopt},
      {R"({"provider":"p","model":"v","output_modalities":[" audio "]})", "/p/v", {"/p/t", "/p/v*"}, "audio", "beta"},
      {R"({"provider":"p","model":"v","output_modalities":["audio"],"voice":" alpha "})", "/p/v",
       {"/p/t", "/p/v*"}, "audio", "alpha"},
      {R"({"provider":"p","model":"v","output_modalities":["audio"],"voice":"gamma"})", "/p/v", {"/p/t", "/p/v*"},
       "audio", "beta"},
      {R"({"provider":"p","model":"v","output_modalities":[" ","audio"]})", "/p/v", {"/p/t", "/p/v*"}, "text",
       std::nullopt},
      // Not offered: appended, text only whatever the change asks for.
      {R"({"provider":"p","model":"new","output_modalities":["audio"],"voice":"alpha"})", "/p/new",
       {"/p/t", "/p/v", "/p/new*"}, "text", std::nullopt},
      // A backend tells models apart.
      {R"({"backend":"b","provider":"p","model":"t"})", "b/p/t", {"/p/t", "/p/v", "b/p/t*"}, "text", std::nullopt},
  };
  for (const auto& c : cases) {
    DatasetChatModelController controller;
    controller.applyModelsResponse(listed);
    // The count begins after the list has been applied, so the expected 1 belongs to the change
    // alone.
    int notified = 0;
    const auto listener = controller.addListener([&] { ++notified; });
    controller.applyModelChanged(value(c.change));
    EXPECT_EQ(selectedKey(controller), c.selected) << c.change;
    EXPECT_EQ(marks(controller), c.marks) << c.change;
    EXPECT_EQ(controller.outputModality(), c.modality) << c.change;
    EXPECT_EQ(controller.voice(), c.voice) << c.change;
    EXPECT_EQ(notified, 1) << c.change;
  }

  // The change's attachment values hold for the selection alone.
  DatasetChatModelController controller;
  controller.applyModelsResponse(listed);
  controller.applyModelChanged(value(R"({"provider":"p","model":"t","supports_attachments":false})"));
  EXPECT_FALSE(controller.selectedOption()->supportsAttachments);
  // A field the change leaves out comes from the list entry, so the accepted types are still those
  // offered.
  EXPECT_EQ(controller.selectedOption()->accepts, Strings{"text/plain"});
  EXPECT_TRUE(controller.options()[0].supportsAttachments);
  // A later change without the key takes the offered value again.
  controller.applyModelChanged(value(R"({"provider":"p","model":"t","accepts":["image/png"]})"));
  EXPECT_TRUE(controller.selectedOption()->supportsAttachments);
  // The accepted types are read from the selection, so they follow the change and not the list
  // entry, which still says "text/plain".
  EXPECT_EQ(controller.acceptedAttachmentMimeTypes(), Strings{"image/png"});
  EXPECT_EQ(controller.options()[0].accepts, Strings{"text/plain"});

  // An unlisted model takes what the change says about it.
  controller.applyModelChanged(value(R"({"provider":"q","model":"r","provider_friendly_name":"Q Co",
      "model_friendly_name":"R","model_description":"about r","turn_detection":"automatic",
      "realtime_protocols":["webrtc"],"input_format":{"sample_rate":8000},"accepts":["*/*"],
      "supports_attachments":true,"voice":"x"})"));
  const auto& added = *controller.selectedOption();
  EXPECT_EQ(added.label(), "Q Co / R");
  EXPECT_EQ(added.description, "about r");
  // Nothing is filled in when a change names no modalities, unlike in a models response, where
  // such a model gets text.
  EXPECT_EQ(added.modalities, Strings{});
  EXPECT_EQ(added.inputFormat, (DatasetChatAudioFormat{"audio/pcm", 8000, std::nullopt}));
  EXPECT_TRUE(added.supportsAttachments);
  // For an appended model the list entry and the selection are equal, attachment values included,
  // whereas a listed model keeps its offered values in the list.
  EXPECT_EQ(controller.options().back(), added);
  EXPECT_EQ(controller.activeTurnDetection(), "automatic");
  EXPECT_TRUE(controller.prefersWebrtcRealtime());
  EXPECT_FALSE(controller.supportsAudioInput());

  int notified = 0;
  const auto listener = controller.addListener([&] { ++notified; });
  // Both provider and model must be present and not blank. Otherwise the whole change is dropped,
  // with no notification and the selection still on "/q/r".
  for (const char* ignored : {R"({"provider":" ","model":"t"})", R"({"provider":"p"})", R"({"model":"t"})"}) {
    controller.applyModelChanged(value(ignored));
    EXPECT_EQ(selectedKey(controller), "/q/r") << ignored;
  }
  EXPECT_EQ(notified, 0);
}

TEST(DatasetChatModelTest, LocalChoices) {
  DatasetChatModelController controller;
  controller.applyModelsResponse(oneProvider(R"([{"name":"t"},
      {"name":"v","modalities":["audio","text"],"available_voices":["alpha","beta"],"default_output_voice":"beta",
       "realtime_protocols":["websocket"]}])"));
  int notified = 0;
  const auto listener = controller.addListener([&] { ++notified; });

  controller.selectModelLocally(option("t"));  // already selected
  EXPECT_EQ(notified, 0);
  controller.selectModelLocally(controller.options()[1]);
  EXPECT_EQ(marks(controller), (Strings{"/p/t", "/p/v*"}));
  // Text stays selected although "v" lists audio first, because a modality that is still offered
  // is kept.
  EXPECT_EQ(controller.outputModality(), "text");  // still offered
  EXPECT_EQ(controller.voice(), std::nullopt);
  EXPECT_EQ(controller.outputModalities(), (Strings{"audio", "text"}));
  // The voices of "v" are reported just while the output is audio, so the list is empty here and
  // filled after the switch below.
  EXPECT_EQ(controller.availableVoices(), Strings{});
  controller.selectOutputModality(" audio ");
  EXPECT_EQ(controller.voice(), "beta");
  EXPECT_EQ(controller.availableVoices(), (Strings{"alpha", "beta"}));
  EXPECT_TRUE(controller.supportsAudioInput());
  EXPECT_EQ(controller.preferredRealtimeProtocol(), "websocket");
  EXPECT_EQ(controller.activeTurnDetection(), "none");

  controller.selectVoiceLocally(" gamma ");  // not offered
  controller.selectVoiceLocally("beta");     // already chosen
  EXPECT_EQ(controller.voice(), "beta");
  controller.selectVoiceLocally(" alpha ");
  EXPECT_EQ(controller.voice(), "alpha");

  // Image is never an output choice, so the request is ignored and audio stays.
  controller.selectOutputModality("image");
  EXPECT_EQ(controller.outputModality(), "audio");
  controller.selectOutputModality(" text ");
  EXPECT_EQ(controller.outputModality(), "text");
  EXPECT_EQ(controller.voice(), std::nullopt);
  EXPECT_EQ(controller.activeVoice(), std::nullopt);
  EXPECT_EQ(controller.availableVoices(), Strings{});
  controller.selectVoiceLocally("alpha");  // only in audio
  EXPECT_EQ(controller.voice(), std::nullopt);
  // Four calls had an effect: selecting "v", switching to audio, choosing "alpha" and switching
  // back to text. The repeated, unoffered and out-of-place choices added nothing to the count.
  EXPECT_EQ(notified, 4);

  controller.setLocked(true);
  // Setting the lock to the value it already has does not notify, so two calls raise the count by
  // one.
  controller.setLocked(true);
  EXPECT_EQ(notified, 5);
  // While locked, local choices are dropped silently, whether the model is listed or not.
  controller.selectModelLocally(option("t"));
  controller.selectModelLocally(option("other"));
  controller.selectOutputModality("audio");
  EXPECT_EQ(selectedKey(controller), "/p/v");
  EXPECT_EQ(controller.outputModality(), "text");
  EXPECT_EQ(notified, 5);

  // An option that is not offered is appended; its default voice is taken.
  controller.setLocked(false);
  // This option offers no text, so the output has to leave text for audio, and with audio comes
  // the default voice "y".
  controller.selectModelLocally(option("extra", {"audio"}, {"x", "y"}, "y"));
  EXPECT_EQ(marks(controller), (Strings{"/p/t", "/p/v", "/p/extra*"}));
  EXPECT_EQ(controller.outputModality(), "audio");
  EXPECT_EQ(controller.voice(), "y");

  // Another controller takes it all over, the voice as the active one.
  DatasetChatModelController copy;
  copy.replaceModelsFrom(controller);
  EXPECT_EQ(marks(copy), marks(controller));
  EXPECT_EQ(copy.selectedOption(), controller.selectedOption());
  EXPECT_EQ(copy.outputModality(), "audio");
  EXPECT_EQ(copy.voice(), "y");
  controller.selectOutputModality("text");  // not offered by "extra"
  // The change names no output modality, so the current audio is kept, which "v" offers, and
  // "alpha" can be taken as the voice.
  controller.applyModelChanged(value(R"({"provider":"p","model":"v","voice":"alpha"})"));
  copy.replaceModelsFrom(controller);
  EXPECT_EQ(copy.outputModality(), "audio");
  EXPECT_EQ(copy.voice(), "alpha");
}

// What the selection offers, read off options an agent may send.
TEST(DatasetChatModelTest, WhatTheSelectionOffers) {
  struct Case {
    const char* model;  // JSON of the one model, or none
    Strings outputModalities;
    const char* turnDetection;
    const char* protocol;
    bool audioInput;
  };
  // Image is left out of the output modalities, and text is the answer when nothing usable remains
  // or no model is selected. Turn detection has to match "automatic" exactly, so "Automatic" and
  // "server_vad" both read as "none". WebRTC is preferred even when it is listed second, with
  // "websocket" as the fallback.
  const std::vector<Case> cases = {
      {nullptr, {"text"}, "none", "websocket", false},
      {R"({"name":"m","modalities":["image"]})", {"text"}, "none", "websocket", false},
      {R"({"name":"m","modalities":["audio","image","text"],"turn_detection":"automatic",
           "realtime_protocols":["websocket","webrtc"]})", {"audio", "text"}, "automatic", "webrtc", true},
      {R"({"name":"m","turn_detection":"Automatic"})", {"text"}, "none", "websocket", false},
      {R"({"name":"m","turn_detection":"server_vad"})", {"text"}, "none", "websocket", false},
  };
  for (const auto& c : cases) {
    DatasetChatModelController controller;
    if (c.model) controller.applyModelsResponse(oneProvider(std::string("[") + c.model + "]"));
    // Building a string from a null pointer is undefined, so the case without a model needs a name
    // of its own.
    const std::string name = c.model ? c.model : "no option";
    EXPECT_EQ(controller.outputModalities(), c.outputModalities) << name;
    EXPECT_EQ(controller.activeTurnDetection(), c.turnDetection) << name;
    EXPECT_EQ(controller.preferredRealtimeProtocol(), c.protocol) << name;
    EXPECT_EQ(controller.prefersWebrtcRealtime(), std::string(c.protocol) == "webrtc") << name;
    EXPECT_EQ(controller.supportsAudioInput(), c.audioInput) << name;
    controller.selectOutputModality("audio");  // ignored unless offered
    EXPECT_EQ(controller.outputModality(), c.audioInput ? "audio" : "text") << name;
  }
}

TEST(DatasetChatModelTest, NotificationsWaitForTheFrame) {
  // Declared before the controller and therefore destroyed after it, so the scheduler outlives the
  // controller built on it.
  async::FrameScheduler frames;
  DatasetChatModelController controller(frames);
  int notified = 0;
  const auto listener = controller.addListener([&] { ++notified; });
  controller.applyModelsResponse(oneProvider(R"([{"name":"a"}])"));
  EXPECT_EQ(notified, 1);  // no frame: at once
  {
    const async::FrameScheduler::FrameScope frame(frames);
    // Ten changes inside one frame are held back as a single pending notification, which goes out
    // when the scope closes and takes the count from 1 to 2.
    for (int i = 0; i < 10; ++i) controller.applyModelChanged(value(R"({"provider":"p","model":"a"})"));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(controller.notifyPending());
  }
  EXPECT_EQ(notified, 2);
  EXPECT_FALSE(controller.notifyPending());
  {
    const async::FrameScheduler::FrameScope frame(frames);
    controller.setLocked(true);
    // Disposing inside the frame discards the notification that the lock left pending, and changes
    // made after disposal stay silent too.
    controller.dispose();
  }
  EXPECT_EQ(notified, 2);
  controller.setLocked(false);
  EXPECT_EQ(notified, 2);

  // A controller that goes before its frame ends is not called back.
  {
    const async::FrameScheduler::FrameScope frame(frames);
    // Locals are destroyed in reverse order, so the controller goes first and the frame then ends
    // with its notification still outstanding. That end must not reach the destroyed object.
    DatasetChatModelController shortLived(frames);
    shortLived.setLocked(true);
  }
}

TEST(DatasetChatModelTest, ChangesGoThroughTheHandlers) {
  DatasetChatModelController controller;
  controller.applyModelsResponse(oneProvider(R"([{"name":"a","modalities":["audio"],"available_voices":["x","y"]},
                                                {"name":"b"}])"));
  Strings asked;
  std::vector<bool> changingSeen;
  const auto listener = controller.addListener([&] { changingSeen.push_back(controller.changing()); });
  async::Completer<void> pending;
  controller.setModelChangeHandler([&](const DatasetChatModelOption& o) {
    asked.push_back(o.key());
    // The future stays open until the test completes it, which holds the controller in its
    // changing state long enough to try a second change.
    return pending.future();
  });
  controller.setVoiceChangeHandler([&](const std::string& voice) {
    asked.push_back(voice);
    return async::Future<void>::failed(std::make_exception_ptr(StateError("agent refused")));
  });

  // Asking for the model already selected finishes at once without calling the handler, so "/p/a"
  // never appears among the requests.
  auto same = controller.changeModel(controller.options()[0]);
  waitFor(same);
  auto change = controller.changeModel(controller.options()[1]);
  EXPECT_TRUE(controller.changing());
  // A request made while another is running is dropped, not queued: its future completes although
  // the first is still open, and "/p/c" is never asked for.
  auto whileChanging = controller.changeModel(option("c"));
  waitFor(whileChanging);
  pending.complete();
  waitFor(change);
  EXPECT_FALSE(controller.changing());
  // The handler finishing does not move the selection.
  EXPECT_EQ(selectedKey(controller), "/p/a");  // the agent's model change selects
  // One notification marks the start and one the end. The repeated request and the dropped one
  // caused none.
  EXPECT_EQ(changingSeen, (std::vector<bool>{true, false}));

  // No default voice was given, yet "x" already counts as the current one, so the handler is not
  // asked.
  auto sameVoice = controller.changeVoice(" x ");
  waitFor(sameVoice);
  auto refused = controller.changeVoice(" y ");
  // A handler's failure reaches the caller through the returned future, and the changing state
  // must still be cleared or later requests would be dropped.
  EXPECT_EQ(errorOf(refused), "agent refused");
  EXPECT_FALSE(controller.changing());
  EXPECT_EQ(asked, (Strings{"/p/b", "y"}));

  controller.setLocked(true);
  auto locked = controller.changeModel(option("b"));
  waitFor(locked);
  controller.setLocked(false);
  // Called without an owner, this removes the voice handler as well as the model handler, so both
  // requests below complete without asking anyone.
  controller.unbindChangeHandler();
  auto unbound = controller.changeModel(option("b"));
  waitFor(unbound);
  auto unboundVoice = controller.changeVoice("y");
  waitFor(unboundVoice);
  EXPECT_EQ(asked.size(), 2u);
}

TEST(DatasetChatModelTest, EachOwnerUnbindsOnlyItsOwnHandlers) {
  // Views that take over one controller in turn, the earlier going (or not)
  // after the later bound: the latest still bound handles the change.
  const struct {
    const char* what;
    std::vector<std::pair<char, bool>> steps;  // owner, bound (else unbound)
    std::string handler;                       // "" for none
  } cases[] = {
      {"the replaced view goes after its successor bound", {{'a', true}, {'b', true}, {'a', false}}, "b"},
      {"the successor goes first", {{'a', true}, {'b', true}, {'b', false}}, "a"},
      {"both go", {{'a', true}, {'b', true}, {'b', false}, {'a', false}}, ""},
      {"an owner binds again", {{'a', true}, {'b', true}, {'a', true}}, "a"},
  };
  for (const auto& c : cases) {
    DatasetChatModelController controller;
    controller.applyModelsResponse(oneProvider(R"([{"name":"a"},{"name":"b"}])"));
    // The addresses of these two elements serve as owner identities, so 'a' maps to the first and
    // 'b' to the second. The array must live until the last step has run.
    const char owners[] = {'a', 'b'};
    std::string called;
    for (const auto& [owner, bound] : c.steps) {
      const void* key = &owners[owner - 'a'];
      if (!bound) {
        controller.unbindChangeHandler(key);
        continue;
      }
      // The owner is copied into the handler because the loop variable is gone by the time a
      // change is requested, while the result string outlives the loop and is captured by
      // reference.
      controller.setModelChangeHandler(
          [&called, owner](const DatasetChatModelOption&) {
            called = std::string(1, owner);
            return async::readyFuture();
          },
          key);
    }
    // The second model is requested because the first is already selected, and a request for it
    // would never reach a handler. With no handler bound the future still completes and the string
    // stays empty.
    auto change = controller.changeModel(controller.options()[1]);
    waitFor(change);
    EXPECT_EQ(called, c.handler) << c.what;
  }
}

TEST(DatasetChatModelTest, ThreadsConsumeTheirModelPayloads) {
  struct Case {
    const char* payload;
    bool consumed;
    std::string selected;
  };
  // A models response is consumed whatever thread it names, since it lists what is offered. A
  // model change has to name this thread, compared after trimming, so " t1 " matches, while "t2"
  // or a missing id is left alone. Requests for this thread are consumed without touching the
  // selection: the change request for "m" still leaves "none". Other payload types are not
  // consumed even when the thread matches.
  const std::vector<Case> cases = {
      {R"({"type":"tandrel.agent.models.response","thread_id":"other","providers":[
          {"name":"p","models":[{"name":"listed"}]}]})", true, "/p/listed"},
      {R"({"type":"tandrel.agent.model.changed","thread_id":" t1 ","provider":"p","model":"m"})", true, "/p/m"},
      {R"({"type":"tandrel.agent.model.changed","thread_id":"t2","provider":"p","model":"m"})", false, "none"},
      {R"({"type":"tandrel.agent.model.changed","provider":"p","model":"m"})", false, "none"},
      {R"({"type":"tandrel.agent.models.request","thread_id":"t1"})", true, "none"},
      {R"({"type":"tandrel.agent.model.change","thread_id":"t1","provider":"p","model":"m"})", true, "none"},
      {R"({"type":"tandrel.agent.models.request","thread_id":"t2"})", false, "none"},
      {R"({"type":"tandrel.agent.text_content.delta","thread_id":"t1"})", false, "none"},
  };
  for (const auto& c : cases) {
    DatasetChatModelController controller;
    EXPECT_EQ(handleModelPayload(controller, "t1", value(c.payload)), c.consumed) << c.payload;
    EXPECT_EQ(selectedKey(controller), c.selected) << c.payload;
  }
}

}  // namespace
}  // namespace tandrel::testing
