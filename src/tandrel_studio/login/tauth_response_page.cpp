/*
 * Runs one token exchange per page and turns its outcome into a callback or a notice. The first
 * show event starts the coroutine, and the progress indicator from the constructor stays up while
 * it waits for the result.
 */
#include "tandrel_studio/login/tauth_response_page.h"

#include "tandrel_studio/login/access_denied_card.h"

#include <QVBoxLayout>

namespace tandrel::studio {

TAuthResponsePage::TAuthResponsePage(Parameters parameters, auth::TandrelAuth* auth, auth::KeyValueStore* store,
                                     QWidget* parent)
    : QWidget(parent), parameters_(std::move(parameters)), auth_(auth), store_(store), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  present(new CenteredProgress);
}

// Ends the lifetime that the coroutine is bound to before the members it uses are destroyed.
TAuthResponsePage::~TAuthResponsePage() { lifetime_.end(); }

void TAuthResponsePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A page hidden and shown again gets another show event, but an authorization code is good for
  // one exchange.
  if (started_) return;
  started_ = true;
  done_ = exchangeToken();
}

void TAuthResponsePage::present(QWidget* view) { swapChild(layout_, shown_, view); }

async::Task<void> TAuthResponsePage::exchangeToken() {
  co_await async::bind(lifetime_);
  auto& auth = auth_ ? *auth_ : auth::TandrelAuth::current();
  auto& store = store_ ? *store_ : auth::localStore();
  auto exchanged = exchangeAuthorizationCode(parameters_.exchange, auth, store);
  const TokenExchangeResult result = co_await exchanged;
  using Outcome = TokenExchangeResult::Outcome;
  switch (result.outcome) {
    case Outcome::signedIn:
      // Nothing is presented here: the progress indicator stays until the callback navigates away.
      if (parameters_.onAuthenticated) parameters_.onAuthenticated();
      break;
    case Outcome::forbidden:
      present(newAccessDeniedCard(parameters_.onSignInAgain));
      break;
    case Outcome::failed: {
      // Only this outcome sets error_; a refused account leaves it empty.
      error_ = result.error;
      auto* alert = new Alert(Alert::Variant::primary, QString::fromStdString(result.error));
      alert->setAction("Login", parameters_.onSignInAgain);
      present(alert);
      break;
    }
  }
}

}  // namespace tandrel::studio
