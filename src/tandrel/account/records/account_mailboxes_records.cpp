/*
 * Converts mailboxes between JSON and structs, and builds a page by running Mailbox::fromJson over
 * the entries under "mailboxes".
 */
#include "tandrel/account/records/account_mailboxes_records.h"

#include "tandrel/account/account_json.h"

namespace tandrel {

// "public" is read without a default, so an answer lacking it is not quietly taken as a private
// mailbox; "room_id" may be missing.
Mailbox Mailbox::fromJson(const Json& object) {
  RecordReader r(object);
  return Mailbox{.address = r.text("address"),
                 .room = r.text("room"),
                 .roomId = r.optText("room_id"),
                 .queue = r.text("queue"),
                 .isPublic = r.boolean("public"),
                 .annotations = r.textMap("annotations")};
}

// "room_id" is omitted when unset, while the annotations are written even when empty.
Json Mailbox::toJson() const {
  return RecordWriter()
      .always("address", address)
      .always("room", room)
      .whenSet("room_id", roomId)
      .always("queue", queue)
      .always("public", isPublic)
      .always("annotations", annotations)
      .take();
}

MailboxesPage MailboxesPage::fromJson(const Json& object) {
  return {lenient::account::readItems<Mailbox>(object, "mailboxes", Mailbox::fromJson), lenient::account::pageTotal(object)};
}

}  // namespace tandrel
