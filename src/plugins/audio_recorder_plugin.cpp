/*
 * Records 16-bit PCM through one GStreamer pipeline per running recorder and sends the chunks to
 * App. The pipeline's threads do not touch the recorders: the two callbacks copy what they need
 * and queue a call on the event loop, where deliver and finish run. Each start takes a new session
 * number, and both methods compare it with the recorder's, so calls left over from an ended
 * capture do nothing. Destroying a Capture is what stops its pipeline.
 */
#include "plugins/audio_recorder_plugin.h"

#include <gst/gst.h>

#include "core/errors.h"
#include "plugins/plugin_support.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMetaObject>

#include <optional>

namespace tandrel::plugins {

// One running capture: its pipeline, and what its threads post with.
struct AudioRecorderPlugin::Capture {
  // These fields are set before the pipeline plays and stay unchanged, so its threads read them
  // without a lock.
  AudioRecorderPlugin* plugin = nullptr;
  QObject* loop = nullptr;
  std::int64_t id = 0;
  std::uint64_t session = 0;
  GstElement* pipeline = nullptr;

  ~Capture() {
    if (!pipeline) return;
    // Joins the streaming threads: nothing of this capture runs afterwards.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // The handler's data is this capture, so it is removed before the memory goes. The bus came
    // with a reference of its own, which is returned here.
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
  }
};

namespace {

bool flag(const Json& config, const char* key) { return json::optBool(config, key).value_or(false); }

bool hasElement(const char* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (factory) gst_object_unref(factory);
  // Only compares the pointer with null; the reference has already been given back.
  return factory != nullptr;
}

// A buffer reaching the sink, on its streaming thread.
void onHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
  const auto* capture = static_cast<AudioRecorderPlugin::Capture*>(data);
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  // Copies the samples, because the mapped memory may not be read after the unmap.
  QByteArray bytes(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
  gst_buffer_unmap(buffer, &map);
  if (bytes.isEmpty()) return;
  // The call carries copies instead of the capture, which may be gone when it runs. With loop as
  // its context, deleting loop discards the calls still pending.
  QMetaObject::invokeMethod(
      capture->loop,
      [plugin = capture->plugin, id = capture->id, session = capture->session, bytes = std::move(bytes)]() mutable {
        plugin->deliver(id, session, std::move(bytes));
      },
      Qt::QueuedConnection);
}

// An error or the end of the source, on whichever thread posted it.
GstBusSyncReply onRecorderBusMessage(GstBus*, GstMessage* message, gpointer data) {
  const auto* capture = static_cast<AudioRecorderPlugin::Capture*>(data);
  const auto type = GST_MESSAGE_TYPE(message);
  if (type != GST_MESSAGE_ERROR && type != GST_MESSAGE_EOS) return GST_BUS_PASS;
  // Stays empty at the end of the stream, which finish receives as a null pointer.
  std::optional<std::string> error;
  if (type == GST_MESSAGE_ERROR) {
    GError* failure = nullptr;
    gst_message_parse_error(message, &failure, nullptr);
    error = failure && failure->message ? failure->message : "The recording failed";
    if (failure) g_error_free(failure);
  }
  QMetaObject::invokeMethod(
      capture->loop,
      [plugin = capture->plugin, id = capture->id, session = capture->session, error] {
        // The pointer leads into the lambda's own copy and holds only for the duration of this
        // call.
        plugin->finish(id, session, error ? &*error : nullptr);
      },
      Qt::QueuedConnection);
  return GST_BUS_PASS;
}

}  // namespace

void AudioRecorderPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<AudioRecorderPlugin>(registrar.messenger()));
}

AudioRecorderPlugin::AudioRecorderPlugin(engine::BinaryMessenger& messenger, Options options)
    : channel_(kChannel, messenger), options_(std::move(options)) {
  // Must come before any other GStreamer call; repeating it in the same process does nothing.
  gst_init(nullptr, nullptr);
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

// The order matters: first no new call can start a capture, then the captures go and their threads
// with them, and last loop_ takes away the queued calls that still point to this plugin.
AudioRecorderPlugin::~AudioRecorderPlugin() {
  channel_.setMethodCallHandler({});
  recorders_.clear();
  loop_.reset();
}

AudioRecorderPlugin::Recorder& AudioRecorderPlugin::recorderOf(const Json& args) {
  auto it = recorders_.find(json::reqInt(args, "recorderId"));
  if (it == recorders_.end()) throw engine::PlatformException("unknown_recorder", "No recorder with that id");
  return it->second;
}

// With an empty config and no source option the result is autoaudiosrc, a conversion to S16LE at
// 24000 Hz with 1 channel, and the sink. Values are not checked here; start does that first.
std::string AudioRecorderPlugin::pipelineDescription(const Json& config) const {
  const std::int64_t rate = json::optInt(config, "sampleRate").value_or(24000);
  const std::int64_t channels = json::optInt(config, "numChannels").value_or(1);
  std::string description = options_.audioSource.empty() ? "autoaudiosrc" : options_.audioSource;
  description += " ! audioconvert ! audioresample";
  const bool gain = flag(config, "autoGain");
  const bool noise = flag(config, "noiseSuppress");
  // Without the webrtcdsp element both flags are ignored and the recording runs unprocessed.
  if ((gain || noise) && hasElement("webrtcdsp")) {
    // The processing runs at one of the rates it supports; echo cancellation
    // would need a probe on the playback path, which is not GStreamer's.
    description += " ! audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=" + std::to_string(channels) +
                   " ! webrtcdsp name=dsp echo-cancel=false gain-control=" + (gain ? "true" : "false") +
                   " noise-suppression=" + (noise ? "true" : "false") + " ! audioconvert ! audioresample";
  }
  // The name is how start finds the sink, signal-handoffs makes it emit the signal onHandoff is
  // connected to, and sync=false hands buffers over as they arrive instead of by the clock.
  description += " ! audio/x-raw,format=S16LE,layout=interleaved,rate=" + std::to_string(rate) +
                 ",channels=" + std::to_string(channels) + " ! fakesink name=sink signal-handoffs=true sync=false";
  return description;
}

void AudioRecorderPlugin::start(std::int64_t id, Recorder& recorder, const Json& config) {
  if (recorder.capture) throw engine::PlatformException("already_recording", "The recorder is already recording");
  if (json::optString(config, "encoder").value_or("pcm16bits") != "pcm16bits") {
    throw engine::PlatformException("unsupported_encoder", "Only 16-bit PCM streams can be recorded");
  }
  // The same defaults as in pipelineDescription; they have to change together, or the check covers
  // other values than the pipeline uses.
  const std::int64_t rate = json::optInt(config, "sampleRate").value_or(24000);
  const std::int64_t channels = json::optInt(config, "numChannels").value_or(1);
  // Both ends are allowed: 8000 and 192000 Hz pass, as do 1 and 8 channels.
  if (rate < 8000 || rate > 192000 || channels < 1 || channels > 8) {
    throw ArgumentError("config", "Unsupported sample rate or channel count");
  }
  if (options_.audioSource.empty() && QMediaDevices::defaultAudioInput().isNull()) {
    throw engine::PlatformException("no_input_device", "No microphone is available");
  }
  GError* parseError = nullptr;
  GstElement* pipeline = gst_parse_launch(pipelineDescription(config).c_str(), &parseError);
  if (parseError) {
    const std::string text = parseError->message ? parseError->message : "";
    g_error_free(parseError);
    // The parser can report an error and still return a partly built pipeline, which must be
    // released too.
    if (pipeline) gst_object_unref(pipeline);
    throw engine::PlatformException("record_failed", "The microphone could not be opened: " + text);
  }
  auto capture = std::make_unique<Capture>();
  capture->plugin = this;
  capture->loop = loop_.get();
  capture->id = id;
  capture->session = nextSession_++;
  capture->pipeline = pipeline;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  // Connected before the pipeline plays, as is the bus handler, so the first chunk or an early
  // error is not missed.
  g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), capture.get());
  gst_object_unref(sink);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, onRecorderBusMessage, capture.get(), nullptr);
  gst_object_unref(bus);
  // Throwing destroys the local capture, which shuts the pipeline down. The recorder is untouched,
  // so a later start can succeed, and an error already queued finds no capture and is dropped.
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    throw engine::PlatformException("record_failed", "The microphone could not be opened");
  }
  recorder.session = capture->session;
  recorder.capture = std::move(capture);
}

void AudioRecorderPlugin::deliver(std::int64_t id, std::uint64_t session, QByteArray bytes) {
  // If session 4 was stopped and session 5 now runs on the same recorder, a chunk marked 4 is
  // ignored. The capture is tested as well because the recorder keeps its session number after a
  // stop.
  const auto it = recorders_.find(id);
  // Chunks that were on their way when the recording stopped are dropped.
  if (it == recorders_.end() || !it->second.capture || it->second.session != session) return;
  channel_.invokeMethod("onStreamData", {{"recorderId", id}, {"bytes", Json::binary({bytes.begin(), bytes.end()})}})
      .ignore();
}

// Reached by a call queued like the chunks, so chunks posted earlier are delivered before the end
// is announced.
void AudioRecorderPlugin::finish(std::int64_t id, std::uint64_t session, const std::string* error) {
  const auto it = recorders_.find(id);
  if (it == recorders_.end() || !it->second.capture || it->second.session != session) return;
  if (!error) {
    stop(id, it->second, true);
    return;
  }
  // A failed capture is released at once; App hears of the failure instead
  // of an ordinary end.
  stop(id, it->second, false);
  channel_.invokeMethod("onStreamError", {{"recorderId", id}, {"message", *error}}).ignore();
}

// Does nothing without a capture, so a second stop sends no second "onStreamDone". The reset joins
// the threads before the announcement, and chunks still queued are then dropped by deliver.
void AudioRecorderPlugin::stop(std::int64_t id, Recorder& recorder, bool announce) {
  if (!recorder.capture) return;
  recorder.capture.reset();
  if (announce) channel_.invokeMethod("onStreamDone", {{"recorderId", id}}).ignore();
}

async::Future<Json> AudioRecorderPlugin::handle(const engine::MethodCall& call) {
  const std::string& m = call.method;
  if (m == "create") {
    const std::int64_t id = nextId_++;
    // The subscript alone adds an idle recorder, without a capture.
    recorders_[id];
    return answer(id);
  }
  const Json& args = argumentMap(call);
  const std::int64_t id = json::reqInt(args, "recorderId");
  // Comes before recorderOf so that disposing of an unknown id is answered, not refused.
  if (m == "dispose") {
    if (auto it = recorders_.find(id); it != recorders_.end()) {
      stop(id, it->second, true);
      recorders_.erase(it);
    }
    return answer();
  }
  Recorder& recorder = recorderOf(args);
  if (m == "hasPermission") {
    // A configured source counts as permission, since it needs no microphone.
    return answer(!options_.audioSource.empty() || !QMediaDevices::defaultAudioInput().isNull());
  }
  if (m == "isRecording") return answer(recorder.capture != nullptr);
  if (m == "startStream") {
    const Json* config = json::optObject(args, "config");
    // A call without a config records with the defaults.
    start(id, recorder, config ? *config : Json::object());
    return answer();
  }
  if (m == "stop") {
    stop(id, recorder, true);
    return answer();
  }
  throw engine::MethodNotImplemented();
}

}  // namespace tandrel::plugins
