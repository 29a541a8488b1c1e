/*
 * Converts the JSON of the containers service into plain records, and credentials into JSON. Each
 * fromJson wraps its object in a RecordReader and builds the record field by field; nested records
 * are read by their own fromJson, so an error deep inside an inspection fails the whole read. Two
 * helpers and readContainerLabels relax the strict rule for values that may come in another shape:
 * they give an empty result where the reader would fail.
 */
#include "tandrel/services/containers_records.h"

#include "core/errors.h"

namespace tandrel {

namespace {

// A record read only when the value is an object.
template <class T>
std::optional<T> whenObject(const json::Field& field) {
  // The leniency stops at the outer shape. An "exit_status" of "none" gives no record, but an
  // empty object there still fails, because exit_code is required.
  if (!field.isPresent() || !field.value->is_object()) return std::nullopt;
  return T::fromJson(*field.value);
}

std::optional<Timestamp> lenientTime(const json::Field& field, std::string_view key) {
  // A number such as 1700000000 gives no time and no error, whereas the text "yesterday" fails
  // below.
  if (!field.isPresent() || !field.value->is_string()) return std::nullopt;
  auto time = Timestamp::parseIso8601(field.value->get_ref<const std::string&>());
  // The message names the key because the caller reads two times through this function.
  if (!time) throw FormatError("Invalid date format for key '" + std::string(key) + "'");
  return time;
}

}  // namespace

Json DockerSecret::toJson() const {
  return RecordWriter()
      .always("username", username)
      .always("password", password)
      .always("registry", registry)
      .always("email", email)
      .take();
}

Json DockerSecret::credentialJson() const {
  // Leaves out the email but still carries the password, so the result must not be logged either.
  return RecordWriter().always("registry", registry).always("username", username).always("password", password).take();
}

ParticipantInfo ParticipantInfo::fromJson(const Json& object) {
  const RecordReader reader(object);
  // Braced initialisers run in order, so when both fields are missing the error concerns "id".
  return {.id = reader.text("id"), .name = reader.text("name")};
}

RoomContainerPort RoomContainerPort::fromJson(const Json& object) {
  const RecordReader reader(object);
  return {.containerPort = reader.integer("container_port"), .hostPort = reader.integer("host_port")};
}

RoomContainerStats RoomContainerStats::fromJson(const Json& object) {
  const RecordReader reader(object);
  // All four are optional: an empty object gives a record with nothing set, which differs from a
  // container with no stats at all.
  return {
      .cpuUsageNanoCores = reader.optInt("cpu_usage_nano_cores"),
      .memoryUsageBytes = reader.optInt("memory_usage_bytes"),
      .memoryWorkingSetBytes = reader.optInt("memory_working_set_bytes"),
      .timestampNs = reader.optInt("timestamp_ns"),
  };
}

ContainerExitStatus ContainerExitStatus::fromJson(const Json& object) {
  const RecordReader reader(object);
  return {
      .exitCode = reader.integer("exit_code"),
      .reason = reader.optText("reason"),
      .message = reader.optText("message"),
      .oomKilled = reader.optBool("oom_killed"),
  };
}

RoomContainer RoomContainer::fromJson(const Json& object) {
  const RecordReader reader(object);
  return {
      .id = reader.text("id"),
      .image = reader.text("image"),
      .imageId = reader.optText("image_id"),
      .name = reader.optText("name"),
      .ports = reader.list<RoomContainerPort>("ports"),
      .startedBy = reader.record<ParticipantInfo>("started_by"),
      .state = reader.text("state"),
      .private_ = reader.boolean("private"),
      .serviceId = reader.optText("service_id"),
      .stats = whenObject<RoomContainerStats>(reader.field("stats")),
      .exitStatus = whenObject<ContainerExitStatus>(reader.field("exit_status")),
  };
}

// The two shapes differ in strictness: the object form goes to TextMap::fromJson, which fails on a
// value that is not text, while the list form skips what it can't use. [{"key":"a","value":"1"},
// 5, {"key":"b"}] gives just a=1.
TextMap readContainerLabels(const json::Field& field) {
  if (!field.isPresent()) return {};
  const Json& value = *field.value;
  if (value.is_object()) return TextMap::fromJson(value);
  TextMap labels;
  // Reached by scalars such as a text or a number, which count as no labels.
  if (!value.is_array()) return labels;
  for (const Json& entry : value) {
    if (!entry.is_object()) continue;
    const auto key = json::field(entry, "key");
    const auto text = json::field(entry, "value");
    // Both members must be text, but either may be empty: an entry with the value "" is kept.
    if (!key.isPresent() || !key.value->is_string() || !text.isPresent() || !text.value->is_string()) continue;
    labels.set(key.value->get<std::string>(), text.value->get<std::string>());
  }
  return labels;
}

ContainerImage ContainerImage::fromJson(const Json& object) {
  const RecordReader reader(object);
  std::vector<std::string> references;
  // The choice goes by type, not content: an empty "references" list still wins, so references []
  // with tags ["a:1"] gives no references. Null or text in "references" falls through to "tags".
  if (const auto field = reader.field("references"); field.isPresent() && field.value->is_array()) {
    references = reader.textList("references");
  } else if (const auto tags = reader.field("tags"); tags.isPresent() && tags.value->is_array()) {
    references = reader.textList("tags");
  }
  auto preferredRef = reader.optText("preferred_ref");
  // Copies the first reference, so it has to run before the list is moved into the record below. A
  // preferred_ref that is present but empty is kept, since the test is for an unset value.
  if (!preferredRef && !references.empty()) preferredRef = references.front();
  return {
      .id = reader.text("id"),
      .references = std::move(references),
      .preferredRef = std::move(preferredRef),
      .labels = readContainerLabels(reader.field("labels")),
      .createdAt = lenientTime(reader.field("created_at"), "created_at"),
      .updatedAt = lenientTime(reader.field("updated_at"), "updated_at"),
      .targetMediaType = reader.optText("target_media_type"),
  };
}

ContainerImageDescriptor ContainerImageDescriptor::fromJson(const Json& object) {
  const RecordReader reader(object);
  return {
      .digest = reader.text("digest"),
      .mediaType = reader.optText("media_type"),
      .size = reader.optInt("size"),
      .annotations = readContainerLabels(reader.field("annotations")),
  };
}

ContainerImageManifest ContainerImageManifest::fromJson(const Json& object) {
  const RecordReader reader(object);
  return {
      .descriptor = reader.record<ContainerImageDescriptor>("descriptor"),
      .platformOs = reader.optText("platform_os"),
      .platformArchitecture = reader.optText("platform_architecture"),
      .platformVariant = reader.optText("platform_variant"),
  };
}

ContainerImageInspection ContainerImageInspection::fromJson(const Json& object) {
  const RecordReader reader(object);
  // "selected_manifest" is a bare descriptor, without the platform fields that the entries of
  // "manifests" carry. Unlike the stats of a container, an optional record here fails the read
  // when it is present with another type.
  return {
      .image = reader.record<ContainerImage>("image"),
      .target = reader.record<ContainerImageDescriptor>("target"),
      .selectedManifest = reader.optRecord<ContainerImageDescriptor>("selected_manifest"),
      .manifests = reader.list<ContainerImageManifest>("manifests"),
      .config = reader.optRecord<ContainerImageDescriptor>("config"),
      .layers = reader.list<ContainerImageDescriptor>("layers"),
      .contentSize = reader.optInt("content_size"),
  };
}

}  // namespace tandrel
