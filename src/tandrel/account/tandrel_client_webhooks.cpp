// Webhooks of a project.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Create and update share this builder so that their fields cannot drift apart. Name, description
// and url are all strings in a fixed order, so a swapped pair would go unnoticed by the compiler.
// The optional payload and action are handed to the writer as they are, with no test here for a
// value.
Json webhookBody(const std::string& name, const std::string& description, const std::string& url,
                 const TextList& events, const std::optional<std::string>& payload,
                 const std::optional<std::string>& action) {
  const Json body = RecordWriter()
                          .always("name", name)
                          .always("description", description)
                          .always("url", url)
                          .always("events", events)
                          .always("payload", payload)
                          .always("action", action)
                          .take();
  return body;
}

}  // namespace

// Only the page position can be given; unlike the route listings, this one takes no filter.
async::Future<TandrelWebhooksPage> Tandrel::listWebhooksPage(const std::string& projectId, std::int64_t count,
                                                             std::int64_t offset) const {
  return send(getRequest(projectUrl(projectId, "/webhooks"), countQuery(count, offset)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list project webhooks. Status code: ");
        return TandrelWebhooksPage::fromJson(r.object());
      });
}

// Yields the answer as a raw JSON object through judgedObject and not as a typed webhook, so
// callers pick out fields such as an id themselves.
async::Future<Json> Tandrel::createWebhook(const std::string& projectId, const std::string& name,
                                           const std::string& description, const std::string& url,
                                           const TextList& events, const std::optional<std::string>& payload,
                                           const std::optional<std::string>& action) const {
  return send(postRequest(projectUrl(projectId, "/webhooks"),
                          webhookBody(name, description, url, events, payload, action)))
      .then(judgedObject("Failed to create project webhook. Status code: "));
}

// The webhook id goes in the path and is not part of the body. The body is built from the full set
// of fields, so a caller changing just the url must pass the current name, description, events,
// payload and action again.
async::Future<Json> Tandrel::updateWebhook(const std::string& projectId, const std::string& webhookId,
                                           const std::string& name, const std::string& description,
                                           const std::string& url, const TextList& events,
                                           const std::optional<std::string>& payload,
                                           const std::optional<std::string>& action) const {
  return send(putRequest(projectUrl(projectId, "/webhooks/" + seg(webhookId)),
                         webhookBody(name, description, url, events, payload, action)))
      .then(judgedObject("Failed to update project webhook. Status code: "));
}

// Needs no body; judgeOnly drops the answer's content, so the future reports just success or
// failure.
async::Future<void> Tandrel::deleteWebhook(const std::string& projectId, const std::string& webhookId) const {
  return send(deleteRequest(projectUrl(projectId, "/webhooks/" + seg(webhookId))))
      .then(judgeOnly("Failed to delete project webhook. Status code: "));
}

}  // namespace tandrel
