/*
 * Converts a proxy logger between JSON and its struct, with the same seven keys in both
 * directions.
 */
#include "tandrel/account/records/account_model_proxy_records.h"

#include "tandrel/account/account_time.h"

namespace tandrel {

// "filter_expression" has no fallback: an empty text is a meaningful filter that logs everything,
// so a missing one must not be turned into it. "paused" does have one, and a logger without it
// counts as running.
LlmLogger LlmLogger::fromJson(const Json& object) {
  RecordReader r(object);
  return LlmLogger{.id = r.text("id"),
                   .projectId = r.text("project_id"),
                   .destinationFeedId = r.text("destination_feed_id"),
                   .filterExpression = r.text("filter_expression"),
                   .paused = r.boolOr("paused", false),
                   .created = account::readTime(r.text("created_at")),
                   .annotations = r.textMap("annotations")};
}

// Every key is written, including an empty filter and a false "paused", so the result can be read
// again by fromJson.
Json LlmLogger::toJson() const {
  return RecordWriter()
      .always("id", id)
      .always("project_id", projectId)
      .always("destination_feed_id", destinationFeedId)
      .always("filter_expression", filterExpression)
      .always("paused", paused)
      .always("created_at", created.toIso8601())
      .always("annotations", annotations)
      .take();
}

}  // namespace tandrel
