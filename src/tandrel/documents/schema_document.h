#pragma once

// Reading a document schema from a synchronized document that describes one
// (the room's schema publishing): a "schema" root naming its root tag, one
// child per element type, whose "attribute" children give value properties
// and whose "child_elements" child lists the allowed child tags.

#include "tandrel/documents/document.h"
#include "tandrel/documents/schema.h"

namespace tandrel {

// Fails with VornSchemaValidationException ("Document must be a schema",
// "An attribute is missing a name", an attribute of an invalid type, an empty
// "child_elements", a missing "tag_name" or "root_tag_name"), or with the
// schema's own validation.
[[nodiscard]] VornSchema schemaFromVornSchemaDocument(VornDocument& document);
[[nodiscard]] VornSchema schemaFromSchemaElement(const VornElement& root);

}  // namespace tandrel
