// Managed and legacy project secrets, and agent secrets.

#include "core/text_codec.h"
#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Gives the part after the project, with its leading slash, ready for projectUrl. The get, update
// and delete calls for a project secret build their address through it.
std::string secretPath(const std::string& secretId) { return "/secrets/" + seg(secretId); }

// Names the collection of one agent's secrets. Calls for a single secret append "/" and the secret
// id, passed through seg, to this result.
std::string agentSecretsPath(const std::string& agent) { return "/agents/" + seg(agent) + "/secrets"; }

// The JSON object that a legacy secret's bytes hold, as a legacy map.
Json legacySecret(const ManagedSecret& secret) {
  // Decoding stays outside the try block on purpose: inside it, a base64 error would be caught
  // below and turned into a TandrelException.
  const QByteArray bytes = base64Decode(secret.dataBase64);  // FormatError, not a payload error
  Json data;
  try {
    // Both the UTF-8 decoding and the JSON parsing are covered, so a FormatError from either
    // becomes a TandrelException naming the secret's id. Other exception types pass through
    // unchanged.
    data = json::parse(decodeUtf8ToStd(bytes));
  } catch (const FormatError&) {
    throw TandrelException("Invalid secret payload for " + secret.id);
  }
  // Valid JSON is not enough: a list such as [1] or a bare string is refused with the same message
  // as unparsable text. The message carries the id but none of the content.
  if (!data.is_object()) throw TandrelException("Invalid secret payload for " + secret.id);
  // Id, name and type are copied from the managed secret, while "data" holds the parsed object in
  // place of the base64 text.
  const Json map = RecordWriter()
                          .always("id", secret.id)
                          .always("name", secret.name)
                          .always("type", secret.type)
                          .always("data", data)
                          .take();
  return map;
}

// Listings carry no secret data, so this coroutine fetches each listed secret in turn and converts
// it. Its parameters are taken by value because the body goes on after a suspension, when
// references to the caller's objects could dangle. The result keeps the listed order, and an empty
// list makes no requests.
async::Task<std::vector<Json>> fetchLegacySecrets(Tandrel client, std::string projectId,
                                                  std::vector<ManagedSecretInfo> listed) {
  std::vector<Json> secrets;
  for (const auto& info : listed) {
    // Each request is awaited before the next one starts. An exception here or in legacySecret
    // leaves the loop, so one bad secret fails the whole call and no partial list is returned.
    const ManagedSecret secret = co_await client.getProjectSecret(projectId, info.id);
    secrets.push_back(legacySecret(secret));
  }
  co_return secrets;
}

// Counterpart of the parsing in legacySecret. Data should be a JSON object, since legacySecret
// refuses other kinds when the secret is read back through the legacy listings.
QByteArray jsonBytes(const Json& data) { return QByteArray::fromStdString(json::dump(data)); }

}  // namespace

// Delivers one page of secret descriptions with the total. listSecretsPage builds on it and takes
// both the ids to fetch and the total from this page.
async::Future<TandrelSecretsPage> Tandrel::listProjectSecretsPage(const std::string& projectId, std::int64_t count,
                                                                  std::int64_t offset) const {
  return send(getRequest(projectUrl(projectId, "/secrets"), countQuery(count, offset)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list project secrets. Status code: ");
        return TandrelSecretsPage::fromJson(r.object());
      });
}

// Sends no count or offset, unlike the paged variant, and reads the items directly from the
// "secrets" key without a page object. listSecrets starts from this result.
async::Future<std::vector<ManagedSecretInfo>> Tandrel::listProjectSecrets(const std::string& projectId) const {
  return send(getRequest(projectUrl(projectId, "/secrets"))).then([](const HttpResponse& r) {
    judge(r, "Failed to list project secrets. Status code: ");
    return lenient::account::readItems<ManagedSecretInfo>(r.object(), "secrets", ManagedSecretInfo::fromJson);
  });
}

// The returned secret still holds its content as base64 text in dataBase64; legacySecret is where
// the legacy calls decode it.
async::Future<ManagedSecret> Tandrel::getProjectSecret(const std::string& projectId,
                                                       const std::string& secretId) const {
  return send(getRequest(projectUrl(projectId, secretPath(secretId)))).then([](const HttpResponse& r) {
    judge(r, "Failed to get project secret. Status code: ");
    return ManagedSecret::fromJson(r.object());
  });
}

// JSON text cannot hold arbitrary bytes, so the data is sent as base64: the two bytes of "hi"
// become "aGk=". The future yields the id taken from the answer, which the get, update and delete
// calls expect.
async::Future<std::string> Tandrel::createProjectSecret(const std::string& projectId, const std::string& name,
                                                        const std::string& type, const QByteArray& data) const {
  const Json body = RecordWriter()
                          .always("name", name)
                          .always("type", type)
                          .always("data_base64", base64Encode(data))
                          .take();
  return send(postRequest(projectUrl(projectId, "/secrets"), body)).then([](const HttpResponse& r) {
    judge(r, "Failed to create project secret. Status code: ");
    return json::reqString(r.object(), "id");
  });
}

// The body repeats the three fields used at creation, so name, type and data must all be supplied
// even if just one of them changes. The id appears only in the path.
async::Future<void> Tandrel::updateProjectSecret(const std::string& projectId, const std::string& secretId,
                                                 const std::string& name, const std::string& type,
                                                 const QByteArray& data) const {
  const Json body = RecordWriter()
                          .always("name", name)
                          .always("type", type)
                          .always("data_base64", base64Encode(data))
                          .take();
  return send(putRequest(projectUrl(projectId, secretPath(secretId)), body))
      .then(judgeOnly("Failed to update project secret. Status code: "));
}

async::Future<void> Tandrel::deleteProjectSecret(const std::string& projectId, const std::string& secretId) const {
  return send(deleteRequest(projectUrl(projectId, secretPath(secretId))))
      .then(judgeOnly("Failed to delete project secret. Status code: "));
}

// Combines one page request with one further request per listed secret, so a page of 20 secrets
// costs 21 requests.
async::Future<TandrelLegacySecretsPage> Tandrel::listSecretsPage(const std::string& projectId, std::int64_t count,
                                                                 std::int64_t offset) const {
  // The callback runs after this method may have returned, so it holds its own copies of the
  // client and the project id.
  return listProjectSecretsPage(projectId, count, offset)
      .then([client = *this, projectId](const TandrelSecretsPage& page) {
        // total is copied into the inner closure because page is a reference that need not live
        // until the fetches finish. It stays the total reported with the page, not the number of
        // secrets fetched.
        return fetchLegacySecrets(client, projectId, page.secrets).then([total = page.total](const std::vector<Json>& secrets) {
          return TandrelLegacySecretsPage{secrets, total};
        });
      });
}

// Same two stages as listSecretsPage, but based on the listing without paging parameters and
// without a total. The client and project id are copied for the same reason.
async::Future<std::vector<Json>> Tandrel::listSecrets(const std::string& projectId) const {
  return listProjectSecrets(projectId).then([client = *this, projectId](const std::vector<ManagedSecretInfo>& listed) {
    return fetchLegacySecrets(client, projectId, listed);
  });
}

// Serializes the JSON data to bytes and hands over to createProjectSecret, so failures carry that
// method's message. The plain id is then wrapped as an object with the single key "id".
async::Future<Json> Tandrel::createSecret(const std::string& projectId, const std::string& name,
                                          const std::string& type, const Json& data) const {
  return createProjectSecret(projectId, name, type, jsonBytes(data)).then([](const std::string& id) {
    return Json{{"id", id}};
  });
}

// Nothing but the data conversion happens here; the path, the body and the error message come from
// updateProjectSecret.
async::Future<void> Tandrel::updateSecret(const std::string& projectId, const std::string& secretId,
                                          const std::string& name, const std::string& type, const Json& data) const {
  return updateProjectSecret(projectId, secretId, name, type, jsonBytes(data));
}

async::Future<void> Tandrel::deleteSecret(const std::string& projectId, const std::string& secretId) const {
  return deleteProjectSecret(projectId, secretId);
}

// Reads the same "secrets" key into the same item type as the project listing, but from the
// agent's own path.
async::Future<std::vector<ManagedSecretInfo>> Tandrel::listAgentSecrets(const std::string& projectId,
                                                                        const std::string& agent) const {
  return send(getRequest(projectUrl(projectId, agentSecretsPath(agent)))).then([](const HttpResponse& r) {
    judge(r, "Failed to list agent secrets. Status code: ");
    return lenient::account::readItems<ManagedSecretInfo>(r.object(), "secrets", ManagedSecretInfo::fromJson);
  });
}

// Like getProjectSecret, this gives the content back still encoded as base64.
async::Future<ManagedSecret> Tandrel::getAgentSecret(const std::string& projectId, const std::string& agent,
                                                     const std::string& secretId) const {
  return send(getRequest(projectUrl(projectId, agentSecretsPath(agent) + "/" + seg(secretId))))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to get agent secret. Status code: ");
        return ManagedSecret::fromJson(r.object());
      });
}

// Both name and secretId are strings and their order differs between the calls: creation takes
// name first, updateAgentSecret takes secretId first. Swapped arguments would compile without
// complaint.
async::Future<std::string> Tandrel::createAgentSecret(const std::string& projectId, const std::string& agent,
                                                      const std::string& name, const std::string& secretId,
                                                      const QByteArray& data) const {
  const Json body = RecordWriter()
                          .always("data_base64", base64Encode(data))
                          .always("secret_id", secretId)
                          .always("name", name)
                          .always("type", "opaque")
                          .take();
  return send(postRequest(projectUrl(projectId, agentSecretsPath(agent)), body)).then([](const HttpResponse& r) {
    judge(r, "Failed to create agent secret. Status code: ");
    // The id returned is read from the answer and not assumed to equal the secretId passed in.
    return json::reqString(r.object(), "id");
  });
}

// Here the secret id goes in the path and is left out of the body, whereas creation sends it as
// "secret_id".
async::Future<void> Tandrel::updateAgentSecret(const std::string& projectId, const std::string& agent,
                                               const std::string& secretId, const std::string& name,
                                               const QByteArray& data) const {
  const Json body = RecordWriter()
                          .always("data_base64", base64Encode(data))
                          .always("name", name)
                          .always("type", "opaque")
                          .take();
  return send(putRequest(projectUrl(projectId, agentSecretsPath(agent) + "/" + seg(secretId)), body))
      .then(judgeOnly("Failed to update agent secret. Status code: "));
}

async::Future<void> Tandrel::deleteAgentSecret(const std::string& projectId, const std::string& agent,
                                               const std::string& secretId) const {
  return send(deleteRequest(projectUrl(projectId, agentSecretsPath(agent) + "/" + seg(secretId))))
      .then(judgeOnly("Failed to delete agent secret. Status code: "));
}

}  // namespace tandrel
