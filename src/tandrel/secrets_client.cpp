/*
 * Keeps the room client and the two request handlers for later use; the room is a reference and
 * must outlive this object.
 */
#include "tandrel/secrets_client.h"

#include <utility>

namespace tandrel {

SecretsClient::SecretsClient(RoomClient& room, OAuthTokenRequestHandler oauthTokenRequestHandler,
                             SecretRequestHandler secretRequestHandler)
    : room_(room),
      oauthTokenRequestHandler_(std::move(oauthTokenRequestHandler)),
      secretRequestHandler_(std::move(secretRequestHandler)) {}

}  // namespace tandrel
