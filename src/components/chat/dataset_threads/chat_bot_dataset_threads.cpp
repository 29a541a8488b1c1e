/*
 * Turns a thread description into a RoomDatasetChatThreadView by copying its room, path,
 * controllers and optional settings into the view's parameters; without a room it returns null.
 */
#include "components/chat/dataset_threads/chat_bot_dataset_threads.h"

#include "components/chat/dataset_threads/room_dataset_chat_thread_view.h"
#include "components/chat/thread/chat_bot_view.h"

namespace tandrel::chat {

QWidget* buildChatBotDatasetThread(const ChatBotDatasetThread& thread) {
  if (!thread.room) return nullptr;
  RoomDatasetChatThreadViewParams params;
  params.thread.room = thread.room;
  params.thread.threadPath = thread.path;
  params.thread.controller = thread.controller;
  if (thread.composerKey) params.thread.composerKey = thread.composerKey->toStdString();
  if (!thread.agentName.empty()) params.thread.agentName = thread.agentName;
  params.thread.modelController = thread.modelController;
  // The view's handler returns a future, so the callback is wrapped and counts as done as soon as
  // it returns; without a callback the parameter stays unset.
  if (auto open = thread.onOpenFile) {
    params.onOpenFile = [open](const QString& path) {
      open(path);
      return async::readyFuture();
    };
  }
  params.toolAreaBuilder = thread.toolsBuilder;
  params.showUsageFooter = thread.showUsageFooter;
  return new RoomDatasetChatThreadView(std::move(params));
}

}  // namespace tandrel::chat
