/*
 * Asks for confirmation before a session is stopped and reports a failed stop as a toast; neither
 * function sends the stop request, which is left to the caller once the future yields true.
 */
#include "tandrel_studio/home/session_stop.h"

#include "components/ui/dialog.h"
#include "components/ui/toast.h"
#include "core/errors.h"

namespace tandrel::studio {

async::Future<bool> confirmSessionStop(QWidget* context, const QString& target) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("StopSessionDialog"));
  dialog->setTitle(QStringLiteral("Stop session?"));
  dialog->setDescription(target.isEmpty()
                             ? QStringLiteral("The session will end for everyone in it.")
                             : "The session of " + target + " will end for everyone in it.");
  dialog->addAction(QStringLiteral("Cancel"), "ghost", [dialog] { dialog->dismiss(); });
  dialog->addAction(QStringLiteral("Stop"), "destructive", [dialog] { dialog->finish(true); });
  // An invalid QVariant reads as false, so only a result that converts to true, such as the one
  // from finish(true), counts as consent.
  return dialog->open().then([](const QVariant& result) { return result.toBool(); });
}

void showSessionStopFailed(QWidget* context, const std::exception_ptr& error) {
  if (auto* host = ToastHost::of(context)) {
    host->showToast({ToastVariant::destructive, QStringLiteral("Unable to stop the session"),
                     QString::fromStdString(failureTextForm(error))});
  }
}

}  // namespace tandrel::studio
