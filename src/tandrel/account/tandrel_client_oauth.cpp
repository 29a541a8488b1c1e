// OAuth clients of a project.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Lists, creates, changes and deletes the OAuth clients of a project. Create and update take their
// JSON body from this one function, so both send the same five members. Each method then passes
// its request to send and judges the status before anything is read from the answer. The list and
// create calls turn the answer into records, update returns the answer object as it came, and
// delete returns nothing.
Json clientBody(const TextList& grantTypes, const TextList& responseTypes, const TextList& redirectUris,
                const std::string& scope, const Json& metadata) {
  const Json body = RecordWriter()
                          .always("grant_types", grantTypes)
                          .always("response_types", responseTypes)
                          .always("redirect_uris", redirectUris)
                          .always("scope", scope)
                          .always("metadata", metadata)
                          .take();
  return body;
}

}  // namespace

// Fetches one page and leaves it to the caller to move offset on. The filter is a plain string
// here, so unlike the optional one of getUsersInProjectPage it has no separate state for "not
// given".
async::Future<OAuthClientsPage> Tandrel::listOAuthClientsPage(const std::string& projectId, std::int64_t count,
                                                              std::int64_t offset, const std::string& filter) const {
  return send(getRequest(projectUrl(projectId, "/oauth/clients"), countQuery(count, offset, filter)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list OAuth clients. Status code: ");
        return OAuthClientsPage::fromJson(r.object());
      });
}

// The returned record is read from the answer, so it also holds what the service itself assigns to
// the new client.
async::Future<OAuthClient> Tandrel::createOAuthClient(const std::string& projectId, const TextList& grantTypes,
                                                      const TextList& responseTypes, const TextList& redirectUris,
                                                      const std::string& scope, const Json& metadata) const {
  return send(postRequest(projectUrl(projectId, "/oauth/clients"),
                          clientBody(grantTypes, responseTypes, redirectUris, scope, metadata)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to create OAuth client. Status code: ");
        const Json answer = r.object();
        // The client is expected one level down, as in {"client": {...}}, and not as the answer
        // itself.
        return OAuthClient::fromJson(json::reqObject(answer, "client"));
      });
}

// There is no way to send a partial change: all five values go out, so those that should stay as
// they are must be passed again. The result is the raw object, not an OAuthClient as from
// createOAuthClient.
async::Future<Json> Tandrel::updateOAuthClient(const std::string& projectId, const std::string& clientId,
                                               const TextList& grantTypes, const TextList& responseTypes,
                                               const TextList& redirectUris, const std::string& scope,
                                               const Json& metadata) const {
  return send(putRequest(projectUrl(projectId, "/oauth/clients/" + seg(clientId)),
                         clientBody(grantTypes, responseTypes, redirectUris, scope, metadata)))
      .then(judgedObject("Failed to update OAuth client. Status code: "));
}

async::Future<void> Tandrel::deleteOAuthClient(const std::string& projectId, const std::string& clientId) const {
  return send(deleteRequest(projectUrl(projectId, "/oauth/clients/" + seg(clientId))))
      .then(judgeOnly("Failed to delete OAuth client. Status code: "));
}

}  // namespace tandrel
