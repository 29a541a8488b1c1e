/*
 * Shows a notice with the given title and message, whose button leads back to the project's
 * billing tab; it does not itself check the outcome of a checkout.
 */
#include "tandrel_studio/accounts/checkout_success.h"

#include "components/ui/page_views.h"
#include "tandrel_studio/path_router/path_router.h"

#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tandrel::studio {

CheckoutSuccess::CheckoutSuccess(QString projectId, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent), projectId_(std::move(projectId)) {
  setObjectName(QStringLiteral("CheckoutSuccess"));
  card_ = new NoticeCard(title, message, QStringLiteral("Return to Billing"), {});
  // On the press itself, not its release.
  connect(card_->button(), &QPushButton::pressed, this, [this] {
    // The id is encoded as in checkoutReturnAddress, so both lead to the same path for one
    // project.
    go(this, "/projects/" + QString::fromLatin1(QUrl::toPercentEncoding(projectId_)) + "/billing");
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(card_);
}

QPushButton* CheckoutSuccess::returnButton() const { return card_->button(); }

}  // namespace tandrel::studio
