/*
 * Queues the agent dialogs of one window and limits how many toasts each caller may show.
 * showDialog stores a maker with a completer, and showNext takes entries from the front until one
 * opens; when that dialog closes, its listener completes the caller's future and calls showNext
 * again. The object is a child of the window, so all views in that window share one queue.
 */
#include "components/ui_toolkit/agent_prompts.h"

#include "components/ui/dialog.h"
#include "core/logging.h"
#include "tandrel/services/messaging_client.h"

#include <QWidget>

namespace tandrel::studio {

QString tooManyPendingDialogsText(std::size_t cap) {
  return QStringLiteral("Too many requests are waiting for the user (at most %1); try again later").arg(cap);
}

AgentPrompts::AgentPrompts(QWidget* window) : QObject(window) {}

AgentPrompts* AgentPrompts::of(QWidget* view) {
  if (!view) return nullptr;
  QWidget* window = view->window();
  for (auto* child : window->children()) {
    if (auto* prompts = dynamic_cast<AgentPrompts*>(child)) return prompts;
  }
  return new AgentPrompts(window);
}

async::Future<QVariant> AgentPrompts::showDialog(DialogMaker make) {
  // The shown dialog counts too: with a cap of 8, one shown and seven waiting refuse the next
  // call.
  if (pendingDialogs() >= limits_.maxPendingDialogs) {
    rootLogger().info("refused an agent dialog: " + tooManyPendingDialogsText(limits_.maxPendingDialogs).toStdString());
    return async::Future<QVariant>::failed(
        std::make_exception_ptr(PlainException(tooManyPendingDialogsText(limits_.maxPendingDialogs).toStdString())));
  }
  Waiting entry{std::move(make), {}};
  // Taken before the entry moves into the queue, as showNext may consume that entry before this
  // method returns.
  auto result = entry.result.future();
  waiting_.push_back(std::move(entry));
  if (!showing_) showNext();
  return result;
}

void AgentPrompts::showNext() {
  while (!waiting_.empty()) {
    auto entry = std::move(waiting_.front());
    waiting_.pop_front();
    Dialog* dialog = nullptr;
    try {
      dialog = entry.make ? entry.make() : nullptr;
    } catch (...) {
      // A maker that throws fails only its own call; the loop goes on to the next entry.
      entry.result.completeError(std::current_exception());
      continue;
    }
    if (!dialog) {
      entry.result.complete(QVariant());
      continue;
    }
    showing_ = true;
    auto closed = dialog->open();
    closed.listen([this, guard = QPointer<AgentPrompts>(this), result = entry.result](const async::Future<QVariant>& done) mutable {
      if (done.hasError()) {
        result.completeError(done.error());
      } else {
        result.complete(done.get());
      }
      // The caller gets its result even when the window is gone; only the steps that touch this
      // object need it alive.
      if (!guard) return;
      showing_ = false;
      showNext();
    });
    return;
  }
}

// A sliding window per caller. With 3 toasts per 10 s, after toasts at 0, 1 and 2 s one at 9 s is
// refused, while at 10 s the first has expired and a new one passes. Refused toasts are not
// recorded, so they don't prolong the wait.
bool AgentPrompts::admitToast(const std::string& callerKey) {
  const auto now = async::now().micros();
  auto& times = toastTimes_[callerKey];
  const auto interval = limits_.toastInterval.count();
  while (!times.empty() && now - times.front() >= interval) times.pop_front();
  if (times.size() >= limits_.toastsPerInterval) {
    rootLogger().warning("dropped a toast from " + callerKey + ": more than " +
                         std::to_string(limits_.toastsPerInterval) + " within " +
                         std::to_string(interval / 1000) + " ms");
    return false;
  }
  times.push_back(now);
  return true;
}

QString callerDisplayName(const MessagingClient& messaging, const ToolCaller& caller) {
  if (!caller.callerId) return QStringLiteral("An agent");
  for (const auto& participant : messaging.remoteParticipants()) {
    if (participant->id() != *caller.callerId) continue;
    const auto name = participant->getAttribute("name");
    if (name && name->is_string()) {
      const auto text = QString::fromStdString(name->get<std::string>()).trimmed();
      if (!text.isEmpty()) return text;
    }
    // The participant is found but has no usable name, so the id serves instead.
    break;
  }
  return QString::fromStdString(*caller.callerId);
}

CallerNames participantNames(const MessagingClient& messaging) {
  return [&messaging](const ToolCaller& caller) { return callerDisplayName(messaging, caller); };
}

}  // namespace tandrel::studio
