/*
 * Asks the user whether a requester may use an account, and gives the answer as a future bool. The
 * dialog is built apart from being opened, and connectorConfirmationOver wraps both steps in a
 * callback that can be kept and called later.
 */
#include "components/secrets/connector_confirmation.h"

#include "components/ui/dialog.h"

#include <QPointer>

namespace tandrel::studio {

Dialog* makeConnectorConfirmation(QWidget* context, const std::string& requester, const QString& host) {
  const auto who = QString::fromStdString(requester);
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("ConnectorConfirmation"));
  dialog->setTitle(QStringLiteral("%1 would like permission to use one of your accounts").arg(who));
  // Both values go into one arg call, which replaces the markers in a single pass; with chained
  // calls, a "%2" inside host would be replaced too.
  dialog->setDescription(QStringLiteral("You will be redirected to %1 to sign in. Continue only if you want %2 to "
                                        "act with your account there.")
                             .arg(host, who));
  dialog->setExtent(460);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Continue"), "primary", [dialog] { dialog->finish(true); });
  return dialog;
}

async::Future<bool> confirmConnectorAuthorization(QWidget* context, const std::string& requester, const QString& host) {
  // An invalid QVariant converts to false, so an answer without a value counts as a refusal.
  return makeConnectorConfirmation(context, requester, host)->open().then([](const QVariant& answer) {
    return answer.toBool();
  });
}

ConnectorConfirmation connectorConfirmationOver(QWidget* context) {
  // The callback may outlive the widget it opens over; the QPointer is then null and the answer is
  // no, without a dialog.
  return [guard = QPointer<QWidget>(context)](const std::string& requester, const QString& host) {
    if (!guard) return async::Future<bool>::value(false);
    return confirmConnectorAuthorization(guard, requester, host);
  };
}

}  // namespace tandrel::studio
