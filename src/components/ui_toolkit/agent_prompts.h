#pragma once

// What keeps agents from flooding the person at the client: the dialogs
// agents raise in one window are queued and shown one at a time, with a cap
// on how many may wait (a call past it fails at once), and each caller may
// show only a few toasts in a short time (the excess is dropped and
// logged). Every dialog and toast names the participant that asked for it,
// so that an agent cannot pass its text off as the application's.

#include "async/clock.h"
#include "async/future.h"
#include "tandrel/room/toolkit.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

class QWidget;

namespace tandrel {
class MessagingClient;
}

namespace tandrel::studio {

class Dialog;

struct AgentPromptLimits {
  // Dialogs shown or waiting, per window.
  std::size_t maxPendingDialogs = 8;
  // Toasts per caller within `toastInterval`.
  std::size_t toastsPerInterval = 3;
  async::Duration toastInterval = std::chrono::seconds(10);
};

// The text of a call refused because too many dialogs wait.
[[nodiscard]] QString tooManyPendingDialogsText(std::size_t cap);

class AgentPrompts final : public QObject {
public:
  // Makes the dialog when its turn comes (null when it cannot be shown: its
  // result is then a dismissal).
  using DialogMaker = std::function<Dialog*()>;

  // The prompts of `view`'s window, made on first use; null without a view.
  [[nodiscard]] static AgentPrompts* of(QWidget* view);

  void setLimits(AgentPromptLimits limits) { limits_ = limits; }
  [[nodiscard]] const AgentPromptLimits& limits() const { return limits_; }

  // Shows the dialog once no other agent dialog of the window is shown;
  // completes with its result. Fails at once with a PlainException (the
  // cap's text) when the cap is reached.
  [[nodiscard]] async::Future<QVariant> showDialog(DialogMaker make);
  // Dialogs shown or waiting.
  [[nodiscard]] std::size_t pendingDialogs() const { return waiting_.size() + (showing_ ? 1 : 0); }

  // Whether a toast of `callerKey` may be shown now (it is then counted);
  // a refused one is logged.
  [[nodiscard]] bool admitToast(const std::string& callerKey);

private:
  explicit AgentPrompts(QWidget* window);
  void showNext();

  struct Waiting {
    DialogMaker make;
    async::Completer<QVariant> result;
  };

  AgentPromptLimits limits_;
  std::deque<Waiting> waiting_;
  bool showing_ = false;
  std::map<std::string, std::deque<std::int64_t>> toastTimes_;  // microseconds
};

// Names callers for the person at the client.
using CallerNames = std::function<QString(const ToolCaller& caller)>;

// The caller's "name" attribute among the room's participants, else its id;
// "An agent" for a call without a caller.
[[nodiscard]] QString callerDisplayName(const MessagingClient& messaging, const ToolCaller& caller);
// `callerDisplayName` over the messaging client (which must outlive it).
[[nodiscard]] CallerNames participantNames(const MessagingClient& messaging);

}  // namespace tandrel::studio
