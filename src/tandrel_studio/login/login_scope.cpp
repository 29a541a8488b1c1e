/*
 * Keeps one child widget in step with the view of a login gate. A notification from the gate and a
 * rebuild both lead to render(), which reads the gate's view, reuses or replaces the child and
 * remembers the view for the next pass. Loading the gate waits for the show event.
 */
#include "tandrel_studio/login/login_scope.h"

#include "tandrel_studio/login/access_denied_card.h"

#include <QVBoxLayout>

namespace tandrel::studio {

LoginScope::LoginScope(LoginGateSettings settings, ViewBuilder builder, auth::TandrelAuth* auth,
                       auth::KeyValueStore* store, WebAuthBroker* broker, QWidget* parent)
    : QWidget(parent),
      gate_(std::move(settings), auth, store, broker),
      builder_(std::move(builder)),
      layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  changes_ = gate_.addListener([this] { render(); });
  render();
}

// The listener captures `this`, so it is cancelled before the members that render() uses are
// destroyed.
LoginScope::~LoginScope() { changes_.cancel(); }

void LoginScope::rebuild(LoginGateSettings settings, ViewBuilder builder) {
  gate_.setSettings(std::move(settings));
  builder_ = std::move(builder);
  // Rendered directly because the view may be unchanged; the new builder then gets the old page to
  // update in place.
  render();
}

void LoginScope::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  gate_.load();  // once
}

void LoginScope::render() {
  using View = LoginGate::View;
  const View view = gate_.view();
  // Reuse is offered only while the view stays the same: going from progress to page gives null,
  // so the page builder never receives the progress indicator as its earlier content.
  QWidget* previous = view == view_ ? shown_.data() : nullptr;
  view_ = view;
  QWidget* next = nullptr;
  // A card's "Login" button starts another browser sign-in.
  auto card = [&](const char* title, const char* description) -> QWidget* {
    return previous ? previous : new NoticeCard(title, description, "Login", [this] { gate_.signIn(); });
  };
  switch (view) {
    case View::progress:
      next = previous ? previous : new CenteredProgress;
      break;
    case View::cancelled:
      next = card("Login cancelled", "Please login to continue.");
      break;
    case View::accessDenied:
      next = previous ? previous : newAccessDeniedCard([this] { gate_.signIn(); });
      break;
    case View::stateMismatch:
      next = card("Login failed", "The browser returned from another sign-in than this one. Please login again.");
      break;
    case View::error: {
      // Built anew on each render, unlike the cards, because the error text can differ while the
      // view stays `error`.
      auto* alert = new Alert(Alert::Variant::destructive, QString::fromStdString(gate_.state().error.value_or("")));
      alert->setAction("Login", [this] { gate_.signIn(); });
      next = alert;
      break;
    }
    case View::page:
      next = builder_ ? builder_(previous) : nullptr;
      break;
  }
  swapChild(layout_, shown_, next);
}

}  // namespace tandrel::studio
