/*
 * Records the microphone and delivers the audio to the host's callbacks, or leaves the capture to
 * the host's WebRTC callbacks. startTask creates a plugin recorder, asks for permission and opens
 * a stream; the channel's shared handler then routes each event by recorder id to its object.
 * Realtime chunks go straight to the delivery chain once speech is heard, while manual ones
 * collect in a buffer that a timer or its size flushes. stopTask closes the stream, waits for both
 * chains and sends an empty final chunk. Everything that waits holds a weak lifetime token and
 * tests it before touching members again.
 */
#include "conversation/media/chat_audio_recorder.h"

#include "core/errors.h"
#include "core/text_codec.h"

#include <map>
#include <utility>

namespace tandrel::chat {

namespace {

// Recorders by the plugin's id: the channel has one handler for them all.
std::map<std::int64_t, ChatAudioRecorder*>& listeningRecorders() {
  // The pointers don't own their recorders; the destructor takes its entry out through
  // stopListening, so none is left dangling.
  static std::map<std::int64_t, ChatAudioRecorder*> recorders;
  return recorders;
}

// The plugin's own words when it refused, else the error's message.
QString failureText(const std::exception_ptr& error) {
  if (const auto* refusal = errorAs<engine::PlatformException>(error); refusal && !refusal->message().empty())
    return QString::fromStdString(refusal->message());
  return QString::fromStdString(describeError(error));
}

engine::MethodChannel recorderChannel(engine::BinaryMessenger* messenger) {
  return messenger ? engine::MethodChannel(ChatAudioRecorder::kRecorderChannel, *messenger)
                   : engine::MethodChannel(ChatAudioRecorder::kRecorderChannel);
}

void ignoreFailure(const async::Future<Json>& call) { call.ignore(); }

}  // namespace

ChatAudioRecorder::ChatAudioRecorder(Options options, FailureSink onFailure, engine::BinaryMessenger* messenger)
    : options_(std::move(options)), onFailure_(std::move(onFailure)), channel_(recorderChannel(messenger)) {}

ChatAudioRecorder::~ChatAudioRecorder() {
  // Comes first so that every waiting task and queued callback finds its token expired from here
  // on.
  lifetime_.end();
  flushTimer_.cancel();
  buffer_.clear();
  bytesSent_ = 0;
  speechHeard_ = false;
  // An exception leaving a destructor would end the program, so one thrown by the callback is
  // reported instead.
  if (recording_ && way_ == Way::webrtc && options_.onStopWebrtcAudio) {
    try {
      options_.onStopWebrtcAudio().ignore();
    } catch (...) {
      async::reportUncaught(std::current_exception());
    }
  }
  stopListening();
  // recorderId_ is set only while a stream is open and no stop has begun. stopTask moves the id to
  // releasing_ while it waits. A start that is still waiting has set neither and disposes of its
  // own recorder.
  if (recorderId_) {
    releaseRecorder(*recorderId_);
  } else if (releasing_) {
    // A stop was on its way: the recorder still has to be released.
    ignoreFailure(channel_.invokeMethod("dispose", {{"recorderId", *releasing_}}));
  }
}

void ChatAudioRecorder::setOptions(Options options) {
  // Compared before the assignment below overwrites the old options. The cancel comes after it and
  // so already uses the new callbacks.
  const bool turnedOff = options_.audioInputEnabled && !options.audioInputEnabled;
  options_ = std::move(options);
  if (turnedOff) cancelAudioRecording().ignore();
}

// startTask stores the answer in way_, so options that change during a take don't switch its
// buffering or its way of stopping.
ChatAudioRecorder::Way ChatAudioRecorder::way() const {
  if (!options_.realtimeAudio) return Way::manual;
  return options_.onStartWebrtcAudio ? Way::webrtc : Way::realtime;
}

void ChatAudioRecorder::clearTake() {
  buffer_.clear();
  bytesSent_ = 0;
  speechHeard_ = false;
  levels_.clear();
}

void ChatAudioRecorder::releaseRecorder(std::int64_t id) {
  ignoreFailure(channel_.invokeMethod("stop", {{"recorderId", id}}));
  ignoreFailure(channel_.invokeMethod("dispose", {{"recorderId", id}}));
}

void ChatAudioRecorder::listenTo(std::int64_t id) {
  // Every recorder installs the same static handler, so a second one doesn't take events from the
  // first; the map decides who gets them.
  listeningRecorders()[id] = this;
  listening_ = id;
  channel_.setMethodCallHandler(&ChatAudioRecorder::handlePluginCall);
}

void ChatAudioRecorder::stopListening() {
  if (!listening_) return;
  auto& recorders = listeningRecorders();
  // Erases the entry only if it still points here. A second call does nothing, which lets a stream
  // error, a stop and the destructor each call it.
  if (auto it = recorders.find(*listening_); it != recorders.end() && it->second == this) recorders.erase(it);
  listening_.reset();
}

async::Future<Json> ChatAudioRecorder::handlePluginCall(const engine::MethodCall& call) {
  const auto id = json::optInt(call.arguments, "recorderId");
  auto& recorders = listeningRecorders();
  const auto it = id ? recorders.find(*id) : recorders.end();
  // Late events of a recorder that has stopped listening end here, as do calls without a known id.
  if (it == recorders.end()) return async::Future<Json>::value(nullptr);
  ChatAudioRecorder* recorder = it->second;
  if (call.method == "onStreamData") {
    const Json* bytes = json::field(call.arguments, "bytes").value;
    if (bytes && bytes->is_binary()) {
      const auto& data = bytes->get_binary();
      // Makes a deep copy: the chunk may wait in the buffer or the delivery chain after the call's
      // arguments are gone.
      recorder->onChunk(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
    }
  } else if (call.method == "onStreamError") {
    recorder->onStreamError(toQString(json::optString(call.arguments, "message").value_or("The recording failed")));
  } else if (call.method == "onStreamDone") {
    // The stream ended without our stop: the microphone went away.
    if (recorder->recording_ && !recorder->stopping_) recorder->onStreamError("The microphone stopped");
  }
  return async::Future<Json>::value(nullptr);
}

async::Future<void> ChatAudioRecorder::startAudioRecording() {
  // starting_ covers the wait for the plugin and the permission answer, when recording_ is still
  // false; without it a second press would open a second recorder.
  if (recording_ || starting_ || !options_.audioInputEnabled) return async::readyFuture();
  return startTask();
}

async::Task<void> ChatAudioRecorder::startTask() {
  const std::weak_ptr<char> alive = lifetime_.weak();
  // A copy, so the recorder can still be disposed of through it after this object is destroyed.
  const engine::MethodChannel channel = channel_;
  way_ = way();
  // This way has no plugin recorder: recorderId_ stays empty, which is how stopTask recognises it.
  // recording_ is set before the wait, so a stop is accepted while the connection is still being
  // made.
  if (way_ == Way::webrtc) {
    clearTake();
    recording_ = true;
    stopping_ = false;
    notifyListeners();
    try {
      auto started = options_.onStartWebrtcAudio();
      co_await started;
    } catch (...) {
      if (alive.expired()) co_return;
      recording_ = false;
      stopping_ = false;
      notifyListeners();
      onFailure_("Unable to start audio thread", failureText(std::current_exception()));
    }
    co_return;
  }

  starting_ = true;
  std::int64_t id = 0;
  bool permitted = false;
  try {
    auto created = channel.invokeMethod("create");
    const Json answer = co_await created;
    // get throws when the answer isn't a number, so a malformed reply takes the same failure path
    // as a refused call.
    id = answer.get<std::int64_t>();
  } catch (...) {
    if (alive.expired()) co_return;
    starting_ = false;
    onFailure_("Unable to record audio", failureText(std::current_exception()));
    co_return;
  }
  const Json ofId = {{"recorderId", id}};
  // From here on the plugin holds a recorder that only this task knows, so each early exit below
  // has to dispose of it.
  if (alive.expired()) {
    ignoreFailure(channel.invokeMethod("dispose", ofId));
    co_return;
  }
  try {
    auto asked = channel.invokeMethod("hasPermission", ofId);
    const Json answer = co_await asked;
    permitted = answer.is_boolean() && answer.get<bool>();
  } catch (...) {
    // A question that fails counts as a refusal.
    permitted = false;
  }
  if (alive.expired()) {
    ignoreFailure(channel.invokeMethod("dispose", ofId));
    co_return;
  }
  if (!permitted) {
    starting_ = false;
    ignoreFailure(channel.invokeMethod("dispose", ofId));
    onFailure_("Microphone access is required", {});
    co_return;
  }
  listenTo(id);
  try {
    const Json config = {{"encoder", "pcm16bits"},   {"sampleRate", kSampleRate}, {"numChannels", 1},
                         {"bitRate", 128000},         {"autoGain", true},         {"echoCancel", true},
                         {"noiseSuppress", true}};
    auto opened = channel.invokeMethod("startStream", {{"recorderId", id}, {"config", config}});
    co_await opened;
  } catch (...) {
    // A recorder that refuses (no microphone) is released like a stream
    // that failed: nothing of it stays behind.
    if (alive.expired()) co_return;
    starting_ = false;
    stopListening();
    ignoreFailure(channel.invokeMethod("dispose", ofId));
    onFailure_("Unable to record audio", failureText(std::current_exception()));
    co_return;
  }
  // The stream opened after the object was destroyed, so it must be stopped as well as disposed
  // of.
  if (alive.expired()) {
    ignoreFailure(channel.invokeMethod("stop", ofId));
    ignoreFailure(channel.invokeMethod("dispose", ofId));
    co_return;
  }
  starting_ = false;
  // Hands the release over: from now on stopTask, onStreamError or the destructor takes care of
  // the recorder.
  recorderId_ = id;
  clearTake();
  recording_ = true;
  stopping_ = false;
  if (way_ == Way::realtime && options_.onRealtimeAudioStarted) {
    async::Future<void> started;
    try {
      started = options_.onRealtimeAudioStarted();
    } catch (...) {
      // Turns a throw from the callback into a failed future, so both kinds of failure reach the
      // one listener below. The task doesn't wait for it, and the recording goes on if it fails.
      started = async::Future<void>::failed(std::current_exception());
    }
    started.listen([this, alive](const async::Future<void>& f) {
      if (f.hasError() && !alive.expired()) onFailure_("Unable to start audio thread", failureText(f.error()));
    });
  }
  flushTimer_.cancel();
  // Only manual takes fill the buffer; realtime chunks skip it. The callback holds a bare `this`,
  // so the timer must be cancelled before the object goes, as the destructor does.
  if (way_ == Way::manual) flushTimer_ = async::Timer::periodic(kFlushInterval, [this] { flushAudioBuffer(); });
  notifyListeners();
}

void ChatAudioRecorder::onChunk(const QByteArray& bytes) {
  if (bytes.isEmpty() || !recording_) return;
  const double level = audioLevelFromPcm16(bytes);
  if (way_ == Way::realtime) {
    // A latch: silence before the first loud chunk is never sent, but that chunk and all later
    // ones are, so pauses between words survive.
    if (level >= kSpeechLevel) speechHeard_ = true;
    if (speechHeard_) {
      bytesSent_ += bytes.size();
      enqueueAudioChunk(bytes, false).ignore();
    }
  } else {
    buffer_.append(bytes);
    // Bounds the buffer between two timer ticks.
    if (buffer_.size() >= kFlushBytes) flushAudioBuffer();
  }
  appendAudioLevel(level);
  notifyListeners();
}

void ChatAudioRecorder::onStreamError(const QString& text) {
  // Nothing may be delivered once the box shows that it is not recording:
  // the recorder, its timer and the undelivered audio all go.
  if (!recording_) return;
  recording_ = false;
  stopping_ = false;
  flushTimer_.cancel();
  buffer_.clear();
  bytesSent_ = 0;
  speechHeard_ = false;
  stopListening();
  // The exchange empties the member, so a later stop or the destructor can't release the recorder
  // twice. If a stop is already under way it has taken the id, and releasing is left to it.
  if (recorderId_) releaseRecorder(*std::exchange(recorderId_, std::nullopt));
  notifyListeners();
  onFailure_("Unable to record audio", text);
}

void ChatAudioRecorder::flushAudioBuffer() {
  const std::weak_ptr<char> alive = lifetime_.weak();
  // Queued rather than run directly, so stopTask can wait on this chain for the last flush. The
  // token covers a flush that runs after destruction.
  flushChain_
      .add([this, alive] {
        if (!alive.expired()) flushAudioBufferNow();
        return async::readyFuture();
      })
      .ignore();
}

void ChatAudioRecorder::flushAudioBufferNow() {
  if (buffer_.isEmpty()) return;
  // Empties the buffer as it takes the chunk, so no bytes are sent twice and new ones start a
  // fresh chunk. They count as sent once queued, not once delivered.
  const QByteArray chunk = std::exchange(buffer_, {});
  bytesSent_ += chunk.size();
  enqueueAudioChunk(chunk, false).ignore();
}

async::Future<void> ChatAudioRecorder::enqueueAudioChunk(const QByteArray& bytes, bool finalChunk) {
  if (!options_.onAudioChunk) return async::readyFuture();
  // Captures the callback and the bytes by value, not `this`: a chunk already queued goes to the
  // callback it was queued for, even if setOptions replaces it meanwhile.
  return deliveryChain_.add([deliver = options_.onAudioChunk, bytes, finalChunk] { return deliver(bytes, finalChunk); });
}

async::Future<void> ChatAudioRecorder::stopAudioRecording(bool commit) {
  if (!recording_ || stopping_) return async::readyFuture();
  return stopTask(commit);
}

async::Task<void> ChatAudioRecorder::stopTask(bool commit) {
  const std::weak_ptr<char> alive = lifetime_.weak();
  const engine::MethodChannel channel = channel_;
  stopping_ = true;
  notifyListeners();
  // Taken out before the first wait, so that onStreamError can't release the same recorder during
  // it.
  const std::optional<std::int64_t> id = std::exchange(recorderId_, std::nullopt);
  flushTimer_.cancel();
  if (way_ == Way::webrtc && !id) {
    if (options_.onStopWebrtcAudio) {
      try {
        auto stopped = options_.onStopWebrtcAudio();
        co_await stopped;
      } catch (...) {
        // The connection is going either way.
      }
    }
    if (alive.expired()) co_return;
    recording_ = false;
    stopping_ = false;
    bytesSent_ = 0;
    speechHeard_ = false;
    notifyListeners();
    co_return;
  }
  if (id) {
    const Json ofId = {{"recorderId", *id}};
    // Tells the destructor that a release is under way, should it run during the waits below.
    releasing_ = id;
    try {
      // Until this answers, recording_ is true and the handler still registered, so the last
      // chunks on their way are kept. A failed stop is swallowed and the dispose still follows.
      auto stopped = channel.invokeMethod("stop", ofId);
      co_await stopped;
    } catch (...) {
    }
    // Torn down meanwhile: the destructor released the recorder, and App's
    // end of the engine may be gone with its owner.
    if (alive.expired()) co_return;
    stopListening();
    try {
      auto disposed = channel.invokeMethod("dispose", ofId);
      co_await disposed;
    } catch (...) {
    }
    if (alive.expired()) co_return;
    releasing_.reset();
  }
  if (alive.expired()) co_return;
  recording_ = false;
  stopping_ = false;
  notifyListeners();
  if (commit) {
    if (way_ == Way::manual) {
      // The order matters: the flush adds its chunk to the delivery chain, so waiting for that
      // chain first could miss the tail of the recording.
      flushAudioBuffer();
      auto flushed = flushChain_.idle();
      co_await flushed;
      if (alive.expired()) co_return;
    }
    auto delivered = deliveryChain_.idle();
    co_await delivered;
    if (alive.expired()) co_return;
    // Too little audio to commit: the final chunk is withheld, though the short chunks before it
    // have already been delivered. Realtime takes skip this test.
    if (way_ == Way::manual && bytesSent_ < kMinimumCommit) {
      buffer_.clear();
      bytesSent_ = 0;
      co_return;
    }
    auto closing = enqueueAudioChunk({}, true);
    co_await closing;  // a failure ends the stop here; the host reports it
    if (alive.expired()) co_return;
  } else {
    // Drops only what was never flushed; chunks already in the delivery chain aren't recalled.
    buffer_.clear();
  }
  bytesSent_ = 0;
  speechHeard_ = false;
}

async::Future<void> ChatAudioRecorder::cancelAudioRecording() {
  const std::weak_ptr<char> alive = lifetime_.weak();
  auto stopped = recording_ ? stopAudioRecording(false) : async::readyFuture();
  // The levels are cleared after the stop, not before, because chunks that arrive while it waits
  // still append to them. whenComplete also runs when the stop fails.
  return stopped.whenComplete([this, alive] {
    if (alive.expired()) return;
    levels_.clear();
    notifyListeners();
  });
}

async::Future<void> ChatAudioRecorder::interruptAndStop() {
  if (stopping_) return async::readyFuture();
  // Called before the stop and even when nothing is being recorded; in that case the stop returns
  // at once and only the levels are cleared.
  if (options_.onInterrupt) options_.onInterrupt();
  const std::weak_ptr<char> alive = lifetime_.weak();
  return stopAudioRecording(true).whenComplete([this, alive] {
    if (alive.expired()) return;
    levels_.clear();
    notifyListeners();
  });
}

void ChatAudioRecorder::resetAudioDraft() {
  // Clears the waveform only; the buffer and the byte count belong to the take and stay.
  levels_.clear();
  notifyListeners();
}

void ChatAudioRecorder::appendAudioLevel(double level) { levels_.append(level); }

void ChatAudioRecorder::syncAudioLevelCapacity(double width) { levels_.syncCapacity(width); }

}  // namespace tandrel::chat
