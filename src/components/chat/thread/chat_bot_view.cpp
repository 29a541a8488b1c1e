/*
 * Hosts an agent's or room's chat and exchanges its child views as the parameters change.
 * setParams stores the new parameters and runs build, which chooses the single-thread or the
 * multi-thread layout, retires the views of the other, then updates or creates its own and places
 * them. Views replaced along the way are detached and deleted later, since a tap inside one may
 * have caused the change. The view also owns the agent's chat client and a model controller for
 * each thread path, and these have to outlive the child views.
 */
#include "components/chat/thread/chat_bot_view.h"

#include "components/chat/dataset_threads/chat_bot_dataset_threads.h"
#include "components/chat/thread/chat_thread.h"
#include "components/chat/thread/chat_thread_list_view.h"
#include "components/chat/thread/multi_thread_view.h"
#include "components/ui/badge.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "conversation/threads/chat_thread_list_rules.h"
#include "conversation/threads/conversation_descriptor.h"
#include "core/errors.h"
#include "tandrel_agents/chat/chat_client_messaging.h"

#include <QString>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <utility>

namespace tandrel::chat {

namespace {

std::string trimmedBotText(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

bool isDatasetThreadPath(const std::string& path) {
  return path.starts_with("dataset://") || path.starts_with("tmp://");
}

// For the destructor, where the views must be gone before the client and the model controllers
// are; deleteLater would come too late.
void deleteNow(QWidget* widget) {
  if (!widget) return;
  widget->hide();
  delete widget;
}

// Removed while its own handlers may still be running (a tap that changed
// the creator's parameters): deleted on the next turn of the loop.
template <class W>
void deleteLaterDetached(QPointer<W>& slot, std::vector<QPointer<QWidget>>& retired) {
  QWidget* widget = slot.data();
  slot = nullptr;
  if (!widget) return;
  // The list holds guarded pointers, so views the event loop has already deleted read as null and
  // are dropped here.
  std::erase_if(retired, [](const QPointer<QWidget>& gone) { return !gone; });
  retired.emplace_back(widget);
  widget->hide();
  // Once detached, the view is no longer deleted along with its old parent. If the ChatBotView
  // goes first, its destructor deletes it through the retired list.
  widget->setParent(nullptr);
  widget->deleteLater();
}

}  // namespace

ChatBotView::ChatBotView(ChatBotViewParams params, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      controller_(params_.controller),
      newThreadModels_(std::make_unique<DatasetChatModelController>()) {
  if (!controller_) throw ArgumentError("controller", "a chat tab needs a controller");
  build();
}

ChatBotView::~ChatBotView() {
  // The views first: they use the chat client, the model controllers and
  // the creator's objects while they go.
  deleteNow(list_);
  deleteNow(multi_);
  deleteNow(single_);
  deleteNow(alert_);
  // Entries whose deferred deletion has already run are null, and deleting null does nothing.
  for (auto& view : retiredViews_) delete view.data();
  retiredViews_.clear();
  retireChatClient();
  for (auto& [path, models] : models_) models->dispose();
  models_.clear();
  newThreadModels_->dispose();
}

// An explicit thread path wins, once trimmed; a blank one falls back to the default document path
// for the agent and thread directory.
std::string ChatBotView::resolvedSingleThreadPath() const {
  std::string path = trimmedBotText(params_.threadPath);
  if (!path.empty()) return path;
  return chatDocumentPath(params_.agentName, params_.threadDir, kDefaultThreadPath);
}

DatasetChatModelController& ChatBotView::modelControllerFor(const std::string& path) {
  auto& models = models_[path];
  // Created on first use and held by pointer, so the returned reference stays valid when other
  // paths are added.
  if (!models) models = std::make_unique<DatasetChatModelController>();
  return *models;
}

MultiThreadView* ChatBotView::multiThreadView() const { return multi_.data(); }

ChatThreadListView* ChatBotView::threadList() const { return list_.data(); }

// Null when the single view is something else, such as a dataset thread or the empty placeholder.
ChatThread* ChatBotView::chatThread() const { return dynamic_cast<ChatThread*>(single_.data()); }

void ChatBotView::setParams(ChatBotViewParams params) {
  if (!params.controller) throw ArgumentError("controller", "a chat tab needs a controller");
  // Compared before params_ is overwritten below.
  const bool roomChanged = params.room != params_.room;
  const bool controllerChanged = params.controller != params_.controller;
  const bool agentChanged = params.agentName != params_.agentName;
  params_ = std::move(params);
  if (roomChanged || controllerChanged) controller_ = params_.controller;
  // The old client keeps running until the views have moved to the new
  // one (the list unwatches the old agent over it), then stops.
  std::unique_ptr<MessagingChatClient> previous;
  // Emptying chatClient_ makes agentChatClient create a client for the new agent or room during
  // build.
  if (roomChanged || agentChanged) previous = std::move(chatClient_);
  build();
  if (previous) {
    // retireChatClient works on chatClient_, so the old client is swapped in for the call and the
    // new one put back afterwards. The new one may be null, when build had no agent name or room.
    chatClient_.swap(previous);
    retireChatClient();
    chatClient_ = std::move(previous);
  }
}

// Returns null without an agent name or a room. Otherwise the client is created and started on the
// first call and reused until setParams changes the agent or room.
MessagingChatClient* ChatBotView::agentChatClient() {
  const std::string name = trimmedBotText(params_.agentName);
  if (name.empty() || !params_.room) return nullptr;
  if (!chatClient_) {
    chatClient_ = std::make_unique<MessagingChatClient>(name, *params_.room);
    // Not awaited: the thread views and the list report connection problems.
    auto starting = chatClient_->start();
    starting.ignore();
  }
  return chatClient_.get();
}

void ChatBotView::retireChatClient() {
  if (!chatClient_) return;
  std::shared_ptr<MessagingChatClient> client(std::move(chatClient_));
  auto stopping = client->stop();
  stopping.ignore();
  // Stopping is asynchronous and not awaited, so the client is kept alive here instead of being
  // destroyed while it stops.
  retired_.push_back(std::move(client));
}

void ChatBotView::build() {
  if (params_.displayMode == ChatThreadDisplayMode::multiThreadComposer) {
    clearSingle();
    buildMulti();
  } else {
    clearMulti();
    buildSingle();
  }
  placeChildren();
}

void ChatBotView::clearSingle() {
  deleteLaterDetached(single_, retiredViews_);
  // With the key cleared, the next buildSingle cannot mistake an old path for the one shown.
  singleKey_.clear();
}

void ChatBotView::clearMulti() {
  deleteLaterDetached(list_, retiredViews_);
  deleteLaterDetached(multi_, retiredViews_);
  deleteLaterDetached(alert_, retiredViews_);
}

ChatBotDatasetThread ChatBotView::datasetThread(const std::string& path, ChatThreadController& controller,
                                                const std::optional<QString>& composerKey) {
  ChatBotDatasetThread thread;
  thread.path = path;
  thread.controller = &controller;
  thread.composerKey = composerKey;
  thread.agentName = params_.agentName;
  thread.modelController = &modelControllerFor(path);
  thread.room = params_.room;
  thread.onOpenFile = params_.onOpenFile;
  thread.toolsBuilder = params_.toolsBuilder;
  QPointer<ChatBotView> self(this);
  ChatThreadController* target = &controller;
  // The upload may be asked for after this view is gone, and then does nothing. An unknown size is
  // passed on as 0.
  thread.upload = [self, target](const std::string& name, async::Stream<QByteArray> bytes,
                                 std::optional<std::int64_t> size) {
    if (!self) return;
    auto uploading = target->uploadFile(name, std::move(bytes), size.value_or(0));
    // The controller's attachment shows how the upload went.
    uploading.ignore();
  };
  return thread;
}

// Chooses the kind of thread view. In the multi-thread layout with a chat client, every path gets
// an agent thread, and only dataset paths are wrapped. Otherwise a dataset path gets a room
// dataset thread, wrapped as well, and any other path a plain ChatThread. Where the parameters
// supply a builder for a dataset or agent thread, it replaces the built-in one. The result can be
// null if such a builder returns null.
QWidget* ChatBotView::buildThread(const std::string& path, ChatThreadController& controller,
                                  const std::optional<QString>& composerKey) {
  const bool datasetPath = isDatasetThreadPath(path);
  const auto wrap = [&](QWidget* thread) -> QWidget* {
    // The wrapper is optional, and a null thread is passed through without calling it.
    if (!thread || !params_.datasetThreadBuilder) return thread;
    return params_.datasetThreadBuilder(path, thread, modelControllerFor(path));
  };
  if (params_.displayMode == ChatThreadDisplayMode::multiThreadComposer) {
    if (auto* client = agentChatClient()) {
      auto request = datasetThread(path, controller, composerKey);
      request.chatClient = client;
      QWidget* thread = params_.agentMessageThreadBuilder ? params_.agentMessageThreadBuilder(request)
                                                          : buildChatBotDatasetThread(request);
      return datasetPath ? wrap(thread) : thread;
    }
  }
  if (datasetPath) {
    const auto request = datasetThread(path, controller, composerKey);
    return wrap(params_.roomDatasetThreadBuilder ? params_.roomDatasetThreadBuilder(request)
                                                 : buildChatBotDatasetThread(request));
  }
  ChatThreadParams p;
  p.path = path;
  p.room = params_.room;
  p.agentName = params_.agentName;
  p.composerKey = composerKey;
  p.participants = params_.participants;
  p.includeLocalParticipant = true;
  p.centerEmptyComposer = params_.centerEmptyComposer;
  p.controller = &controller;
  p.composerBuilder = [](QWidget* composer) { return composer; };
  p.onOpenFile = params_.onOpenFile;
  p.toolsBuilder = params_.toolsBuilder;
  p.showUsageFooter = true;
  return new ChatThread(std::move(p), this);
}

void ChatBotView::buildSingle() {
  const std::string path = resolvedSingleThreadPath();
  const QString key = QString::fromStdString(path);
  if (single_ && key == singleKey_) {
    if (auto* thread = chatThread()) {
      // Starting from the thread's current parameters keeps the fields not set here, such as the
      // path and the composer key.
      auto p = thread->params();
      p.room = params_.room;
      p.agentName = params_.agentName;
      p.participants = params_.participants;
      p.centerEmptyComposer = params_.centerEmptyComposer;
      p.controller = controller_;
      p.onOpenFile = params_.onOpenFile;
      p.toolsBuilder = params_.toolsBuilder;
      thread->setParams(std::move(p));
    }
    return;
  }
  clearSingle();
  // Set after clearSingle, which empties the key.
  singleKey_ = key;
  QWidget* shown = buildThread(path, *controller_, std::nullopt);
  // An empty widget stands in when the builder returns null, so single_ is set and the same path
  // does not run the builder again on the next build.
  single_ = shown ? shown : new QWidget;
  single_->setParent(this);
  single_->show();
}

void ChatBotView::buildMulti() {
  const std::string agent = trimmedBotText(params_.agentName);
  // Without an agent or a room there is no client to build on, so the list and the thread area
  // give way to one alert, created once and kept across rebuilds.
  if (agent.empty() || !params_.room) {
    deleteLaterDetached(list_, retiredViews_);
    deleteLaterDetached(multi_, retiredViews_);
    if (!alert_) {
      auto* box = new QWidget(this);
      auto* layout = new QVBoxLayout(box);
      layout->addStretch(1);
      auto* alert = new studio::InlineAlert(studio::InlineAlert::Variant::destructive,
                                            QStringLiteral("Unable to start a new thread"),
                                            QStringLiteral("No chat agent is selected."));
      alert->setMaximumWidth(480);
      alert->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      auto* row = new QHBoxLayout;
      row->addStretch(1);
      // Stretches of 1, 8 and 1 give the alert about 80 percent of the width, up to its maximum:
      // some 400 pixels in a view 500 wide.
      row->addWidget(alert, 8);
      row->addStretch(1);
      layout->addLayout(row);
      layout->addStretch(1);
      alert_ = box;
      alert_->show();
    }
    return;
  }
  deleteLaterDetached(alert_, retiredViews_);
  auto* client = agentChatClient();
  const auto selected = normalizedSelectedThreadPath(params_.selectedThreadPath);

  MultiThreadViewParams area;
  area.room = params_.room;
  area.chatClient = client;
  area.agentName = agent;
  // The callbacks below are stored in the child view and check this guard before they touch the
  // ChatBotView.
  QPointer<ChatBotView> self(this);
  area.threadBuilder = [self](const std::string& path, ChatThreadController& controller,
                              const QString& composerKey) -> QWidget* {
    if (!self) return nullptr;
    return self->buildThread(path, controller, composerKey);
  };
  area.controller = controller_;
  area.toolsBuilder = params_.toolsBuilder;
  area.selectedThreadPath = selected;
  area.onSelectedThreadPathChanged = params_.onSelectedThreadPathChanged;
  // Selections in the thread area pass through threadResolved, which may hand over the chosen
  // models before the owner is told.
  area.onThreadSelected = [self](const std::optional<std::string>& path, const std::optional<std::string>& name) {
    if (self) self->threadResolved(path, name);
  };
  area.newThreadGeneration = params_.newThreadGeneration;
  area.modelController = newThreadModels_.get();
  area.newThreadComposerBuilder = params_.newThreadComposerBuilder;
  // An existing area is updated in place, so the widget survives parameter changes.
  if (multi_) {
    multi_->setParams(std::move(area));
  } else {
    multi_ = new MultiThreadView(std::move(area), this);
    multi_->show();
  }

  // The list needs all three: the flag, a resolved list path and a client. The resolved path only
  // decides whether the list appears.
  const bool withList = params_.showThreadList &&
                        resolvedThreadListPath(params_.threadListPath, params_.agentName, params_.threadDir) && client;
  if (!withList) {
    deleteLaterDetached(list_, retiredViews_);
    return;
  }
  ChatThreadListViewParams list;
  list.room = params_.room;
  list.chatClient = client;
  // The agent's own list, whatever path the conversation names.
  list.path = "agent://threads";
  list.selectedThreadPath = selected;
  list.onSelectedThreadPathChanged = params_.onSelectedThreadPathChanged;
  // The list reports straight to the owner, without the model hand-over in threadResolved.
  list.onThreadSelected = params_.onThreadSelected;
  list.newThreadGeneration = params_.newThreadGeneration;
  if (list_) {
    list_->setParams(std::move(list));
  } else {
    list_ = new ChatThreadListView(std::move(list), this);
    list_->show();
  }
}

void ChatBotView::threadResolved(const std::optional<std::string>& path, const std::optional<std::string>& name) {
  if (path) {
    const std::string clean = trimmedBotText(*path);
    // A dataset thread starts with the models and voice chosen before it existed.
    if (!clean.empty() && isDatasetThreadPath(clean)) modelControllerFor(clean).replaceModelsFrom(*newThreadModels_);
  }
  // The callback is copied first: it may call setParams, which would replace the stored function
  // while it is still running.
  if (auto onSelected = params_.onThreadSelected) onSelected(path, name);
}

void ChatBotView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

// Called after each build as well as on resize, because new children have no geometry until they
// are placed. Without a list, the thread area fills the whole view.
void ChatBotView::placeChildren() {
  const QRect box = rect();
  if (single_) single_->setGeometry(box);
  if (alert_) alert_->setGeometry(box);
  if (!multi_) return;
  if (!list_) {
    multi_->setGeometry(box);
    return;
  }
  if (listBeside()) {
    // The list keeps its fixed width and the thread area takes what remains, never less than 0 in
    // a very narrow view. The stacked layout below does the same with heights.
    const int areaWidth = std::max(0, box.width() - kGap - kListWidth);
    multi_->setGeometry(0, 0, areaWidth, box.height());
    list_->setGeometry(areaWidth + kGap, 0, kListWidth, box.height());
  } else {
    const int areaHeight = std::max(0, box.height() - kGap - kListHeight);
    multi_->setGeometry(0, 0, box.width(), areaHeight);
    list_->setGeometry(0, areaHeight + kGap, box.width(), kListHeight);
  }
}

}  // namespace tandrel::chat
