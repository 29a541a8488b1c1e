#pragma once

// What the chat scenes share: the fake clock every scene runs on (installed
// for the whole run, moved only by the scenes), and a themed panel.

#include "async/clock.h"

#include <QString>

#include <chrono>
#include <memory>

class QVBoxLayout;
class QWidget;

namespace tandrel::chat {
class ChatThreadInput;
struct ChatThreadInputParameters;
}  // namespace tandrel::chat

namespace tandrel::chat::scenes {

// The run's clock; installed on first use.
async::FakeClock& sceneClock();
// `turns` turns of the event loop, each 20 ms later on the scene clock and
// after a short real pause (for sockets), so that what the scene paces on the
// clock (measuring, highlighting, round trips, decoding) is done before its
// screenshot.
void settleOnSceneClock(int turns, std::chrono::milliseconds pause = std::chrono::milliseconds(1));
// A time `seconds` before the scene clock's now.
[[nodiscard]] Timestamp secondsAgo(double seconds);
// A dark panel laid out top to bottom with 16-pixel margins.
[[nodiscard]] QWidget* scenePanel(QWidget* parent, QVBoxLayout** layout);
// A small caption naming what a part of a scene shows.
[[nodiscard]] QWidget* sceneCaption(const QString& text, QWidget* parent);
// A stand-in for the composer: a field-like box with `tool` in its tool
// area and a send button.
[[nodiscard]] QWidget* standInComposer(QWidget* parent, QWidget* tool);

// A composer (named "scene-composer") in its input frame at the foot of a new
// root widget in `window`, with the connectors caption as footer when asked;
// `keepAlive` lives as long as the composer.
struct SceneComposer {
  QWidget* root;
  ChatThreadInput* input;
};
[[nodiscard]] SceneComposer sceneComposer(QWidget* window, ChatThreadInputParameters parameters, bool withFooter,
                                          std::shared_ptr<void> keepAlive);

}  // namespace tandrel::chat::scenes
