// API keys of a project.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

// Lists, creates and deletes a project's API keys, judging the status of an answer before anything
// is read from it. The list takes a count and an offset but no filter, and the caller steps
// through the pages itself.
async::Future<TandrelApiKeysPage> Tandrel::listApiKeysPage(const std::string& projectId, std::int64_t count,
                                                           std::int64_t offset) const {
  return send(getRequest(projectUrl(projectId, "/api-keys"), countQuery(count, offset)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list project API keys. Status code: ");
        return TandrelApiKeysPage::fromJson(r.object());
      });
}

async::Future<ApiKeyInfo> Tandrel::createApiKey(const std::string& projectId, const std::string& name,
                                                const std::string& description) const {
  const Json body = RecordWriter()
                          .always("name", name)
                          .always("description", description)
                          .take();
  return send(postRequest(projectUrl(projectId, "/api-keys"), body)).then([](const HttpResponse& r) {
    judge(r, "Failed to create project API key. Status code: ");
    // The answer object itself is the key record, with no wrapper to open as there is for a
    // created feed.
    return ApiKeyInfo::fromJson(r.object());
  });
}

async::Future<void> Tandrel::deleteApiKey(const std::string& projectId, const std::string& keyId) const {
  // The key is addressed by its id, not by the name given at creation.
  return send(deleteRequest(projectUrl(projectId, "/api-keys/" + seg(keyId))))
      .then(judgeOnly("Failed to delete project API key. Status code: "));
}

}  // namespace tandrel
