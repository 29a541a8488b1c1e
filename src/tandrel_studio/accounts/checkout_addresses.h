#pragma once

// The addresses of a checkout: where the payment provider returns to (the
// studio's own checkout result pages) and which checkout addresses from the
// account server may be opened at all.

#include <QString>
#include <QUrl>

namespace tandrel::studio {

enum class CheckoutKind { credits, addPaymentMethod };

// studioUrl + "/projects/" + the project id as one percent-encoded segment
// + "/checkout/credits-success" or "/checkout/add-payment-method-success"
// (`cancelled`: the project's billing tab instead).
[[nodiscard]] QString checkoutReturnAddress(const QString& studioUrl, const QString& projectId, CheckoutKind kind,
                                            bool cancelled = false);

// An https address with a host, or http to a loopback host; nothing else
// (javascript:, data:, plain http elsewhere) is opened.
[[nodiscard]] bool isAcceptedCheckoutAddress(const QUrl& address);

inline const QString kUnexpectedCheckoutAddress = QStringLiteral("Unable to open checkout: unexpected address");

}  // namespace tandrel::studio
