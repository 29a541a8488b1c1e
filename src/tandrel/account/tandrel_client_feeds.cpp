// Feeds, their messages and their subscriptions.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Sends feed operations as HTTP requests under a project's URL and turns the answers into typed
// results. A method builds its URL with projectUrl, puts its arguments into a query or a JSON
// body, and passes the request to send; the handler given to then runs once the answer is in.
// Handlers judge the status before touching the body, so a 400 or above surfaces as an exception
// with the operation's own prefix. No handler captures the client.
auto readFeeds(const char* failure) {
  // The lambda keeps the bare pointer and runs after readFeeds has returned, so failure must point
  // to text that outlives the request, such as a string literal.
  return [failure](const HttpResponse& r) {
    // Judging comes first because an error answer need not be JSON; parsing it first could raise a
    // format error and hide the status.
    judge(r, failure);
    return FeedsPage::fromJson(r.object());
  };
}

// Encodes feedId but appends rest as given, so a caller must put ids inside rest through seg
// itself. For feedId a/b and rest /messages the result is /feeds/a%2Fb/messages; without the
// encoding the slash would split the id into two path segments. An empty rest names the feed
// itself.
std::string feedPath(const std::string& feedId, std::string_view rest = {}) {
  return "/feeds/" + seg(feedId) + std::string(rest);
}

}  // namespace

async::Future<FeedsPage> Tandrel::listFeedsPage(const std::string& projectId, std::int64_t count, std::int64_t offset,
                                                const std::optional<std::string>& filter) const {
  return send(getRequest(projectUrl(projectId, "/feeds"), countQuery(count, offset, filter)))
      .then(readFeeds("Failed to list feeds. Status code: "));
}

async::Future<FeedsPage> Tandrel::listRoomFeedsPage(const std::string& projectId, const std::string& roomName,
                                                    std::int64_t count, std::int64_t offset,
                                                    const std::string& filter) const {
  // A string filter reaches countQuery as a set optional even when empty; countQuery then leaves a
  // blank one out of the query.
  return send(getRequest(projectUrl(projectId, "/rooms/" + seg(roomName) + "/feeds"), countQuery(count, offset, filter)))
      .then(readFeeds("Failed to list room feeds. Status code: "));
}

// Asks for a single page of 100 from offset 0 and returns just that page's feeds; reaching later
// ones takes listFeedsPage with a growing offset.
async::Future<std::vector<Feed>> Tandrel::listFeeds(const std::string& projectId) const {
  return listFeedsPage(projectId, 100, 0).then([](const FeedsPage& page) { return page.feeds; });
}

async::Future<Feed> Tandrel::createFeed(const std::string& projectId, const std::string& name,
                                        const std::string& description, const std::string& visibility, bool paused,
                                        const TextMap& annotations, const std::optional<Json>& messageSchema) const {
  const Json body = RecordWriter()
                          .always("name", name)
                          .always("description", description)
                          .always("visibility", visibility)
                          .always("paused", paused)
                          .always("annotations", annotations)
                          .always("message_schema", messageSchema)
                          .take();
  return send(postRequest(projectUrl(projectId, "/feeds"), body)).then([](const HttpResponse& r) {
    judge(r, "Failed to create feed. Status code: ");
    // The created feed sits under "feed" in the answer, so the wrapper object is opened before the
    // record is read.
    const Json answer = r.object();
    return Feed::fromJson(json::reqObject(answer, "feed"));
  });
}

// The caller supplies all of these fields on each call; there is no way to leave one out.
// Visibility is not among them: createFeed sends it, and this call cannot change it.
async::Future<void> Tandrel::updateFeed(const std::string& projectId, const std::string& feedId,
                                        const std::string& name, const std::string& description, bool paused,
                                        const TextMap& annotations, const std::optional<Json>& messageSchema) const {
  const Json body = RecordWriter()
                          .always("name", name)
                          .always("description", description)
                          .always("paused", paused)
                          .always("annotations", annotations)
                          .always("message_schema", messageSchema)
                          .take();
  return send(putRequest(projectUrl(projectId, feedPath(feedId)), body))
      .then(judgeOnly("Failed to update feed. Status code: "));
}

async::Future<void> Tandrel::deleteFeed(const std::string& projectId, const std::string& feedId) const {
  return send(deleteRequest(projectUrl(projectId, feedPath(feedId))))
      .then(judgeOnly("Failed to delete feed. Status code: "));
}

async::Future<void> Tandrel::publishFeedMessage(const std::string& projectId, const std::string& feedId,
                                                const Json& message) const {
  return send(postRequest(projectUrl(projectId, feedPath(feedId, "/messages")), message))
      .then(judgeOnly("Failed to publish feed message. Status code: "));
}

// Sends the messages in one request whose body is the vector itself as JSON, so a single status
// covers the whole batch. An empty vector is not screened out and still makes a request.
async::Future<void> Tandrel::publishFeedBatch(const std::string& projectId, const std::string& feedId,
                                              const std::vector<Json>& messages) const {
  return send(postRequest(projectUrl(projectId, feedPath(feedId, "/messages/batch")), Json(messages)))
      .then(judgeOnly("Failed to publish feed messages. Status code: "));
}

async::Future<std::vector<FeedSubscription>> Tandrel::listFeedSubscriptions(const std::string& projectId,
                                                                            const std::string& feedId) const {
  return send(getRequest(projectUrl(projectId, feedPath(feedId, "/subscriptions")))).then([](const HttpResponse& r) {
    judge(r, "Failed to list feed subscriptions. Status code: ");
    return lenient::account::readItems<FeedSubscription>(r.object(), "subscriptions", FeedSubscription::fromJson);
  });
}

async::Future<FeedSubscription> Tandrel::createFeedSubscription(
    const std::string& projectId, const std::string& feedId, const std::string& roomName, const std::string& path,
    const TextMap& annotations, const std::optional<std::string>& filenameDatetimeFormat) const {
  // The datetime format is written with whenSet here but with always in updateFeedSubscription, so
  // the two bodies differ when no format is given.
  const Json body = RecordWriter()
                          .always("room", roomName)
                          .always("path", path)
                          .always("annotations", annotations)
                          .whenSet("filename_datetime_format", filenameDatetimeFormat)
                          .take();
  return send(postRequest(projectUrl(projectId, feedPath(feedId, "/subscriptions")), body))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to create feed subscription. Status code: ");
        const Json answer = r.object();
        return FeedSubscription::fromJson(json::reqObject(answer, "subscription"));
      });
}

// Carries no room or path, so a subscription cannot be pointed elsewhere through this call.
async::Future<void> Tandrel::updateFeedSubscription(const std::string& projectId, const std::string& feedId,
                                                    const std::string& subscriptionId, const TextMap& annotations,
                                                    const std::optional<std::string>& filenameDatetimeFormat) const {
  const Json body = RecordWriter()
                          .always("annotations", annotations)
                          .always("filename_datetime_format", filenameDatetimeFormat)
                          .take();
  // feedPath encodes just the feed id, hence the separate seg on the subscription id inside rest.
  return send(putRequest(projectUrl(projectId, feedPath(feedId, "/subscriptions/" + seg(subscriptionId))), body))
      .then(judgeOnly("Failed to update feed subscription. Status code: "));
}

async::Future<void> Tandrel::deleteFeedSubscription(const std::string& projectId, const std::string& feedId,
                                                    const std::string& subscriptionId) const {
  return send(deleteRequest(projectUrl(projectId, feedPath(feedId, "/subscriptions/" + seg(subscriptionId)))))
      .then(judgeOnly("Failed to delete feed subscription. Status code: "));
}

}  // namespace tandrel
