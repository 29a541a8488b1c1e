/*
 * Holds, for each registered id, the latest image together with the emitter that announces the
 * next one, so that both appear and go as one map entry.
 */
#pragma once

// The engine's TextureRegistry: the latest frame of each texture and its
// listeners.

#include "core/change_emitter.h"
#include "engine/texture_registry.h"

#include <QImage>

#include <map>
#include <memory>

namespace tandrel::engine {

class EngineTextureRegistry final : public TextureRegistry {
public:
  [[nodiscard]] std::int64_t registerTexture() override;
  void publishFrame(std::int64_t id, const QImage& frame) override;
  void unregisterTexture(std::int64_t id) override;
  [[nodiscard]] bool contains(std::int64_t id) const override;
  [[nodiscard]] QImage frame(std::int64_t id) const override;
  [[nodiscard]] Subscription addFrameListener(std::int64_t id, std::function<void()> listener) override;

private:
  struct Texture {
    QImage frame;
    // Created with the entry, so code that finds a texture uses it without a null check.
    std::unique_ptr<ChangeEmitter> listeners = std::make_unique<ChangeEmitter>();
  };
  std::map<std::int64_t, Texture> textures_;
  // Only grows, so an erased id is not given out again.
  std::int64_t nextId_ = 1;
};

}  // namespace tandrel::engine
