/*
 * Carries traffic in two directions. Outgoing operations build JSON or binary content and go
 * through one call path that accepts a single content item as the result. Incoming requests reach
 * two protocol handlers, which unpack them into request structs and start the callbacks given to
 * the constructor without waiting for them. The request id joins the two: a callback receives it
 * in the struct, and the later provide or reject call sends it back to the room.
 */
#include "tandrel/services/secrets_client.h"

#include "core/logging.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/wire/packed_message.h"

#include <utility>

namespace tandrel {

namespace {

constexpr const char* kToolkit = "secrets";

RoomServerException unexpectedReturn(const std::string& tool) {
  return RoomServerException("unexpected return type from secrets." + tool);
}

// Runs a request handler without waiting for it; its failure is logged.
template <class Request>
void runHandler(const std::function<async::Future<void>(const Request&)>& handler, const Request& request,
                const char* failureText) {
  // The request is a local of the calling method and is gone once that returns, so a handler that
  // continues asynchronously must copy the fields it still needs.
  async::Future<void> running;
  try {
    running = handler(request);
  } catch (...) {
    // A handler can fail by throwing before it returns a future or through the future itself; the
    // first is turned into the second, so that one listener logs both.
    running = async::Future<void>::failed(std::current_exception());
  }
  // The listener keeps the bare text pointer and may run much later, so the text must outlive the
  // call; the callers pass string literals.
  running.listen([failureText](const async::Future<void>& done) {
    if (done.hasError()) rootLogger().warning(std::string(failureText) + ": " + describeError(done.error()));
  });
}

}  // namespace

SecretInfo SecretInfo::fromJson(const Json& object) {
  RecordReader r(object);
  auto id = r.text("id");
  (void)r.text("type");
  auto name = r.text("name");
  return {.id = std::move(id), .name = std::move(name), .delegatedTo = r.optText("delegated_to")};
}

Json ConnectorRef::toJson() const {
  return RecordWriter()
      .whenSet("openai_connector_id", openaiConnectorId)
      .whenSet("server_url", serverUrl)
      .whenSet("client_secret_id", clientSecretId)
      .take();
}

SecretsClient::SecretsClient(RoomConnection& room, OAuthTokenRequestHandler oauthTokenRequestHandler,
                             SecretRequestHandler secretRequestHandler)
    : room_(room),
      oauthTokenRequestHandler_(std::move(oauthTokenRequestHandler)),
      secretRequestHandler_(std::move(secretRequestHandler)) {
  // One adapter gives both request methods the protocol's handler signature, so the lifetime check
  // and the error handling exist once.
  auto handler = [this, alive = lifetime_.weak()](void (SecretsClient::*method)(Protocol&, QByteArray)) {
    return makeProtocolHandler([this, alive, method](Protocol& protocol, std::uint64_t, std::string,
                                                     QByteArray payload) -> async::Task<void> {
      // Checked before `this` is used: a call that arrives after the client has ended completes
      // normally and touches no member.
      if (alive.expired()) return async::readyFuture();
      try {
        (this->*method)(protocol, std::move(payload));
      } catch (...) {
        // This lambda is no coroutine, so a throw would otherwise escape straight into the code
        // that called it instead of becoming the handler's failed result.
        return async::Future<void>::failed(std::current_exception());
      }
      return async::readyFuture();
    });
  };
  oauthHandler_ = handler(&SecretsClient::onOAuthTokenRequest);
  secretHandler_ = handler(&SecretsClient::onSecretRequest);
  room_.protocol().addHandler("secrets.request_oauth_token", oauthHandler_);
  room_.protocol().addHandler("secrets.request_secret", secretHandler_);
}

// Ends the lifetime before any member is destroyed, as the protocol handlers test it before they
// use the client.
SecretsClient::~SecretsClient() { lifetime_.end(); }

// ---- Operations

async::Task<ContentPtr> SecretsClient::invoke(std::string tool, ContentPtr input) {
  if (!input) throw RoomServerException("secrets invoke input must be Content or JSON");
  auto output = co_await room_.invoke(kToolkit, tool, ToolContentInput::make(std::move(input)));
  if (const auto* single = outputAs<ToolContentOutput>(output)) co_return single->content();
  if (const auto* streamed = outputAs<ToolStreamOutput>(output)) {
    // Nobody reads it: cancelling ends the call's bookkeeping.
    streamed->stream().listen([](const ContentPtr&) {}, [](std::exception_ptr) {}).cancel();
  }
  // Reached after a stream has been cancelled as well as for any other kind of output, since no
  // operation here reads a stream.
  throw unexpectedReturn(tool);
}

async::Task<ContentPtr> SecretsClient::invoke(std::string tool, Json input) {
  // This overload is a plain function: the throw happens during the call itself, whereas the
  // overload above reports a bad input through its task.
  if (!input.is_object()) throw RoomServerException("secrets invoke input must be Content or JSON");
  return invoke(std::move(tool), std::make_shared<JsonContent>(std::move(input)));
}

async::Task<std::vector<SecretInfo>> SecretsClient::listSecrets() {
  const auto result = co_await invoke("list_secrets", Json::object());
  const auto* json = contentAs<JsonContent>(result);
  if (!json) throw unexpectedReturn("list_secrets");
  co_return RecordReader(json->json()).list<SecretInfo>("secrets");
}

async::Task<void> SecretsClient::deleteSecret(std::string id, std::optional<std::string> delegatedTo) {
  Json input = Json::object();
  input["id"] = std::move(id);
  // A missing delegate is sent as an explicit null, unlike the unset fields of ConnectorRef, whose
  // keys are left out.
  input["delegated_to"] = delegatedTo ? Json(*delegatedTo) : Json(nullptr);
  const auto result = co_await invoke("delete_secret", std::move(input));
  // Either kind counts as success, and whatever the JSON holds is ignored.
  if (!contentAs<JsonContent>(result) && !contentAs<EmptyContent>(result)) throw unexpectedReturn("delete_secret");
}

// The bytes travel as the body and the id in the headers, so the secret need not be valid text.
// The kind of the result is not checked, but a failed call still throws.
async::Task<void> SecretsClient::provideSecret(std::string requestId, QByteArray secret) {
  Json headers = Json::object();
  headers["request_id"] = std::move(requestId);
  headers["error"] = nullptr;
  (void)co_await invoke("provide_secret", std::make_shared<BinaryContent>(std::move(secret), std::move(headers)));
}

async::Task<void> SecretsClient::rejectSecret(std::string requestId) {
  Json headers = Json::object();
  headers["request_id"] = std::move(requestId);
  // The body is empty here, as it would be for an empty secret passed to provideSecret; this
  // header is what tells the two apart.
  headers["error"] = "cancelled";
  (void)co_await invoke("provide_secret", std::make_shared<BinaryContent>(QByteArray(), std::move(headers)));
}

async::Task<void> SecretsClient::provideOAuthAuthorization(std::string requestId, std::string code) {
  Json input = Json::object();
  input["request_id"] = std::move(requestId);
  input["code"] = std::move(code);
  input["error"] = nullptr;
  (void)co_await invoke("provide_oauth_authorization", std::move(input));
}

async::Task<void> SecretsClient::rejectOAuthAuthorization(std::string requestId) {
  Json input = Json::object();
  input["request_id"] = std::move(requestId);
  // Both answers carry "code" and "error", with one of them null: the code here, the error in
  // provideOAuthAuthorization.
  input["code"] = nullptr;
  input["error"] = "cancelled";
  (void)co_await invoke("provide_oauth_authorization", std::move(input));
}

async::Task<std::optional<std::string>> SecretsClient::accessToken(std::string tool, Json input) {
  const auto result = co_await invoke(tool, std::move(input));
  const auto* json = contentAs<JsonContent>(result);
  if (!json) throw unexpectedReturn(tool);
  auto token = RecordReader(json->json()).optText("access_token");
  // Folds empty text into none, so that callers have a single case for "no token".
  if (token && token->empty()) token.reset();
  co_return token;
}

async::Task<std::optional<std::string>> SecretsClient::requestOAuthToken(std::optional<ConnectorRef> connector,
                                                                         std::optional<OAuthClientConfig> oauth,
                                                                         std::string redirectUri,
                                                                         std::string participantId,
                                                                         std::optional<std::string> delegateTo) {
  Json input = Json::object();
  input["connector"] = connector ? connector->toJson() : Json(nullptr);
  input["oauth"] = oauth ? oauth->toJson() : Json(nullptr);
  input["redirect_uri"] = std::move(redirectUri);
  input["timeout"] = 300;
  input["participant_id"] = std::move(participantId);
  // The key is "delegate_to" here but "delegated_to" in getOfflineOAuthToken and deleteSecret;
  // keep each spelling with its tool.
  input["delegate_to"] = delegateTo ? Json(*delegateTo) : Json(nullptr);
  // No coroutine is needed: the input is complete at this point and moves into the task that
  // accessToken returns.
  return accessToken("request_oauth_token", std::move(input));
}

async::Task<std::optional<std::string>> SecretsClient::getOfflineOAuthToken(std::optional<ConnectorRef> connector,
                                                                            std::optional<OAuthClientConfig> oauth,
                                                                            std::optional<std::string> delegatedTo) {
  Json input = Json::object();
  input["connector"] = connector ? connector->toJson() : Json(nullptr);
  input["oauth"] = oauth ? oauth->toJson() : Json(nullptr);
  input["delegated_by"] = nullptr;
  input["delegated_to"] = delegatedTo ? Json(*delegatedTo) : Json(nullptr);
  return accessToken("get_offline_oauth_token", std::move(input));
}

// ---- The room's requests

void SecretsClient::onSecretRequest(Protocol& protocol, QByteArray payload) {
  // A request from a protocol that is no longer the room's current one is dropped silently, before
  // its payload is even unpacked.
  if (!room_.isCurrentProtocol(protocol)) return;
  const auto message = unpackMessage(std::move(payload));
  RecordReader header(message.header);
  auto requestId = header.text("request_id");
  // This refers into the unpacked header, so the message must stay alive until the fields have
  // been copied out below.
  const Json& request = json::reqObject(message.header, "request");
  // Comes after the first reads, so a message without a request id fails for that reason even when
  // no handler is set.
  if (!secretRequestHandler_) throw RoomServerException("No secret handler registered");
  RecordReader r(request);
  SecretRequest secret{.requestId = std::move(requestId),
                       .url = r.text("url"),
                       .type = r.text("type"),
                       .delegateTo = r.optText("delegate_to")};
  // Returns once the handler has started, so a user who takes long to answer does not hold up the
  // protocol handler.
  runHandler(secretRequestHandler_, secret, "Secret request handler threw");
}

void SecretsClient::onOAuthTokenRequest(Protocol& protocol, QByteArray payload) {
  if (!room_.isCurrentProtocol(protocol)) return;
  const auto message = unpackMessage(std::move(payload));
  RecordReader header(message.header);
  auto requestId = header.text("request_id");
  // The client, endpoints and scopes come from this nested object, while the request id and the
  // challenge are read from the outer header.
  const Json& oauth = json::reqObject(json::reqObject(message.header, "request"), "oauth");
  RecordReader r(oauth);
  auto clientId = r.optText("client_id");
  if (!oauthTokenRequestHandler_) throw RoomServerException("No oauth token handler registered");
  auto authorizationEndpoint = r.text("authorization_endpoint");
  auto tokenEndpoint = r.text("token_endpoint");
  // Stays unset when there is no list, which differs from an empty one: [] gives a set but empty
  // vector.
  std::optional<std::vector<std::string>> scopes;
  if (const Json* list = r.optArray("scopes")) {
    scopes.emplace();
    for (const Json& scope : *list) {
      // Entries that are not text are skipped without failing the request: ["a", 1, "b"] gives "a"
      // and "b".
      if (scope.is_string()) scopes->push_back(scope.get<std::string>());
    }
  }
  OAuthTokenRequest request{.requestId = std::move(requestId),
                            .clientId = std::move(clientId),
                            .authorizationEndpoint = std::move(authorizationEndpoint),
                            .tokenEndpoint = std::move(tokenEndpoint),
                            .scopes = std::move(scopes),
                            .challenge = header.optText("challenge")};
  runHandler(oauthTokenRequestHandler_, request, "OAuth token request handler threw");
}

}  // namespace tandrel
