/*
 * Maps the application's paths to builders that turn a match into a widget. A builder receives the
 * widget shown before and may return that same widget to keep its state. Builders are made by
 * wrapping: placeholder makes the content, gated puts it behind the sign-in gate, and framed puts
 * the result in a Page. The gate sends the wanted location along as the sign-in state, and
 * tauthCallback decodes that state to return the user there after the code exchange.
 */
#include "tandrel_studio/root/route_table.h"

#include "auth/tandrel_auth.h"
#include "core/errors.h"
#include "core/json.h"
#include "session/sign_in/browser_sign_in.h"
#include "session/sign_in/oauth_payload_state.h"
#include "session/studio_shared_profiles.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/login/login_scope.h"
#include "tandrel_studio/login/tauth_response_page.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/playground/counter_playground_page.h"
#include "tandrel_studio/root/placeholder_page.h"

#include <QUrlQuery>

namespace tandrel::studio {
namespace {

// A missing value becomes an empty string, so callers that must tell absent from empty have to
// test the optional first.
QString text(const std::optional<std::string>& value) { return QString::fromStdString(value.value_or("")); }

QString param(const PathRouteMatch& match, const char* name) { return text(match.parameter(name)); }

// Used for names that travel percent-encoded in a path segment: "my%20room" becomes "my room".
QString decoded(const QString& encoded) { return QUrl::fromPercentEncoding(encoded.toUtf8()); }

std::optional<QString> queryValue(const QUrl& uri, const char* name) {
  const QUrlQuery query(uri);
  // The presence test keeps an absent key (none) apart from a key without a value, which gives an
  // empty string. Callers rely on this to choose their defaults.
  if (!query.hasQueryItem(name)) return std::nullopt;
  return query.queryItemValue(name, QUrl::FullyDecoded);
}

// Who is signed in, for the pages that are placeholders still: the name and
// the e-mail address of the profile the sign-in gate loaded.
QString signedInUser() {
  const auto& user = auth::TandrelAuth::current().user();
  // The profile is free-form JSON, so its shape is checked before any field is read; without a
  // usable profile the text is empty.
  if (!user || !user->is_object()) return {};
  auto field = [&](const char* key) {
    // A field that is missing or is not a string reads as empty, which lets the joins below work
    // without further checks.
    const auto it = user->find(key);
    return it != user->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
  };
  // The outer trim removes the joining space when one part is empty: "" and "Ng" join to " Ng",
  // which becomes "Ng".
  const QString name = QStringList{field("first_name"), field("last_name")}.join(' ').trimmed();
  const QString email = field("email");
  if (name.isEmpty()) return email;
  return email.isEmpty() ? name : name + " <" + email + ">";
}

// Routes that use this key get equal keys for equal project ids, whatever the rest of their path
// holds.
PageKey projectKey(const PathRouteMatch& match) { return PageKey::value(match.parameter("project_id")); }

// A route whose content is built inside a Page frame.
RouteBuilder framed(std::function<QWidget*(QWidget* previous, const PathRouteMatch& match)> content) {
  // The content function is moved into the returned builder, which is kept in the route table and
  // called for later matches.
  return [content = std::move(content)](QWidget* previous, const PathRouteMatch& match) -> QWidget* {
    return Page::build(previous, [&](QWidget* child) { return content(child, match); });
  };
}

// A gated route: its content is built once the user is signed in.
RouteBuilder gated(std::function<QWidget*(QWidget* previous, const PathRouteMatch& match)> content) {
  return framed([content = std::move(content)](QWidget* previous, const PathRouteMatch& match) {
    // The inner builder captures the content and the match by value, since it may run only after
    // sign-in has finished. The match's address goes to the gate so that sign-in can lead back to
    // it.
    return loginRequiredBuilder(
        previous, [content, match](QWidget* page) { return content(page, match); }, match.uri);
  });
}

RouteBuilder placeholder(QString name, std::function<PlaceholderPage::Details(const PathRouteMatch&)> details) {
  // The name is fixed when the route is made, while the details are computed from the match at
  // every build.
  return [name = std::move(name), details = std::move(details)](QWidget* previous, const PathRouteMatch& match) {
    return PlaceholderPage::build(previous, name, details(match));
  };
}

RouteBuilder checkoutSuccess(const QString& title, const QString& message) {
  // The title and message are captured by value because the builder outlives this call; the
  // project id is read from each match.
  return gated(placeholder("CheckoutSuccess", [title, message](const PathRouteMatch& m) {
    return PlaceholderPage::Details{{"project", param(m, "project_id")}, {"title", title}, {"message", message}};
  }));
}

QWidget* tauthCallback(QWidget* previous, const PathRouteMatch& match) {
  if (auto* shown = dynamic_cast<TAuthResponsePage*>(previous)) return shown;  // the exchange runs once
  const auto config = appConfig();
  if (!config) return CenteredText::build(previous, "Tandrel is not configured");
  // The code is required: without it there is nothing to exchange, so the page ends in a message
  // before any target is worked out.
  const auto code = queryValue(match.uri, "code");
  if (!code) return CenteredText::build(previous, "The sign-in callback has no authorization code");
  // The target is chosen in steps: "/" by default, a "redirect_uri" parameter over that, and the
  // address inside "state" over both. With redirect_uri=/a and a state that holds /b, the user
  // lands on /b.
  QString target = queryValue(match.uri, "redirect_uri").value_or("/");
  if (const auto state = queryValue(match.uri, "state")) {
    try {
      target = OAuthPayloadState::decode(state->toStdString()).redirectUri.toString(QUrl::FullyEncoded);
    } catch (const std::exception&) {
      // A state that does not decode ends the callback; it does not fall back to "redirect_uri" or
      // "/".
      return CenteredText::build(previous, "The sign-in callback has an invalid state");
    }
  }
  // The callbacks name the page they belong to, which exists only after them.
  auto self = std::make_shared<QPointer<TAuthResponsePage>>();
  TAuthResponsePage::Parameters parameters{
      {QUrl(QString::fromStdString(config->apiUrl())), config->tauthCallbackUrl(), config->oauthClientId(),
       code->toStdString()},
      [self, target] {
        // Runs before the page check, so the shared profile is updated even when the page has gone
        // in the meantime. Only the navigation needs a living page.
        syncStudioAuthToSharedProfile();
        if (*self) go(self->data(), target);
      },
      [self, target] {
        // The second callback navigates to the same target but leaves the shared profile
        // untouched.
        if (*self) go(self->data(), target);
      }};
  auto* page = new TAuthResponsePage(std::move(parameters));
  *self = page;
  return page;
}

}  // namespace

// Gates a page behind sign-in. Each call computes the settings again for the given location and
// passes them with the page builder to a LoginScope, which is kept from the previous build when
// there is one.
QWidget* loginRequiredBuilder(QWidget* previous, ViewBuilder page, const QUrl& location) {
  const auto config = appConfig();
  if (!config) return CenteredText::build(previous, "Tandrel is not configured");
  // Null when the previous widget is absent or of another type; a new scope is then made below.
  auto* scope = dynamic_cast<LoginScope*>(previous);
  LoginGateSettings settings;
  settings.apiUri = QUrl(QString::fromStdString(config->apiUrl()));
  settings.redirectUri = config->tauthCallbackUrl();
  settings.clientId = config->oauthClientId();
  settings.scope = kStudioSignInScope;
  // The state carries the wanted location through the sign-in round trip; tauthCallback reads it
  // back as its redirect address.
  settings.queryParameters = {{"state", OAuthPayloadState::forLocation(location).encode()}};
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
  // Set on macOS and Windows only; other platforms keep the default of LoginGateSettings.
  settings.preferEphemeral = true;
#endif
  // The scope must exist before the callback is set, since the callback holds a guarded pointer to
  // it. The constructor therefore gets settings without the callback, and the rebuild below
  // supplies the complete ones.
  if (!scope) scope = new LoginScope(settings, nullptr);
  settings.onAuthorizationResult = [guard = QPointer<LoginScope>(scope)](const std::string& redirect) {
    // The guard is null once the scope is deleted, so a late result then navigates nowhere.
    if (guard) go(guard.data(), redirect);
  };
  scope->rebuild(std::move(settings), std::move(page));
  return scope;
}

RouteTable studioRouteTable() {
  RouteTable table;
  table.notFound = PathRoute::make("notFound", framed([](QWidget* previous, const PathRouteMatch&) {
                                     return CenteredText::build(previous, "Not found");
                                   }));
  table.routes = {
      PathRoute::make("/projects/{project_id}/checkout/credits-success",
                      checkoutSuccess("Checkout Complete", "Your credits will be available shortly")),
      PathRoute::make("/projects/{project_id}/checkout/add-payment-method-success",
                      checkoutSuccess("Payment Method Added", "You may now add an automatic recharge")),
      PathRoute::keyBuilder("/tauth/callback", framed(tauthCallback), projectKey),
      PathRoute::keyBuilder("/oauth2/callback", framed([](QWidget* previous, const PathRouteMatch& m) -> QWidget* {
                              Json state;
                              try {
                                // This callback's state is plain JSON, unlike the payload state of
                                // "/tauth/callback". A missing state becomes empty text, which is
                                // no JSON; a parse failure leaves the state null, and the check
                                // below turns it down.
                                state = json::parse(queryValue(m.uri, "state").value_or("").toStdString());
                              } catch (const FormatError&) {
                              }
                              const auto code = queryValue(m.uri, "code");
                              // The object test has to come first, because value() throws on other
                              // JSON types. The null default makes a missing key fail is_string()
                              // like a key of the wrong type, so the get calls below find strings.
                              if (!state.is_object() || !code || !state.value("project_id", Json()).is_string() ||
                                  !state.value("room_name", Json()).is_string() ||
                                  !state.value("request_id", Json()).is_string()) {
                                return CenteredText::build(previous, "The authorization callback is incomplete");
                              }
                              return PlaceholderPage::build(
                                  previous, "OAuthResponsePage",
                                  {{"project", QString::fromStdString(state["project_id"].get<std::string>())},
                                   {"room", QString::fromStdString(state["room_name"].get<std::string>())},
                                   {"request", QString::fromStdString(state["request_id"].get<std::string>())},
                                   {"code", *code}});
                            }),
                            projectKey),
      PathRoute::keyBuilder("/projects/{project_id}", gated(placeholder("ProjectHomePage", [](const PathRouteMatch& m) {
                              // The bare project path has no tab parameter, so it shows "none"
                              // where the tab route shows its segment.
                              return PlaceholderPage::Details{{"project", param(m, "project_id")}, {"tab", "none"}};
                            })),
                            projectKey),
      PathRoute::keyBuilder("/projects/{project_id}/{tab}",
                            gated(placeholder("ProjectHomePage",
                                              [](const PathRouteMatch& m) {
                                                return PlaceholderPage::Details{{"project", param(m, "project_id")},
                                                                                {"tab", param(m, "tab")}};
                                              })),
                            projectKey),
      PathRoute::make("/projects/{project_id}/sessions/{session_id}",
                      gated(placeholder("ProjectSessionPage", [](const PathRouteMatch& m) {
                        return PlaceholderPage::Details{{"project", param(m, "project_id")},
                                                        {"session", param(m, "session_id")}};
                      }))),
      PathRoute::make("/projects/{project_id}/rooms/{room_name}", gated(placeholder("RoomPage", [](const PathRouteMatch& m) {
                        // The room name is shown decoded, while the location keeps its encoded
                        // form.
                        return PlaceholderPage::Details{{"project", param(m, "project_id")},
                                                        {"room", decoded(param(m, "room_name"))},
                                                        {"p", queryValue(m.uri, "p").value_or("none")},
                                                        {"location", m.uri.toString(QUrl::FullyEncoded)}};
                      }))),
      PathRoute::make("/projects/{project_id}/agents/{agent_name}",
                      gated(placeholder("ProjectAgentPlaceholderPage", [](const PathRouteMatch& m) {
                        return PlaceholderPage::Details{{"project", param(m, "project_id")},
                                                        {"agent", decoded(param(m, "agent_name"))}};
                      }))),
      PathRoute::make("/counter", framed([](QWidget* previous, const PathRouteMatch&) -> QWidget* {
                        // Returning the shown page keeps its state when the route is built again;
                        // a new one is made only when another widget was there.
                        if (auto* shown = dynamic_cast<CounterPlaygroundPage*>(previous)) return shown;
                        return new CounterPlaygroundPage;
                      })),
      PathRoute::make("/", gated(placeholder("HomePage", [](const PathRouteMatch&) {
                        // The user is read at build time, inside the gate, rather than when the
                        // table is made.
                        return PlaceholderPage::Details{{"user", signedInUser()}};
                      }))),
  };
  return table;
}

}  // namespace tandrel::studio
