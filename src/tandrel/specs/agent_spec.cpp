/*
 * Converts agent declarations between JSON and value structs. AgentSpec sits at the top and reads
 * its channels, e-mail address and heartbeat through the nested types; writing walks the same tree
 * through toJson. Optional values are left out when unset, and lists and text maps when empty,
 * while defaulted fields are written out, so the output can hold keys that the input lacked.
 */
#include "tandrel/specs/agent_spec.h"

namespace tandrel {

PromptTemplate PromptTemplate::fromJson(const Json& object) {
  RecordReader r(object);
  return {.name = r.text("name"),
          .description = r.optText("description"),
          .prompt = r.text("prompt"),
          .annotations = r.textMap("annotations")};
}

Json PromptTemplate::toJson() const {
  return RecordWriter()
      .always("name", name)
      .whenSet("description", description)
      .always("prompt", prompt)
      .whenNotEmpty("annotations", annotations)
      .take();
}

ToolkitChannel ToolkitChannel::fromJson(const Json& object) {
  RecordReader r(object);
  // Annotations are read before the name because designated initializers must follow declaration
  // order; toJson sets the written key order separately.
  return {.annotations = r.textMap("annotations"), .name = r.text("name")};
}

Json ToolkitChannel::toJson() const {
  return RecordWriter().always("name", name).whenNotEmpty("annotations", annotations).take();
}

MessagingChannel MessagingChannel::fromJson(const Json& object) {
  RecordReader r(object);
  // A missing protocol takes the default and is then written out: {} reads as a channel without
  // prompts and is written with "protocol" alone.
  return {.annotations = r.textMap("annotations"),
          .protocol = r.textOr("protocol", defaultProtocol),
          .prompts = r.list<PromptTemplate>("prompts")};
}

Json MessagingChannel::toJson() const {
  return RecordWriter()
      .always("protocol", protocol)
      .whenNotEmpty("prompts", prompts)
      .whenNotEmpty("annotations", annotations)
      .take();
}

QueueChannel QueueChannel::fromJson(const Json& object) {
  RecordReader r(object);
  return {.annotations = r.textMap("annotations"),
          .queue = r.text("queue"),
          .threadingMode = r.optText("threading_mode"),
          .messageSchema = r.optJsonObject("message_schema")};
}

Json QueueChannel::toJson() const {
  // An empty object as message_schema still counts as set and is written as {}, unlike empty
  // annotations, which are dropped.
  return RecordWriter()
      .always("queue", queue)
      .whenSet("threading_mode", threadingMode)
      .whenSet("message_schema", messageSchema)
      .whenNotEmpty("annotations", annotations)
      .take();
}

EmailChannel EmailChannel::fromJson(const Json& object) {
  RecordReader r(object);
  // An omitted "private" means true. The flag in EmailSpec has the opposite sense and defaults to
  // false, so leaving either out gives the closed setting.
  return {.annotations = r.textMap("annotations"),
          .address = r.text("address"),
          .private_ = r.boolOr("private", true)};
}

Json EmailChannel::toJson() const {
  return RecordWriter()
      .always("address", address)
      .always("private", private_)
      .whenNotEmpty("annotations", annotations)
      .take();
}

ChannelsSpec ChannelsSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.email = r.list<EmailChannel>("email"),
          .messaging = r.list<MessagingChannel>("messaging"),
          .queue = r.list<QueueChannel>("queue"),
          .toolkit = r.list<ToolkitChannel>("toolkit")};
}

Json ChannelsSpec::toJson() const {
  // With all four lists empty this gives {}. AgentSpec still writes that under "channels", because
  // it tests whether the optional is set, not whether the lists hold anything.
  return RecordWriter()
      .whenNotEmpty("email", email)
      .whenNotEmpty("messaging", messaging)
      .whenNotEmpty("queue", queue)
      .whenNotEmpty("toolkit", toolkit)
      .take();
}

EmailSpec EmailSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.address = r.text("address"), .public_ = r.boolOr("public", false)};
}

Json EmailSpec::toJson() const {
  return RecordWriter().always("address", address).always("public", public_).take();
}

HeartbeatSpec HeartbeatSpec::fromJson(const Json& object) {
  RecordReader r(object);
  // Minutes lose their fraction here: 2.9 becomes 2 and is written back as 2.
  return {.queue = r.text("queue"),
          .threadId = r.optText("thread_id"),
          .prompt = r.list<AgentInputContent>("prompt"),
          .minutes = r.truncatedInt("minutes")};
}

Json HeartbeatSpec::toJson() const {
  return RecordWriter()
      .always("queue", queue)
      .whenSet("thread_id", threadId)
      .whenNotEmpty("prompt", prompt)
      .always("minutes", minutes)
      .take();
}

AgentSpec AgentSpec::fromJson(const Json& object) {
  RecordReader r(object);
  // Absent channels, email or heartbeat stay unset instead of becoming default values, so reading
  // and rewriting an agent does not add them.
  return {.name = r.text("name"),
          .description = r.optText("description"),
          .annotations = r.jsonObjectOr("annotations"),
          .channels = r.optRecord<ChannelsSpec>("channels"),
          .email = r.optRecord<EmailSpec>("email"),
          .heartbeat = r.optRecord<HeartbeatSpec>("heartbeat")};
}

Json AgentSpec::toJson() const {
  return RecordWriter()
      .always("name", name)
      .whenSet("description", description)
      .always("annotations", annotations)
      .whenSet("channels", channels)
      .whenSet("email", email)
      .whenSet("heartbeat", heartbeat)
      .take();
}

}  // namespace tandrel
