/*
 * Converts feeds and feed subscriptions between the server's JSON and plain structs. Each fromJson
 * of a single record wraps the object in a RecordReader and fills the struct key by key; toJson
 * writes the same keys back through a RecordWriter. A page hands Feed::fromJson to readItems for
 * the entries under "feeds" and takes its total from the same object.
 */
#include "tandrel/account/records/account_feeds_records.h"

#include "tandrel/account/account_json.h"
#include "tandrel/account/account_time.h"

namespace tandrel {

// The initializers run in the order written, so when several keys are bad the first one listed
// decides the error. "id", "project_id", "created_at" and "name" have no fallback here; a feed
// without "visibility" and "paused" reads as "private" and not paused.
Feed Feed::fromJson(const Json& object) {
  RecordReader r(object);
  return Feed{.id = r.text("id"),
              .projectId = r.text("project_id"),
              .created = account::readTime(r.text("created_at")),
              .name = r.text("name"),
              .description = r.textOr("description", ""),
              .visibility = r.textOr("visibility", "private"),
              .paused = r.boolOr("paused", false),
              .annotations = r.textMap("annotations"),
              .messageSchema = r.optJson("message_schema")};
}

Json Feed::toJson() const {
  return RecordWriter()
      .always("id", id)
      .always("project_id", projectId)
      .always("created_at", created.toIso8601())
      .always("name", name)
      .always("description", description)
      .always("visibility", visibility)
      .always("paused", paused)
      .always("annotations", annotations)
      .always("message_schema", messageSchema)
      .take();
}

FeedsPage FeedsPage::fromJson(const Json& object) {
  return {lenient::account::readItems<Feed>(object, "feeds", Feed::fromJson), lenient::account::pageTotal(object)};
}

FeedSubscription FeedSubscription::fromJson(const Json& object) {
  RecordReader r(object);
  return FeedSubscription{.id = r.text("id"),
                          .feedId = r.text("feed_id"),
                          .projectId = r.text("project_id"),
                          .room = r.text("room"),
                          .roomId = r.optText("room_id"),
                          .path = r.text("path"),
                          .filenameDatetimeFormat = r.optText("filename_datetime_format"),
                          .created = account::readTime(r.text("created_at")),
                          .annotations = r.textMap("annotations")};
}

// An unset "room_id" or "filename_datetime_format" leaves its key out, unlike a feed's
// "message_schema", which is written even when there is none.
Json FeedSubscription::toJson() const {
  return RecordWriter()
      .always("id", id)
      .always("feed_id", feedId)
      .always("project_id", projectId)
      .always("room", room)
      .whenSet("room_id", roomId)
      .always("path", path)
      .whenSet("filename_datetime_format", filenameDatetimeFormat)
      .always("created_at", created.toIso8601())
      .always("annotations", annotations)
      .take();
}

}  // namespace tandrel
