/*
 * Converts service templates between JSON and typed records, one fromJson and toJson pair per
 * record. Reading starts at ServiceTemplateSpec, whose RecordReader hands nested objects to the
 * fromJson of the record type named in each call; writing walks the same tree back through
 * RecordWriter. The reader calls decide what may be missing, and the writer calls decide whether
 * an unset or empty member still gets a key, so a change to a key has to be made on both sides.
 */
#include "tandrel/specs/service_template_spec.h"

namespace tandrel {

ServiceTemplateVariable ServiceTemplateVariable::fromJson(const Json& object) {
  RecordReader r(object);
  // C++20 wants these designators in the order the members are declared, and the reads run in that
  // same order, so of several bad keys the first one listed here is reported.
  ServiceTemplateVariable variable{.name = r.text("name"),
                                   .title = r.optText("title"),
                                   .description = r.optText("description"),
                                   .obscure = r.boolOr("obscure", false),
                                   .optional = r.boolOr("optional", false),
                                   .type = r.optText("type"),
                                   .annotations = r.optTextMap("annotations")};
  // A missing "enum" leaves enum_ unset, while [] sets it to an empty list, which toJson writes
  // back as []. Entries that are not text become text, so they are also written back as text.
  if (const Json* choices = r.optArray("enum")) {
    variable.enum_.emplace();
    variable.enum_->reserve(choices->size());
    for (const Json& choice : *choices) variable.enum_->push_back(record::textForm(choice));
  }
  return variable;
}

Json ServiceTemplateVariable::toJson() const {
  return RecordWriter()
      .always("name", name)
      .whenSet("title", title)
      .whenSet("description", description)
      .always("obscure", obscure)
      .always("optional", optional)
      .always("type", type)
      .whenSet("enum", enum_)
      .whenSet("annotations", annotations)
      .take();
}

TemplateEnvironmentVariable TemplateEnvironmentVariable::fromJson(const Json& object) {
  RecordReader r(object);
  // Value and token are read independently: an entry may carry both or neither, and toJson writes
  // whichever are set.
  return {.name = r.text("name"), .value = r.optText("value"), .token = r.optRecord<TokenValue>("token")};
}

Json TemplateEnvironmentVariable::toJson() const {
  return RecordWriter().always("name", name).whenSet("value", value).whenSet("token", token).take();
}

ContainerTemplateSpec ContainerTemplateSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.image = r.optText("image"),
          .command = r.optText("command"),
          .workingDir = r.optText("working_dir"),
          .environment = r.optList<TemplateEnvironmentVariable>("environment"),
          .storage = r.optRecord<ServiceTemplateContainerMountSpec>("storage"),
          .onDemand = r.optBool("on_demand"),
          .writableRootFs = r.optBool("writable_root_fs"),
          .private_ = r.optBool("private")};
}

Json ContainerTemplateSpec::toJson() const {
  // This write order differs from the read order in fromJson, which is bound to the member
  // declarations.
  return RecordWriter()
      .whenSet("environment", environment)
      .whenSet("image", image)
      .whenSet("command", command)
      .whenSet("working_dir", workingDir)
      .whenSet("storage", storage)
      .whenSet("on_demand", onDemand)
      .whenSet("writable_root_fs", writableRootFs)
      .whenSet("private", private_)
      .take();
}

ExternalServiceTemplateSpec ExternalServiceTemplateSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.url = r.optText("url")};
}

Json ExternalServiceTemplateSpec::toJson() const { return RecordWriter().always("url", url).take(); }

ServiceTemplateSpec ServiceTemplateSpec::fromJson(const Json& object) {
  RecordReader r(object);
  // Version and kind fall back to these defaults but are not checked, so another text is kept and
  // written back.
  return {.version = r.textOr("version", "v1"),
          .kind = r.textOr("kind", "ServiceTemplate"),
          .variables = r.optList<ServiceTemplateVariable>("variables"),
          .metadata = r.record<ServiceTemplateMetadata>("metadata"),
          .ports = r.list<PortSpec>("ports"),
          .container = r.optRecord<ContainerTemplateSpec>("container"),
          .external = r.optRecord<ExternalServiceTemplateSpec>("external"),
          .agents = r.list<AgentTemplateSpec>("agents")};
}

Json ServiceTemplateSpec::toJson() const {
  // An empty "variables" list survives a round trip, but empty "ports" or "agents" lose their key,
  // as those members cannot tell missing from empty.
  return RecordWriter()
      .always("version", version)
      .always("kind", kind)
      .whenSet("variables", variables)
      .always("metadata", metadata)
      .whenNotEmpty("ports", ports)
      .whenSet("container", container)
      .whenSet("external", external)
      .whenNotEmpty("agents", agents)
      .take();
}

}  // namespace tandrel
