#pragma once

// The defaults an upload uses when its caller names no file name or MIME
// type. The MIME table is the storage service's own fixed table (not the
// system's MIME database), so that every client labels files alike.

#include <string>
#include <string_view>

namespace tandrel {

// The last "/"-separated segment of a storage path ("" for a path ending in "/").
[[nodiscard]] std::string defaultUploadName(std::string_view path);

// The MIME type for a file name by its lower-cased ending: ".tar.gz" and
// ".tgz" first, then the extension from the last "." of the last segment (a
// "." that starts the segment is no extension); "application/octet-stream"
// for anything not in the table.
[[nodiscard]] std::string defaultUploadMimeType(std::string_view name);

}  // namespace tandrel
