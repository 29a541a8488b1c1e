/*
 * Keeps one new-thread view for the current agent and generation and passes it the controller,
 * composer key and callbacks of the area. The constructor and setParams() both end in build(),
 * which updates the view in place while the flow key is the same and otherwise retires it and
 * makes another. Retired views are deleted from the event loop, or by the destructor if that comes
 * first.
 */
#include "components/chat/thread/multi_thread_view.h"

#include "components/chat/thread/new_chat_thread.h"
#include "conversation/threads/chat_thread_controller.h"
#include "conversation/threads/chat_thread_list_rules.h"
#include "core/errors.h"
#include "tandrel_agents/chat/chat_client_messaging.h"

#include <QUuid>
#include <QVBoxLayout>

#include <utility>

namespace tandrel::chat {

MultiThreadView::MultiThreadView(MultiThreadViewParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), controller_(params_.controller), composerKey_(freshComposerKey()) {
  if (!controller_) throw ArgumentError("controller", "a thread area needs a controller");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  build();
}

MultiThreadView::~MultiThreadView() {
  // The new-thread views go first: they refer to the creator's objects.
  for (auto& retired : retired_) delete retired.data();
  delete newThread_.data();
}

NewChatThread* MultiThreadView::newThread() const { return newThread_.data(); }

QString MultiThreadView::flowKeyOf(const MultiThreadViewParams& params) {
  return QStringLiteral("new-thread-%1-%2").arg(QString::fromStdString(params.agentName)).arg(params.newThreadGeneration);
}

QString MultiThreadView::freshComposerKey() {
  return QStringLiteral("multi-thread-composer-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void MultiThreadView::setParams(MultiThreadViewParams params) {
  if (!params.controller) throw ArgumentError("controller", "a thread area needs a controller");
  const bool roomOrControllerChanged = params.room != params_.room || params.controller != params_.controller;
  const bool agentChanged = params.agentName != params_.agentName;
  params_ = std::move(params);
  if (roomOrControllerChanged) {
    controller_ = params_.controller;
    composerKey_ = freshComposerKey();
  }
  // Comes after the controller has been swapped: if both change at once, the new controller is
  // emptied and the old one keeps its draft.
  if (agentChanged) {
    // The draft was written for the other agent.
    controller_->clear();
    composerKey_ = freshComposerKey();
  }
  build();
}

void MultiThreadView::build() {
  NewChatThreadParams p;
  p.room = params_.room;
  p.chatClient = params_.chatClient;
  p.agentName = params_.agentName;
  p.controller = controller_;
  p.modelController = params_.modelController;
  p.composerKey = composerKey_;
  p.threadPath = normalizedSelectedThreadPath(params_.selectedThreadPath);
  // The builder may be called after the area is gone, hence the guarded pointer. It reads the
  // parameters, controller and key at the time of the call.
  QPointer<MultiThreadView> self(this);
  p.threadBuilder = [self](const std::string& path) -> QWidget* {
    if (!self || !self->params_.threadBuilder) return nullptr;
    return self->params_.threadBuilder(path, *self->controller_, self->composerKey_);
  };
  p.toolsBuilder = params_.toolsBuilder;
  p.composerBuilder = params_.newThreadComposerBuilder;
  p.onThreadPathChanged = params_.onSelectedThreadPathChanged;
  p.onThreadResolved = params_.onThreadSelected;

  const QString key = flowKeyOf(params_);
  if (newThread_ && key == flowKey_) {
    newThread_->setParams(std::move(p));
    return;
  }
  // Another generation or agent: a fresh new-thread view.
  flowKey_ = key;
  if (newThread_) {
    std::erase_if(retired_, [](const QPointer<NewChatThread>& gone) { return !gone; });
    retired_.emplace_back(newThread_);
    newThread_->hide();
    // Without a parent the old view leaves the layout at once. Its deletion waits, because the
    // host may have called setParams() from inside one of that view's own callbacks.
    newThread_->setParent(nullptr);
    newThread_->deleteLater();
  }
  newThread_ = new NewChatThread(std::move(p), this);
  layout()->addWidget(newThread_);
  newThread_->show();
}

}  // namespace tandrel::chat
