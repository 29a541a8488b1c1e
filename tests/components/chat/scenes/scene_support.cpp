#include "scene_support.h"

#include "components/ui/studio_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::chat::scenes {

async::FakeClock& sceneClock() {
  static async::FakeClock clock;
  static async::ScopedClock installed(clock);
  return clock;
}

Timestamp secondsAgo(double seconds) {
  return Timestamp::fromMicros(sceneClock().now().micros() - std::int64_t(seconds * 1e6));
}

QWidget* scenePanel(QWidget* parent, QVBoxLayout** layout) {
  auto* panel = new QWidget(parent);
  *layout = new QVBoxLayout(panel);
  (*layout)->setContentsMargins(16, 16, 16, 16);
  (*layout)->setSpacing(10);
  return panel;
}

QWidget* sceneCaption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  studio::setTextStyle(label, "caption");
  return label;
}

}  // namespace tandrel::chat::scenes
