#pragma once

// Entry points of the YAML reader. Each call reads one text on its own and
// keeps nothing; every failure is a YamlException (a malformed percent escape
// in a tag is an ArgumentError, and a %YAML version number beyond 64 bits a
// FormatError).

#include "core/json.h"
#include "yaml/yaml_exception.h"
#include "yaml/yaml_node.h"

#include <string_view>

namespace tandrel {

// The plain value of the text's single document: null, a boolean, an
// integer, a double, text, or the root list or map. Empty text (or only
// comments, white space or a bare "---") gives null; a second document
// fails with "Only expected one document.".
[[nodiscard]] YamlValue loadYaml(std::string_view text);

// The root node of the single document, as a value that also gives its node.
[[nodiscard]] YamlValue loadYamlNode(std::string_view text);

// The single document; for a text with none, a document holding a null
// scalar that spans the whole text.
[[nodiscard]] YamlDocument loadYamlDocument(std::string_view text);

// loadYaml, then the value as JSON: mappings become objects in document
// order, keys that are numbers or booleans become their text, aliases are
// expanded. Fails with a YamlException on what JSON cannot hold or what
// cannot be expanded: "Alias cycle." (a collection inside itself), "Alias
// expansion too large." (aliases that expand beyond a fixed budget),
// "Nesting too deep.", "Mapping key cannot be converted to JSON." (null and
// collection keys), "Duplicate mapping key." (two keys with the same text,
// such as 1 and "1"), "Non-finite number cannot be converted to JSON."
[[nodiscard]] Json loadYamlAsJson(std::string_view text);

}  // namespace tandrel
