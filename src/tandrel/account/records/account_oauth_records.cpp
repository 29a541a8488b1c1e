/*
 * Converts OAuth clients between JSON and structs, and builds a page by running
 * OAuthClient::fromJson over the entries under "clients".
 */
#include "tandrel/account/records/account_oauth_records.h"

#include "tandrel/account/account_json.h"

namespace tandrel {

// Only the client id lacks a fallback, so a sparse object still gives a usable record with empty
// lists and texts.
OAuthClient OAuthClient::fromJson(const Json& object) {
  RecordReader r(object);
  OAuthClient client;
  client.clientId = r.text("client_id");
  client.clientSecret = r.optText("client_secret");
  client.grantTypes = r.textList("grant_types");
  client.responseTypes = r.textList("response_types");
  client.redirectUris = r.textList("redirect_uris");
  client.scope = r.textOr("scope", "");
  client.projectId = r.textOr("project_id", "");
  client.metadata = r.jsonObjectOr("metadata");
  return client;
}

// Defaults are written out as real values: a client read without "scope" comes back with "scope"
// as "". The secret is part of the result whenever it is set, so output made from a creation
// answer carries it.
Json OAuthClient::toJson() const {
  return RecordWriter()
      .always("client_id", clientId)
      .whenSet("client_secret", clientSecret)
      .always("grant_types", grantTypes)
      .always("response_types", responseTypes)
      .always("redirect_uris", redirectUris)
      .always("scope", scope)
      .always("project_id", projectId)
      .always("metadata", metadata)
      .take();
}

OAuthClientsPage OAuthClientsPage::fromJson(const Json& object) {
  return {lenient::account::readItems<OAuthClient>(object, "clients", OAuthClient::fromJson), lenient::account::pageTotal(object)};
}

}  // namespace tandrel
