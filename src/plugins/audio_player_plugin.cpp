/*
 * Runs one QMediaPlayer with its own audio output for each id App creates. Calls from App arrive
 * in handle, which finds the player by id and acts on it. In the other direction, the players'
 * signals go through report as channel calls carrying that id, so App can tell its players apart.
 */
#include "plugins/audio_player_plugin.h"

#include "plugins/plugin_support.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace tandrel::plugins {

namespace {

QUrl sourceUrl(const QString& text) {
  if (QFileInfo(text).isAbsolute()) return QUrl::fromLocalFile(text);
  return QUrl(text, QUrl::StrictMode);
}

const char* stateName(QMediaPlayer::PlaybackState state) {
  switch (state) {
    case QMediaPlayer::PlayingState: return "playing";
    case QMediaPlayer::PausedState: return "paused";
    case QMediaPlayer::StoppedState: return "stopped";
  }
  return "stopped";
}

}  // namespace

void AudioPlayerPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<AudioPlayerPlugin>(registrar.messenger()));
}

AudioPlayerPlugin::AudioPlayerPlugin(engine::BinaryMessenger& messenger) : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

// The handler captures this, so it is taken off the channel before the members go.
AudioPlayerPlugin::~AudioPlayerPlugin() { channel_.setMethodCallHandler({}); }

void AudioPlayerPlugin::report(const char* method, Json arguments) {
  // App's reply, or its failure to reply, is not waited for.
  channel_.invokeMethod(method, std::move(arguments)).ignore();
}

QMediaPlayer& AudioPlayerPlugin::playerOf(const Json& args) {
  auto it = players_.find(json::reqInt(args, "playerId"));
  if (it == players_.end()) throw engine::PlatformException("unknown_player", "No audio player with that id");
  return *it->second.player;
}

async::Future<Json> AudioPlayerPlugin::handle(const engine::MethodCall& call) {
  const std::string& m = call.method;
  if (m == "create") {
    const std::int64_t id = nextId_++;
    // The subscript creates the entry, and with it the output and the player.
    Player& entry = players_[id];
    QMediaPlayer* player = entry.player.get();
    player->setAudioOutput(entry.output.get());
    // The player is also the connection's context, so the connection ends with it. The id is
    // captured by value.
    QObject::connect(player, &QMediaPlayer::playbackStateChanged, player, [this, id](auto state) {
      report("onStateChanged", {{"playerId", id}, {"state", stateName(state)}});
    });
    // The playback state has no value for reaching the end, so "completed" comes from the media
    // status.
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [this, id](auto status) {
      if (status == QMediaPlayer::EndOfMedia) report("onStateChanged", {{"playerId", id}, {"state", "completed"}});
    });
    QObject::connect(player, &QMediaPlayer::durationChanged, player,
                     [this, id](qint64 ms) { report("onDurationChanged", {{"playerId", id}, {"duration", ms}}); });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, [this, id](auto, const QString& message) {
      report("onError", {{"playerId", id}, {"message", message.toStdString()}});
    });
    return answer(id);
  }
  if (m == "release") {
    // Handled before the lookup below, so releasing an unknown id, or the same one twice, still
    // answers null.
    players_.erase(json::reqInt(argumentMap(call), "playerId"));
    return answer();
  }
  const Json& args = argumentMap(call);
  // Looked up before the method name is compared: an unknown id fails as "unknown_player" whatever
  // the method.
  QMediaPlayer& player = playerOf(args);
  if (m == "setSourceUrl") {
    player.setSource(sourceUrl(textArgument(args, "url")));
  } else if (m == "resume") {
    player.play();
  } else if (m == "pause") {
    player.pause();
  } else if (m == "stop") {
    player.stop();
  } else if (m == "seek") {
    player.setPosition(json::reqInt(args, "position"));
  } else if (m == "setVolume") {
    // Out-of-range volumes are clamped, not refused: 1.5 plays as 1.0.
    player.audioOutput()->setVolume(static_cast<float>(std::clamp(json::reqNumber(args, "volume"), 0.0, 1.0)));
  } else if (m == "getDuration") {
    // A duration of 0 means it is not known, which App sees as null.
    return answer(player.duration() > 0 ? Json(player.duration()) : Json(nullptr));
  } else if (m == "getCurrentPosition") {
    return answer(player.position());
  } else {
    throw engine::MethodNotImplemented();
  }
  return answer();
}

}  // namespace tandrel::plugins
