/*
 * Runs Qt Multimedia players for App, each with its own texture. handle() adds an entry to
 * players_ and finds it again by id for later calls. create() connects the entry's signals, so
 * that frames go to the texture registry and status changes go to App through report(). Ids count
 * up and are not reused, so a late play or pause for a disposed player fails instead of reaching
 * another one.
 */
#include "plugins/video_player_plugin.h"

#include "plugins/plugin_support.h"

#include <QFileInfo>
#include <QImage>
#include <QMediaMetaData>
#include <QUrl>
#include <QVideoFrame>

#include <algorithm>

namespace tandrel::plugins {

void VideoPlayerPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<VideoPlayerPlugin>(registrar.messenger(), registrar.textures()));
}

VideoPlayerPlugin::VideoPlayerPlugin(engine::BinaryMessenger& messenger, engine::TextureRegistry& textures)
    : channel_(kChannel, messenger), textures_(textures) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

VideoPlayerPlugin::~VideoPlayerPlugin() {
  channel_.setMethodCallHandler({});
  // The entries are destroyed with players_ after this body, but their textures are registered
  // elsewhere and have to be given back explicitly.
  for (const auto& [id, entry] : players_) textures_.unregisterTexture(entry.textureId);
}

void VideoPlayerPlugin::report(std::int64_t id, Json event) {
  event["playerId"] = id;
  channel_.invokeMethod("onVideoEvent", std::move(event)).ignore();
}

VideoPlayerPlugin::Player& VideoPlayerPlugin::playerOf(const Json& args) {
  auto it = players_.find(json::reqInt(args, "playerId"));
  if (it == players_.end()) throw engine::PlatformException("unknown_player", "No video player with that id");
  return it->second;
}

// The status handler keeps a reference to entry, which holds because a std::map does not move its
// elements when others are added or erased.
void VideoPlayerPlugin::create(std::int64_t id, Player& entry, const QUrl& source) {
  entry.textureId = textures_.registerTexture();
  QMediaPlayer* player = entry.player.get();
  player->setAudioOutput(entry.output.get());
  player->setVideoSink(entry.sink.get());
  const std::int64_t texture = entry.textureId;
  // The player is the context of all three connections. It is the last member of the entry and so
  // is destroyed first, which ends them while the sink and the audio output still exist.
  QObject::connect(entry.sink.get(), &QVideoSink::videoFrameChanged, player, [this, texture](const QVideoFrame& f) {
    textures_.publishFrame(texture, f.toImage());
  });
  QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [this, id, &entry](auto status) {
    switch (status) {
      case QMediaPlayer::LoadedMedia:
        // The status can return to LoadedMedia later, but App is told "initialized" just once per
        // player.
        if (!entry.initialized) {
          entry.initialized = true;
          // Without a resolution in the metadata, toSize() gives an invalid size and App receives
          // -1 for width and height.
          const QSize size = entry.player->metaData().value(QMediaMetaData::Resolution).toSize();
          report(id, {{"event", "initialized"},
                      {"duration", entry.player->duration()},
                      {"width", size.width()},
                      {"height", size.height()}});
        }
        break;
      case QMediaPlayer::EndOfMedia: report(id, {{"event", "completed"}}); break;
      // Both states report the same event, so App can get several bufferingStart events before one
      // bufferingEnd.
      case QMediaPlayer::StalledMedia:
      case QMediaPlayer::BufferingMedia: report(id, {{"event", "bufferingStart"}}); break;
      case QMediaPlayer::BufferedMedia: report(id, {{"event", "bufferingEnd"}}); break;
      default: break;
    }
  });
  QObject::connect(player, &QMediaPlayer::errorOccurred, player, [this, id](auto, const QString& message) {
    report(id, {{"event", "error"}, {"message", message.toStdString()}});
  });
  // Set last, because it starts the loading: the handlers are already connected when the first
  // status or error comes.
  player->setSource(source);
}

async::Future<Json> VideoPlayerPlugin::handle(const engine::MethodCall& call) {
  const std::string& m = call.method;
  const Json& args = argumentMap(call);
  if (m == "create") {
    const QString uri = textArgument(args, "uri");
    // Only an absolute path is taken as a file; other text is parsed strictly as a URL.
    const QUrl source = QFileInfo(uri).isAbsolute() ? QUrl::fromLocalFile(uri) : QUrl(uri, QUrl::StrictMode);
    const std::int64_t id = nextId_++;
    Player& entry = players_[id];
    create(id, entry, source);
    return answer({{"playerId", id}, {"textureId", entry.textureId}});
  }
  if (m == "dispose") {
    // An unknown or already disposed id is no error here, unlike in the calls below.
    if (auto it = players_.find(json::reqInt(args, "playerId")); it != players_.end()) {
      textures_.unregisterTexture(it->second.textureId);
      players_.erase(it);
    }
    return answer();
  }
  // The player is looked up before the method name is checked, so an unknown method with an
  // unknown id fails with unknown_player.
  QMediaPlayer& player = *playerOf(args).player;
  if (m == "play") {
    player.play();
  } else if (m == "pause") {
    player.pause();
  } else if (m == "seekTo") {
    player.setPosition(json::reqInt(args, "position"));
  } else if (m == "setVolume") {
    // Out-of-range volumes are clamped, not refused: 1.5 plays at 1.0.
    player.audioOutput()->setVolume(static_cast<float>(std::clamp(json::reqNumber(args, "volume"), 0.0, 1.0)));
  } else if (m == "setLooping") {
    // setLoops() counts the times the media is played, so 1 means once without repeating.
    player.setLoops(json::reqBool(args, "looping") ? QMediaPlayer::Infinite : 1);
  } else if (m == "getPosition") {
    return answer(player.position());
  } else {
    throw engine::MethodNotImplemented();
  }
  return answer();
}

}  // namespace tandrel::plugins
