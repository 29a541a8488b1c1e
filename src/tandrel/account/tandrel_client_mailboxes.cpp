// Mailboxes of a project or a room.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Lists the mailboxes of a project or of one room, and creates, changes and deletes them by
// address. Both list methods build a count query and share one handler, which judges the status
// and then reads the page; the other methods look at the status alone and yield nothing. Create
// and update go to the project's mailbox URL, with the room named in the body.
auto readMailboxes(const char* failure) {
  // The pointer is held until the answer arrives, so pass a string literal or other text that
  // lives that long.
  return [failure](const HttpResponse& r) {
    judge(r, failure);
    return MailboxesPage::fromJson(r.object());
  };
}

}  // namespace

async::Future<MailboxesPage> Tandrel::listMailboxesPage(const std::string& projectId, std::int64_t count,
                                                        std::int64_t offset, const std::string& filter) const {
  // An empty or blank filter is dropped by countQuery, so it lists without filtering.
  return send(getRequest(projectUrl(projectId, "/mailboxes"), countQuery(count, offset, filter)))
      .then(readMailboxes("Failed to list mailboxes. Status code: "));
}

async::Future<MailboxesPage> Tandrel::listRoomMailboxesPage(const std::string& projectId, const std::string& roomName,
                                                            std::int64_t count, std::int64_t offset,
                                                            const std::string& filter) const {
  return send(getRequest(projectUrl(projectId, "/rooms/" + seg(roomName) + "/mailboxes"),
                         countQuery(count, offset, filter)))
      .then(readMailboxes("Failed to list room mailboxes. Status code: "));
}

async::Future<void> Tandrel::createMailbox(const std::string& projectId, const std::string& address,
                                           const std::string& roomName, const std::string& queue, bool isPublic,
                                           const TextMap& annotations) const {
  // The room name goes into the JSON unencoded, unlike in listRoomMailboxesPage, where it is a
  // path segment and needs seg.
  const Json body = RecordWriter()
                          .always("address", address)
                          .always("room", roomName)
                          .always("queue", queue)
                          .always("public", isPublic)
                          .always("annotations", annotations)
                          .take();
  return send(postRequest(projectUrl(projectId, "/mailboxes"), body))
      .then(judgeOnly("Failed to create mailbox. Status code: "));
}

// The address picks the mailbox through the path and is absent from the body, so this call cannot
// rename one; the remaining fields are sent on each call.
async::Future<void> Tandrel::updateMailbox(const std::string& projectId, const std::string& address,
                                           const std::string& roomName, const std::string& queue, bool isPublic,
                                           const TextMap& annotations) const {
  const Json body = RecordWriter()
                          .always("room", roomName)
                          .always("queue", queue)
                          .always("public", isPublic)
                          .always("annotations", annotations)
                          .take();
  // seg turns the @ of an address into %40.
  return send(putRequest(projectUrl(projectId, "/mailboxes/" + seg(address)), body))
      .then(judgeOnly("Failed to update mailbox. Status code: "));
}

async::Future<void> Tandrel::deleteMailbox(const std::string& projectId, const std::string& address) const {
  return send(deleteRequest(projectUrl(projectId, "/mailboxes/" + seg(address))))
      .then(judgeOnly("Failed to delete mailbox. Status code: "));
}

}  // namespace tandrel
