/*
 * Gives the chat scenes a common fake clock and the widgets around a composer. Message ages and
 * settling both use that clock, so a scene's time moves only when it is advanced. The widget
 * helpers build under the parent they are given, and sceneComposer() also ties the life of a
 * scene's state to its input.
 */
#include "scene_support.h"

#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/chat_thread_input_frame.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace tandrel::chat::scenes {

async::FakeClock& sceneClock() {
  static async::FakeClock clock;
  // Declared after the clock, so at exit it is destroyed before the clock it refers to.
  static async::ScopedClock installed(clock);
  return clock;
}

void settleOnSceneClock(int turns, std::chrono::milliseconds pause) {
  // Each turn moves scene time by 20 ms, handles events, then sleeps in real time so other threads
  // can work. With 80 turns and a 2 ms pause, that is 1.6 s of scene time and at least 160 ms of
  // real time.
  for (int i = 0; i < turns; ++i) {
    sceneClock().advance(std::chrono::milliseconds(20));
    QApplication::processEvents();
    QThread::msleep(static_cast<unsigned long>(pause.count()));
  }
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

QWidget* standInComposer(QWidget* parent, QWidget* tool) {
  auto* box = new QFrame(parent);
  box->setProperty("role", "card");
  box->setAttribute(Qt::WA_StyledBackground);
  box->setFixedHeight(96);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(14, 12, 10, 10);
  auto* placeholder = new QLabel("Message the agent…", box);
  studio::setTextStyle(placeholder, "muted");
  layout->addWidget(placeholder);
  layout->addStretch(1);
  auto* tools = new QHBoxLayout();
  ChatThreadToolArea* area = resolveChatThreadToolArea(tool);
  // Makes the box the owner of the area.
  area->setParent(box);
  tools->addWidget(area);
  tools->addStretch(1);
  // Has no parent yet; adding the row to the box's layout below gives it one.
  auto* send = studio::glyphButton(studio::icons::kCheck, 16, "icon-sm", "Send");
  tools->addWidget(send);
  layout->addLayout(tools);
  return box;
}

SceneComposer sceneComposer(QWidget* window, ChatThreadInputParameters parameters, bool withFooter,
                            std::shared_ptr<void> keepAlive) {
  auto* root = new QWidget(window);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  if (withFooter) {
    auto* footer = new QLabel("Connectors: GitHub, Linear");
    studio::setTextStyle(footer, "caption");
    parameters.footer = footer;
  }
  auto* input = new ChatThreadInput(std::move(parameters));
  input->setObjectName("scene-composer");
  // Holds the caller's state until the input is destroyed.
  QObject::connect(input, &QObject::destroyed, [keepAlive = std::move(keepAlive)] {});
  layout->addWidget(new ChatThreadInputFrame(input, /*tightBottom=*/false, root));
  return {root, input};
}

}  // namespace tandrel::chat::scenes
