/*
 * Shows either a composer for a first message or the host's view of the active thread, as
 * NewChatThreadFlow decides. User actions go to the flow; changes in the flow, the controller, the
 * model choice, the voice input or the size come back as a scheduled refresh. refresh() then
 * compares what is shown with the current state and rebuilds just the parts that differ. The
 * composer must exist before its tools and parameters are set, so the order of the steps in
 * refresh() matters.
 */
#include "components/chat/thread/new_chat_thread.h"

#include "async/event_loop.h"
#include "async/uncaught.h"
#include "components/chat/composer/audio_recorder_box.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/chat_thread_input_frame.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/chat/composer/chat_voice_input.h"
#include "components/chat/composer/file_drop_area.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/ui/badge.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/studio_theme.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"

#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace tandrel::chat {
namespace {

constexpr const char* kUnableToStartThread = "Unable to start thread";

}  // namespace

NewChatThread::NewChatThread(NewChatThreadParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  composerKey_ = keyFor(params_);

  newMessage_ = new QWidget;
  auto* column = new QVBoxLayout(newMessage_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  feedArea_ = new QWidget(newMessage_);
  auto* feedLayout = new QVBoxLayout(feedArea_);
  feedLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(feedArea_, 1);
  block_ = new QWidget;
  auto* blockLayout = new QVBoxLayout(block_);
  blockLayout->setContentsMargins(0, 0, 0, 0);
  blockLayout->setSpacing(0);
  // The alert keeps to the composer's column.
  alertHost_ = new QWidget(block_);
  auto* alertLayout = new QVBoxLayout(alertHost_);
  alertLayout->setContentsMargins(0, 0, 0, 8);
  alertHost_->hide();
  blockLayout->addWidget(alertHost_);
  // Where a thread shows its usage: an empty line here, so the composer
  // stands where it will stand once the thread exists.
  auto* footerLine = new QLabel(block_);
  footerLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  studio::setTextStyle(footerLine, "caption");
  blockLayout->addWidget(footerLine);
  frame_ = new ChatThreadInputFrame(block_, /*tightBottom=*/true, newMessage_);
  column->addWidget(frame_, 0);

  dropArea_ = new FileDropArea(
      newMessage_,
      [this](const QString& name, async::Stream<QByteArray> stream, std::optional<std::int64_t> size) {
        // A start under way has already taken the attachments.
        if (params_.room && params_.controller && !flow_->startUnderWay()) {
          // The upload's result is not waited for here, and an unknown size is passed as 0.
          params_.controller->uploadFile(name.toStdString(), std::move(stream), size.value_or(0)).ignore();
        }
        return async::readyFuture();
      },
      /*allowMultiple=*/true);
  auto* boundary = new studio::ShadContextMenuBoundary(dropArea_, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(boundary);

  auto* newMessageKey = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_N), this);
  newMessageKey->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(newMessageKey, &QShortcut::activated, this, [this] {
    async::runGuarded([&] { flow_->goToNewMessageScreen(); }, "new thread key");
  });

  // Made after the widgets and before the first refresh, which reads the flow at once.
  flow_ = std::make_unique<NewChatThreadFlow>(
      flowInputs(),
      NewChatThreadFlow::Callbacks{
          // Copies: the host may give new parameters from inside.
          [this](const std::optional<std::string>& path) {
            if (auto report = params_.onThreadPathChanged) report(path);
          },
          [this](const std::optional<std::string>& path, const std::optional<std::string>& name) {
            if (auto report = params_.onThreadResolved) report(path, name);
          }},
      params_.messenger);
  flowListening_ = flow_->addListener([this] { scheduleRefresh(); });
  if (params_.controller) controllerListening_ = params_.controller->addListener([this] { scheduleRefresh(); });
  if (params_.modelController) {
    modelsListening_ = params_.modelController->addListener([this] { scheduleRefresh(); });
  }
  // Run directly and not as a microtask, so that with both controllers given the composer or
  // thread view is in place when the constructor returns.
  refreshNow();
}

NewChatThread::~NewChatThread() {
  // Listeners go first so that nothing schedules another refresh, and dropping the token makes a
  // refresh already queued return without touching the view. The flow is disposed next, but the
  // object itself lives until the members are destroyed, so callbacks held by the child widgets
  // still point at a live flow while those are deleted.
  flowListening_.cancel();
  controllerListening_.cancel();
  modelsListening_.cancel();
  voiceListening_.cancel();
  alive_.reset();
  flow_->dispose();
  // The composer, the feed and the thread view refer to the controller and
  // the voice input: they go first.
  for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  tools_.clear();
  voice_.reset();
}

QString NewChatThread::keyFor(const NewChatThreadParams& params) const {
  // The host's key wins, which lets a thread view share it. Otherwise the key is the controller's
  // address in hex and the renewal count: a controller at 0x5f0 gives "new-thread-composer-5f0-0",
  // and "new-thread-composer-5f0-1" after one change of agent.
  if (params.composerKey) return *params.composerKey;
  // Another agent gets a fresh composer even on the same controller.
  return QStringLiteral("new-thread-composer-") + QString::number(quintptr(params.controller), 16) + "-" +
         QString::number(keyRenewals_);
}

NewChatThreadInputs NewChatThread::flowInputs() const {
  return {params_.room, params_.chatClient, params_.agentName, params_.controller, params_.modelController,
          params_.threadPath};
}

void NewChatThread::setParams(NewChatThreadParams params) {
  const bool controllerChanged = params.controller != params_.controller;
  const bool modelsChanged = params.modelController != params_.modelController;
  const bool agentChanged = params.agentName != params_.agentName;
  // The messenger stays the one given at construction, since the flow was built with it; a
  // different one in the new parameters is ignored.
  params.messenger = params_.messenger;
  params_ = std::move(params);
  // Must come before keyFor(), which puts the count into the key; a changed key is what makes
  // ensureComposer() replace the composer.
  if (agentChanged) ++keyRenewals_;
  composerKey_ = keyFor(params_);
  if (controllerChanged) {
    controllerListening_ = params_.controller ? params_.controller->addListener([this] { scheduleRefresh(); })
                                              : Subscription();
  }
  if (modelsChanged) {
    modelsListening_ = params_.modelController
                           ? params_.modelController->addListener([this] { scheduleRefresh(); })
                           : Subscription();
  }
  flow_->update(flowInputs());
  scheduleRefresh();
}

ChatThreadInput* NewChatThread::composer() const { return composer_.data(); }
ChatThreadMessages* NewChatThread::feed() const { return feed_.data(); }
QWidget* NewChatThread::alert() const { return alert_.data(); }
QWidget* NewChatThread::threadView() const { return threadView_.data(); }

// A burst of changes ends in one refresh. The microtask can outlive the view, so it checks a weak
// token before it touches any member.
void NewChatThread::scheduleRefresh() {
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  async::scheduleMicrotask([this, alive = std::weak_ptr<char>(alive_)] {
    if (alive.expired()) return;
    async::runGuarded([&] { refresh(); }, "new thread refresh");
  });
}

void NewChatThread::refreshNow() { async::runGuarded([&] { refresh(); }, "new thread refresh"); }

void NewChatThread::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scheduleRefresh();
}

void NewChatThread::refresh() {
  // Cleared before the work, so that a change made during the refresh queues another one.
  refreshScheduled_ = false;
  // The steps below dereference both controllers; without either of them the view stays as it was.
  if (flow_->isDisposed() || !params_.controller || !params_.modelController) return;
  // A view that is not visible counts as roomy, because its height may not be laid out yet. Once
  // visible, 71 pixels hide the content and 72 show it.
  const bool roomy = height() >= kMinimumHeight || !isVisible();
  const auto active = flow_->activeThreadPath();
  updateThreadView();
  if (threadView_) threadView_->setVisible(roomy);
  // A voice thread is shown as soon as it exists, while its recording still
  // runs here: the recorder stays under the thread until it stops.
  const bool recording = voice_ && voice_->isRecording();
  feedArea_->setVisible(!active);
  // This parent holds the whole new-message part. It shows with no active thread, or under the
  // thread during a recording, and is hidden once a thread is active and the recording has
  // stopped.
  if (auto* boundary = dropArea_->parentWidget()) boundary->setVisible(roomy && (!active || recording));
  // The hidden composer is left as it is; the first refresh without an active thread brings it up
  // to date.
  if (active && !recording) return;
  ensureComposer();
  updateTools();
  updateComposer();
  updateFeed();
  updateAlert();
}

void NewChatThread::updateThreadView() {
  const auto active = flow_->activeThreadPath();
  // The same path keeps its view, even if the host has since given another builder. If the view
  // was deleted elsewhere, or the builder returned null, the next refresh tries again.
  if (active == threadViewPath_ && (threadView_ || !active)) return;
  delete threadView_.data();
  threadViewPath_ = active;
  if (!active || !params_.threadBuilder) return;
  threadView_ = params_.threadBuilder(*active);
  if (!threadView_) return;
  threadView_->setParent(this);
  // Index 0 puts the thread above the new-message part, and the stretch gives it the free height
  // while the recorder remains below.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, threadView_, 1);
  threadView_->show();
}

void NewChatThread::ensureComposer() {
  if (composer_ && composerKeyBuilt_ == composerKey_) return;
  // What was placed may be a wrapper that owns the composer. Deleting it first then sets composer_
  // to null and the second delete does nothing; a composer outside the wrapper is deleted by the
  // second.
  delete composerPlaced_.data();
  delete composer_.data();
  // With the tools and their snapshot forgotten, the updateTools() that follows builds them again
  // for the new composer.
  tools_.clear();
  toolsSnapshot_.reset();
  composerKeyBuilt_ = composerKey_;
  ChatThreadInputParameters start;
  start.controller = params_.controller;
  start.room = params_.room;
  start.autoFocusToken = params_.controller;
  start.tapRegionGroupId = &tapRegionGroup_;
  composer_ = new ChatThreadInput(std::move(start), block_);
  QWidget* placed =
      params_.composerBuilder ? params_.composerBuilder(composer_, *params_.modelController) : composer_.data();
  composerPlaced_ = placed;
  // Index 1 lies between the alert host at 0 and the footer line, which moves to 2.
  static_cast<QVBoxLayout*>(block_->layout())->insertWidget(1, placed);
}

void NewChatThread::updateTools() {
  if (!params_.toolsBuilder) return;
  auto snapshot = flow_->snapshot();
  // Tools are rebuilt when the agent's online state or the online participants change; other
  // differences in the snapshot leave them alone.
  if (tools_.built() && toolsSnapshot_ && toolsSnapshot_->agentOnline == snapshot->agentOnline &&
      toolsSnapshot_->onlineParticipants == snapshot->onlineParticipants) {
    return;
  }
  toolsSnapshot_ = snapshot;
  tools_.take(params_.toolsBuilder(tools_.built(), *params_.controller, *snapshot), this);
}

void NewChatThread::updateComposer() {
  auto& flow = *flow_;
  ChatThreadInputParameters composer;
  composer.controller = params_.controller;
  composer.room = params_.room;
  composer.autoFocusToken = params_.controller;
  composer.tapRegionGroupId = &tapRegionGroup_;
  tools_.placeIn(composer);
  composer.canSend = !flow.startUnderWay();
  // The draft stays in place on send: startNewThread() is given neither text nor attachments, and
  // the flow has the controller from its inputs.
  composer.clearOnSend = false;
  composer.sendDisabledReason = flow.pendingSendText();
  composer.pendingSendTooltip = flow.pendingSendText();
  composer.onSend = [this](const QString& text, const std::vector<FileAttachmentPtr>& attachments) {
    // canSend dates from the last refresh, so the flow is asked again here. An empty send, or a
    // second one during a start, completes without starting anything.
    if ((text.isEmpty() && attachments.empty()) || flow_->startUnderWay()) return async::readyFuture();
    // The composer shows its waiting state (and the cancel action) until the
    // start has ended.
    return flow_->startNewThread();
  };
  if (flow.startUnderWay()) composer.onCancelPendingSend = [this] { flow_->cancelPendingNewThread(); };

  composer.audioInputEnabled = flow.audioInputEnabled();
  if (composer.audioInputEnabled) {
    ChatAudioRecorder::Options voice;
    voice.audioInputEnabled = true;
    voice.realtimeAudio = flow.realtimeAudio();
    const bool reachable = params_.room || params_.chatClient;
    if (reachable && flow.realtimeAudio()) {
      voice.onRealtimeAudioStarted = [this]() -> async::Future<void> {
        auto ensuring = flow_->ensureRealtimeAudioThread(/*resolveWhenStarted=*/true);
        // The recorder waits for the thread to be ready but has no use for its path, so the path
        // is dropped.
        return ensuring.then([](const std::string&) {});
      };
    }
    if (flow.webrtcAudio()) {
      voice.onStartWebrtcAudio = [this] { return flow_->startWebrtcRealtimeAudioThread(); };
      voice.onStopWebrtcAudio = [this] { return flow_->stopWebrtcRealtimeAudioThread(); };
    }
    voice.onAudioChunk = [this](const QByteArray& bytes, bool finalChunk) {
      return flow_->sendRealtimeAudioChunk(bytes, finalChunk);
    };
    // The voice input is made once and afterwards given new options, so a refresh does not replace
    // it during a recording. Its listener brings about the refresh that hides the composer when a
    // voice thread's recording stops.
    if (!voice_) {
      voice_ = std::make_unique<ChatVoiceInput>(std::move(voice), params_.messenger);
      voiceListening_ = voice_->listen([this] { scheduleRefresh(); });
    } else {
      voice_->setOptions(std::move(voice));
    }
    composer.voiceInput = voice_.get();
  }
  composer_->setParameters(std::move(composer));
}

void NewChatThread::updateFeed() {
  const auto& pending = flow_->pendingMessage();
  // Nothing to do while the pending message is the same and its feed still exists, or while there
  // is neither. A changed message reuses the feed that is there.
  if (pending == feedPending_ && (feed_ || !pending)) return;
  feedPending_ = pending;
  if (!pending) {
    delete feed_.data();
    return;
  }
  ChatThreadMessages::Params feed;
  feed.room = params_.room;
  feed.path = QString::fromStdString(pending->path);
  feed.scrollController = &params_.controller->threadScroll();
  feed.tapRegionGroupId = &tapRegionGroup_;
  feed.pendingMessages = {*pending};
  feed.showCompletedToolCalls = false;
  feed.showTyping = false;
  feed.showListening = false;
  if (feed_) {
    feed_->setParams(std::move(feed));
    return;
  }
  feed_ = new ChatThreadMessages(std::move(feed), feedArea_);
  feedArea_->layout()->addWidget(feed_);
  feed_->show();
}

void NewChatThread::updateAlert() {
  const auto& error = flow_->error();
  // An unchanged error keeps its alert; a different one gets a new alert, since the text is given
  // when the alert is made.
  if (error == alertText_ && (alert_ || !error)) return;
  alertText_ = error;
  delete alert_.data();
  // Hidden without an error, so that the host's bottom margin of 8 takes no room above the
  // composer.
  alertHost_->setVisible(error.has_value());
  if (!error) return;
  alert_ = new studio::InlineAlert(studio::InlineAlert::Variant::destructive, kUnableToStartThread,
                                   QString::fromStdString(*error), 0, alertHost_);
  alertHost_->layout()->addWidget(alert_);
  alert_->show();
}

}  // namespace tandrel::chat
