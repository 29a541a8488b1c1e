#pragma once

// LoginScope: the sign-in gate around a protected page (the state machine is
// LoginGate). When first shown it checks the sign-in; it shows a progress
// indicator while it loads or signs in, a card with a "Login" button after a
// cancelled sign-in, a refused account or a redirect of another sign-in, an
// alert with the same button for other failures (a browser that would not
// open is worth another try), and the page once the user is signed in.

#include "components/ui/page_views.h"
#include "session/sign_in/login_gate.h"

#include <QPointer>
#include <QWidget>

class QShowEvent;
class QVBoxLayout;

namespace tandrel::studio {

class LoginScope final : public QWidget {
public:
  // The settings' `onAuthorizationResult` receives the redirect address.
  LoginScope(LoginGateSettings settings, ViewBuilder builder, auth::TandrelAuth* auth = nullptr,
             auth::KeyValueStore* store = nullptr, WebAuthBroker* broker = nullptr, QWidget* parent = nullptr);
  ~LoginScope() override;

  // A rebuild: new settings and page builder; the gate's state stays.
  void rebuild(LoginGateSettings settings, ViewBuilder builder);

  [[nodiscard]] LoginGate& gate() { return gate_; }
  [[nodiscard]] QWidget* shown() const { return shown_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void render();

  LoginGate gate_;
  ViewBuilder builder_;
  LoginGate::View view_ = LoginGate::View::progress;
  QPointer<QWidget> shown_;
  QVBoxLayout* layout_;
  Subscription changes_;
};

}  // namespace tandrel::studio
