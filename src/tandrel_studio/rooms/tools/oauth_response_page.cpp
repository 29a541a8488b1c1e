/*
 * Turns the address an OAuth provider sends the browser back to into a page. The address is first
 * checked and its state used up, giving an error text, an agent's code or a room's code. An
 * agent's code goes straight to the callback waiting in this process, while a room's code needs a
 * signed-in account and an OAuthResponsePage, which fetches a participant token, connects to the
 * room and hands the code over. The finished page is tagged with its address, so that showing the
 * same address again does not repeat these steps.
 */
#include "tandrel_studio/rooms/tools/oauth_response_page.h"

#include "components/room_scope/room_connection_scope.h"
#include "components/ui/page_views.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/url_query.h"
#include "session/connectors/connector_authorization.h"
#include "session/get_tandrel_client.h"
#include "session/room/room_address.h"

#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

const char* const kInvalidState = "The authorization callback has an invalid state";
const char* const kNoCode = "The authorization callback has no authorization code";
const char* const kNotPending = "This authorization was not requested here, or it has already been completed";

// Gives nothing for a missing key as well as for a value that is not a string, so the caller has
// one case to test.
std::optional<std::string> stateText(const Json& state, const char* key) {
  const auto it = state.find(key);
  if (it == state.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

QWidget* callbackText(const QString& text, bool error) {
  auto* view = new CenteredText(text);
  view->setObjectName(error ? "oauthCallbackError" : "oauthCallbackDone");
  if (error) view->setTextStyle("error");
  return view;
}

}  // namespace

OAuthCallbackWaiters& OAuthCallbackWaiters::instance() {
  static OAuthCallbackWaiters waiters;
  return waiters;
}

// One callback per state: a second wait() under the same state replaces the first.
void OAuthCallbackWaiters::wait(const std::string& state, std::function<void(const std::string& code)> onCode) {
  waiters_[state] = std::move(onCode);
}

// The entry leaves the map before the callback runs. The callback may therefore call wait() or
// forget() itself, and a second delivery of the same state returns false.
bool OAuthCallbackWaiters::deliver(const std::string& state, const std::string& code) {
  auto it = waiters_.find(state);
  if (it == waiters_.end()) return false;
  auto onCode = std::move(it->second);
  waiters_.erase(it);
  onCode(code);
  return true;
}

// Reads the state as a JSON object that needs "project_id", "request_id" and a room or agent name.
// With p1, r1, the room "lab" and the code "abc" the result is a RoomOAuthCallback of p1, lab, r1
// and abc. If both names are present, the room wins.
OAuthCallback takeOAuthCallback(const QUrl& uri) {
  const std::string stateString = queryValue(uri, "state").value_or("").toStdString();
  Json state;
  try {
    state = json::parse(stateString);
  } catch (const FormatError&) {
    return QString(kInvalidState);
  }
  if (!state.is_object()) return QString(kInvalidState);
  const auto projectId = stateText(state, "project_id");
  const auto requestId = stateText(state, "request_id");
  const auto roomName = stateText(state, "room_name");
  const auto agentName = stateText(state, "agent_name");
  if (!projectId || !requestId || (!roomName && !agentName)) return QString(kInvalidState);
  // The code is checked before the state is taken, so a callback without one leaves the pending
  // entry in place.
  const auto code = queryValue(uri, "code");
  if (!code || code->isEmpty()) return QString(kNoCode);
  // A state this process did not send (a forged link) or has already
  // answered never reaches a room.
  if (!PendingConnectorAuthorizations::instance().take(stateString)) return QString(kNotPending);
  if (roomName) return RoomOAuthCallback{*projectId, *roomName, *requestId, code->toStdString()};
  // The state goes on as the exact text received, since the waiting flow is looked up by that
  // string and not by its parsed fields.
  return AgentOAuthCallback{stateString, code->toStdString()};
}

OAuthResponsePage::OAuthResponsePage(Tandrel account, TandrelConfig config, RoomOAuthCallback callback, QWidget* parent)
    : QWidget(parent),
      account_(std::move(account)),
      config_(std::move(config)),
      callback_(std::move(callback)),
      layout_(new QVBoxLayout(this)) {
  setObjectName("oauthResponsePage");
  layout_->setContentsMargins(0, 0, 0, 0);
  rebuild();
  connect().ignore();
}

async::Task<void> OAuthResponsePage::connect() {
  co_await async::bind(this);
  // A failing request leaves the spinner.
  std::optional<RoomConnectionInfo> info;
  try {
    info = co_await account_.connectRoom(callback_.projectId, callback_.roomName, std::string("tandrel.studio"));
  } catch (...) {
    co_return;
  }
  state_.participantToken = info->jwt;
  rebuild();
}

// Runs once for each stage: spinner, connection, done text. The done test must come first, because
// the token is still set by then and the last branch would connect again. Each pass through that
// branch creates a new connection scope.
void OAuthResponsePage::rebuild() {
  QWidget* next = nullptr;
  if (state_.done) {
    next = callbackText("You are logged in, you can close this window", false);
  } else if (!state_.participantToken) {
    next = new CenteredProgress;
  } else {
    QUrl roomUrl;
    try {
      roomUrl = roomWebSocketUrl(config_, callback_.roomName);
    } catch (const ArgumentError&) {
      next = callbackText(kInvalidState, true);
    }
    if (!next) {
      RoomConnectionOptions options;
      options.authorization = staticAuthorization(*state_.participantToken, callback_.projectId, roomUrl);
      QPointer<OAuthResponsePage> self(this);
      // The request id and code are copied into the callback, which runs once the room is ready,
      // and the page is held weakly because it may be gone by then.
      options.onReady = [self, requestId = callback_.requestId, code = callback_.code](RoomClient& client) {
        client.secrets().provideOAuthAuthorization(requestId, code).then(self.data(), [self] {
          if (!self) return;
          self->state_.done = true;
          self->rebuild();
        }, [](std::exception_ptr) {
          // The connection's spinner stays.
        });
      };
      RoomConnectionScope::Builders builders;
      // The scope serves only to hold the connection while the code is delivered, so each of its
      // views is the same spinner.
      builders.builder = [](QWidget*, RoomClient&) -> QWidget* { return new CenteredProgress; };
      builders.connectingBuilder = [](QWidget*, RoomClient&) -> QWidget* { return new CenteredProgress; };
      builders.waitingBuilder = [](QWidget*) -> QWidget* { return new CenteredProgress; };
      next = new RoomConnectionScope(std::move(options), std::move(builders));
    }
  }
  swapChild(layout_, content_, next);
}

namespace {

// The state is taken once: a rebuild for the same address keeps what it showed.
QWidget* callbackPageFor(const QUrl& uri) {
  const OAuthCallback callback = takeOAuthCallback(uri);
  if (const auto* error = std::get_if<QString>(&callback)) return callbackText(*error, true);
  if (const auto* agent = std::get_if<AgentOAuthCallback>(&callback)) {
    if (!OAuthCallbackWaiters::instance().deliver(agent->state, agent->code)) return callbackText(kNotPending, true);
    return callbackText("You are logged in, you can close this window", false);
  }
  const auto config = appConfig();
  std::optional<Tandrel> account;
  // A StateError leaves the account unset, which the test below turns into the request to sign in.
  try {
    account = getTandrelClient();
  } catch (const StateError&) {
  }
  if (!config || !account) return callbackText("Sign in to complete this authorization", true);
  // The get cannot throw: the error text and the agent callback, the other two alternatives, have
  // returned above.
  return new OAuthResponsePage(std::move(*account), *config, std::get<RoomOAuthCallback>(callback));
}

}  // namespace

QWidget* buildOAuthCallbackPage(QWidget* previous, const QUrl& uri) {
  const QString address = uri.toString(QUrl::FullyEncoded);
  // Without this reuse a second build for the address would find its state already taken and
  // replace a running or finished page with the "not requested here" text.
  if (previous && previous->property("oauthCallbackUri").toString() == address) return previous;
  QWidget* page = callbackPageFor(uri);
  page->setProperty("oauthCallbackUri", address);
  return page;
}

void registerRoomToolsRoutes(RouteRegistry& registry) {
  // The key is the same for every callback address, so it does not tell two of them apart; the
  // address stored on the page does.
  registry.add(40, PathRoute::keyBuilder(
                       "/oauth2/callback",
                       framed([](QWidget* previous, const PathRouteMatch& match) {
                         return buildOAuthCallbackPage(previous, match.uri);
                       }),
                       [](const PathRouteMatch&) { return PageKey::value(std::nullopt); }));
}

}  // namespace tandrel::studio
