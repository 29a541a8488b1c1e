/*
 * Keeps the textures in a map by id: registering creates an entry, publishing replaces its frame
 * and then calls its listeners, and unregistering drops both.
 */
#include "engine/view/engine_texture_registry.h"

namespace tandrel::engine {

std::int64_t EngineTextureRegistry::registerTexture() {
  const std::int64_t id = nextId_++;
  textures_.emplace(id, Texture{});
  return id;
}

void EngineTextureRegistry::publishFrame(std::int64_t id, const QImage& frame) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return;
  // Stored before the notification, so a listener that calls frame() gets the new image.
  it->second.frame = frame;
  it->second.listeners->notifyListeners();
}

void EngineTextureRegistry::unregisterTexture(std::int64_t id) { textures_.erase(id); }

bool EngineTextureRegistry::contains(std::int64_t id) const { return textures_.count(id) != 0; }

QImage EngineTextureRegistry::frame(std::int64_t id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? QImage() : it->second.frame;
}

Subscription EngineTextureRegistry::addFrameListener(std::int64_t id, std::function<void()> listener) {
  auto it = textures_.find(id);
  // For an unknown id the listener is dropped and the subscription is a default one.
  if (it == textures_.end()) return {};
  return it->second.listeners->addListener(std::move(listener));
}

}  // namespace tandrel::engine
