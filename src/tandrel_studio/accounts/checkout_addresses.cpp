/*
 * Builds the studio pages a checkout returns to, and decides which checkout addresses may be
 * opened.
 */
#include "tandrel_studio/accounts/checkout_addresses.h"

#include "tandrel/common/token_transport.h"

namespace tandrel::studio {

QString checkoutReturnAddress(const QString& studioUrl, const QString& projectId, CheckoutKind kind, bool cancelled) {
  // Trailing slashes are removed first, so that exactly one stands before "projects".
  QString base = studioUrl;
  while (base.endsWith('/')) base.chop(1);
  // Keeps an id with a slash in one segment: "a/b" becomes "a%2Fb".
  const QString project = QString::fromLatin1(QUrl::toPercentEncoding(projectId));
  if (cancelled) return base + "/projects/" + project + "/billing";
  return base + "/projects/" + project +
         (kind == CheckoutKind::credits ? "/checkout/credits-success" : "/checkout/add-payment-method-success");
}

bool isAcceptedCheckoutAddress(const QUrl& address) {
  if (!address.isValid() || address.host().isEmpty()) return false;
  const QString scheme = address.scheme().toLower();
  return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(address.host()));
}

}  // namespace tandrel::studio
