#pragma once

// A managed agent's specification as its dialogs edit it: a map written and
// read as YAML, of which the client checks only the name. Failures of the
// client's own checks are PlainExceptions ("Exception: " + message); text
// that does not read as YAML fails with the reader's YamlException.

#include "core/json.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>

#include <string>

namespace tandrel::studio {

inline constexpr int kManagedAgentNameMaxLength = 36;
inline constexpr const char* kManagedAgentSpecNotAnObject = "Managed agent spec must be a YAML object.";
inline constexpr const char* kManagedAgentMetadataRequired = "Managed agent spec metadata is required.";
inline constexpr const char* kManagedAgentNameRule =
    "Managed agent metadata.name may only contain lowercase letters, numbers, or dashes and be up to 36 "
    "characters.";

// A new agent's specification: version, kind, metadata (name "agent", no
// annotations), one allowed model, and three keys without a value yet
// (instructions, toolkits, output_modalities) that cleaning removes.
[[nodiscard]] Json defaultAgentConfiguration();

// The Models column: "provider:model" of each allowed model that names
// either, joined by ", "; "" when the configuration lists none.
[[nodiscard]] QString modelSummary(const ManagedAgent& agent);

// The map without its null entries, as YAML in block style.
[[nodiscard]] QString managedAgentYaml(const Json& configuration);

// The YAML text as a map of plain JSON values with nulls removed. Mapping
// keys must be texts: a number, boolean or null key fails with a
// YamlException at the key.
[[nodiscard]] Json parseManagedAgentYaml(const QString& text);

// `metadata.name` when it follows the service-name rule within 36
// characters.
[[nodiscard]] std::string managedAgentName(const Json& configuration);

}  // namespace tandrel::studio
