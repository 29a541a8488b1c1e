#pragma once

// The YAML writer beside the reader: a JSON value as a block-style document,
// maps with their keys in the value's order, for texts people edit (agent
// and service specifications). What it writes reads back as the same value,
// through this reader and through the YAML 1.1 readers other tools use:
// texts that would read as another type (numbers, booleans, null, "yes")
// are quoted, floats always carry a point, multi-line texts are literal
// blocks where that keeps them exact and double-quoted otherwise. Empty maps
// and lists are written in flow style ("{}", "[]"). Non-finite numbers are
// written as ".nan", ".inf" and "-.inf", which JSON readers refuse.

#include "core/json.h"

#include <string>

namespace tandrel {

// The document's text, ending in a line break. Texts that are not valid
// UTF-8 fail with a FormatError.
[[nodiscard]] std::string dumpYaml(const Json& value);

}  // namespace tandrel
