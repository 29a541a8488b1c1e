#pragma once

// Frames that native code (the video player) publishes for App's views, by
// texture id. The engine view implements it; App reaches it through its
// AppContext, plugins through their registrar.

#include "core/subscription.h"

#include <cstdint>
#include <functional>

class QImage;

namespace tandrel::engine {

class TextureRegistry {
public:
  virtual ~TextureRegistry() = default;

  // A new texture without a frame yet; ids are positive and never reused.
  [[nodiscard]] virtual std::int64_t registerTexture() = 0;
  // Replaces the texture's frame and notifies its listeners; unknown ids are ignored.
  virtual void publishFrame(std::int64_t id, const QImage& frame) = 0;
  virtual void unregisterTexture(std::int64_t id) = 0;
  [[nodiscard]] virtual bool contains(std::int64_t id) const = 0;
  // The latest frame (a null image before the first one or for unknown ids).
  [[nodiscard]] virtual QImage frame(std::int64_t id) const = 0;
  // Called after each new frame of `id`, until the subscription goes.
  [[nodiscard]] virtual Subscription addFrameListener(std::int64_t id, std::function<void()> listener) = 0;
};

}  // namespace tandrel::engine
