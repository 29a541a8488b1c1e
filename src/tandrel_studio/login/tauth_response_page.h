#pragma once

// The page of the "/tauth/callback" route: when first shown it exchanges the
// authorization code (token_exchange.h) and then runs `onAuthenticated`.
// It shows a progress indicator meanwhile and an alert with the failure's
// text and a "Login" button (`onSignInAgain`) after a failure. An account that the server refuses stops here with
// a card and a "Login" button (`onSignInAgain`), rather than going on to a
// protected page whose gate would open the browser for it again at once.

#include "components/ui/page_views.h"
#include "session/sign_in/token_exchange.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QShowEvent;
class QVBoxLayout;

namespace tandrel::studio {

class TAuthResponsePage final : public QWidget {
public:
  struct Parameters {
    TokenExchangeRequest exchange;
    std::function<void()> onAuthenticated;
    std::function<void()> onSignInAgain;
  };

  explicit TAuthResponsePage(Parameters parameters, auth::TandrelAuth* auth = nullptr,
                             auth::KeyValueStore* store = nullptr, QWidget* parent = nullptr);
  ~TAuthResponsePage() override;

  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
  [[nodiscard]] QWidget* shown() const { return shown_; }
  // Completes when the exchange is over (tests).
  [[nodiscard]] async::Future<void> done() const { return done_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  async::Task<void> exchangeToken();
  void present(QWidget* view);

  Parameters parameters_;
  auth::TandrelAuth* auth_;
  auth::KeyValueStore* store_;
  bool started_ = false;
  std::optional<std::string> error_;
  async::Future<void> done_;
  QPointer<QWidget> shown_;
  QVBoxLayout* layout_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
