#include "conversation/media/realtime_webrtc_session.h"

#include "core/errors.h"
#include "core/json.h"
#include "engine/method_channel.h"
#include "tandrel/common/http_exchange.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::chat {

namespace {

constexpr const char* kWebrtcChannel = "tandrel/webrtc";
constexpr auto kOfferTimeout = std::chrono::seconds(30);

struct MediaStream {
  std::string id;
  std::vector<std::string> trackIds;
};

}  // namespace

struct RealtimeWebrtcSession::State {
  explicit State(engine::MethodChannel channel) : channel(std::move(channel)) {}

  [[nodiscard]] async::Future<Json> call(const std::string& method, Json arguments) const {
    return channel.invokeMethod(method, std::move(arguments));
  }

  engine::MethodChannel channel;
  std::optional<std::int64_t> peerConnection;
  std::optional<std::int64_t> dataChannel;
  std::optional<MediaStream> stream;
  std::optional<async::Future<void>> inFlight;
  std::uint64_t startCount = 0;  // tells the start in flight from a later one
  bool stopped = false;
  QString host;
};

namespace {

using SessionState = RealtimeWebrtcSession::State;

// One releasing call; its failure (or a plugin that is gone) is ignored.
async::Task<void> releaseQuietly(std::shared_ptr<SessionState> state, std::string method, Json arguments) {
  try {
    auto released = state->call(method, std::move(arguments));
    co_await released;
  } catch (...) {
  }
}

// Takes what the session holds and sends every release at once, in the
// order the plugin takes them apart: the channel, the tracks and their
// stream, the connection. Nothing is sent later, so a session that goes with
// its messenger leaves no call behind.
async::Future<void> disposeResources(const std::shared_ptr<SessionState>& state) {
  state->stopped = true;
  const auto channel = std::exchange(state->dataChannel, std::nullopt);
  const auto connection = std::exchange(state->peerConnection, std::nullopt);
  const auto stream = std::exchange(state->stream, std::nullopt);
  std::vector<async::Future<void>> releases;
  if (channel) releases.push_back(releaseQuietly(state, "closeDataChannel", Json{{"dataChannelId", *channel}}));
  if (stream) {
    for (const auto& track : stream->trackIds) {
      releases.push_back(releaseQuietly(state, "stopTrack", Json{{"trackId", track}}));
    }
    releases.push_back(releaseQuietly(state, "disposeStream", Json{{"streamId", stream->id}}));
  }
  if (connection) {
    releases.push_back(releaseQuietly(state, "closePeerConnection", Json{{"peerConnectionId", *connection}}));
  }
  return async::whenAll(std::move(releases));
}

// After a waiting step: when a stop came meanwhile, releases what the start
// gathered since (the stop took the rest) and says so.
async::Task<bool> haltedByStop(std::shared_ptr<SessionState> state) {
  if (!state->stopped) co_return false;
  auto disposed = disposeResources(state);
  co_await disposed;
  co_return true;
}

MediaStream readStream(const Json& media) {
  MediaStream stream{json::reqString(media, "streamId"), {}};
  for (const Json& track : json::reqArray(media, "tracks")) stream.trackIds.push_back(json::reqString(track, "id"));
  return stream;
}

HttpExchangeRequest offerRequest(const RealtimeConnectionInfo& connection, const QUrl& endpoint,
                                       const std::string& sdp) {
  HttpExchangeRequest request;
  request.method = "POST";
  request.url = endpoint;
  for (const auto& [name, value] : connection.headers) {
    if (name == "Content-Type") continue;
    request.headers.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  request.headers.emplace_back("Content-Type", "application/sdp");
  request.body = QByteArray::fromStdString(sdp);
  request.timeout = kOfferTimeout;
  return request;
}

// The start sequence; a stop noticed after a step ends it quietly, a failure
// leaves the releasing to the caller.
async::Task<void> startSequence(std::shared_ptr<SessionState> state, RealtimeConnectionInfo connection, QUrl endpoint) {
  auto captured = state->call("getUserMedia", Json{{"audio", true}, {"video", false}});
  const Json media = co_await captured;
  state->stream = readStream(media);
  auto afterCapture = haltedByStop(state);
  if (co_await afterCapture) co_return;

  auto created = state->call("createPeerConnection", Json{{"configuration", Json::object()}});
  const Json peer = co_await created;
  state->peerConnection = json::reqInt(peer, "peerConnectionId");
  auto afterConnection = haltedByStop(state);
  if (co_await afterConnection) co_return;
  const std::int64_t pc = *state->peerConnection;

  auto opened = state->call("createDataChannel",
                            Json{{"peerConnectionId", pc}, {"label", "oai-events"}, {"ordered", true}, {"protocol", "sctp"}});
  const Json channel = co_await opened;
  state->dataChannel = json::reqInt(channel, "dataChannelId");
  auto afterChannel = haltedByStop(state);
  if (co_await afterChannel) co_return;

  const MediaStream stream = *state->stream;
  for (const auto& track : stream.trackIds) {
    auto added = state->call("addTrack",
                             Json{{"peerConnectionId", pc}, {"trackId", track}, {"streamIds", Json::array({stream.id})}});
    co_await added;
    auto afterTrack = haltedByStop(state);
    if (co_await afterTrack) co_return;
  }

  auto offered = state->call("createOffer", Json{{"peerConnectionId", pc}});
  const Json offer = co_await offered;
  auto afterOffer = haltedByStop(state);
  if (co_await afterOffer) co_return;
  const std::string sdp = json::optString(offer, "sdp").value_or("");
  // Checked before the offer is set: an empty description would otherwise
  // fail there with the stack's own words.
  if (sdp.empty()) throw StateError("Unable to create WebRTC offer.");
  auto described = state->call("setLocalDescription", Json{{"peerConnectionId", pc}, {"sdp", sdp}, {"type", "offer"}});
  co_await described;
  auto afterLocal = haltedByStop(state);
  if (co_await afterLocal) co_return;

  auto posted = sendHttpExchange(offerRequest(connection, endpoint, sdp));
  const HttpExchangeResponse response = co_await posted;
  auto afterPost = haltedByStop(state);
  if (co_await afterPost) co_return;
  // Read as text whatever bytes came: invalid UTF-8 becomes replacement characters.
  const std::string body = QString::fromUtf8(response.body).toStdString();
  if (response.status < 200 || response.status >= 300) {
    throw StateError("Realtime WebRTC offer failed: " + std::to_string(response.status) + " " + body);
  }

  auto answered = state->call("setRemoteDescription", Json{{"peerConnectionId", pc}, {"sdp", body}, {"type", "answer"}});
  co_await answered;
  auto afterAnswer = haltedByStop(state);
  co_await afterAnswer;
}

async::Task<void> runStart(std::shared_ptr<SessionState> state, RealtimeConnectionInfo connection, QUrl endpoint) {
  state->stopped = false;
  std::exception_ptr failure;
  try {
    auto sequence = startSequence(state, std::move(connection), std::move(endpoint));
    co_await sequence;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  auto disposed = disposeResources(state);
  co_await disposed;
  std::rethrow_exception(failure);
}

}  // namespace

RealtimeWebrtcSession::RealtimeWebrtcSession()
    : state_(std::make_shared<State>(engine::MethodChannel(kWebrtcChannel))) {}

RealtimeWebrtcSession::RealtimeWebrtcSession(engine::BinaryMessenger& messenger)
    : state_(std::make_shared<State>(engine::MethodChannel(kWebrtcChannel, messenger))) {}

RealtimeWebrtcSession::~RealtimeWebrtcSession() { stop().ignore(); }

async::Future<void> RealtimeWebrtcSession::start(const RealtimeConnectionInfo& connection) {
  // A start in flight holds a peer connection before it is connected, so it
  // is joined rather than taken for a connection.
  if (state_->inFlight) return *state_->inFlight;
  if (state_->peerConnection) return async::readyFuture();
  if (connection.protocol != "webrtc") {
    return async::Future<void>::failed(StateError("Realtime connection is not WebRTC."));
  }
  QUrl endpoint;
  try {
    endpoint = connection.checkedEndpoint();
  } catch (...) {
    return async::Future<void>::failed(std::current_exception());
  }
  state_->host = endpoint.host();
  const std::uint64_t count = ++state_->startCount;
  auto run = runStart(state_, connection, endpoint);
  state_->inFlight = run;
  run.listen([state = state_, count](const async::Future<void>&) {
    if (state->startCount == count) state->inFlight.reset();
  });
  return run;
}

async::Future<void> RealtimeWebrtcSession::stop() { return disposeResources(state_); }

bool RealtimeWebrtcSession::isConnected() const { return state_->peerConnection && !state_->inFlight; }

bool RealtimeWebrtcSession::isStarting() const { return state_->inFlight.has_value(); }

QString RealtimeWebrtcSession::endpointHost() const {
  return state_->inFlight || state_->peerConnection ? state_->host : QString();
}

}  // namespace tandrel::chat
