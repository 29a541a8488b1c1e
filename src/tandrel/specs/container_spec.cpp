/*
 * Converts container and mount descriptions from JSON and back. Each fromJson wraps its object in
 * a RecordReader and returns a new value, so a failed read leaves no half-filled record; each
 * toJson collects keys in a RecordWriter and ends with take(). ContainerSpec reads its variables
 * and mounts through the nested types' own fromJson. Whether an absent value is left out, written
 * as null or filled with a default is decided key by key, so both directions have to be changed
 * together.
 */
#include "tandrel/specs/container_spec.h"

namespace tandrel {

// Presence decides, not truth: a given readOnly of false replaces true. If neither side has one it
// stays unset, which differs from false because toJson then leaves the key out.
RoomStorageMountSpec RoomStorageMountSpec::copyWith(const Changes& changes) const {
  return {.path = changes.path.value_or(path),
          .subpath = changes.subpath ? changes.subpath : subpath,
          .readOnly = changes.readOnly ? changes.readOnly : readOnly};
}

RoomStorageMountSpec RoomStorageMountSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.path = r.text("path"), .subpath = r.optText("subpath"), .readOnly = r.optBool("read_only")};
}

Json RoomStorageMountSpec::toJson() const {
  return RecordWriter().always("path", path).whenSet("subpath", subpath).whenSet("read_only", readOnly).take();
}

// readOnly is a plain bool here, so an unset change falls back to the current flag, not to the
// default: a writable mount stays writable.
ProjectStorageMountSpec ProjectStorageMountSpec::copyWith(const Changes& changes) const {
  return {.path = changes.path.value_or(path),
          .subpath = changes.subpath ? changes.subpath : subpath,
          .readOnly = changes.readOnly.value_or(readOnly)};
}

ProjectStorageMountSpec ProjectStorageMountSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.path = r.text("path"), .subpath = r.optText("subpath"), .readOnly = r.boolOr("read_only", true)};
}

Json ProjectStorageMountSpec::toJson() const {
  return RecordWriter().always("path", path).whenSet("subpath", subpath).always("read_only", readOnly).take();
}

// Designated initialisers have to follow declaration order, so image is read before path even
// though toJson writes path first.
ImageStorageMountSpec ImageStorageMountSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.image = r.text("image"),
          .path = r.text("path"),
          .subpath = r.optText("subpath"),
          .readOnly = r.boolOr("read_only", true)};
}

Json ImageStorageMountSpec::toJson() const {
  return RecordWriter()
      .always("path", path)
      .whenSet("subpath", subpath)
      .always("read_only", readOnly)
      .always("image", image)
      .take();
}

FileStorageMountSpec FileStorageMountSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.text = r.text("text"),
          .path = r.text("path"),
          .subpath = r.optText("subpath"),
          .readOnly = r.boolOr("read_only", true)};
}

Json FileStorageMountSpec::toJson() const {
  return RecordWriter()
      .always("path", path)
      .whenSet("subpath", subpath)
      .always("read_only", readOnly)
      .always("text", text)
      .take();
}

// The default is the reverse of the project, image and file mounts: an empty directory without
// read_only is writable.
EmptyDirMountSpec EmptyDirMountSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.path = r.text("path"), .readOnly = r.boolOr("read_only", false)};
}

Json EmptyDirMountSpec::toJson() const {
  return RecordWriter().always("path", path).always("read_only", readOnly).take();
}

// A missing path falls back to defaultPath, and toJson then spells it out: {} becomes {"path":
// "/var/run/tandrel"}.
ConfigMountSpec ConfigMountSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.path = r.textOr("path", defaultPath)};
}

Json ConfigMountSpec::toJson() const { return RecordWriter().always("path", path).take(); }

template <EmptyMountLists emptyLists>
std::optional<MountListsSpec<emptyLists>> MountListsSpec<emptyLists>::fromJson(const Json& objectOrNull) {
  // Null is answered before a reader is built on it. The result is then no record at all, whereas
  // {} gives a record whose lists are all unset.
  if (objectOrNull.is_null()) return std::nullopt;
  RecordReader r(objectOrNull);
  return MountListsSpec{.room = r.optList<RoomStorageMountSpec>("room"),
                        .project = r.optList<ProjectStorageMountSpec>("project"),
                        .images = r.optList<ImageStorageMountSpec>("images"),
                        .files = r.optList<FileStorageMountSpec>("files"),
                        .emptyDirs = r.optList<EmptyDirMountSpec>("empty_dirs"),
                        .configs = r.optList<ConfigMountSpec>("configs")};
}

template <EmptyMountLists emptyLists>
Json MountListsSpec<emptyLists>::toJson() const {
  RecordWriter out;
  const auto list = [&out](const char* key, const auto& value) {
    // Chosen at compile time for each instantiation. With room set to an empty list, the written
    // form gives {"room": []} and the omitted form gives {}, so in the omitted form the list reads
    // back as unset and no longer compares equal.
    if constexpr (emptyLists == EmptyMountLists::written) {
      out.whenSet(key, value);
    } else {
      out.whenNotEmpty(key, value);
    }
  };
  list("room", room);
  list("project", project);
  list("images", images);
  list("files", files);
  list("empty_dirs", emptyDirs);
  list("configs", configs);
  return out.take();
}

// The template bodies live in this source file, so both variants are instantiated here for other
// translation units to link against.
template struct MountListsSpec<EmptyMountLists::omitted>;
template struct MountListsSpec<EmptyMountLists::written>;

TokenValue TokenValue::fromJson(const Json& object) {
  RecordReader r(object);
  return {.identity = r.text("identity"), .api = r.optRecord<ApiScope>("api"), .role = r.optText("role")};
}

Json TokenValue::toJson() const {
  return RecordWriter().always("identity", identity).always("api", api).whenSet("role", role).take();
}

SecretValue SecretValue::fromJson(const Json& object) {
  RecordReader r(object);
  return {.identity = r.text("identity"), .id = r.text("id")};
}

Json SecretValue::toJson() const { return RecordWriter().always("identity", identity).always("id", id).take(); }

EnvironmentVariable EnvironmentVariable::fromJson(const Json& object) {
  RecordReader r(object);
  return {.name = r.text("name"),
          .value = r.optText("value"),
          .token = r.optRecord<TokenValue>("token"),
          .secret = r.optRecord<SecretValue>("secret")};
}

Json EnvironmentVariable::toJson() const {
  return RecordWriter()
      .always("name", name)
      .whenSet("value", value)
      .whenSet("token", token)
      .always("secret", secret)
      .take();
}

// The parts are independent, so a variable with both a token and a secret lists both. Of a token
// only the identity is shown, and of a secret only the id.
std::string EnvironmentVariable::toString() const {
  std::string text = "EnvironmentVariable(name: " + name;
  if (value) text += ", value: <hidden>";
  if (token) text += ", token: " + token->identity;
  if (secret) text += ", secret: " + secret->id;
  return text + ")";
}

std::ostream& operator<<(std::ostream& out, const EnvironmentVariable& variable) {
  return out << variable.toString();
}

ContainerSpec ContainerSpec::fromJson(const Json& object) {
  RecordReader r(object);
  ContainerSpec spec{.command = r.optText("command"),
                     .workingDir = r.optText("working_dir"),
                     .image = r.text("image"),
                     .environment = r.list<EnvironmentVariable>("environment"),
                     .pullSecret = r.optText("pull_secret"),
                     .storage = r.optRecord<ContainerMountSpec>("storage"),
                     .onDemand = r.optBool("on_demand"),
                     .writableRootFs = r.optBool("writable_root_fs"),
                     .private_ = r.optBool("private")};
  // secrets is left out of the initialiser above because its entries are filtered one by one.
  // ["a", 5, "b"] gives a and b; [5] gives an empty list, and toJson then drops the key.
  if (const Json* secrets = r.optArray("secrets")) {
    for (const Json& entry : *secrets) {
      if (entry.is_string()) spec.secrets.push_back(entry.get<std::string>());
    }
  }
  return spec;
}

// Empty environment and secrets are dropped, but storage only has to be set: a mount record
// holding nothing but empty lists is still written, as {}.
Json ContainerSpec::toJson() const {
  return RecordWriter()
      .whenSet("command", command)
      .whenSet("working_dir", workingDir)
      .always("image", image)
      .whenNotEmpty("environment", environment)
      .whenNotEmpty("secrets", secrets)
      .whenSet("pull_secret", pullSecret)
      .whenSet("storage", storage)
      .whenSet("on_demand", onDemand)
      .whenSet("writable_root_fs", writableRootFs)
      .whenSet("private", private_)
      .take();
}

}  // namespace tandrel
