#pragma once

// The confirmation before a connector is authorized in the browser: names
// who asks and the provider's host, so that the user knows whom they let
// into which account. "Continue" answers true; "Cancel" or any dismissal
// false.

#include "async/future.h"
#include "session/connectors/connector_authorization.h"

#include <QString>
#include <QWidget>

#include <string>

namespace tandrel::studio {

class Dialog;

// Opens the confirmation over `context`'s window.
[[nodiscard]] async::Future<bool> confirmConnectorAuthorization(QWidget* context, const std::string& requester,
                                                                const QString& host);

// The confirmation dialog, not yet open (for the gallery).
[[nodiscard]] Dialog* makeConnectorConfirmation(QWidget* context, const std::string& requester, const QString& host);

// A ConnectorConfirmation that asks over `context`'s window (false once the
// context is gone).
[[nodiscard]] ConnectorConfirmation connectorConfirmationOver(QWidget* context);

}  // namespace tandrel::studio
