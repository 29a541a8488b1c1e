/*
 * Turns method calls from App into GStreamer work: a peer connection is a pipeline around one
 * webrtcbin, to which captured tracks, received audio and data channels are attached. handle takes
 * the calls; GStreamer's signals and promises arrive on other threads, and WebRtcCallbacks::post
 * queues their results to the event loop, where notifyApp, settle or adoptRemoteChannel pick them
 * up. Peer connections, data channels and pending requests draw their ids from one counter. Signal
 * handlers hold raw pointers to data owned by the map entries, so closing has to cut them off
 * before an entry is erased.
 */
#include "plugins/webrtc_plugin.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "core/errors.h"
#include "plugins/plugin_support.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QUuid>

#include <utility>

namespace tandrel::plugins {

// What webrtcbin's callbacks need: where to post, and whose event it is.
struct WebRtcCallbacks {
  WebRtcPlugin* plugin;
  // Context object of the queued calls: Qt discards calls still waiting when this object is
  // destroyed, so none of them reaches a plugin that is gone.
  QObject* loop;
  std::int64_t id;  // the peer connection, data channel or request

  // Runs `fn` on the event loop; callable from any thread.
  void post(std::function<void(WebRtcPlugin&)> fn) const {
    // The pointer is copied out so that the queued call does not capture this, which may be freed
    // with its connection or promise before the loop gets to it.
    WebRtcPlugin* target = plugin;
    QMetaObject::invokeMethod(loop, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
  }
};

// One pipeline with its webrtcbin. The entry holds a reference to the pipeline; webrtc and the
// bins in sources belong to that pipeline and go when it is released.
struct WebRtcPlugin::PeerConnection {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  std::vector<std::pair<std::string, GstElement*>> sources;  // track id → its capture bin
  // On the heap so that the address given to the signal handlers stays the same when the entry
  // moves into the map; freed with the entry, after closeConnection has removed the handlers.
  std::unique_ptr<WebRtcCallbacks> callbacks;
};

// A channel opened from either side. The entry owns one reference to channel, which closeChannel
// gives back, and connection names the peer connection whose closing also closes this channel.
struct WebRtcPlugin::DataChannel {
  std::int64_t connection = 0;
  GstWebRTCDataChannel* channel = nullptr;
  std::unique_ptr<WebRtcCallbacks> callbacks;
};

namespace {

const char* connectionStateName(GstWebRTCPeerConnectionState state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return "new";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return "connecting";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return "connected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return "disconnected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return "failed";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return "closed";
  }
  return "new";
}

// Matching is exact, so "Offer" is refused like any unknown word. setDescription calls this before
// it parses the text, so a throw leaves no SDP message to free.
GstWebRTCSDPType sdpType(const std::string& type) {
  if (type == "offer") return GST_WEBRTC_SDP_TYPE_OFFER;
  if (type == "answer") return GST_WEBRTC_SDP_TYPE_ANSWER;
  if (type == "pranswer") return GST_WEBRTC_SDP_TYPE_PRANSWER;
  if (type == "rollback") return GST_WEBRTC_SDP_TYPE_ROLLBACK;
  throw ArgumentError("type", "Unknown session description type " + type);
}

engine::PlatformException gstError(const char* code, const std::string& what) {
  return engine::PlatformException(code, what);
}

// The outcome of a promise: the session description it carries (when
// `field` is given), or its error.
struct PromiseOutcome {
  bool ok = false;
  std::string error;
  Json value;
};

// Checks for no reply, then an error in the reply, then a missing description, so that an error
// from webrtcbin is reported with its own message and not as a missing description.
PromiseOutcome readPromise(GstPromise* promise, const char* field) {
  PromiseOutcome outcome;
  // Called from the promise's change function, so the result is already there and the wait returns
  // at once; expired and interrupted promises take this branch.
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    outcome.error = "The peer connection did not answer";
    return outcome;
  }
  // The reply stays the promise's property and is not freed here, while the error and the
  // description read from it are copies that are.
  const GstStructure* reply = gst_promise_get_reply(promise);
  GError* error = nullptr;
  if (reply && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr) && error) {
    outcome.error = error->message;
    g_error_free(error);
    return outcome;
  }
  if (!field) {
    outcome.ok = true;
    return outcome;
  }
  GstWebRTCSessionDescription* description = nullptr;
  if (!reply || !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr) ||
      !description) {
    outcome.error = "The peer connection gave no session description";
    return outcome;
  }
  gchar* text = gst_sdp_message_as_text(description->sdp);
  outcome.value = {{"sdp", text}, {"type", gst_webrtc_sdp_type_to_string(description->type)}};
  g_free(text);
  gst_webrtc_session_description_free(description);
  outcome.ok = true;
  return outcome;
}

// Travels with one promise and is deleted by its destroy notify. callbacks.id is the key in
// requests_ here, not a connection.
struct PromiseTag {
  WebRtcCallbacks callbacks;
  const char* field;
};

// Runs on the thread that answers the promise: the outcome is read there in full and only plain
// data crosses to the loop, where settle completes the future.
void onPromise(GstPromise* promise, gpointer data) {
  auto* tag = static_cast<PromiseTag*>(data);
  PromiseOutcome outcome = readPromise(promise, tag->field);
  const std::int64_t request = tag->callbacks.id;
  tag->callbacks.post([request, outcome = std::move(outcome)](WebRtcPlugin& plugin) {
    plugin.settle(request, outcome.ok, outcome.error, outcome.value);
  });
  // Drops the reference made by newPromise. It comes last because freeing the promise also deletes
  // tag.
  gst_promise_unref(promise);
}

GstPromise* newPromise(WebRtcCallbacks callbacks, const char* field) {
  auto* tag = new PromiseTag{callbacks, field};
  return gst_promise_new_with_change_func(onPromise, tag, [](gpointer data) { delete static_cast<PromiseTag*>(data); });
}

// The candidate string belongs to the emitter and is valid only during the signal, hence the
// std::string copy.
void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
  const auto* callbacks = static_cast<WebRtcCallbacks*>(data);
  const std::int64_t id = callbacks->id;
  callbacks->post([id, mline, text = std::string(candidate)](WebRtcPlugin& plugin) {
    plugin.notifyApp("onIceCandidate", {{"peerConnectionId", id}, {"candidate", text}, {"sdpMLineIndex", mline}});
  });
}

void onConnectionState(GObject* webrtc, GParamSpec*, gpointer data) {
  const auto* callbacks = static_cast<WebRtcCallbacks*>(data);
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "connection-state", &state, nullptr);
  const std::int64_t id = callbacks->id;
  callbacks->post([id, name = connectionStateName(state)](WebRtcPlugin& plugin) {
    plugin.notifyApp("onConnectionStateChanged", {{"peerConnectionId", id}, {"state", name}});
  });
}

// The extra reference keeps the channel alive while the call waits in the queue;
// adoptRemoteChannel takes it over or releases it.
void onRemoteDataChannel(GstElement*, GObject* channel, gpointer data) {
  const auto* callbacks = static_cast<WebRtcCallbacks*>(data);
  gpointer ref = g_object_ref(channel);
  const std::int64_t id = callbacks->id;
  callbacks->post([id, ref](WebRtcPlugin& plugin) { plugin.adoptRemoteChannel(id, ref); });
}

void onMessageString(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  const auto* callbacks = static_cast<WebRtcCallbacks*>(data);
  const std::int64_t id = callbacks->id;
  callbacks->post([id, message = std::string(text ? text : "")](WebRtcPlugin& plugin) {
    plugin.notifyApp("onDataChannelMessage", {{"dataChannelId", id}, {"text", message}});
  });
}

// The bytes are copied because they belong to the emitter. With a null GBytes, size stays 0 and
// the range is empty, which gives an empty binary message.
void onMessageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
  const auto* callbacks = static_cast<WebRtcCallbacks*>(data);
  gsize size = 0;
  const auto* raw = static_cast<const std::uint8_t*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
  std::vector<std::uint8_t> copy(raw, raw + size);
  const std::int64_t id = callbacks->id;
  callbacks->post([id, copy = std::move(copy)](WebRtcPlugin& plugin) {
    plugin.notifyApp("onDataChannelMessage", {{"dataChannelId", id}, {"data", Json::binary(copy)}});
  });
}

// Received media: decoded and played on the default output.
void onDecodedPad(GstElement* decodebin, GstPad* pad, gpointer) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // Caps named "audio/x-raw" pass; "video/x-raw" or absent caps do not, and such pads stay
  // unlinked, so nothing is played for them.
  const bool audio = caps && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
  if (caps) gst_caps_unref(caps);
  if (!audio) return;
  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(decodebin));
  GstElement* sink = gst_parse_bin_from_description("queue ! audioconvert ! audioresample ! autoaudiosink", TRUE, nullptr);
  if (pipeline && sink) {
    gst_bin_add(GST_BIN(pipeline), sink);
    // The pipeline is already running, and an element added later does not take on its state by
    // itself; without this the sink would stay stopped.
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
  }
  if (pipeline) gst_object_unref(pipeline);
}

// Puts a decodebin behind a received stream; its output pads appear later, once the format is
// known, and onDecodedPad plays them.
void onIncomingPad(GstElement* webrtc, GstPad* pad, gpointer) {
  // webrtcbin's "pad-added" also fires for the sink pads that addTrack requests; only source pads
  // carry received media.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
  GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
  if (pipeline && decodebin) {
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(onDecodedPad), nullptr);
    gst_bin_add(GST_BIN(pipeline), decodebin);
    gst_element_sync_state_with_parent(decodebin);
    GstPad* sinkPad = gst_element_get_static_pad(decodebin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
  }
  if (pipeline) gst_object_unref(pipeline);
}

// A sync handler runs in the thread that posts the message, so errors are seen without anyone
// polling the bus. The text is copied before the GError is freed.
GstBusSyncReply onWebrtcBusMessage(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const auto* callbacks = static_cast<WebRtcCallbacks*>(data);
    const std::int64_t id = callbacks->id;
    callbacks->post([id, text = std::string(error ? error->message : "media error")](WebRtcPlugin& plugin) {
      plugin.notifyApp("onError", {{"peerConnectionId", id}, {"message", text}});
    });
    if (error) g_error_free(error);
  }
  return GST_BUS_PASS;
}

}  // namespace

void WebRtcPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<WebRtcPlugin>(registrar.messenger()));
}

WebRtcPlugin::WebRtcPlugin(engine::BinaryMessenger& messenger, Options options)
    : channel_(kChannel, messenger), options_(std::move(options)) {
  gst_init(nullptr, nullptr);
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

// The handler is cleared first so that no new call is taken during the teardown. The loop ends
// because closeConnection erases the entry it is given.
WebRtcPlugin::~WebRtcPlugin() {
  channel_.setMethodCallHandler({});
  while (!connections_.empty()) closeConnection(connections_.begin()->first);
}

void WebRtcPlugin::notifyApp(const char* method, Json arguments) {
  channel_.invokeMethod(method, std::move(arguments)).ignore();
}

void WebRtcPlugin::settle(std::int64_t request, bool ok, const std::string& error, const Json& value) {
  auto it = requests_.find(request);
  if (it == requests_.end()) return;
  // Taken out of the map before completing, so that code run by the completion finds the request
  // gone and may start others that change requests_.
  auto completer = it->second;
  requests_.erase(it);
  if (ok) {
    completer.tryComplete(value);
  } else {
    completer.tryCompleteError(std::make_exception_ptr(gstError("webrtc_error", error)));
  }
}

WebRtcPlugin::PeerConnection& WebRtcPlugin::connectionOf(const Json& args) {
  auto it = connections_.find(json::reqInt(args, "peerConnectionId"));
  if (it == connections_.end()) throw gstError("InvalidStateError", "No peer connection with that id");
  return *it->second;
}

WebRtcPlugin::DataChannel& WebRtcPlugin::channelOf(const Json& args) {
  auto it = dataChannels_.find(json::reqInt(args, "dataChannelId"));
  if (it == dataChannels_.end()) throw gstError("InvalidStateError", "No data channel with that id");
  return *it->second;
}

// Takes over one reference to channel from the caller and files it under a new id.
std::int64_t WebRtcPlugin::adoptChannel(std::int64_t connection, void* channel) {
  const std::int64_t id = nextId_++;
  auto entry = std::make_unique<DataChannel>();
  entry->connection = connection;
  entry->channel = static_cast<GstWebRTCDataChannel*>(channel);
  entry->callbacks = std::make_unique<WebRtcCallbacks>(WebRtcCallbacks{this, loop_.get(), id});
  g_signal_connect(entry->channel, "on-message-string", G_CALLBACK(onMessageString), entry->callbacks.get());
  g_signal_connect(entry->channel, "on-message-data", G_CALLBACK(onMessageData), entry->callbacks.get());
  dataChannels_[id] = std::move(entry);
  return id;
}

void WebRtcPlugin::adoptRemoteChannel(std::int64_t connection, void* channel) {
  auto* dc = static_cast<GstWebRTCDataChannel*>(channel);
  // The connection may have been closed while the call was queued; then the reference taken in
  // onRemoteDataChannel is returned and App hears nothing.
  if (!connections_.count(connection)) {
    g_object_unref(dc);
    return;
  }
  gchar* label = nullptr;
  g_object_get(dc, "label", &label, nullptr);
  const std::int64_t id = adoptChannel(connection, dc);
  notifyApp("onDataChannel", {{"peerConnectionId", connection}, {"dataChannelId", id}, {"label", label ? label : ""}});
  g_free(label);
}

// An unknown id is ignored, so a second close, or one after the connection was closed, does
// nothing.
void WebRtcPlugin::closeChannel(std::int64_t id) {
  auto it = dataChannels_.find(id);
  if (it == dataChannels_.end()) return;
  GstWebRTCDataChannel* dc = it->second->channel;
  // Matches on the data pointer and so removes both message handlers in one go; it has to precede
  // the erase, which frees that data.
  g_signal_handlers_disconnect_by_data(dc, it->second->callbacks.get());
  gst_webrtc_data_channel_close(dc);
  g_object_unref(dc);
  dataChannels_.erase(it);
}

void WebRtcPlugin::closeConnection(std::int64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  // The ids are gathered first because closeChannel erases from dataChannels_, which would
  // invalidate the iterator of the loop.
  std::vector<std::int64_t> channels;
  for (const auto& [channelId, channel] : dataChannels_) {
    if (channel->connection == id) channels.push_back(channelId);
  }
  for (std::int64_t channelId : channels) closeChannel(channelId);
  PeerConnection& pc = *it->second;
  // Stopping joins webrtcbin's threads: nothing reports after this.
  gst_element_set_state(pc.pipeline, GST_STATE_NULL);
  // The signal handlers and the bus handler point at pc.callbacks, so both are removed before the
  // erase below frees it.
  g_signal_handlers_disconnect_by_data(pc.webrtc, pc.callbacks.get());
  GstBus* bus = gst_element_get_bus(pc.pipeline);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pc.pipeline);
  connections_.erase(it);
}

// Builds a separate capture bin for this connection, so one track added to two connections is
// captured twice.
void WebRtcPlugin::addTrack(PeerConnection& pc, const std::string& trackId) {
  auto track = tracks_.find(trackId);
  if (track == tracks_.end() || track->second.ended) throw gstError("InvalidAccessError", "The track is not live");
  GError* error = nullptr;
  const std::string capture = options_.audioSource.empty() ? "autoaudiosrc" : options_.audioSource;
  // The source's SSRC is fixed in the caps so that the offer announces it
  // ("a=ssrc"): answering stacks route received RTP by it.
  const std::string ssrc = std::to_string(g_random_int());
  // With ssrc 1234 the text has "ssrc=1234" on the payloader and "ssrc=(uint)1234" in the caps;
  // the two must agree or the caps filter would refuse the stream. The valve's name "gate" is what
  // "stopTrack" looks up, and TRUE exposes the open end as the pad "src".
  GstElement* source = gst_parse_bin_from_description(
      (capture + " ! valve name=gate drop=false ! audioconvert ! audioresample ! queue ! opusenc ! rtpopuspay pt=111 ssrc=" +
       ssrc + " ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111,ssrc=(uint)" + ssrc +
       "\"")
          .c_str(),
      TRUE, &error);
  if (!source) {
    const std::string message = error ? error->message : "no capture elements";
    if (error) g_error_free(error);
    throw gstError("OperationError", message);
  }
  gst_bin_add(GST_BIN(pc.pipeline), source);
  GstPad* out = gst_element_get_static_pad(source, "src");
  GstPad* in = gst_element_request_pad_simple(pc.webrtc, "sink_%u");
  const bool linked = in && gst_pad_link(out, in) == GST_PAD_LINK_OK;
  gst_object_unref(out);
  if (in) gst_object_unref(in);
  if (!linked) {
    gst_bin_remove(GST_BIN(pc.pipeline), source);
    throw gstError("OperationError", "The track could not be added");
  }
  // Started only once linked: a source that pushed into an unlinked pad would stop with a
  // not-linked error.
  gst_element_sync_state_with_parent(source);
  pc.sources.emplace_back(trackId, source);
}

async::Future<Json> WebRtcPlugin::describe(PeerConnection& pc, bool offer) {
  const std::int64_t id = nextId_++;
  GstPromise* promise = newPromise(WebRtcCallbacks{this, loop_.get(), id}, offer ? "offer" : "answer");
  // Stored before the signal goes out, since settle ignores ids it cannot find and the future
  // would then stay open.
  auto result = requests_[id].future();
  g_signal_emit_by_name(pc.webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
  return result;
}

async::Future<Json> WebRtcPlugin::setDescription(PeerConnection& pc, const Json& args, bool local) {
  GstSDPMessage* sdp = nullptr;
  const std::string text = json::reqString(args, "sdp");
  const GstWebRTCSDPType type = sdpType(json::reqString(args, "type"));
  if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK) {
    throw ArgumentError("sdp", "The session description cannot be parsed");
  }
  GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, sdp);
  const std::int64_t id = nextId_++;
  GstPromise* promise = newPromise(WebRtcCallbacks{this, loop_.get(), id}, nullptr);
  auto result = requests_[id].future();
  g_signal_emit_by_name(pc.webrtc, local ? "set-local-description" : "set-remote-description", description, promise);
  gst_webrtc_session_description_free(description);
  return result;
}

async::Future<Json> WebRtcPlugin::handle(const engine::MethodCall& call) {
  const std::string& m = call.method;
  const Json& args = argumentMap(call);
  if (m == "getUserMedia") {
    if (json::optBool(args, "video").value_or(false)) {
      throw gstError("NotSupportedError", "Video capture is not supported");
    }
    if (!json::optBool(args, "audio").value_or(false)) throw ArgumentError("audio", "No media asked for");
    if (options_.audioSource.empty() && QMediaDevices::defaultAudioInput().isNull()) throw gstError("NotFoundError", "No microphone is available");
    const std::string streamId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::string trackId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Only ids are recorded here; the capture source is not created until addTrack builds its bin.
    tracks_[trackId] = Track{"audio"};
    streams_[streamId] = {trackId};
    return answer({{"streamId", streamId}, {"tracks", Json::array({{{"id", trackId}, {"kind", "audio"}}})}});
  }
  if (m == "stopTrack") {
    const std::string trackId = json::reqString(args, "trackId");
    // Bars later addTrack calls. Sources already running keep their place in the pipeline, and the
    // loop below shuts their valve so that no more audio gets through.
    if (auto it = tracks_.find(trackId); it != tracks_.end()) it->second.ended = true;
    for (auto& [id, pc] : connections_) {
      for (auto& [source, bin] : pc->sources) {
        if (source != trackId) continue;
        if (GstElement* gate = gst_bin_get_by_name(GST_BIN(bin), "gate")) {
          g_object_set(gate, "drop", TRUE, nullptr);
          gst_object_unref(gate);
        }
      }
    }
    return answer();
  }
  if (m == "disposeStream") {
    if (auto it = streams_.find(json::reqString(args, "streamId")); it != streams_.end()) {
      for (const auto& trackId : it->second) tracks_[trackId].ended = true;
      streams_.erase(it);
    }
    return answer();
  }
  if (m == "createPeerConnection") {
    const std::int64_t id = nextId_++;
    auto pc = std::make_unique<PeerConnection>();
    pc->pipeline = gst_pipeline_new(nullptr);
    pc->webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!pc->pipeline || !pc->webrtc) {
      if (pc->pipeline) gst_object_unref(pc->pipeline);
      if (pc->webrtc) gst_object_unref(pc->webrtc);
      throw gstError("OperationError", "WebRTC is not available (GStreamer's webrtcbin is missing)");
    }
    gst_bin_add(GST_BIN(pc->pipeline), pc->webrtc);
    g_object_set(pc->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (const Json* configuration = json::optObject(args, "configuration")) {
      if (const Json* servers = json::optArray(*configuration, "iceServers")) {
        for (const Json& server : *servers) {
          const auto urls = json::field(server, "urls");
          const Json list = urls.isPresent() && urls.value->is_array() ? *urls.value
                            : urls.isPresent()                         ? Json::array({*urls.value})
                                                                       : Json::array();
          for (const Json& url : list) {
            if (!url.is_string()) continue;
            const std::string text = url.get<std::string>();
            if (text.rfind("stun:", 0) == 0) {
              g_object_set(pc->webrtc, "stun-server", ("stun://" + text.substr(5)).c_str(), nullptr);
            }
          }
        }
      }
    }
    // Created and connected before the pipeline starts, so that no early state change or error is
    // missed.
    pc->callbacks = std::make_unique<WebRtcCallbacks>(WebRtcCallbacks{this, loop_.get(), id});
    g_signal_connect(pc->webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), pc->callbacks.get());
    g_signal_connect(pc->webrtc, "notify::connection-state", G_CALLBACK(onConnectionState), pc->callbacks.get());
    g_signal_connect(pc->webrtc, "on-data-channel", G_CALLBACK(onRemoteDataChannel), pc->callbacks.get());
    g_signal_connect(pc->webrtc, "pad-added", G_CALLBACK(onIncomingPad), nullptr);
    GstBus* bus = gst_element_get_bus(pc->pipeline);
    gst_bus_set_sync_handler(bus, onWebrtcBusMessage, pc->callbacks.get(), nullptr);
    gst_object_unref(bus);
    if (gst_element_set_state(pc->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      gst_bus_set_sync_handler(gst_element_get_bus(pc->pipeline), nullptr, nullptr, nullptr);
      gst_object_unref(pc->pipeline);
      throw gstError("OperationError", "The peer connection could not start");
    }
    connections_[id] = std::move(pc);
    return answer({{"peerConnectionId", id}});
  }
  if (m == "closePeerConnection") {
    closeConnection(json::reqInt(args, "peerConnectionId"));
    return answer();
  }
  if (m == "closeDataChannel") {
    closeChannel(json::reqInt(args, "dataChannelId"));
    return answer();
  }
  if (m == "sendDataChannelMessage") {
    DataChannel& dc = channelOf(args);
    if (const auto text = json::optString(args, "text")) {
      gst_webrtc_data_channel_send_string(dc.channel, text->c_str());
    } else {
      const auto data = json::field(args, "data");
      if (!data.isPresent() || !data.value->is_binary()) throw ArgumentError("data", "A message needs text or data");
      const auto& raw = data.value->get_binary();
      GBytes* bytes = g_bytes_new(raw.data(), raw.size());
      gst_webrtc_data_channel_send_data(dc.channel, bytes);
      g_bytes_unref(bytes);
    }
    return answer();
  }
  // Methods below this line need an existing peer connection, and the lookup throws without one; a
  // method that works without it has to be handled above.
  PeerConnection& pc = connectionOf(args);
  if (m == "createDataChannel") {
    const std::string label = json::reqString(args, "label");
    GstStructure* options =
        gst_structure_new("data-channel-opts", "ordered", G_TYPE_BOOLEAN,
                          json::optBool(args, "ordered").value_or(true) ? TRUE : FALSE, "protocol", G_TYPE_STRING,
                          json::optString(args, "protocol").value_or("").c_str(), nullptr);
    GstWebRTCDataChannel* channel = nullptr;
    // The signal hands back a reference in channel, or leaves it null on failure; adoptChannel
    // takes that reference over.
    g_signal_emit_by_name(pc.webrtc, "create-data-channel", label.c_str(), options, &channel);
    gst_structure_free(options);
    if (!channel) throw gstError("OperationError", "The data channel could not be created");
    return answer({{"dataChannelId", adoptChannel(json::reqInt(args, "peerConnectionId"), channel)}});
  }
  if (m == "addTrack") {
    addTrack(pc, json::reqString(args, "trackId"));
    return answer();
  }
  if (m == "createOffer") return describe(pc, true);
  if (m == "createAnswer") return describe(pc, false);
  if (m == "setLocalDescription") return setDescription(pc, args, true).then([](const Json&) { return Json(); });
  if (m == "setRemoteDescription") return setDescription(pc, args, false).then([](const Json&) { return Json(); });
  if (m == "addIceCandidate") {
    const std::string candidate = json::reqString(args, "candidate");
    const auto mline = static_cast<guint>(json::reqInt(args, "sdpMLineIndex"));
    // No promise is involved, so the null answer means only that the candidate was handed over,
    // not that it was accepted.
    g_signal_emit_by_name(pc.webrtc, "add-ice-candidate", mline, candidate.c_str());
    return answer();
  }
  throw engine::MethodNotImplemented();
}

}  // namespace tandrel::plugins
