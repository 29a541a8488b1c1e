#pragma once

// A service template: the installable form of a service, a specification
// with blanks plus the variables whose values fill them. The account server
// renders templates; the client only reads and writes the document.
//
// It differs from a service specification: version and kind are plain texts
// written back as read; it has variables and no id; its container's image is
// optional and it has no secrets, and its environment takes literal values or
// issued tokens only; its container's environment and mount lists are written
// whenever they are set, also when empty. Ports, endpoints and agents are the
// service specification's records.
//
// Reading follows record_reader.h. Members named by a reserved word carry a
// trailing underscore ("enum", "private").

#include "tandrel/common/record_reader.h"
#include "tandrel/specs/agent_spec.h"
#include "tandrel/specs/container_spec.h"
#include "tandrel/specs/service_spec.h"

#include <optional>
#include <string>
#include <vector>

namespace tandrel {

using AgentTemplateSpec = AgentSpec;

// A template names itself the way a service does.
using ServiceTemplateMetadata = ServiceMetadata;

// One value the installer supplies. Written: "name", "title" and
// "description" when set, "obscure", "optional", "type" (always, null when
// none), "enum" and "annotations" when set (also when empty).
struct ServiceTemplateVariable {
  std::string name;  // required
  std::optional<std::string> title;
  std::optional<std::string> description;
  bool obscure = false;   // the input hides what is typed
  bool optional = false;  // the input is not required
  std::optional<std::string> type;  // "email" and "route" get inputs of their own
  std::optional<TextList> enum_;    // key "enum": every entry read as its text form
  std::optional<TextMap> annotations;

  [[nodiscard]] static ServiceTemplateVariable fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ServiceTemplateVariable&) const = default;
};

// Written: "name", "value" and "token" when set. A "secret" key is ignored.
struct TemplateEnvironmentVariable {
  std::string name;  // required
  std::optional<std::string> value;
  std::optional<TokenValue> token;

  [[nodiscard]] static TemplateEnvironmentVariable fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const TemplateEnvironmentVariable&) const = default;
};

// The mount lists of a template's container: each written when set, also when empty.
using ServiceTemplateContainerMountSpec = MountListsSpec<EmptyMountLists::written>;

// Written: "environment" when set (also when empty), then "image",
// "command", "working_dir", "storage" and the flags when set. A "secrets" key
// is ignored.
struct ContainerTemplateSpec {
  std::optional<std::string> image;
  std::optional<std::string> command;
  std::optional<std::string> workingDir;  // key "working_dir"
  std::optional<std::vector<TemplateEnvironmentVariable>> environment;
  std::optional<ServiceTemplateContainerMountSpec> storage;
  std::optional<bool> onDemand;        // key "on_demand"
  std::optional<bool> writableRootFs;  // key "writable_root_fs"
  std::optional<bool> private_;        // key "private"

  [[nodiscard]] static ContainerTemplateSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ContainerTemplateSpec&) const = default;
};

// Written: "url" (always, null when none).
struct ExternalServiceTemplateSpec {
  std::optional<std::string> url;

  [[nodiscard]] static ExternalServiceTemplateSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ExternalServiceTemplateSpec&) const = default;
};

// Written: "version", "kind", "variables" when set (also when empty),
// "metadata", "ports" when not empty, "container" and "external" when set,
// "agents" when not empty.
struct ServiceTemplateSpec {
  std::string version = "v1";
  std::string kind = "ServiceTemplate";
  std::optional<std::vector<ServiceTemplateVariable>> variables;
  ServiceTemplateMetadata metadata;
  std::vector<PortSpec> ports;
  std::optional<ContainerTemplateSpec> container;
  std::optional<ExternalServiceTemplateSpec> external;
  std::vector<AgentTemplateSpec> agents;

  [[nodiscard]] static ServiceTemplateSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ServiceTemplateSpec&) const = default;
};

}  // namespace tandrel
